// The GTK shell in this process (under Xvfb): the main-thread queue and window operations called
// from other threads, with the answers that hidden windows must give.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "shell/gtk/gtk_shell_impl.hpp"
#include "shell/gtk/gtk_window.hpp"
#include "shell/gtk/page_scheme.hpp"

namespace dorv::shell::gtk {
namespace {

// Each test builds its own shell on the test's thread, which then counts as the main thread.
// Window calls from a worker need that thread's loop to turn, so the tests start workers with
// std::async and wait with pump_until; a plain get on the future would leave the loop standing
// still.
class GtkShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GtkShellOptions options;
    options.application_name = "dorv-test";
    options.bridge_key = "01234567890123456789";
    options.assets = AssetTable(embedded_page_assets());
    auto made = make_gtk_shell(std::move(options));
    ASSERT_TRUE(made) << made.error();
    shell_ = std::move(*made);
  }

  // Turns the main loop until the future is ready (the work posted to it needs the loop).
  template <class T>
  T pump_until(std::future<T>& f) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (f.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
      if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("timed out");
      // FALSE keeps the iteration from blocking. A future made ready by a worker does not wake the
      // GLib loop, so readiness has to be polled between turns.
      g_main_context_iteration(nullptr, FALSE);
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return f.get();
  }

  std::unique_ptr<Shell> shell_;
};

TEST_F(GtkShellTest, JobsFromOtherThreadsRunOnTheMainThreadInOrder) {
  // Neither ran nor all_on_main needs a lock: the jobs and the later size query touch them on the
  // main thread, which is also where the test compares them.
  std::vector<int> ran;
  bool all_on_main = true;
  auto posted = std::async(std::launch::async, [&] {
    EXPECT_FALSE(shell_->on_main_thread());
    for (int i = 0; i < 200; ++i)
      EXPECT_TRUE(shell_->post_to_main([&, i] {
        all_on_main = all_on_main && shell_->on_main_thread();
        ran.push_back(i);
      }));
    return 0;
  });
  pump_until(posted);
  auto drained = std::async(std::launch::async, [&] {
    // This query is queued behind the 200 jobs, so its answer shows that they have all run. It is
    // made from a worker because it blocks, while this thread has to keep turning the loop.
    return run_on_main_thread_blocking(*shell_, [&] { return ran.size(); }, std::chrono::seconds(10));
  });
  EXPECT_EQ(pump_until(drained), std::optional<std::size_t>(200));
  std::vector<int> expected(200);
  for (int i = 0; i < 200; ++i) expected[i] = i;
  EXPECT_EQ(ran, expected);
  EXPECT_TRUE(all_on_main);
  EXPECT_TRUE(shell_->on_main_thread());
}

TEST_F(GtkShellTest, TimedJobsRunOnTheMainThreadAndDieWithTheShell) {
  std::promise<bool> ran;
  auto fired = ran.get_future();
  auto posted = std::async(std::launch::async, [&] {
    return static_cast<bool>(shell_->post_to_main_after(std::chrono::milliseconds(20), [&] {
      ran.set_value(shell_->on_main_thread());
    }));
  });
  EXPECT_TRUE(pump_until(posted));
  EXPECT_TRUE(pump_until(fired)) << "ran off the main thread";

  // Due at once, but the shell goes before the loop turns: the job must never run.
  auto late = std::make_shared<bool>(false);
  // Each job holds its own reference to the flag, so the flag stays valid however long a job is
  // kept.
  ASSERT_TRUE(shell_->post_to_main_after(std::chrono::milliseconds(0), [late] { *late = true; }));
  ASSERT_TRUE(shell_->post_to_main_after(std::chrono::milliseconds(1), [late] { *late = true; }));
  shell_.reset();
  // With timers due after 0 and 1 ms, 50 ms of turning the loop is ample for either to fire if it
  // had outlived the shell.
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
  while (std::chrono::steady_clock::now() < until) g_main_context_iteration(nullptr, FALSE);
  EXPECT_FALSE(*late);
}

