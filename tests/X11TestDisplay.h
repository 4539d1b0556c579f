#pragma once

// An X display for tests that embed the plug-in's window the way a host does.

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#undef None
#undef Bool
#undef Status

#include <vector>

namespace x11_test
{
/** Opens the display named by DISPLAY, or returns nullptr when there is none. A bare X
    server lacks the atoms a desktop has and JUCE's window code uses; they are made here. */
inline Display* openDisplay()
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return nullptr;

    for (auto* atom : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "WM_STATE", "WM_CHANGE_STATE",
                        "_NET_WM_PING", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_NET_WM_STATE_FULLSCREEN",
                        "_NET_WM_WINDOW_TYPE", "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO",
                        "_NET_FRAME_EXTENTS", "_NET_WM_ALLOWED_ACTIONS", "_NET_WORKAREA", "_MOTIF_WM_HINTS" })
        XInternAtom (display, atom, 0);
    return display;
}

/** A mapped top-level window to embed a plug-in window in. */
inline Window openParent (Display* display)
{
    const auto parent = XCreateSimpleWindow (display, DefaultRootWindow (display), 0, 0, 900, 700, 0, 0, 0);
    XMapWindow (display, parent);
    XSync (display, 0);
    return parent;
}

/** The pixels of a window, its children's included, as the X server has them once every
    request made so far is done; empty if it has none. */
inline std::vector<char> picture (Display* display, Window window)
{
    XSync (display, 0);
    XWindowAttributes attributes {};
    if (XGetWindowAttributes (display, window, &attributes) == 0)
        return {};
    auto* image = XGetImage (display, window, 0, 0, (unsigned) attributes.width, (unsigned) attributes.height, AllPlanes, ZPixmap);
    if (image == nullptr)
        return {};
    std::vector<char> pixels (image->data, image->data + image->bytes_per_line * image->height);
    XDestroyImage (image);
    return pixels;
}
}
