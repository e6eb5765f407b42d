// The dispatcher cases of the PostgreSQL intrinsics: handles are cut to their low 16 bits, texts
// are read by their length, and each case hands its arguments to the operation in pg.h and makes
// the operation's answer the result.
#include <cstring>
#include <string>

#include "cases.h"
#include "intrinsics.h"
#include "message.h"
#include "pg.h"
#include "service_cases.h"

namespace {

using namespace intr;

// Ends the run through Xerror with code 200 unless the intrinsic got exactly wanted arguments;
// each fixed-arity case calls it before reading any argument.
void need(int nargs, int wanted, const char *name)
{
    if (nargs != wanted) Xerror(200, "%s called with wrong number of arguments (%d)", name, nargs);
}

// The integer is converted to unsigned and only its low 16 bits are kept, so 65537 becomes handle
// 1 and -1 becomes 65535.
std::uint16_t handle(int nargs, int last, int i)
{
    return static_cast<std::uint16_t>(static_cast<unsigned>(integer(arg(nargs, last, i))));
}

// A NUL-terminated copy of a string argument (a NUL inside ends it for libpq).
std::string c_text(int nargs, int last, int i) { return std::string(text(arg(nargs, last, i))); }

// A numeric variable the intrinsic reports through.
void set_flag(Stack &e, int value, const char *name)
{
    // The argument must be a reference (stk_ref) to a numeric variable; otherwise the run ends
    // with code 202 before anything is written.
    if (!(e.flags & stk_ref) || !is_number(e)) Xerror(202, "%s: argument must be a numeric variable", name);
    NumericCvINT(value, e.s_c.C_N);
}

// Makes the new salloc text the string result.
void take_text(Stack *result, char *text, std::size_t length)
{
    result->s_t = string;
    result->s_c.C_S = text;
    // The length is narrowed to 32 bits to fit the result's length field.
    result->length = static_cast<std::uint32_t>(length);
}
// For NUL-terminated answers: the length stops at the first NUL.
void take_text(Stack *result, char *text) { take_text(result, text, std::strlen(text)); }

// Cases taking one handle and answering with a number.
template <auto Operation> void one_handle(int nargs, int last, Stack *result, const char *name)
{
    need(nargs, 1, name);
    // Whatever integer type the operation answers is widened to long before it becomes the numeric
    // result.
    set_number(result, static_cast<long>(Operation(handle(nargs, last, 0))));
}

// These cases differ only in operation and name; the template makes one plain function for each,
// which the table below can name.
void IPQAFFECTEDROWS_case(int n, int l, Stack *r) { one_handle<OskaPgAffectedRows>(n, l, r, "IPQAFFECTEDROWS"); }
void IPQBACKENDPID_case(int n, int l, Stack *r) { one_handle<OskaPgConnBEPID>(n, l, r, "IPQBACKENDPID"); }
void IPQCLEAR_case(int n, int l, Stack *r) { one_handle<OskaPgFreeRes>(n, l, r, "IPQCLEAR"); }
void IPQCLOSE_case(int n, int l, Stack *r) { one_handle<OskaFreePgConn>(n, l, r, "IPQCLOSE"); }
void IPQCOMMIT_case(int n, int l, Stack *r) { one_handle<OskaPgCommit>(n, l, r, "IPQCOMMIT"); }
void IPQNFIELDS_case(int n, int l, Stack *r) { one_handle<OskaPgnfields>(n, l, r, "IPQNFIELDS"); }
void IPQNTUPLES_case(int n, int l, Stack *r) { one_handle<OskaPgntuples>(n, l, r, "IPQNTUPLES"); }
void IPQTRANSACTIONSTATUS_case(int n, int l, Stack *r)
{
    one_handle<OskaPgTransactionStatus>(n, l, r, "IPQTRANSACTIONSTATUS");
}

void IPQCONNECTDB_case(int nargs, int last, Stack *result)
{
    need(nargs, 1, "IPQCONNECTDB");
    // The text is copied NUL-terminated before the connect; the answer is a connection handle, 0
    // when every attempt failed.
    set_number(result, OskaPgConnect(c_text(nargs, last, 0).c_str()));
}

void IPQEXEC_case(int nargs, int last, Stack *result)
{
    need(nargs, 2, "IPQEXEC");
    // The answer is a result handle, or 0 when the handle has no connection or the statement
    // failed.
    set_number(result, OskaPgExec(handle(nargs, last, 0), c_text(nargs, last, 1).c_str()));
}

void IPQEXECFILE_case(int nargs, int last, Stack *result)
{
    need(nargs, 2, "IPQEXECFILE");
    // A relative file name is looked up under PPATH's apps/sql directory before the file's text is
    // run.
    set_number(result, OskaPgExecFile(handle(nargs, last, 0), c_text(nargs, last, 1).c_str()));
}

void IPQNUMFETCH_case(int nargs, int last, Stack *result)
{
    need(nargs, 2, "IPQNUMFETCH");
    // The number is zeroed first so that a fetch that writes nothing still leaves 0 as the result;
    // the flag gets 1 only when the fetch's status is 0.
    NumericCvINT(0, &result->num);
    const int status = OskaPgNumericFetch(handle(nargs, last, 0), &result->num);
    set_flag(arg(nargs, last, 1), status == 0 ? 1 : 0, "IPQNUMFETCH");
}

void IPQCMDSTATUS_case(int nargs, int last, Stack *result)
{
    need(nargs, 1, "IPQCMDSTATUS$");
    take_text(result, OskaPgcmdStatus(handle(nargs, last, 0)));
}

void IPQGETVALUE_case(int nargs, int last, Stack *result)
{
    need(nargs, 3, "IPQGETVALUE$");
    // Row and column are passed as plain integers, not cut to 16 bits like the handle.
    const int row = integer(arg(nargs, last, 1)), column = integer(arg(nargs, last, 2));
    char *value = OskaPggetvalue(handle(nargs, last, 0), row, column);
    std::fprintf(stderr, "returning string \"%s\", for row %i, col %i\n", value, row, column);
    std::fflush(stderr);
    take_text(result, value);
}

void IPQSTRFETCH_case(int nargs, int last, Stack *result)
{
    need(nargs, 2, "IPQSTRFETCH$");
    Stack &flag = arg(nargs, last, 1);
    set_flag(flag, 0, "IPQSTRFETCH$");  // refused before a row is taken
    std::uint32_t length = 0;
    char *row = OskaStrFetch(handle(nargs, last, 0), &length);
    // The flag becomes 1 only once a row came back; the argument was already checked by the first
    // call.
    if (row) set_flag(flag, 1, "IPQSTRFETCH$");
    // A row is taken with the length the fetch reports, so it need not end at a NUL; no row gives
    // the empty string.
    if (row)
        take_text(result, row, length);
    else
        set_text(result, "");
}

// These two check no argument count and read no handle: the last error is not kept per connection.
void IPQERRMSG_case(int, int, Stack *result) { take_text(result, OskaPgLastErrStr()); }
void IPQERRCODE_case(int, int, Stack *result) { take_text(result, OskaPgLastSQLSTATE()); }

void IPQNOTIFIES_case(int nargs, int last, Stack *result)
{
    need(nargs, 1, "IPQNOTIFIES$");
    take_text(result, OskaPgNotifies(handle(nargs, last, 0)));
}

using TimeOperation = char *(*)(std::uint16_t, const char *, const char *);

// IPQTIME$ and IPQTIMESTAMP$: the handle, then an optional interval and an optional time stamp,
// each of which must be a string.
void server_time_case(int nargs, int last, Stack *result, TimeOperation operation, const char *name,
                      const char *intrinsic)
{
    // The arity is checked here rather than by need because from one to three arguments are
    // allowed.
    if (nargs < 1 || nargs > 3) Xerror(200, "%s called with wrong number of arguments (%d)", intrinsic, nargs);
    // texts[0] holds the interval and texts[1] the time stamp; one that is not given reaches the
    // operation as nullptr, not as "".
    std::string texts[2];
    for (int i = 1; i < nargs; ++i) {
        const Stack &e = arg(nargs, last, i);
        // A non-string argument ends the run through Abort, naming the lower-case routine rather
        // than the intrinsic.
        if (!is_text(e)) Abort("%s arg to %s() must be a string", i == 1 ? "Second" : "Third", name);
        texts[i - 1] = std::string(text(e));
    }
    take_text(result, operation(handle(nargs, last, 0), nargs > 1 ? texts[0].c_str() : nullptr,
                                nargs > 2 ? texts[1].c_str() : nullptr));
}

void IPQTIME_case(int nargs, int last, Stack *result)
{
    server_time_case(nargs, last, result, ipqtime, "ipqtime", "IPQTIME$");
}
void IPQTIMESTAMP_case(int nargs, int last, Stack *result)
{
    server_time_case(nargs, last, result, ipqtimestamp, "ipqtimestamp", "IPQTIMESTAMP$");
}

// BEGIN and ROLLBACK give no result, so their cases take no result slot; a bad handle is ignored
// by the operation.
void IPQBEGIN_case(int nargs, int last)
{
    need(nargs, 1, "IPQBEGIN");
    OskaPgBegin(handle(nargs, last, 0));
}

void IPQROLLBACK_case(int nargs, int last)
{
    need(nargs, 1, "IPQROLLBACK");
    OskaPgRollback(handle(nargs, last, 0));
}

// Each intrinsic code is paired with its case; pg_intrinsics hands out the whole table.
constexpr IntrinsicRow rows[] = {
    {in_IPQCONNECTDB, IPQCONNECTDB_case},
    {in_IPQCLOSE, IPQCLOSE_case},
    {in_IPQEXEC, IPQEXEC_case},
    {in_IPQEXECFILE, IPQEXECFILE_case},
    {in_IPQCLEAR, IPQCLEAR_case},
    {in_IPQCOMMIT, IPQCOMMIT_case},
    {in_IPQTRANSACTIONSTATUS, IPQTRANSACTIONSTATUS_case},
    {in_IPQNTUPLES, IPQNTUPLES_case},
    {in_IPQNFIELDS, IPQNFIELDS_case},
    {in_IPQAFFECTEDROWS, IPQAFFECTEDROWS_case},
    {in_IPQNUMFETCH, IPQNUMFETCH_case},
    {in_IPQBACKENDPID, IPQBACKENDPID_case},
    {in_IPQCMDSTATUS, IPQCMDSTATUS_case},
    {in_IPQGETVALUE, IPQGETVALUE_case},
    {in_IPQSTRFETCH, IPQSTRFETCH_case},
    {in_IPQERRMSG, IPQERRMSG_case},
    {in_IPQERRCODE, IPQERRCODE_case},
    {in_IPQNOTIFIES, IPQNOTIFIES_case},
    {in_IPQTIME, IPQTIME_case},
    {in_IPQTIMESTAMP, IPQTIMESTAMP_case},
    {in_IPQBEGIN, IPQBEGIN_case},
    {in_IPQROLLBACK, IPQROLLBACK_case},
};

}  // namespace

// The span views this static array, so it stays valid for the whole run.
std::span<const IntrinsicRow> pg_intrinsics() { return rows; }
