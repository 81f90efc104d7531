// Screenshots of a real X server: a private Xvfb of 1920x1080 at 24 bits per pixel, started by
// the suite so that the picture and the geometry do not depend on the surrounding display.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "service/commands.hpp"
#include "platform/linux/x11_display_source.hpp"
#include "service/screen_capture.hpp"
#include "service/screen_image.hpp"
#include "support/jpeg_reader.hpp"
#include "support/test_support.hpp"

// Last: Xlib defines macros (None, Status, Bool) that collide with names in the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace dorv {
namespace {

// Owns one server process: the constructor starts it and waits for its display number, the
// destructor stops and reaps it. An empty name() means that no server came up, and the tests check
// for that before they open a display.
class Xvfb {
 public:
  explicit Xvfb(std::vector<std::string> extra = {}) {
    int fds[2];
    // On failure pid_ stays -1, so the destructor has nothing to stop.
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      int devnull = open("/dev/null", O_WRONLY);
      dup2(devnull, STDERR_FILENO);
      const std::string fd = std::to_string(fds[1]);
      // With -displayfd the server picks a free display number itself and writes it to the given
      // descriptor. The pipe's write end stays open across exec, so its number is still good in
      // the new program.
      std::vector<std::string> args = {"Xvfb", "-displayfd", fd, "-screen", "0", "1920x1080x24"};
      // The caller's arguments replace this default and are not added to it, so a caller that
      // wants no TCP must say so itself.
      if (extra.empty()) extra = {"-nolisten", "tcp"};
      args.insert(args.end(), extra.begin(), extra.end());
      std::vector<char*> argv;
      // The pointers lead into the strings of args, so args must not change between here and
      // execvp.
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execvp("Xvfb", argv.data());
      // _exit skips the exit handlers and stream buffers copied from the test process, which must
      // not run or be flushed twice.
      _exit(127);
    }
    // While this process held a write end, a server that died at once would give no end of file,
    // and the loop below would sit out its full timeout.
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    // The 10 seconds apply to each byte. The bytes "99" and a newline give the name ":99"; an end
    // of file before any digit leaves the name empty.
    while (poll(&p, 1, 10'000) > 0) {
      char c;
      if (read(fds[0], &c, 1) != 1 || c == '\n') break;
      number += c;
    }
    close(fds[0]);
    if (!number.empty()) name_ = ":" + number;
  }
  ~Xvfb() {
    // The check matters: kill with a pid of -1 would signal every process this user may signal.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

struct Rgb {
  int r, g, b;
};

// Quadrants of the screen: red, green / blue, white.
Rgb expected_at(int x, int y) {
  const bool right = x >= 960, bottom = y >= 540;
  if (!bottom) return right ? Rgb{0, 200, 0} : Rgb{220, 20, 20};
  return right ? Rgb{255, 255, 255} : Rgb{20, 20, 220};
}

// One server and one painting connection serve the whole suite, so a test that paints or defines
// monitors has to put things back for the next one. If either could not be had, painter_ stays
// null and SetUp skips each test.
class ScreenCapture : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new Xvfb();
    if (server_->name().empty()) return;
    painter_ = XOpenDisplay(server_->name().c_str());
    if (!painter_) return;
    const ::Window root = DefaultRootWindow(painter_);
    GC gc = XCreateGC(painter_, root, 0, nullptr);
    for (int qy : {0, 540})
      for (int qx : {0, 960}) {
        // The colour comes from the same function the checks use, so the painted screen and the
        // expected one cannot drift apart.
        const Rgb c = expected_at(qx, qy);
        // The pixel value holds red in the high byte: 220, 20, 20 becomes 0xdc1414.
        XSetForeground(painter_, gc, (unsigned long)(c.r << 16 | c.g << 8 | c.b));
        XFillRectangle(painter_, root, gc, qx, qy, 960, 540);
      }
    XFreeGC(painter_, gc);
    // Waits until the server has painted. Captures use a connection of their own and could
    // otherwise be served before these requests.
    XSync(painter_, False);
  }
  static void TearDownTestSuite() {
    // The connection is closed before the server is stopped, since Xlib ends the process when it
    // finds a connection broken.
    if (painter_) XCloseDisplay(painter_);
    delete server_;
  }
  void SetUp() override {
    if (!painter_) GTEST_SKIP() << "Xvfb could not be started";
  }

