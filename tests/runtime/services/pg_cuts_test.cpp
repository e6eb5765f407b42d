// Values longer than their structure fields, against the scratch cluster: what IPQFETCH keeps of
// texts with characters of every UTF-8 length cut at every byte, and of dates and times with
// fractional seconds in whole-hour, half-hour and older zones; the run-time log's word on each cut,
// once per column of a result; and the values written back unchanged by IPQSTORE and IPQINSERT.
#include <utility>

#include "pg_rows_fixture.h"

namespace pg_rows {
namespace {

using lumba_test::pg_cluster;

// Table cuts: k varchar(4) key, name varchar(8), code char(6), stamp timestamp (with time zone,
// 30 bytes), plain timestampw (24), alarm time (with time zone, 13), opens timew (18), day date
// (10). Variable C.
const char *const cuts_program = R"(
.proc r:main I:0 I:0 I:1 I:0 I:128 I:0
end
symtab
__ROUTINE__ main 1
C 0 0 0x200010 0 1 cuts
__END_ROUTINE__
.end
sqltab
__SQL_TABLES__ 1
T:cuts 1 8 0 121
C:k 3 4 0 0 0 0
C:name 3 8 0 5 0 0
C:code 2 6 0 14 0 0
C:stamp 8 0 0 21 0 0
C:plain 9 0 0 52 0 0
C:alarm 10 0 0 77 0 0
C:opens 11 0 0 91 0 0
C:day 1 0 0 110 0 0
I:cuts_pkey 1
0
.end
)";
const char *const cuts_tables = "create table cuts (k varchar(4) primary key, name varchar(8), code char(6), "
                                "stamp timestamptz, plain timestamp, alarm timetz, opens time, day date);";

class PgCuts : public PgRowsTest {
public:
    PgCuts() : PgRowsTest(cuts_program, cuts_tables) {}

    // The first value of the answer to sql, on the program's connection ("" when none).
    std::string value_of(const std::string &sql)
    {
        const long res = exec(sql);
        const PGresult *r = res ? reshdlgetent(static_cast<std::uint16_t>(res))->res : nullptr;
        std::string value = r && PQntuples(r) > 0 ? PQgetvalue(r, 0, 0) : "";
        numeric(in_IPQCLEAR, {num(res)});
        return value;
    }

    // The run-time log's lines while f runs.
    template <class F> static std::string log_of(F &&f)
    {
        const int level = std::exchange(Lumba_Log_Level, 0);
        testing::internal::CaptureStderr();
        f();
        Lumba_Log_Level = level;
        return testing::internal::GetCapturedStderr();
    }
};

// The line that says a value of column was cut.
std::string cut_line(const std::string &column, std::size_t from, std::size_t to, int field)
{
    return "OskaPgFetchX: cuts." + column + ": a value of " + std::to_string(from) + " bytes cut to " +
           std::to_string(to) + " for its field of " + std::to_string(field);
}

// A value fetched into one field, and what the field holds afterwards.
struct Cut {
    const char *column;
    std::string zone;   // the session's TimeZone while the value is read
    std::string value;  // the server's text of the value, in that zone
    std::string kept;   // the field's bytes as far as they go (a shorter time is closed by a NUL)
    bool logged;        // whether more than padding was lost
};

std::vector<Cut> cuts()
{
    std::vector<Cut> v;
    // varchar(8): eight characters, the first p ASCII and the rest of 2, 3 or 4 bytes: the cut
    // falls at every byte of a character, and only whole ones are kept.
    for (const std::string c : {"é", "€", "😀"}) {
        for (std::size_t p = 0; p < 8; ++p) {
            std::string value(p, 'x'), kept(p, 'x');
            for (std::size_t i = p; i < 8; ++i) value += c;
            while (kept.size() + c.size() <= 8) kept += c;
            kept.resize(8, ' ');
            v.push_back({"name", "UTC", value, kept, true});
        }
    }
    v.push_back({"name", "UTC", "12345678", "12345678", false});
    // char(6): the server pads to six characters; padding is no loss.
    v.push_back({"code", "UTC", "Zoë   ", "Zoë  ", false});
    v.push_back({"code", "UTC", "Zoë Mü", "Zoë M", true});
    // timestamp with time zone (30): the fraction gives way, least significant digits first, and
    // the zone offset stays.
    v.push_back({"stamp", "UTC", "2024-03-01 18:04:56.123456+00", "2024-03-01 18:04:56.123456+00", false});
    v.push_back({"stamp", "Europe/Berlin", "2024-03-01 18:04:56.123456+01", "2024-03-01 18:04:56.123456+01", false});
    v.push_back({"stamp", "Asia/Kolkata", "2024-03-01 18:04:56.123456+05:30", "2024-03-01 18:04:56.1234+05:30", true});
    v.push_back({"stamp", "Asia/Kolkata", "2024-03-01 18:04:56.12+05:30", "2024-03-01 18:04:56.12+05:30", false});
    v.push_back({"stamp", "Asia/Kathmandu", "2024-03-01 18:04:56.98765+05:45", "2024-03-01 18:04:56.9876+05:45", true});
    v.push_back({"stamp", "America/St_Johns", "2024-03-01 18:04:56.5-03:30", "2024-03-01 18:04:56.5-03:30", false});
    v.push_back(
        {"stamp", "Asia/Kolkata", "1850-01-01 12:00:00.123456+05:53:28", "1850-01-01 12:00:00.1+05:53:28", true});
    v.push_back({"stamp", "Asia/Kolkata", "12024-03-01 18:04:56.123456+05:30", "12024-03-01 18:04:56.123+05:30", true});
    // timestamp without time zone (24), as now() gives it.
    v.push_back({"plain", "UTC", "2026-12-13 15:41:29.12423", "2026-12-13 15:41:29.1242", true});
    v.push_back({"plain", "UTC", "2026-12-13 15:41:29.123456", "2026-12-13 15:41:29.1234", true});
    v.push_back({"plain", "UTC", "2026-12-13 15:41:29.1234", "2026-12-13 15:41:29.1234", false});
    // time with time zone (13): a half-hour offset goes without its colon, which loses nothing.
    v.push_back({"alarm", "UTC", "10:00:00.5+01", "10:00:00.5+01", false});
    v.push_back({"alarm", "UTC", "10:00:00.25+01", "10:00:00.2+01", true});
    v.push_back({"alarm", "UTC", "10:00:00+05:30", "10:00:00+0530", false});
    v.push_back({"alarm", "UTC", "10:00:00.123456+05:30", "10:00:00+0530", true});
    v.push_back({"alarm", "UTC", "10:00:00.123456-03:30", "10:00:00-0330", true});
    v.push_back({"opens", "UTC", "23:59:59.999999", "23:59:59.999999", false});
    // A date the field has no room for is cut at its end.
    v.push_back({"day", "UTC", "2024-03-01 BC", "2024-03-01", true});
    return v;
}

// The field's bytes as a value of its column is compared: up to its NUL for a time, all of them
// for a text.
std::string held(PgCuts &t, const Cut &c)
{
    const std::string all = t.chars("C", c.column);
    const std::string_view column(c.column);
    if (column == "name" || column == "code" || column == "day") return all;
    return all.substr(0, all.find('\0'));
}

}  // namespace

