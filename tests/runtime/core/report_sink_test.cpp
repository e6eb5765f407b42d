// The report sink: what each error call hands it and how control goes on afterwards. (A sink
// that returns from a fatal report is overruled: core_probe's "ReturningSink" in finish_test.)
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include "message.h"
#include "report_sink.h"
#include "run_time.h"
#include "test_host.h"

namespace {

// Holds a copy of the last report the recording sink received, so each case can compare it after
// its call has returned or thrown; a null recipient is kept as an empty string.
struct Seen {
    ReportKind kind;
    std::string text;
    std::string recipient;
    int error_number;
};
Seen seen;

void recording_sink(const Report &r)
{
    seen = {r.kind, r.text, r.recipient ? r.recipient : "", r.error_number};
    // Fatal reports throw AbortError, so the case loop below can catch them and record
    // THROWS_ABORT.
    if (r.kind == ReportKind::fatal) throw lumba_test::AbortError(r.text);
}

// Installs a sink for one test and puts the previous one back.
class ReportSinkTest : public ::testing::Test {
protected:
    // set_report_sink returns the sink it replaces; TearDown puts that one back so later tests see
    // the sink they expect.
    void SetUp() override { previous = set_report_sink(recording_sink); }
    void TearDown() override { set_report_sink(previous); }
    ReportSink previous = nullptr;
};

}  // namespace

TEST_F(ReportSinkTest, EachCallHandsItsKindTextAndGoesOnAsItMust)
{
    // These are the three ways a call can hand back control: the sink's AbortError, a BailOut
    // thrown by the run time, or a plain return.
    enum Then { THROWS_ABORT, BAILS_OUT, RETURNS };
    struct {
        const char *name;
        std::function<void()> call;
        ReportKind kind;
        std::string text, recipient;
        int error_number;
        Then then;
        int errors_counted;
    } cases[] = {
        {"Abort", [] { Abort("fatal %d", 1); }, ReportKind::fatal, "fatal 1", "", 0, THROWS_ABORT, 0},
        {"Xerror other", [] { Xerror(200, "wrong %s", "count"); }, ReportKind::fatal, "wrong count", "", 0,
         THROWS_ABORT, 0},
        {"Xerror 110", [] { Xerror(TRAPPABLE_ERROR, "trap %d", 7); }, ReportKind::trappable, "trap 7", "", 0, BAILS_OUT,
         1},
        {"Syserr",
         [] {
             // Syserr takes its error number from errno at the call, so the case expects ENOENT in
             // error_number.
             errno = ENOENT;
             Syserr("open %s", "x");
         },
         ReportKind::system, "open x", "", ENOENT, BAILS_OUT, 1},
        {"Email", [] { Email(SUPPORT_ADDRESS, "mail %d", 2); }, ReportKind::mail, "mail 2", SUPPORT_ADDRESS, 0, RETURNS,
         0},
        {"Debug", [] { Debug("debug %s", "text"); }, ReportKind::debug, "debug text", DB_TRANSACTION_ADDRESS, 0,
         RETURNS, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // The shared record is cleared and n_errors is sampled, so each case sees only its own
        // report and its own count.
        seen = {};
        const int errors_before = n_errors;
        Then then = RETURNS;
        try {
            c.call();
        } catch (const lumba_test::AbortError &) {
            then = THROWS_ABORT;
        } catch (const BailOut &) {
            then = BAILS_OUT;
        }
        EXPECT_EQ(then, c.then);
        EXPECT_EQ(seen.kind, c.kind);
        EXPECT_EQ(seen.text, c.text);
        EXPECT_EQ(seen.recipient, c.recipient);
        EXPECT_EQ(seen.error_number, c.error_number);
        // Only the trappable and system cases add to n_errors, one each.
        EXPECT_EQ(n_errors - errors_before, c.errors_counted);
    }
    // After the loop, ERR_REG equals TRAPPABLE_ERROR, the number passed by the trappable Xerror
    // case.
    EXPECT_EQ(ERR_REG, TRAPPABLE_ERROR);
}

// A system-call report reads its reason where its text ends: after the text's own colon, else
// after ": ".
TEST(SystemErrorMessage, TheReasonFollowsTheText)
{
    const struct {
        const char *text, *message;
    } cases[] = {
        {"Cannot open \"/a b\" : ", "Cannot open \"/a b\" : No such file or directory"},
        {"ALLOCATE \"/x\" failed: ", "ALLOCATE \"/x\" failed: No such file or directory"},
        {"reading INPUT :", "reading INPUT : No such file or directory"},
        {"I/O Error writing to file \"/x\" ", "I/O Error writing to file \"/x\" : No such file or directory"},
        {"Cannot load /x", "Cannot load /x: No such file or directory"},
    };
    // For example, "Cannot load /x" has no colon of its own, so ": " is added before the reason.
    for (const auto &c : cases) EXPECT_EQ(system_error_message(c.text, ENOENT), c.message) << c.text;
}

TEST_F(ReportSinkTest, LongMessagesArriveWhole)
{
    // The text is three times ERROR_TEXT_SIZE, so a text cut at that size would fail the
    // comparison.
    const std::string text(3 * ERROR_TEXT_SIZE, 'x');
    EXPECT_EQ(lumba_test::abort_text([&] { Abort("%s", text.c_str()); }), text);
}

TEST_F(ReportSinkTest, InstallingReturnsThePreviousAndNullRestoresTheRunTimes)
{
    // Passing null returns the fixture's sink; installing again then returns standard_report,
    // which null had put back.
    EXPECT_EQ(set_report_sink(nullptr), recording_sink);
    EXPECT_EQ(set_report_sink(recording_sink), standard_report);
}