  // Compares one point in each quadrant, well away from the borders, where scaling and JPEG blur
  // the colours. In an image 1400 wide, 0.2 gives column 280, which stands for source column 384
  // of 1920. The tolerance of 12 allows for JPEG loss, and origin_x shifts the lookup for a
  // monitor that does not start at the left edge.
  static void expect_picture(const testing::DecodedJpeg& img, int origin_x, int source_w, int source_h) {
    for (double fx : {0.2, 0.8})
      for (double fy : {0.2, 0.8}) {
        const unsigned x = unsigned(img.width * fx), y = unsigned(img.height * fy);
        const Rgb want = expected_at(origin_x + int(fx * source_w), int(fy * source_h));
        const auto got = img.at(x, y);
        SCOPED_TRACE(::testing::Message() << "at " << x << "," << y);
        EXPECT_NEAR(got.r, want.r, 12);
        EXPECT_NEAR(got.g, want.g, 12);
        EXPECT_NEAR(got.b, want.b, 12);
      }
  }

  static Xvfb* server_;
  static ::Display* painter_;
};
Xvfb* ScreenCapture::server_ = nullptr;
::Display* ScreenCapture::painter_ = nullptr;

TEST_F(ScreenCapture, WholeScreenArrivesAsAScaledJpeg) {
  testing::FakeApp app;
  service::register_capture_commands(*app.dispatcher);
  app.app->service_registry().manage<platform::DisplaySource>(
      std::make_shared<platform::linux_impl::X11DisplaySource>(server_->name()));
  auto reply = app.call("capture_screen");
  ASSERT_TRUE(reply.result) << reply.result.error();
  int sampling = 0;
  auto img = testing::decode_jpeg_data_url(reply.result->get<std::string>(), &sampling);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->width, 1400u);
  // The width sets the scale: 1400 / 1920 of 1080 is 787.5, rounded up to 788.
  EXPECT_EQ(img->height, 788u);
  EXPECT_EQ(sampling, 11);
  expect_picture(*img, 0, 1920, 1080);
}

TEST_F(ScreenCapture, PrimaryMonitorIsCapturedWhenItIsNotTheFirst) {
  const ::Window root = DefaultRootWindow(painter_);
  // Defines a RandR monitor over half of the one screen, with no output behind it. The name's atom
  // is returned because the monitor is deleted by it later.
  auto define = [&](const char* name, int x, bool primary) {
    XRRMonitorInfo m{};
    m.name = XInternAtom(painter_, name, False);
    m.primary = primary;
    m.x = x;
    m.width = 960;
    m.height = 1080;
    m.mwidth = 254;
    m.mheight = 286;
    m.noutput = 0;
    XRRSetMonitor(painter_, root, &m);
    return m.name;
  };
  const Atom left = define("DORV-LEFT", 0, false);
  // The primary is defined second and covers the green and white half, so a capture of the left
  // monitor would fail the colour check.
  const Atom right = define("DORV-RIGHT", 960, true);
  XSync(painter_, False);

  auto result = service::capture_main_display(*std::make_shared<platform::linux_impl::X11DisplaySource>(server_->name()));
  // The monitors go before any assertion: a failed ASSERT returns at once and would leave them for
  // the other tests on this server.
  XRRDeleteMonitor(painter_, root, left);
  XRRDeleteMonitor(painter_, root, right);
  XSync(painter_, False);

  ASSERT_TRUE(result) << result.error();
  auto img = testing::decode_jpeg_data_url(*result);
  ASSERT_TRUE(img);
  // 960 x 1080 fits 1400 x 900 at 5/6.
  EXPECT_EQ(img->width, 800u);
  EXPECT_EQ(img->height, 900u);
  expect_picture(*img, 960, 960, 1080);
}

using platform::linux_impl::X11CaptureRoute;
using platform::linux_impl::X11DisplaySource;

