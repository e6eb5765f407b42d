// A signal recorded in the test process as the run-time's handler records it, for the code under
// test to meet at its next safe point. The guard leaves no signal recorded once it goes, however
// the case ended, so none reaches the next case's code.
#pragma once

#include "signals.h"

namespace lumba_test {

class PendingSignal {
public:
    // sig 0 records none: the case records one later (from a handler or a main-loop source).
    explicit PendingSignal(int sig = 0) { pending_signal = sig; }
    ~PendingSignal() { pending_signal = 0; }
    PendingSignal(const PendingSignal &) = delete;
    PendingSignal &operator=(const PendingSignal &) = delete;

    // Whether the safe point took the signal: it clears the record as it acts on it.
    bool taken() const { return pending_signal == 0; }
};

}  // namespace lumba_test
