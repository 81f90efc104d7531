#pragma once
// What the window manager has done with the input the tests fed it, asked of the X server.
// Include last: Xlib's macros would rename words of the headers before it.
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>
#include <stdexcept>

namespace dorv::gui {

class WindowManagerProbe {
 public:
  WindowManagerProbe() : display_(XOpenDisplay(nullptr)) {
    if (!display_) throw std::runtime_error("cannot open the display");
    root_ = DefaultRootWindow(display_);
    // Never mapped: the window manager only answers questions about it.
    window_ = XCreateSimpleWindow(display_, root_, 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(display_, window_, PropertyChangeMask);
    request_extents_ = XInternAtom(display_, "_NET_REQUEST_FRAME_EXTENTS", False);
    extents_ = XInternAtom(display_, "_NET_FRAME_EXTENTS", False);
  }
  WindowManagerProbe(const WindowManagerProbe&) = delete;
  ~WindowManagerProbe() { XCloseDisplay(display_); }

  // Returns once the window manager has handled every event the server gave it before this call
  // (the input of an xdotool run that has ended, for one): it handles its events in order, and
  // answers a frame-extents request by setting a property on the asking window.
  void sync(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    XDeleteProperty(display_, window_, extents_);
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = window_;
    request.xclient.message_type = request_extents_;
    request.xclient.format = 32;
    XSendEvent(display_, root_, False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
    XFlush(display_);
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (true) {
      while (XPending(display_)) {
        XEvent e;
        XNextEvent(display_, &e);
        if (e.type == PropertyNotify && e.xproperty.atom == extents_ && e.xproperty.state == PropertyNewValue) return;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) throw std::runtime_error("the window manager did not answer");
      pollfd fd{ConnectionNumber(display_), POLLIN, 0};
      ::poll(&fd, 1, static_cast<int>(left.count()));
    }
  }

  // Whether the window manager is moving or resizing a window for the user: for as long as it
  // does, it holds the keyboard (Escape ends the move), which it never holds for a press alone.
  // Ask after sync(), so that the motions that start a move have been handled.
  bool moving() {
    int answer = XGrabKeyboard(display_, root_, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    if (answer == GrabSuccess) XUngrabKeyboard(display_, CurrentTime);
    XSync(display_, False);
    return answer == AlreadyGrabbed;
  }

 private:
  Display* display_;
  Window root_ = 0, window_ = 0;
  Atom request_extents_ = 0, extents_ = 0;
};

}  // namespace dorv::gui