// One capture of the first display, packed.
Result<service::ShotImage> shoot(X11DisplaySource& source) {
  auto connection = TRY(source.connect());
  auto displays = TRY(connection->list_displays());
  // Makes an empty list an error, because front() needs at least one element.
  if (displays.empty()) return fail("no display");
  return service::pack_capture(TRY(connection->capture(displays.front())));
}

TEST_F(ScreenCapture, SharedMemoryGivesTheSamePixelsAsGetImage) {
  X11DisplaySource shared(server_->name()), plain(server_->name(), false);
  auto a = shoot(shared);
  auto b = shoot(plain);
  ASSERT_TRUE(a) << a.error();
  ASSERT_TRUE(b) << b.error();
  // Without the route checks, a quiet fallback would let the comparison below set GetImage against
  // itself.
  EXPECT_EQ(shared.last_route(), X11CaptureRoute::shared_memory);
  EXPECT_EQ(plain.last_route(), X11CaptureRoute::get_image);
  EXPECT_EQ(a->width, 1920u);
  EXPECT_EQ(a->height, 1080u);
  // Compared as a bool, since EXPECT_EQ would try to print two buffers of 8,294,400 bytes on a
  // mismatch.
  EXPECT_TRUE(a->pixels == b->pixels) << "the two roads disagree";
  for (auto [x, y] : {std::pair{10, 10}, {1900, 10}, {10, 1070}, {1900, 1070}}) {
    // Rows are packed at 4 bytes a pixel, blue first. The point (1900, 10) starts at (10 * 1920 +
    // 1900) * 4 = 84400.
    const auto* p = &a->pixels[(std::size_t(y) * 1920 + x) * 4];
    const Rgb want = expected_at(x, y);
    EXPECT_EQ(p[2], want.r);
    EXPECT_EQ(p[1], want.g);
    EXPECT_EQ(p[0], want.b);
  }
}

// The System V segments mapped into this process.
int sysv_mappings() {
  std::ifstream maps("/proc/self/maps");
  int count = 0;
  // Linux lists an attached System V segment in the maps under a name that starts with /SYSV, and
  // the comparison adds 1 for each such line.
  for (std::string line; std::getline(maps, line);) count += line.find("/SYSV") != std::string::npos;
  return count;
}

// A worker thread keeps its segment from one capture to the next: each capture must still show
// the screen as it is now and at the size asked for, the thread must hold one segment at most,
// and none once it has ended.
TEST_F(ScreenCapture, AWorkersKeptSegmentFollowsTheScreenAndTheSizeAndGoesWithTheThread) {
  // A baseline, so that segments already mapped by something else do not disturb the counts.
  const int before = sysv_mappings();
  const ::Window root = DefaultRootWindow(painter_);
  GC gc = XCreateGC(painter_, root, 0, nullptr);
  auto paint = [&](unsigned long colour, int x, int y, unsigned w, unsigned h) {
    XSetForeground(painter_, gc, colour);
    XFillRectangle(painter_, root, gc, x, y, w, h);
    XSync(painter_, False);
  };
  struct Step {
    const char* name;
    platform::DisplayInfo display;
    unsigned long mark;  // painted over the top left corner before the capture, 0 for none
  };
  // The order matters: the same size twice, then smaller, then larger than the last, then back to
  // full size. So the kept segment is tried with reuse, shrinking and growth, and the marks show
  // that a reused one holds no old picture.
  const std::vector<Step> steps = {
      {"whole screen", {0, true, 0, 0, 1920, 1080}, 0},
      {"whole screen, changed since", {0, true, 0, 0, 1920, 1080}, 0xffff00},
      {"a smaller display", {1, false, 960, 540, 960, 540}, 0},
      {"a taller one", {2, false, 0, 0, 960, 1080}, 0x00ffff},
      {"whole screen again", {0, true, 0, 0, 1920, 1080}, 0},
  };
  // The captures need a thread of their own, because the segment is expected to go when the thread
  // ends. This thread only waits in join meanwhile, so painter_ and gc are never used by two
  // threads at once.
  std::thread worker([&] {
    X11DisplaySource shared(server_->name()), plain(server_->name(), false);
    for (const auto& step : steps) {
      SCOPED_TRACE(step.name);
      if (step.mark) paint(step.mark, 0, 0, 200, 100);
      auto shot = [&](X11DisplaySource& source) -> Result<service::ShotImage> {
        auto connection = TRY(source.connect());
        return service::pack_capture(TRY(connection->capture(step.display)));
      };
      auto a = shot(shared);
      auto b = shot(plain);
      ASSERT_TRUE(a) << a.error();
      ASSERT_TRUE(b) << b.error();
      EXPECT_EQ(shared.last_route(), X11CaptureRoute::shared_memory);
      EXPECT_EQ(a->width, step.display.width);
      EXPECT_EQ(a->height, step.display.height);
      EXPECT_TRUE(a->pixels == b->pixels) << "the two roads disagree";
      if (step.mark) {
        // Puts the first pixel together from its blue, green and red bytes: 00, ff, ff gives
        // 0xffff00.
        EXPECT_EQ(a->pixels[2] << 16 | a->pixels[1] << 8 | a->pixels[0], int(step.mark));
      }
      // One more than the baseline after each step: the plain source maps nothing, and a change of
      // size must not leave the former segment behind.
      EXPECT_EQ(sysv_mappings(), before + 1);
    }
  });
  worker.join();
  const Rgb corner = expected_at(0, 0);
  // Paints the marked corner red again for the tests that share this server.
  paint((unsigned long)(corner.r << 16 | corner.g << 8 | corner.b), 0, 0, 200, 100);
  XFreeGC(painter_, gc);
  EXPECT_EQ(sysv_mappings(), before) << "the thread's segment outlived it";
}

