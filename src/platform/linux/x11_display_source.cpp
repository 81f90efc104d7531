#include "platform/linux/x11_display_source.hpp"
#include "platform/linux/x11_requests.hpp"
#include "platform/linux/x11_handle.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/Xproto.h>
#include <sys/ipc.h>
#include <sys/mman.h>
#include <sys/shm.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <utility>

#include <fmt/format.h>

// Xlib's hook for the errors of one connection (declared by its header for extension writers,
// which cannot be included here for the macros it brings).
extern "C" int (*XESetError(::Display*, int, int (*)(::Display*, xError*, XExtCodes*, int*)))(::Display*, xError*,
                                                                                          XExtCodes*, int*);

namespace dorv::platform::linux_impl {
namespace {

// The error of a request on one of our connections. Xlib's process-wide error handler belongs to
// the toolkit on the main thread and is never touched here: each connection of ours carries a
// hook of its own, consulted while a reply is awaited, which runs on the thread of the capture job
// that made the request and keeps the error for it.
thread_local int last_error = 0;

int keep_error(::Display*, xError* error, XExtCodes*, int* ret_code) {
  last_error = error->errorCode;
  *ret_code = 0;
  return True;  // handled: the process-wide handler is not called
}

// The last error code seen on this thread's connection since the previous call, 0 for none.
int take_error() { return std::exchange(last_error, 0); }

std::string error_text(::Display* display, int code) {
  char text[256] = {};
  XGetErrorText(display, code, text, sizeof text);
  return text;
}

// The shared memory segment of one worker thread, kept for its next capture: a fresh segment
// costs a page fault on every page, on both sides, which takes longer than the read itself. A
// capture runs from start to end on one thread, so the segment needs no lock; it is remade when
// the size changes and goes with the thread. It is marked for removal once the server has first
// attached it, so it goes away with the last detach even if the program dies.
class ThreadSegment {
 public:
  ~ThreadSegment() { release(); }

  // The segment of `bytes` bytes, made now if the thread has none of that size; `fresh` tells the
  // caller that it still has to be attached once before it can be marked for removal.
  bool provide(std::size_t bytes, bool& fresh) {
    fresh = false;
    if (address_ && bytes_ == bytes) return true;
    release();
    id_ = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id_ < 0) return false;
    void* address = shmat(id_, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
      shmctl(id_, IPC_RMID, nullptr);
      id_ = -1;
      return false;
    }
    address_ = static_cast<char*>(address);
    bytes_ = bytes;
    fresh = true;
    return true;
  }
  // After the first attach, whatever its outcome.
  void mark_removed() { shmctl(id_, IPC_RMID, nullptr); }
  // All pages in one call rather than one fault each; kernels before 5.14 refuse, and the pages
  // then come one fault at a time as before.
  void populate() { (void)madvise(address_, bytes_, MADV_POPULATE_WRITE); }  // a hint: unmet, pages fault in on use
  void release() {
    if (address_) shmdt(address_);
    address_ = nullptr;
    bytes_ = 0;
    id_ = -1;
  }
  int id() const { return id_; }
  char* address() const { return address_; }

