// Every PostgreSQL row of the three dispatchers reaches the layer's handler: each is called with a
// bad handle (or no connection) and answers as only that handler does, never with the
// dispatcher's "<NAME> not available".
#include "pg_fixture.h"

namespace {

using lumba_test::abort_text;

// PgDispatch adds nothing to PgTest, so each test gets the fixture's set-up and, at its end, the
// release of every handle the test left open.
class PgDispatch : public PgTest {};

}  // namespace

// Each row calls one intrinsic through its dispatcher with handle 0, with no reachable server, or
// with an argument of the wrong type. Its outcome is folded into one string so that a single table
// can compare them all.
TEST_F(PgDispatch, EveryRowReachesItsHandler)
{
    // flag is a decimal variable that the IPQNUMFETCH and IPQSTRFETCH rows capture by reference.
    // It starts at 5, so an answer ending in 0 shows the handler wrote to it.
    dec_t flag = decimal(5);
    struct {
        int code;
        std::function<std::string(PgDispatch &)> call;
        std::string answer;  // the value or text, "stop: " and the fatal message, or "mail: " and the mail
    } rows[] = {
        {in_IPQCONNECTDB,
         [](PgDispatch &t) { return std::to_string(t.numeric(in_IPQCONNECTDB, {str("host=/nonexistent/lumba")})); },
         "0"},
        {in_IPQCLOSE, [](PgDispatch &t) { return std::to_string(t.numeric(in_IPQCLOSE, {num(0)})); }, "0"},
        {in_IPQEXEC,
         [](PgDispatch &t) {
             return std::to_string(t.numeric(in_IPQEXEC, {num(0), str("insert into x values (1)")}));
         },
         "0"},
        {in_IPQEXECFILE,
         [](PgDispatch &t) {
             return std::to_string(t.numeric(in_IPQEXECFILE, {num(0), str("/nonexistent.sql")}));
         },
         "stop: Error opening file '/nonexistent.sql'"},
        {in_IPQCLEAR, [](PgDispatch &t) { return std::to_string(t.numeric(in_IPQCLEAR, {num(0)})); }, "0"},
        {in_IPQCOMMIT, [](PgDispatch &t) { return std::to_string(t.numeric(in_IPQCOMMIT, {num(0)})); },
         "mail: IPQCOMMIT: unexpected return pgctabsize 0 chdl = 0 **\n"},
        {in_IPQTRANSACTIONSTATUS,
         [](PgDispatch &t) { return std::to_string(t.numeric(in_IPQTRANSACTIONSTATUS, {num(0)})); },
         "stop: OskaPgTransactionStatus: database connection \"0\" in invalid state"},
        {in_IPQNTUPLES, [](PgDispatch &t) { return std::to_string(t.numeric(in_IPQNTUPLES, {num(0)})); }, "0"},
        {in_IPQNFIELDS, [](PgDispatch &t) { return std::to_string(t.numeric(in_IPQNFIELDS, {num(0)})); }, "0"},
        {in_IPQAFFECTEDROWS, [](PgDispatch &t) { return std::to_string(t.numeric(in_IPQAFFECTEDROWS, {num(0)})); },
         "0"},
        {in_IPQNUMFETCH,
         [&flag](PgDispatch &t) {
             // var(flag) passes the variable itself, so the handler can store into it. The answer
             // joins the returned value and the flag, and "0,0" means both came back zero.
             const long value = t.numeric(in_IPQNUMFETCH, {num(0), var(flag)});
             return std::to_string(value) + "," + std::to_string(as_long(flag));
         },
         "0,0"},
        {in_IPQBACKENDPID, [](PgDispatch &t) { return std::to_string(t.numeric(in_IPQBACKENDPID, {num(0)})); }, "-1"},
        {in_IPQCMDSTATUS, [](PgDispatch &t) { return t.text(in_IPQCMDSTATUS, {num(3)}); },
         "stop: ipqcmdstatus$(3): Result set already cleared"},
        {in_IPQGETVALUE,
         [](PgDispatch &t) {
             return t.text(in_IPQGETVALUE, {num(0), num(4), num(5)});
         },
         "stderr: returning string \"\", for row 4, col 5\n"},
        {in_IPQSTRFETCH,
         [&flag](PgDispatch &t) {
             // flag is reset to 5 before this call, so the 0 in ",0" comes from IPQSTRFETCH and
             // not from the earlier IPQNUMFETCH row.
             flag = decimal(5);
             const std::string row = t.text(in_IPQSTRFETCH, {num(0), var(flag)});
             return row + "," + std::to_string(as_long(flag));
         },
         ",0"},
        {in_IPQERRMSG, [](PgDispatch &t) { return t.text(in_IPQERRMSG); },
         "stderr: returning connection to server on socket \"/nonexistent/lumba/.s.PGSQL.5432\" failed: "
         "No such file or directory\n\tIs the server running locally and accepting connections on that socket?\n"},
        {in_IPQERRCODE, [](PgDispatch &t) { return t.text(in_IPQERRCODE); }, ""},
        {in_IPQNOTIFIES, [](PgDispatch &t) { return t.text(in_IPQNOTIFIES, {num(0)}); }, ""},
        {in_IPQTIME,
         [](PgDispatch &t) {
             // The second argument is a number here, so the row expects ipqtime's own type-check
             // stop.
             return t.text(in_IPQTIME, {num(0), num(1)});
         },
         "stop: Second arg to ipqtime() must be a string"},
        {in_IPQTIMESTAMP,
         [](PgDispatch &t) {
             return t.text(in_IPQTIMESTAMP, {num(0), str("1 day"), num(1)});
         },
         "stop: Third arg to ipqtimestamp() must be a string"},
        {in_IPQBEGIN,
         [](PgDispatch &t) {
             // IPQBEGIN and IPQROLLBACK return nothing. The row reads "done" only when the call
             // raised no stop and sent no mail.
             t.statement(in_IPQBEGIN, {num(0)});
             return std::string("done");
         },
         "done"},
        {in_IPQROLLBACK,
         [](PgDispatch &t) {
             t.statement(in_IPQROLLBACK, {num(0)});
             return std::string("done");
         },
         "done"},
    };
    // Counting the rows means a row dropped from or added to the table changes 22 and fails here.
    EXPECT_EQ(std::size(rows), 22u);
    for (const auto &row : rows) {
        // Mails and standard error are collected afresh for each row, so one row's output is never
        // read as the next row's answer.
        lumba_test::mailed().clear();
        testing::internal::CaptureStderr();
        std::string value;
        // abort_text runs the call and returns the fatal message it raised, or an empty string
        // when there was none. After a stop, value stays empty.
        const std::string stop = abort_text([&] { value = row.call(*this); });
        const std::string err = testing::internal::GetCapturedStderr();
        std::string answer = value;
        // Precedence: a stop wins over a mail, and a mail wins over standard error. Standard error
        // counts only for rows whose expected answer starts with "stderr: ".
        if (!stop.empty())
            answer = "stop: " + stop;
        else if (!lumba_test::mailed().empty())
            answer = "mail: " + lumba_test::mailed()[0];
        else if (!err.empty() && row.answer.rfind("stderr: ", 0) == 0)
            answer = "stderr: " + err;
        // On failure, the message names the intrinsic through its entry in inbuilt.
        EXPECT_EQ(answer, row.answer) << inbuilt[row.code].F_name;
    }
}

TEST_F(PgDispatch, ArgumentCountsAreChecked)
{
    lumba_test::trapped_errors().clear();
    // IPQEXEC needs two arguments, so one argument stops with the count message. The text
    // intrinsic IPQTIME$ is named with its "$".
    EXPECT_EQ(abort_text([&] { numeric(in_IPQEXEC, {num(1)}); }), "IPQEXEC called with wrong number of arguments (1)");
    EXPECT_EQ(abort_text([&] { text(in_IPQTIME, {}); }), "IPQTIME$ called with wrong number of arguments (0)");
    // A real connection and result let IPQNUMFETCH pass its handle and reach the check on its
    // second argument. num(1) is a value rather than a variable, so that check stops.
    const long conn = connect();
    const long r = exec(conn, "select 1");
    EXPECT_EQ(abort_text([&] {
                  numeric(in_IPQNUMFETCH, {num(r), num(1)});
              }),
              "IPQNUMFETCH: argument must be a numeric variable");
}