int process_wide_errors = 0;
// Xlib passes a handler no user data, so the count is a global. Returning lets the program go on,
// where Xlib's default handler would print the error and exit.
int count_process_wide_error(::Display*, XErrorEvent*) {
  ++process_wide_errors;
  return 0;
}

// A server without the extension, and one reached over TCP (it cannot attach our segment and
// answers the attach with an error), both fall back to GetImage; the refused attach is kept on
// the connection and never reaches the process-wide handler.
TEST(ScreenCaptureFallback, ServersThatCannotShareMemoryGetAPlainGetImage) {
  struct Case {
    const char* name;
    std::vector<std::string> server_args;
    bool over_tcp;
  };
  const std::vector<Case> cases = {
      {"extension off", {"-nolisten", "tcp", "-extension", "MIT-SHM"}, false},
      {"over TCP", {"-listen", "tcp", "-noreset"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Xvfb server(c.server_args);
    if (server.name().empty()) GTEST_SKIP() << "Xvfb could not be started";
    const std::string name = c.over_tcp ? "127.0.0.1" + server.name() : server.name();
    ::Display* painter = XOpenDisplay(name.c_str());
    if (!painter && c.over_tcp) GTEST_SKIP() << "the server takes no TCP connection here";
    ASSERT_TRUE(painter);
    // Keeps the server from resetting between captures, and gives the screen a known colour.
    XSetWindowBackground(painter, DefaultRootWindow(painter), 0x336699);
    XClearWindow(painter, DefaultRootWindow(painter));
    XSync(painter, False);

    process_wide_errors = 0;
    const XErrorHandler before = XSetErrorHandler(&count_process_wide_error);
    X11DisplaySource source(name);
    auto shot = shoot(source);
    // The handler is restored and the connection closed before the assertions, so a failed one
    // cannot leave them behind.
    XSetErrorHandler(before);
    XCloseDisplay(painter);

    ASSERT_TRUE(shot) << shot.error();
    EXPECT_EQ(source.last_route(), X11CaptureRoute::get_image);
    EXPECT_EQ(process_wide_errors, 0);
    // The root window has one colour, so any point will do. With blue first, 0x336699 reads as 99,
    // 66, 33.
    const auto* p = &shot->pixels[(std::size_t(500) * shot->width + 700) * 4];
    EXPECT_EQ(p[0], 0x99);
    EXPECT_EQ(p[1], 0x66);
    EXPECT_EQ(p[2], 0x33);
  }
}

TEST_F(ScreenCapture, DisplayThatCannotBeOpenedGivesTheServerText) {
  platform::linux_impl::X11DisplaySource source(":59999");
  auto result = service::capture_main_display(source);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "cannot open the X display \":59999\"");
}

// Captures run on worker threads while the toolkit uses Xlib on the main thread, swapping the
// process-wide error handler around its own requests. The captures must leave that handler alone
// and keep the main thread's errors going to it.
int main_thread_errors = 0;
int count_main_thread_error(::Display*, XErrorEvent*) {
  // A plain int is enough while only the main thread's errors arrive here; an error from a worker
  // would push the count above the number of queries made.
  ++main_thread_errors;
  return 0;
}
// Never meant to be called. Xlib has no call that reads the current handler, so the test installs
// this one and looks at what XSetErrorHandler returns.
int other_handler(::Display*, XErrorEvent*) { return 0; }

TEST(ScreenCaptureThreads, CapturesLeaveTheMainThreadsErrorHandlerAlone) {
  ASSERT_TRUE(XInitThreads());
  Xvfb server;
  if (server.name().empty()) GTEST_SKIP() << "Xvfb could not be started";
  ::Display* main = XOpenDisplay(server.name().c_str());
  ASSERT_TRUE(main);
  const XErrorHandler before = XSetErrorHandler(&count_main_thread_error);

  // The three workers share this one source, and each round opens a new connection from it.
  platform::linux_impl::X11DisplaySource source(server.name());
  std::atomic<bool> stop{false};
  std::atomic<int> captures{0};
  std::vector<std::string> failures;
  std::mutex failures_mutex;
  std::vector<std::thread> workers;
  for (int i = 0; i < 3; ++i)
    workers.emplace_back([&] {
      while (!stop) {
        auto connection = source.connect();
        Result<platform::RawCapture> shot = fail("no connection");
        if (connection) {
          auto displays = (*connection)->list_displays();
          shot = displays && !displays->empty() ? (*connection)->capture(displays->front())
                                                : Result<platform::RawCapture>(fail("no display"));
        }
        if (!shot) {
          std::lock_guard lock(failures_mutex);
          failures.push_back(shot.error());
        }
        // Failed rounds count as well, so the wait for the first capture ends even when no capture
        // succeeds.
        ++captures;
      }
    });

  while (captures == 0) std::this_thread::yield();
  EXPECT_EQ(XSetErrorHandler(&count_main_thread_error), &count_main_thread_error)
      << "a capture installed a process-wide handler";

  // A window id that does not exist: each query is a BadWindow error on the main connection.
  const ::Window missing = 0x3fffff;
  int made = 0;
  // Goes on until both sides have done enough work to overlap: 300 errors here and 12 captures in
  // the workers. The cap of 100,000 below ends the loop if the captures stall.
  while (made < 300 || captures < 12) {
    // Swaps the handler and puts it back as a toolkit does. A handler installed by a capture would
    // be picked up as outer, restored, and found by the check after the loop.
    const XErrorHandler outer = XSetErrorHandler(&count_main_thread_error);
    XWindowAttributes attributes;
    XGetWindowAttributes(main, missing, &attributes);
    // Makes sure the error has been delivered while this round's handler is still in place.
    XSync(main, False);
    ++made;
    XSetErrorHandler(outer);
    if (made > 100'000) break;
  }
  stop = true;
  for (auto& t : workers) t.join();

  // Equality works both ways: a lower count means a lost error, a higher one means that a worker's
  // error came here.
  EXPECT_EQ(main_thread_errors, made) << "every error of the main connection reaches its handler";
  EXPECT_EQ(XSetErrorHandler(&other_handler), &count_main_thread_error) << "a capture replaced the handler";
  XSetErrorHandler(before);
  // The workers have been joined by now, so failures is read without its mutex.
  EXPECT_EQ(failures, std::vector<std::string>{});
  EXPECT_GE(captures.load(), 12);
  XCloseDisplay(main);
}

}  // namespace
}  // namespace dorv
