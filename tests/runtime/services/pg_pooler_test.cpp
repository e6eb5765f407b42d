// The quoting setting IPQE$ relies on, through a pooler in front of the test cluster: PgBouncer in
// session mode refuses the options start-up parameter, so the connect is made again without the
// start-up option, and a role whose default reads a backslash in a literal as an escape has that
// back after every RESET ALL or DISCARD ALL. The run-time sets it on again before each statement.
#include <functional>
#include <memory>
#include <utility>

#include "pg_bouncer.h"
#include "pg_fixture.h"

namespace {

using lumba_test::pg_cluster;

// Ends its quotes where a backslash escapes the quote after it, and runs a statement of its own.
const std::string hostile = "x\\'; create table pwned_by_value(a int); --";

class PgPooler : public PgTest {
protected:
    void SetUp() override
    {
        PgTest::SetUp();
        pg_cluster().query("create role sco_off login superuser");
        pg_cluster().query("alter role sco_off set standard_conforming_strings = off");
        bouncer = std::make_unique<lumba_test::PgBouncer>(pg_cluster(), std::vector<std::string>{"sco_off"});
        db = bouncer->conninfo("postgres", "sco_off");
    }

    void TearDown() override
    {
        PgTest::TearDown();
        bouncer.reset();
    }

    // The first value of a select on the connection ("" when it failed); the result is cleared.
    // IPQGETVALUE$ says on standard error what it returns: caught here unless the caller catches it.
    std::string value(long h, const std::string &sql, bool caught = false)
    {
        const long r = exec(h, sql);
        if (r <= 0) return "";
        if (!caught) testing::internal::CaptureStderr();
        std::string v = text(in_IPQGETVALUE, {num(r), num(0), num(0)});
        if (!caught) testing::internal::GetCapturedStderr();
        clear(r);
        return v;
    }

    // Whether the hostile value ran its statement.
    static bool pwned()
    {
        if (pg_cluster().query("select count(*) from pg_class where relname = 'pwned_by_value'") == "0") return false;
        pg_cluster().query("drop table pwned_by_value");
        return true;
    }

    std::unique_ptr<lumba_test::PgBouncer> bouncer;
};

std::size_t count(const std::string &text, const std::string &part)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

}  // namespace

// Whatever turns the setting off again (a RESET ALL or DISCARD ALL, one in the same call as the
// value, a RESET ALL in a block before or after its ROLLBACK or COMMIT), the value IPQE$ put in
// quotes comes back whole and runs nothing. The run-time's SETs are neither counted nor logged as
// statements, and the run-time log says once that the connection was set on.
TEST_F(PgPooler, ResetsBehindThePoolerLeaveEveryValueInsideItsQuotes)
{
    const std::string quoted = "'" + text(in_IPQE, {str(hostile)}) + "'";
    const struct {
        const char *name;
        std::vector<std::string> steps;  // statements, or the intrinsics by name; each {v} a value
    } cases[] = {
        {"RESET ALL", {"RESET ALL", "select {v}"}},
        {"DISCARD ALL", {"DISCARD ALL", "select {v}"}},
        {"RESET ALL in the value's call", {"RESET ALL; select {v}"}},
        {"ROLLBACK", {"IPQBEGIN", "RESET ALL", "select {v}", "IPQROLLBACK", "select {v}"}},
        {"COMMIT", {"IPQBEGIN", "RESET ALL", "IPQCOMMIT", "select {v}"}},
    };
    // Each step runs with the run-time log (level 0) on standard error, caught whole.
    std::string log;
    auto logged = [&log](const std::function<void()> &step) {
        const int level = std::exchange(Lumba_Log_Level, 0);
        testing::internal::CaptureStderr();
        step();
        log += testing::internal::GetCapturedStderr();
        Lumba_Log_Level = level;
    };
    long h = 0;
    logged([&] { h = connect(); });
    ASSERT_EQ(h, 1) << errmsg();
    std::uint64_t sent = 0;
    for (const auto &c : cases) {
        for (std::string step : c.steps) {
            ++sent;
            std::string got;
            long done = 1;
            logged([&] {
                if (step == "IPQBEGIN")
                    begin(h);
                else if (step == "IPQROLLBACK")
                    rollback(h);
                else if (step == "IPQCOMMIT")
                    done = commit(h);
                else if (const std::size_t at = step.find("{v}"); at != std::string::npos)
                    got = value(h, step.replace(at, 3, quoted), true);
                else
                    done = exec(h, step);
            });
            EXPECT_GT(done, 0) << c.name << ": " << step << ": " << errmsg();
            if (step.find(quoted) == std::string::npos) continue;
            EXPECT_EQ(got, hostile) << c.name << ": " << step << ": " << errmsg();
            EXPECT_FALSE(pwned()) << c.name << ": " << step;
        }
    }
    EXPECT_EQ(pg_req_count, sent);
    EXPECT_EQ(count(log, "standard_conforming_strings was off on connection 1; set on\n"), 1u) << log;
    EXPECT_EQ(count(log, "SQL: SET"), 0u) << log;
}

// A program that sets or resets the setting itself has its choice on that connection: the
// run-time no longer sets it on, so a backslash escape in the program's own literal reads as one,
// after a RESET ALL too. The setting's name in a value IPQE$ quoted, in a comment, a string or
// another setting's value is no choice: a RESET ALL afterwards still leaves a value in its quotes.
TEST_F(PgPooler, OnlyTheProgramsOwnSetOrResetIsItsChoice)
{
    const struct {
        const char *name;
        std::string statement;
        bool choice;
    } cases[] = {
        {"SET", "SET standard_conforming_strings = off", true},
        {"SET SESSION, any case", "set session Standard_Conforming_Strings to off", true},
        {"SET of the quoted name", "SET \"standard_conforming_strings\" TO off", true},
        {"RESET to the role's", "RESET standard_conforming_strings", true},
        {"set_config", "select set_config('standard_conforming_strings', 'off', false)", true},
        {"set_config of the catalogue", "select pg_catalog.set_config ( 'STANDARD_CONFORMING_STRINGS', 'off', false)",
         true},
        {"a value", "select '" + text(in_IPQE, {str("set standard_conforming_strings = off")}) + "'", false},
        {"a value set_config sets", "select set_config('application_name', 'standard_conforming_strings', false)",
         false},
        {"comments", "select 1 -- set standard_conforming_strings = off\n/* reset /* standard_conforming_strings */ */",
         false},
        {"strings", "select E'\\' set standard_conforming_strings = off', $q$reset standard_conforming_strings$q$",
         false},
    };
    for (const auto &c : cases) {
        const long h = connect();
        ASSERT_EQ(h, 1) << c.name << ": " << errmsg();
        ASSERT_GT(exec(h, c.statement), 0) << c.name << ": " << errmsg();
        ASSERT_GT(exec(h, "RESET ALL"), 0) << c.name << ": " << errmsg();
        if (c.choice) {
            EXPECT_EQ(value(h, "select 'a\\nb'"), "a\nb") << c.name;
        } else {
            EXPECT_EQ(value(h, "select '" + text(in_IPQE, {str(hostile)}) + "'"), hostile) << c.name;
            EXPECT_FALSE(pwned()) << c.name;
        }
        finish_pg();
    }
}
