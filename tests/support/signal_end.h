// A program under test ended by a signal, and what its end must show. The test starts the run
// (GuiChild, its output in a file) and waits until it is where the signal is to find it (a log
// line, the child asleep in its wait); end_by_signal sends the signal and takes the end, and
// expect_prompt_end checks the whole of it.
#pragma once

#include <string>

#include "gui_child.h"
#include "test_time.h"

namespace lumba_test {

struct SignalEnd {
    int signal;          // the signal sent
    int status;          // the exit status (GuiChild::wait)
    double seconds;      // from the signal to the end
    std::string output;  // the run's output
    int mails;           // mails the site's mail stand-in recorded from the signal to the end
};

// Sends sig to run, whose output goes to output_path, and waits for its end.
SignalEnd end_by_signal(GuiChild &run, int sig, const std::string &output_path);

// A prompt end through the run-time's signal path: within bound_ms (scaled) of the signal, with no
// sanitizer line in the output. After SIGTERM the end is quiet: status 1, no fatal report (neither
// its banner nor "Caught signal"), nothing mailed. After SIGINT it is the interrupt's fatal report:
// status 128 + SIGTRAP with "Program interrupted by user".
void expect_prompt_end(const SignalEnd &end, const std::string &what = "", int bound_ms = PROMPT_MS);

}  // namespace lumba_test
