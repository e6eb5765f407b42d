#include "signal_end.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

#include "log_wait.h"
#include "site_tree.h"
#include "stall.h"

namespace lumba_test {

namespace {

// The mails the site's stand-in has recorded (mail-stub.sh: a <n>.args file each).
int mails_recorded()
{
    std::error_code error;
    int n = 0;
    // Outside a site there is no mail directory, so nothing is counted; a missing directory sets
    // error and leaves the loop with no entries.
    if (!in_site()) return n;
    for (const auto &entry : std::filesystem::directory_iterator(site_root() + "/mail", error))
        n += entry.path().extension() == ".args";
    return n;
}

}  // namespace

SignalEnd end_by_signal(GuiChild &run, int sig, const std::string &output_path)
{
    // Counted before the signal so that the difference taken after the wait holds only mails sent
    // during the end; the clock also starts just before kill, so seconds spans the signal to the
    // exit.
    const int mails = mails_recorded();
    const auto signalled = std::chrono::steady_clock::now();
    kill(run.pid(), sig);
    const int status = run.wait();
    const double seconds = seconds_since(signalled);
    return {sig, status, seconds, read_all(output_path), mails_recorded() - mails};
}

void expect_prompt_end(const SignalEnd &end, const std::string &what, int bound_ms)
{
    const std::string &output = end.output;
    EXPECT_LT(end.seconds, scaled_ms(bound_ms) / 1000.0) << what << output;
    // In the sanitizer build its reports come on standard error.
    EXPECT_EQ(output.find("Sanitizer"), std::string::npos) << what << output;
    EXPECT_EQ(output.find("runtime error"), std::string::npos) << what << output;
    if (end.signal == SIGINT) {
        EXPECT_EQ(end.status, 128 + SIGTRAP) << what << output;
        EXPECT_NE(output.find("Program interrupted by user"), std::string::npos) << what << output;
        return;
    }
    EXPECT_EQ(end.status, 1) << what << output;
    EXPECT_EQ(output.find("E R R O R"), std::string::npos) << what << output;
    EXPECT_EQ(output.find("Caught signal"), std::string::npos) << what << output;
    EXPECT_EQ(end.mails, 0) << what << output;
}

}  // namespace lumba_test