 private:
  int id_ = -1;
  char* address_ = nullptr;
  std::size_t bytes_ = 0;
};

thread_local ThreadSegment thread_segment;

// An image in this thread's segment, attached to one connection, which the server writes into
// directly, sparing the copy of every pixel through the socket.
class SharedImage {
 public:
  // None when the server cannot share memory with us: no extension, or a server on another
  // machine (its attach fails).
  static std::unique_ptr<SharedImage> create(::Display* display, unsigned width, unsigned height) {
    const int opcode = shm::major_opcode(display);
    if (!opcode) return nullptr;
    const int screen = DefaultScreen(display);
    const int depth = DefaultDepth(display, screen);
    auto shared = std::unique_ptr<SharedImage>(new SharedImage(display, opcode));
    shared->image_.reset(XCreateImage(display, DefaultVisual(display, screen), unsigned(depth), ZPixmap, 0, nullptr,
                                      width, height, shm::scanline_pad(display, depth), 0));
    if (!shared->image_) return nullptr;
    const std::size_t bytes = std::size_t(shared->image_->bytes_per_line) * unsigned(shared->image_->height);
    bool fresh = false;
    if (!thread_segment.provide(bytes, fresh)) return nullptr;
    shared->image_->data = thread_segment.address();
    shared->segment_ = shm::attach(display, opcode, thread_segment.id());
    // The attach has no reply: its error, if any, arrives with the round trip.
    XSync(display, False);
    if (fresh) thread_segment.mark_removed();
    shared->attached_ = take_error() == 0;
    if (!shared->attached_) {
      // A server that cannot reach it now will not later: the thread keeps no memory for it.
      thread_segment.release();
      return nullptr;
    }
    if (fresh) thread_segment.populate();
    return shared;
  }
  ~SharedImage() {
    if (attached_) shm::detach(display_, opcode_, segment_);
    if (image_) image_->data = nullptr;  // the thread's segment, not Xlib's to free
  }
  SharedImage(const SharedImage&) = delete;
  SharedImage& operator=(const SharedImage&) = delete;

  // The pixels of the rectangle at (x, y) of the root window; false with the error left in the
  // connection's hook.
  bool read(int x, int y) {
    return shm::get_image(display_, opcode_, DefaultRootWindow(display_), x, y, unsigned(image_->width),
                          unsigned(image_->height), segment_, 0) &&
           take_error() == 0;
  }
  XImage* image() { return image_.get(); }

 private:
  SharedImage(::Display* display, int opcode) : display_(display), opcode_(opcode) {}

  ::Display* display_;
  int opcode_;
  unsigned long segment_ = 0;
  X11ImagePtr image_;
  bool attached_ = false;
};

class X11Connection : public DisplayConnection {
 public:
  X11Connection(X11DisplayPtr display, bool shared_memory, std::shared_ptr<std::atomic<int>> last_route)
      : display_(std::move(display)), shared_memory_(shared_memory), last_route_(std::move(last_route)) {
    if (XExtCodes* codes = XAddExtension(display_.get())) XESetError(display_.get(), codes->extension, &keep_error);
    (void)take_error();  // starts clean: an error left from before is no request of this connection's
  }

  Result<std::vector<DisplayInfo>> list_displays() override {
    const ::Window root = DefaultRootWindow(display_.get());
    std::vector<DisplayInfo> displays;
    if (const int opcode = randr::monitors_opcode(display_.get())) {
      auto monitors = randr::monitors(display_.get(), opcode, root);
      if (int code = take_error())
        return fail("XRRGetMonitors failed: " + error_text(display_.get(), code));
      for (const auto& m : monitors.value_or(std::vector<randr::Monitor>{})) {
        if (m.width == 0 || m.height == 0) continue;
        displays.push_back({static_cast<std::uint32_t>(m.name), m.primary, m.x, m.y, m.width, m.height});
      }
    }
    if (displays.empty()) {
      // Without monitor information the whole screen is the one display.
      const int screen = DefaultScreen(display_.get());
      displays.push_back({0, true, 0, 0, static_cast<std::uint32_t>(DisplayWidth(display_.get(), screen)),
                          static_cast<std::uint32_t>(DisplayHeight(display_.get(), screen))});
    }
    return displays;
  }