TEST_F(PgCuts, LongValuesAreCutWhereTheLeastIsLostAndWrittenBackSo)
{
    const std::vector<Cut> all = cuts();
    // Each value in a row of its own, keyed by its number; the literals carry their zone offsets.
    std::string rows;
    for (std::size_t i = 0; i < all.size(); ++i) {
        const std::string k = std::to_string(i + 1), col = all[i].column;
        rows += "insert into cuts (k, " + col + ") values ('" + k + "', '" + all[i].value + "');";
    }
    pg_cluster().query(rows);
    int n = 0;
    for (const Cut &c : all) {
        const std::string k = std::to_string(++n), copy = "n" + k, col = c.column;
        SCOPED_TRACE(col + " " + c.value + " in " + c.zone);
        value_of("SET TimeZone = '" + c.zone + "'");
        ASSERT_EQ(value_of("select " + col + " from cuts where k = '" + k + "'"), c.value) << "the server's own text";
        const long res = exec("select * from cuts where k = '" + k + "'");
        ASSERT_NE(res, 0);
        const std::string log = log_of([&] { EXPECT_EQ(fetch(res, "C"), 1); });
        numeric(in_IPQCLEAR, {num(res)});
        EXPECT_EQ(held(*this, c), c.kept);
        const int field = width("C", c.column);
        const std::string line = cut_line(col, c.value.size(), c.kept.find_last_not_of(' ') + 1, field);
        if (c.logged) {
            EXPECT_NE(log.find(line + "\n"), std::string::npos) << log;
        } else {
            EXPECT_EQ(log.find("OskaPgFetchX"), std::string::npos) << log;
        }

        // Written back unchanged, the row holds what the field held, and so does a copy.
        begin();
        EXPECT_EQ(store("C"), 1) << (lasterrmsg ? lasterrmsg : "");
        put("C", "k", copy);
        EXPECT_EQ(insert("C"), 1) << (lasterrmsg ? lasterrmsg : "");
        EXPECT_EQ(commit(), 1);
        const std::string kept = c.kept.substr(0, c.kept.find_last_not_of(' ') + 1);
        const std::string same = col == "code" ? "rtrim(" + col + ")" : col;
        EXPECT_EQ(value_of("select count(*) from cuts where k in ('" + k + "', '" + copy + "') and " + same + " = '" +
                           kept + "'"),
                  "2");
    }
}

TEST_F(PgCuts, ACutIsLoggedOncePerColumnOfAResult)
{
    pg_cluster().query("insert into cuts (k, name, plain) select i, repeat('é', 8), '2026-12-13 15:41:29.123456' "
                       "from generate_series(1, 3) i");
    const std::string name = cut_line("name", 16, 8, 8), plain = cut_line("plain", 26, 24, 24);
    for (int statement = 0; statement < 2; ++statement) {
        const long res = exec("select * from cuts order by k");
        const std::string log = log_of([&] {
            while (fetch(res, "C") == 1) {}
        });
        EXPECT_EQ(chars("C", "name"), "éééé");
        for (const std::string &line : {name, plain}) {
            const std::size_t at = log.find(line);
            EXPECT_NE(at, std::string::npos) << log;
            EXPECT_EQ(log.find(line, at + 1), std::string::npos) << log;
        }
        numeric(in_IPQCLEAR, {num(res)});
    }
}

}  // namespace pg_rows
