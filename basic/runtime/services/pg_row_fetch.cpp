// IPQFETCH: the current row of a result into a structure variable's record, column by column by
// position, and the row cursor one row on.
//
// A fetch loop runs over every row of a result, so a row costs one pass over the columns: no
// statement text, no search by column name, and a text field's old block released before its new
// one is registered, so memory stays flat however many rows a program reads.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <string_view>

#include "gdata.h"
#include "libpq_calls.h"
#include "mem_mgt.h"
#include "message.h"
#include "numerics.h"
#include "pg.h"
#include "pg_row_internal.h"
#include "pg_rows.h"
#include "run_time.h"
#include "structops.h"
#include "utf8_cut.h"

namespace {

// A value longer than its field is cut where the least is lost. Field sizes are the compiled
// programs' and stay; what a cut drops is said in the run-time log.

// char, varchar: blanks beyond the field are what the field is padded with anyway; a cut never
// splits a character, whose remains the server would refuse when the record is written back.
// The bytes kept; lost tells whether more than padding went.
int fill_chars(char *field, int width, const char *value, int length, bool &lost)
{
    width = std::max(width, 0);
    const std::string_view v(value, static_cast<std::size_t>(std::max(length, 0)));
    const std::size_t kept = utf8_cut_length(v, static_cast<std::size_t>(width));
    lost = v.find_first_not_of(' ', kept) != std::string_view::npos;
    std::memset(field, ' ', static_cast<std::size_t>(width));
    std::memcpy(field, value, kept);
    return static_cast<int>(kept);
}

// A date or time longer than its field (fractional seconds, a half-hour zone) loses its least
// significant fractional digits first, and the point with the last; then the colon of a zone
// offset +HH:MM, which the server reads as well without it. Cutting the end would drop or shift the
// zone offset, and the value would be written back as another instant. A value still too long
// (a date or offset the field has no room for) is cut at the field's end. lost: whether the
// value means less than it did.
std::string fit_time(std::string_view value, std::size_t width, bool &lost)
{
    std::string v(value);
    const std::size_t time = v.find(':');
    if (const std::size_t point = v.find('.', time); time != std::string::npos && point != std::string::npos) {
        std::size_t end = point + 1;
        while (end < v.size() && std::isdigit(static_cast<unsigned char>(v[end]))) ++end;
        const std::size_t over = v.size() - width, digits = end - point - 1;
        if (over >= digits)
            v.erase(point, end - point);
        else
            v.erase(end - over, over);
    }
    lost = v.size() != value.size();
    if (v.size() > width) {
        const std::size_t sign = time == std::string::npos ? time : v.find_first_of("+-", time);
        if (sign != std::string::npos && v.size() >= sign + 6 && v[sign + 3] == ':' &&
            (v.size() == sign + 6 || v[sign + 6] == ' '))
            v.erase(sign + 3, 1);
    }
    if (v.size() > width) {
        v.resize(width);
        lost = true;
    }
    return v;
}

// The bytes kept, as fill_chars gives them.
int fill_time(const OskaCol_t &c, char *field, const char *value, int length, bool null, bool &lost)
{
    const int w = text_width(c);
    lost = false;
    if (null) {
        std::memset(field, ' ', static_cast<std::size_t>(w));
        return 0;
    }
    std::string fitted;
    if (length > w) {
        fitted = fit_time(std::string_view(value, static_cast<std::size_t>(length)), static_cast<std::size_t>(w), lost);
        value = fitted.c_str();
        length = static_cast<int>(fitted.size());
    }
    bool padding = false;
    // A shorter date ('infinity') keeps nothing of the last row.
    if (c.type == ct_date) return fill_chars(field, w, value, length, padding);
    std::memcpy(field, value, static_cast<std::size_t>(length));
    if (length < w) field[length] = '\0';
    return length;
}

// Says once per column of a result that its values are cut: a fetch loop meets it on many rows.
void log_cut(PgResEntry &e, const OskaTable_t &t, const OskaCol_t &c, int column, int length, int kept, int width)
{
    if (static_cast<std::size_t>(column) >= e.cut_logged.size() || e.cut_logged.test(static_cast<std::size_t>(column)))
        return;
    e.cut_logged.set(static_cast<std::size_t>(column));
    mlog(0, "OskaPgFetchX: %s.%s: a value of %d bytes cut to %d for its field of %d", t.tname.c_str(), c.cname.c_str(),
         length, kept, width);
}

// A NULL has length 0, like an empty value: both give 0.
void fill_number(const OskaCol_t &c, char *field, const char *value, int length)
{
    dec_t d = ZERO_DEC;
    if (length > 0) {
        if (c.type != ct_serial && length > c.storage_A + c.storage_B + 1)
            Abort("OskaPgFetchX: numeric %s is bigger than storage %i", value, c.storage_A + c.storage_B);
        NumericCvASC(value, length, &d);
    }
    std::memcpy(field, &d, sizeof d);  // records need not keep decimals aligned
}

void fill_text(const OskaTable_t &t, const OskaCol_t &c, char *field, const char *value, int length)
{
    auto *block = static_cast<char *>(DpsXmalloc(static_cast<std::size_t>(length) + 1));
    if (!block)
        Abort("OskaPgFetchX: No memory (needed %d) for %s field %s.%s", length, c.type == ct_text ? "text" : "bytea",
              t.tname.c_str(), c.cname.c_str());
    std::memcpy(block, value, static_cast<std::size_t>(length));
    text_field_set(field, block, "OskaPgFetchX");
}

// The result entry of handle with a row left to deliver, or nullptr when none is left.
PgResEntry *next_row(std::uint16_t handle)
{
    PgResEntry *e = reshdlgetent(handle);
    if (!e) Abort("OskaPgFetchX: unknown result handle %i", static_cast<int>(handle));
    return e->row_cursor < static_cast<std::uint32_t>(libpq().PQntuples(e->res)) ? e : nullptr;
}

}  // namespace

