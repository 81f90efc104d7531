#pragma once
// RandR and MIT-SHM requests made straight on one Xlib connection. The extension libraries keep
// every display that used an extension in one list for the whole process, which they read without
// their lock: connections opened, used and closed on several threads at once corrupt the heap
// through it. These keep nothing outside the connection.
#include <X11/Xlib.h>

#include <optional>
#include <vector>

namespace dorv::platform::linux_impl::randr {

struct Monitor {
  unsigned long name;
  bool primary;
  int x, y;
  unsigned width, height;
};

// The extension's request code when the server speaks RandR 1.5 or later, which lists monitors;
// else 0.
int monitors_opcode(::Display* display);
// The monitors of the screen of `root`; none when the server answered with an error.
std::optional<std::vector<Monitor>> monitors(::Display* display, int opcode, unsigned long root);

}  // namespace dorv::platform::linux_impl::randr

namespace dorv::platform::linux_impl::shm {

// The extension's request code on this connection, 0 when the server has none.
int major_opcode(::Display* display);

// The padding in bits of the rows of a ZPixmap of `depth`, as the server writes them.
int scanline_pad(::Display* display, int depth);

// The id under which the segment is known on the connection; its errors arrive later, with the
// next round trip.
unsigned long attach(::Display* display, int opcode, int shmid);
void detach(::Display* display, int opcode, unsigned long segment);

// A ZPixmap of the rectangle of `drawable` written at `offset` in the segment; false when the
// server answered with an error.
bool get_image(::Display* display, int opcode, unsigned long drawable, int x, int y, unsigned width,
               unsigned height, unsigned long segment, unsigned long offset);

}  // namespace dorv::platform::linux_impl::shm
