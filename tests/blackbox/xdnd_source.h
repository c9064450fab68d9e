/*
 * Plays a whole drag from one call: drop() claims the selection, announces the drag to the target
 * and then serves events until the target finishes, refuses or runs out of time. Control and data
 * travel apart, the first as client messages, the second through the X selection when the target
 * asks for it.
 */
#pragma once

// A drag source speaking the X drag-and-drop protocol (XDND) to another client's window: what a
// file manager does when the user drops files there. Include after the other headers: Xlib's
// macros clash with them.

#include <poll.h>

#include <chrono>
#include <memory>
#include <string>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace brevo::blackbox {

class XdndSource {
 public:
  // If the display cannot be opened, ready() and drop() answer false. The tiny window is never
  // mapped; it only identifies the source and owns the selection.
  explicit XdndSource(const std::string& display) : display_(XOpenDisplay(display.c_str()), XCloseDisplay) {
    if (!display_) return;
    Display* d = display_.get();
    window_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(d, window_, PropertyChangeMask);
  }
  bool ready() const { return display_ != nullptr; }

  // Drags `uri_list` (text/uri-list lines) over the middle of `target` and drops it there.
  // Answers whether the target accepted and finished the drop before `limit` passed.
  bool drop(unsigned long target, const std::string& uri_list, std::chrono::milliseconds limit) {
    if (!display_) return false;
    Display* d = display_.get();
    const Atom uri_type = atom("text/uri-list");
    const Atom copy = atom("XdndActionCopy");
    // Comes before the first message, because a target may ask for the data while the drag is
    // still hovering.
    XSetSelectionOwner(d, atom("XdndSelection"), window_, CurrentTime);

    XWindowAttributes attributes{};
    XGetWindowAttributes(d, target, &attributes);
    int x = 0;
    int y = 0;
    Window child = 0;
    // Positions are sent in root coordinates: for an 800x600 window at (100, 50) the middle is
    // (500, 350), packed below as 500 << 16 | 350.
    XTranslateCoordinates(d, target, DefaultRootWindow(d), attributes.width / 2, attributes.height / 2, &x, &y, &child);

    // The top byte holds the protocol version, 5; the clear lowest bit says that the message
    // itself lists all offered types.
    send(target, "XdndEnter", {static_cast<long>(window_), 5L << 24, static_cast<long>(uri_type), 0, 0});
    send(target, "XdndPosition",
         {static_cast<long>(window_), 0, (static_cast<long>(x) << 16) | y, CurrentTime, static_cast<long>(copy)});

    const auto deadline = std::chrono::steady_clock::now() + limit;
    bool dropped = false;
    while (std::chrono::steady_clock::now() < deadline) {
      // Checked before polling, since events Xlib has already queued would not wake the socket.
      // The 50 ms bound lets the deadline be tested.
      if (XPending(d) == 0) {
        pollfd fd{ConnectionNumber(d), POLLIN, 0};
        ::poll(&fd, 1, 50);
        continue;
      }
      XEvent event{};
      XNextEvent(d, &event);
      if (event.type == SelectionRequest) {
        answer_selection(event.xselectionrequest, uri_type, uri_list);
      } else if (event.type == ClientMessage && event.xclient.message_type == atom("XdndStatus")) {
        if ((event.xclient.data.l[1] & 1) == 0) return false;  // refused
        // A target may send several statuses, but the drop must go out once.
        if (!dropped) {
          dropped = true;
          send(target, "XdndDrop", {static_cast<long>(window_), 0, CurrentTime, 0, 0});
        }
      } else if (event.type == ClientMessage && event.xclient.message_type == atom("XdndFinished")) {
        return dropped;
      }
    }
    return false;
  }

 private:
  Atom atom(const char* name) { return XInternAtom(display_.get(), name, False); }

  void send(unsigned long target, const char* type, std::initializer_list<long> data) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = target;
    event.xclient.message_type = atom(type);
    event.xclient.format = 32;
    int i = 0;
    for (long value : data) event.xclient.data.l[i++] = value;
    XSendEvent(display_.get(), target, False, NoEventMask, &event);
    XFlush(display_.get());
  }

  void answer_selection(const XSelectionRequestEvent& request, Atom uri_type, const std::string& uri_list) {
    Display* d = display_.get();
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.requestor = request.requestor;
    reply.xselection.selection = request.selection;
    reply.xselection.target = request.target;
    reply.xselection.time = request.time;
    // Zero tells the requestor that its target type was refused; only the URI type replaces it,
    // after the data is written.
    reply.xselection.property = 0;
    if (request.target == uri_type) {
      XChangeProperty(d, request.requestor, request.property, uri_type, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(uri_list.data()), static_cast<int>(uri_list.size()));
      reply.xselection.property = request.property;
    }
    XSendEvent(d, request.requestor, False, NoEventMask, &reply);
    XFlush(d);
  }

  std::unique_ptr<Display, int (*)(Display*)> display_;
  Window window_ = 0;
};

}  // namespace brevo::blackbox