  Result<RawCapture> capture(const DisplayInfo& d) override {
    const int screen = DefaultScreen(display_.get());
    // A rectangle reaching outside the root window is a protocol error: keep to the screen.
    const int x0 = std::max(d.x, 0), y0 = std::max(d.y, 0);
    const int x1 = std::min<long>(long(d.x) + d.width, DisplayWidth(display_.get(), screen));
    const int y1 = std::min<long>(long(d.y) + d.height, DisplayHeight(display_.get(), screen));
    if (x1 <= x0 || y1 <= y0) return fail("the display lies outside the screen");
    const unsigned width = unsigned(x1 - x0), height = unsigned(y1 - y0);

    if (shared_memory_) {
      if (auto shared = SharedImage::create(display_.get(), width, height); shared && shared->read(x0, y0)) {
        last_route_->store(int(X11CaptureRoute::shared_memory));
        return copy_pixels(*shared->image(), width, height);
      }
      (void)take_error();  // what failed on the shared road is not the capture's failure
    }
    X11ImagePtr image(XGetImage(display_.get(), DefaultRootWindow(display_.get()), x0, y0, width, height, AllPlanes, ZPixmap));
    if (int code = take_error()) return fail("XGetImage failed: " + error_text(display_.get(), code));
    if (!image || !image->data) return fail("XGetImage returned no image");
    last_route_->store(int(X11CaptureRoute::get_image));
    return copy_pixels(*image.get(), width, height);
  }

 private:
  static RawCapture copy_pixels(XImage& image, unsigned width, unsigned height) {
    RawCapture raw{width, height, 0, {}};
    if (is_plain_bgrx(image)) {
      raw.bytes_per_row = static_cast<std::size_t>(image.bytes_per_line);
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(image.data);
      raw.data.assign(bytes, bytes + raw.bytes_per_row * height);
      return raw;
    }
    raw.bytes_per_row = std::size_t{width} * 4;
    raw.data.resize(raw.bytes_per_row * height);
    const Channel red(image.red_mask), green(image.green_mask), blue(image.blue_mask);
    for (unsigned y = 0; y < height; ++y) {
      std::uint8_t* out = raw.data.data() + y * raw.bytes_per_row;
      for (unsigned x = 0; x < width; ++x, out += 4) {
        const unsigned long pixel = XGetPixel(&image, int(x), int(y));
        out[0] = blue.of(pixel);
        out[1] = green.of(pixel);
        out[2] = red.of(pixel);
        out[3] = 255;
      }
    }
    return raw;
  }

  // The layout of every common 24- and 32-bit visual on a little-endian client: bytes B, G, R, pad.
  static bool is_plain_bgrx(const XImage& image) {
    return image.bits_per_pixel == 32 && image.byte_order == LSBFirst && image.red_mask == 0xff0000 &&
           image.green_mask == 0xff00 && image.blue_mask == 0xff && image.bytes_per_line >= image.width * 4 &&
           std::endian::native == std::endian::little;
  }

  struct Channel {
    explicit Channel(unsigned long mask)
        : mask(mask), shift(mask ? std::countr_zero(mask) : 0), max(mask ? mask >> shift : 1) {}
    std::uint8_t of(unsigned long pixel) const {
      return static_cast<std::uint8_t>(((pixel & mask) >> shift) * 255 / max);
    }
    unsigned long mask;
    int shift;
    unsigned long max;
  };

  X11DisplayPtr display_;
  bool shared_memory_;
  std::shared_ptr<std::atomic<int>> last_route_;
};

}  // namespace

Result<std::unique_ptr<DisplayConnection>> X11DisplaySource::connect() {
  const char* name = display_name_ ? display_name_->c_str() : nullptr;
  X11DisplayPtr display(XOpenDisplay(name));
  if (!display) {
    const char* shown = name ? name : XDisplayName(nullptr);
    return fail(fmt::format("cannot open the X display \"{}\"", shown ? shown : ""));
  }
  return std::unique_ptr<DisplayConnection>(std::make_unique<X11Connection>(std::move(display), shared_memory_, last_route_));
}

}  // namespace dorv::platform::linux_impl

namespace dorv::platform::linux_impl {

std::optional<X11CaptureRoute> X11DisplaySource::last_route() const {
  const int route = last_route_->load();
  if (route < 0) return std::nullopt;
  return X11CaptureRoute(route);
}

}  // namespace dorv::platform::linux_impl