TEST_F(GtkShellTest, HiddenWindowsBuiltAndMovedFromAnotherThreadAnswerTheirQueries) {
  WindowSpec spec;
  spec.label = "probe";
  spec.visible = false;
  spec.width = 300;
  spec.height = 200;
  // A logical position; it equals the physical one expected below only at a scale factor of 1.
  spec.position = LogicalPosition{100, 120};
  spec.resizable = false;

  struct Seen {
    // Starts as true so that the check for false can pass only when the query has really answered.
    bool visible = true;
    PhysicalPosition built_at, moved_to;
    PhysicalSize built_size, resized_to;
    std::optional<Monitor> monitor;
    std::string duplicate_error;
  };
  auto work = std::async(std::launch::async, [&]() -> Seen {
    Seen seen;
    auto w = shell_->build_window(spec);
    // The exception travels through the future and comes out of pump_until on the main thread, so
    // the test fails with the shell's own text.
    if (!w) throw std::runtime_error(w.error());
    seen.visible = *(*w)->is_visible();
    seen.built_at = *(*w)->outer_position();
    seen.built_size = *(*w)->inner_size();
    EXPECT_TRUE((*w)->set_position({640, 360}));
    EXPECT_TRUE((*w)->set_size({420, 58}));  // code resizes a window the user cannot resize
    seen.moved_to = *(*w)->outer_position();
    seen.resized_to = *(*w)->inner_size();
    seen.monitor = *(*w)->current_monitor();
    EXPECT_TRUE((*w)->make_panel());
    EXPECT_TRUE((*w)->set_ignore_cursor_events(true));
    // The first window still exists here, so its label is taken and the second build has to fail.
    seen.duplicate_error = shell_->build_window(spec).error();
    return seen;
  });
  Seen seen = pump_until(work);
  EXPECT_FALSE(seen.visible);
  EXPECT_EQ(seen.built_at, (PhysicalPosition{100, 120}));
  EXPECT_EQ(seen.built_size, (PhysicalSize{300, 200}));
  EXPECT_EQ(seen.moved_to, (PhysicalPosition{640, 360}));
  EXPECT_EQ(seen.resized_to, (PhysicalSize{420, 58}));
  ASSERT_TRUE(seen.monitor);
  EXPECT_EQ(seen.monitor->size, (PhysicalSize{1920, 1080}));
  // Holds only where nothing reserves part of the screen; a desktop panel would make the work area
  // smaller than the monitor.
  EXPECT_EQ(seen.monitor->work_size, (PhysicalSize{1920, 1080}));
  EXPECT_EQ(seen.duplicate_error, "a window with label `probe` already exists");

  // GTK is read directly here, without the queue, because the worker is done and this is the main
  // thread.
  auto* gtk = static_cast<GtkShell*>(shell_.get());
  GtkWindow* w = gtk->gtk_window("probe")->gtk_window();
  EXPECT_TRUE(gtk_window_get_skip_taskbar_hint(w));
  EXPECT_TRUE(gtk_window_get_skip_pager_hint(w));
  EXPECT_EQ(gtk_window_get_type_hint(w), GDK_WINDOW_TYPE_HINT_UTILITY);
  EXPECT_EQ(shell_->window_labels(), std::vector<std::string>{"probe"});

  EXPECT_TRUE(shell_->window("probe")->destroy());
  // The loop is not turned in between, so destroy has to free the label before it returns.
  EXPECT_EQ(shell_->window("probe"), nullptr);
}

TEST_F(GtkShellTest, WindowsShowOnlyOurPages) {
  WindowSpec spec;
  spec.label = "elsewhere";
  spec.url = "https://example.org/";
  // The message keeps the scheme and cuts off the rest of the address. A refused build must also
  // leave no window under its label.
  EXPECT_EQ(shell_->build_window(spec).error(), "a window shows only the embedded pages, not https://...");
  EXPECT_EQ(shell_->window("elsewhere"), nullptr);
  // A leading slash is optional and never doubled, and the fragment is kept.
  EXPECT_EQ(page_address("index.html#/notch"), "app://localhost/index.html#/notch");
  EXPECT_EQ(page_address("/index.html"), "app://localhost/index.html");
}

// A close is a close request, as from the window's close button, that ends in the window's
// destruction: also for a window that was never shown.
TEST_F(GtkShellTest, ClosingAWindowNeverShownRequestsTheCloseAndDestroysIt) {
  WindowSpec spec;
  spec.label = "hidden-dialog";
  spec.visible = false;
  auto built = shell_->build_window(spec);
  ASSERT_TRUE(built) << built.error();
  std::vector<WindowEventKind> seen;
  (*built)->on_window_event([&](const WindowEvent& e) {
    if (e.kind == WindowEventKind::close_requested || e.kind == WindowEventKind::destroyed) seen.push_back(e.kind);
  });
  ASSERT_TRUE((*built)->close());
  // This handler is added after close has returned and still sees the destruction, so close only
  // begins the process and the loop completes it. It joins the first handler and does not replace
  // it: seen goes on filling.
  std::promise<void> gone;
  auto gone_future = gone.get_future();
  (*built)->on_window_event([&](const WindowEvent& e) {
    if (e.kind == WindowEventKind::destroyed) gone.set_value();
  });
  pump_until(gone_future);
  EXPECT_EQ(seen, (std::vector<WindowEventKind>{WindowEventKind::close_requested, WindowEventKind::destroyed}));
  EXPECT_EQ(shell_->window("hidden-dialog"), nullptr);
}

}  // namespace
}  // namespace dorv::shell::gtk