int OskaPgFetchX(std::uint16_t handle, const char *table_name, char *record)
{
    if (!next_row(handle)) return 0;
    const OskaTable_t *t = pg_find_table(table_name);
    if (!t) Abort("OskaPgFetchX: cannot find table %s definition", table_name);
    return OskaPgFetchX(handle, *t, record);
}

int OskaPgFetchX(std::uint16_t handle, const OskaTable_t &t, char *record)
{
    PgResEntry *e = next_row(handle);
    if (!e) return 0;
    PGresult *res = e->res;
    const int columns = libpq().PQnfields(res);
    if (columns != t.ncols)
        Abort("OskaPgFetchX: Column missmatch: Supplied stuct (%s) count = %d, result set count = %d", t.tname.c_str(),
              static_cast<int>(t.ncols), columns);

    const int row = static_cast<int>(e->row_cursor);
    for (int i = 0; i < columns; ++i) {
        if (!t.cols[i]) continue;
        const OskaCol_t &c = *t.cols[i];
        char *field = record + c.offset;
        const char *value = libpq().PQgetvalue(res, row, i);
        const int length = libpq().PQgetlength(res, row, i);
        bool lost = false;
        int kept = 0;
        switch (row_field(c.type)) {
        case RowField::chars: kept = fill_chars(field, text_width(c), value, length, lost); break;
        case RowField::time:
            kept = fill_time(c, field, value, length, length == 0 && libpq().PQgetisnull(res, row, i), lost);
            break;
        case RowField::numeric:
        case RowField::integer: fill_number(c, field, value, length); break;
        case RowField::text:
        case RowField::bytea: fill_text(t, c, field, value, length); break;
        case RowField::other: Abort("OskaPgFetchX: unrecognised col type %i", static_cast<int>(c.type));
        }
        if (lost) log_cut(*e, t, c, i, length, kept, text_width(c));
    }
    ++e->row_cursor;
    return 1;
}
