/*
 * Opens a connection of its own to the display and counts either XKB bell notices or XFixes
 * notices that PRIMARY's owner became None. The constructor selects just that one kind of event
 * and then syncs, so that counting starts before the test acts. count() then drains the queue and
 * adds to a running total that is kept across calls.
 */
#include "x_notices.h"

#include <stdexcept>

#include <gtk/gtk.h>

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/extensions/Xfixes.h>

namespace lumba_test {

XNotices::XNotices(const std::string &display, What what) : what_(what)
{
    int major = XkbMajorVersion, minor = XkbMinorVersion, error = 0;
    // XkbOpenDisplay both connects and checks for XKB, filling event_base_ with XKB's single event
    // code; for selections, XFixesQueryExtension fills it instead.
    x_ = what == bells
             ? XkbOpenDisplay(const_cast<char *>(display.c_str()), &event_base_, &error, &major, &minor, nullptr)
             : XOpenDisplay(display.c_str());
    if (!x_) throw std::runtime_error("cannot open display " + display);
    if (what == bells) {
        XkbSelectEvents(x_, XkbUseCoreKbd, XkbBellNotifyMask, XkbBellNotifyMask);
    } else if (XFixesQueryExtension(x_, &event_base_, &error)) {
        XFixesSelectSelectionInput(x_, DefaultRootWindow(x_), XA_PRIMARY, XFixesSetSelectionOwnerNotifyMask);
    } else {
        XCloseDisplay(x_);
        throw std::runtime_error("no XFixes on display " + display);
    }
    XSync(x_, False);
}

XNotices::~XNotices() { XCloseDisplay(x_); }

int XNotices::count()
{
    if (GdkDisplay *own = gdk_display_get_default()) gdk_display_sync(own);
    XSync(x_, False);
    while (XPending(x_) > 0) {
        XEvent event;
        XNextEvent(x_, &event);
        // XKB sends all its events under the one code and tells them apart by xkb_type, while
        // XFixes numbers its events from its base.
        if (what_ == bells)
            count_ += event.type == event_base_ && reinterpret_cast<XkbAnyEvent &>(event).xkb_type == XkbBellNotify;
        else
            count_ += event.type == event_base_ + XFixesSelectionNotify &&
                      reinterpret_cast<XFixesSelectionNotifyEvent &>(event).owner == None;
    }
    return count_;
}

}  // namespace lumba_test
