// What the test's X server tells a connection of the test's own, counted from the start: the bells
// a user hears (XKB's bell notices, every bell rung on the display), or each time the test
// program's fields let the X PRIMARY selection go (XFixes' notices of its owner set to None: GDK
// may take the late notice of such a release for another client's claim, and drop the selection
// of the field that claimed PRIMARY in the same turn).
#pragma once

#include <string>

typedef struct _XDisplay Display;

namespace lumba_test {

class XNotices {
public:
    enum What { bells, primary_released };

    XNotices(const std::string &display, What what);
    ~XNotices();
    XNotices(const XNotices &) = delete;
    XNotices &operator=(const XNotices &) = delete;

    // The notices so far: the in-process test program's own requests reach the server first (a
    // round trip of GDK's connection), then the server's notices are read.
    int count();

private:
    Display *x_ = nullptr;
    What what_;
    int event_base_ = 0;
    int count_ = 0;
};

}  // namespace lumba_test
