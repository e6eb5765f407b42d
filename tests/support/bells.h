// The bells a user hears from the test's X server: every bell rung on the display (XKB's bell
// notices, read on a connection of the test's own).
#pragma once

#include <string>

typedef struct _XDisplay Display;

namespace lumba_test {

class Bells {
public:
    // Counts the bells rung on the display from now on.
    explicit Bells(const std::string &display);
    ~Bells();
    Bells(const Bells &) = delete;
    Bells &operator=(const Bells &) = delete;

    // The bells rung so far whose notices have come in.
    int count();

private:
    Display *x_ = nullptr;
    int event_base_ = 0;
    int count_ = 0;
};

}  // namespace lumba_test
