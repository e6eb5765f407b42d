// The X PRIMARY selection as the X server sees it: each time an in-process field lets it go (its
// owner set to None, through XFixes' notices on a connection of the test's own). GDK may take the
// late notice of a release for another client's claim and drop the selection of the field that
// claimed PRIMARY in the same turn.
#pragma once

#include <string>

typedef struct _XDisplay Display;

namespace lumba_test {

class PrimaryReleases {
public:
    // Counts the releases of PRIMARY on the display from now on.
    explicit PrimaryReleases(const std::string &display);
    ~PrimaryReleases();
    PrimaryReleases(const PrimaryReleases &) = delete;
    PrimaryReleases &operator=(const PrimaryReleases &) = delete;

    // The releases so far: the test program's own requests reach the server first (a round trip of
    // GDK's connection), then the server's notices of them are read.
    int count();

private:
    Display *x_ = nullptr;
    int event_base_ = 0;
    int count_ = 0;
};

}  // namespace lumba_test
