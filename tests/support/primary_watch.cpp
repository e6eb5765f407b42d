/*
 * Opens an X connection of its own and asks XFixes for notices whenever the PRIMARY selection's
 * owner changes on the root window. count syncs GDK's connection and then this one, reads every
 * pending notice, and adds up the notices whose new owner is None.
 */
#include "primary_watch.h"

#include <stdexcept>

#include <gtk/gtk.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

namespace lumba_test {

PrimaryReleases::PrimaryReleases(const std::string &display)
{
    x_ = XOpenDisplay(display.c_str());
    if (!x_) throw std::runtime_error("cannot open display " + display);
    int error_base = 0;
    if (!XFixesQueryExtension(x_, &event_base_, &error_base)) {
        XCloseDisplay(x_);
        throw std::runtime_error("no XFixes on display " + display);
    }
    XFixesSelectSelectionInput(x_, DefaultRootWindow(x_), XA_PRIMARY, XFixesSetSelectionOwnerNotifyMask);
    // The round trip makes sure the subscription is in force before the constructor returns, so no
    // later release is missed.
    XSync(x_, False);
}

PrimaryReleases::~PrimaryReleases() { XCloseDisplay(x_); }

int PrimaryReleases::count()
{
    if (GdkDisplay *own = gdk_display_get_default()) gdk_display_sync(own);
    XSync(x_, False);
    while (XPending(x_) > 0) {
        XEvent event;
        XNextEvent(x_, &event);
        if (event.type == event_base_ + XFixesSelectionNotify &&
            reinterpret_cast<XFixesSelectionNotifyEvent &>(event).owner == None)
            ++count_;
    }
    // count_ keeps growing across calls, so each call returns the total since construction.
    return count_;
}

}  // namespace lumba_test
