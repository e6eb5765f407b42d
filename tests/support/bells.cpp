/*
 * Counts XKB bell notices on a connection of the test's own: the constructor subscribes to them,
 * and each count() drains the events that have arrived so far, adding bells to a running total
 * kept between calls.
 */
#include "bells.h"

#include <stdexcept>

#include <X11/XKBlib.h>

namespace lumba_test {

Bells::Bells(const std::string &display)
{
    int major = XkbMajorVersion, minor = XkbMinorVersion, error = 0;
    x_ = XkbOpenDisplay(const_cast<char *>(display.c_str()), &event_base_, &error, &major, &minor, nullptr);
    if (!x_) throw std::runtime_error("cannot open display " + display + " with XKB");
    XkbSelectEvents(x_, XkbUseCoreKbd, XkbBellNotifyMask, XkbBellNotifyMask);
    // XSync makes the server take the selection before the constructor returns, so bells rung
    // afterwards are counted.
    XSync(x_, False);
}

Bells::~Bells() { XCloseDisplay(x_); }

int Bells::count()
{
    while (XPending(x_) > 0) {
        XEvent event;
        XNextEvent(x_, &event);
        // Only XKB events carry event_base_ as their type; xkb_type then tells a bell notice from
        // other XKB events.
        if (event.type == event_base_ && reinterpret_cast<XkbAnyEvent &>(event).xkb_type == XkbBellNotify) ++count_;
    }
    return count_;
}

}  // namespace lumba_test
