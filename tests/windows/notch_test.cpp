// The notch: its measure from the screen's areas and the monitor of "main", the wait for the main
// thread, and the notch commands; the main bar's transparency.
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "windows/fixture.hpp"
#include "windows/notch.hpp"

namespace dorv::windows {
namespace {

using namespace std::chrono_literals;

// Counts how often the notch was measured.
class CountingScreens : public platform::Screens {
 public:
  std::optional<platform::MainScreenAreas> areas;
  // Atomic because two of the tests ask for the measure from a second thread.
  std::atomic<int> reads{0};
  std::optional<platform::MainScreenAreas> main_screen_areas() override {
    // Counted before the answer, so a read that finds no areas counts too.
    ++reads;
    return areas;
  }
};

// An empty geometry means that no notch is expected. A case with a geometry must also give a
// frame, since the test dereferences it. The fields are filled by position, so their order is tied
// to the list of cases.
struct NotchCase {
  const char* name;
  std::optional<platform::MainScreenAreas> areas;  // points
  double scale;
  shell::PhysicalPosition monitor_origin;
  bool has_main = true;
  bool monitor_fails = false;
  std::optional<NotchGeometry> geometry;  // physical pixels
  std::optional<NotchFrame> frame;
};

class NotchGeometryTest : public WindowsTest, public ::testing::WithParamInterface<NotchCase> {};

TEST_P(NotchGeometryTest, IsMeasuredFromTheScreenAndTheMonitorOfMain) {
  const auto& c = GetParam();
  // The areas are in points from the screen's left edge, while the results are in physical pixels.
  // The monitor of main supplies both the scale and the origin: 656 x 2 = 1312, a width of 200 x 2
  // = 400 and a height of 32 x 2 = 64.
  f.screens->areas = c.areas;
  if (c.has_main) {
    auto main = place("main", 0, 0, 420, 58);
    shell::Monitor m = monitor(1920, c.scale);
    m.position = c.monitor_origin;
    main->set_monitor(m);
    if (c.monitor_fails) main->fail_operation("current_monitor", "no monitor");
  }
  auto g = notch_safe_area(*f.app);
  ASSERT_EQ(g.has_value(), c.geometry.has_value()) << c.name;
  // The command has to agree with the direct measure, also in the cases without a notch.
  EXPECT_EQ(f.call("has_notch").result, ordered_json(c.geometry.has_value())) << c.name;
  if (!g) return;
  EXPECT_DOUBLE_EQ(g->x, c.geometry->x) << c.name;
  EXPECT_DOUBLE_EQ(g->y, c.geometry->y) << c.name;
  EXPECT_DOUBLE_EQ(g->width, c.geometry->width) << c.name;
  EXPECT_DOUBLE_EQ(g->height, c.geometry->height) << c.name;
  EXPECT_DOUBLE_EQ(g->scale_factor, c.geometry->scale_factor) << c.name;
  // The frame is 400 x 80 points times the scale, centred on the notch and level with the top of
  // its monitor.
  auto frame = notch_window_frame(*g);
  EXPECT_EQ(frame.size, c.frame->size) << c.name;
  EXPECT_EQ(frame.position, c.frame->position) << c.name;
}

using Areas = platform::MainScreenAreas;
// On the right-hand monitor the origin is added after scaling: 1920 + 600 = 2520, and the frame
// starts at 2520 + 100 - 200 = 2420. The remaining cases each lack one thing a notch needs: a
// positive inset, a gap of positive width between the two areas, a main screen, a main window or a
// readable monitor. When one is lacking the answer is no notch, not an error.
INSTANTIATE_TEST_SUITE_P(
    Cases, NotchGeometryTest,
    ::testing::Values(
        // A 200-point notch from x = 656 at scale 2: 800 x 160 at 1312 + 200 - 400.
        NotchCase{"scale 2", Areas{32, 656, 856}, 2, {0, 0}, true, false, NotchGeometry{1312, 0, 400, 64, 2},
                  NotchFrame{{800, 160}, {1112, 0}}},
        NotchCase{"scale 1 on a monitor right of another", Areas{37, 600, 800}, 1, {1920, 0}, true, false,
                  NotchGeometry{2520, 0, 200, 37, 1}, NotchFrame{{400, 80}, {2420, 0}}},
        // 600 x 120 at 150 + 37.5 - 300 = -112.5: halves go away from zero.
        NotchCase{"scale 1.5, halves rounded away from zero", Areas{24, 100, 150}, 1.5, {0, -90}, true, false,
                  NotchGeometry{150, -90, 75, 36, 1.5}, NotchFrame{{600, 120}, {-113, -90}}},
        NotchCase{"no safe-area inset", Areas{0, 656, 856}, 2, {0, 0}},
        NotchCase{"negative inset", Areas{-1, 656, 856}, 2, {0, 0}},
        NotchCase{"areas that touch", Areas{32, 656, 656}, 2, {0, 0}},
        NotchCase{"areas that overlap", Areas{32, 700, 656}, 2, {0, 0}},
        NotchCase{"no main screen", std::nullopt, 2, {0, 0}},
        NotchCase{"no main window", Areas{32, 656, 856}, 2, {0, 0}, false},
        NotchCase{"the monitor cannot be read", Areas{32, 656, 856}, 2, {0, 0}, true, true}),
    [](const auto& info) { return std::to_string(info.index); });

class NotchTest : public WindowsTest {
 protected:
  void SetUp() override {
    WindowsTest::SetUp();
    counting->areas = Areas{32, 656, 856};
    // The fixture's screens are already managed: measure through a registry of this test's own.
    screens_app = std::make_shared<host::App>(f.shell, f.runtime, f.app->config(), f.app->paths());
    // Registered under the interface type, by which the measure looks it up.
    screens_app->service_registry().manage<platform::Screens>(counting);
    // The second app uses the same fake shell, so a bar placed through the fixture is the one it
    // measures.
    auto main = place("main", 0, 0, 420, 58);
    main->set_monitor(monitor(1920, 2));
  }
  std::shared_ptr<CountingScreens> counting = std::make_shared<CountingScreens>();
  std::shared_ptr<host::App> screens_app;
};

TEST_F(NotchTest, OffTheMainThreadTheMeasureIsAskedOfTheMainThread) {
  // The launch policy matters: a deferred task would start only at get(), so the loop below would
  // never see it become ready.
  auto asked = std::async(std::launch::async, [this] { return read_notch_geometry(*screens_app); });
  // The fake's main thread is this one: it answers once it turns its queue.
  while (asked.wait_for(1ms) != std::future_status::ready) f.shell.pump();
  auto g = asked.get();
  ASSERT_TRUE(g);
  EXPECT_DOUBLE_EQ(g->x, 1312);
  // One question from the other thread leads to exactly one measure.
  EXPECT_EQ(counting->reads, 1);
  // On the main thread it is measured at once, afresh each time.
  EXPECT_TRUE(read_notch_geometry(*screens_app));
  EXPECT_TRUE(has_notch(*screens_app));
  // One read from the other thread and two from here: nothing is cached between calls.
  EXPECT_EQ(counting->reads, 3);
}

TEST_F(NotchTest, AMainThreadSilentFor500MsMeansNoNotchAndTheMeasureNeverRunsLater) {
  // Nothing turns the main queue while the other thread waits: it gives up after its 500 ms.
  auto asked = std::async(std::launch::async, [this] {
    // The clock runs inside the other thread, so only the wait itself is timed, not the starting
    // of the thread.
    auto started = std::chrono::steady_clock::now();
    auto notch = has_notch(*screens_app);
    return std::pair{notch, std::chrono::steady_clock::now() - started};
  });
  // Blocks the main thread without turning its queue, which is what makes the other thread's wait
  // run out.
  auto [notch, waited] = asked.get();
  EXPECT_FALSE(notch);
  // Only a lower bound is checked, since a busy machine may wake the thread later.
  EXPECT_GE(waited, shell::kMainThreadWait);
  EXPECT_EQ(shell::kMainThreadWait, 500ms);
  // The job left in the queue finds itself given up.
  f.shell.pump();
  // Zero even after the queue has turned: a late job would otherwise measure for a caller that has
  // already had its answer.
  EXPECT_EQ(counting->reads, 0);
}

// The commands differ on a missing window: a notification that cannot be delivered is an error,
// while switching the clicks quietly does nothing. There is no bar either, so has_notch is false.
TEST_F(WindowsTest, WithoutANotchWindowTheNotchCommandsAnswerAsTheyMust) {
  EXPECT_EQ(f.call("show_notch_notification", {{"message", "Hi"}, {"notifType", "info"}}).result,
            Result<ordered_json>(fail("notch window not available")));
  EXPECT_EQ(f.call("set_notch_interactive", {{"interactive", true}}).result, ordered_json(nullptr));
  EXPECT_EQ(f.call("has_notch").result, ordered_json(false));
  EXPECT_TRUE(f.shell.events_named("notch:notification").empty());
}

TEST_F(WindowsTest, NotificationsGoToTheNotchWindowAlone) {
  // Placed hidden and ignoring the cursor, so that the checks after the loop would notice a
  // notification that changed either.
  auto notch = place("notch", 1112, 0, 800, 160, 2, false);
  (void)notch->set_ignore_cursor_events(true);
  struct Row {
    json args;
    ordered_json payload;
  };
  // A duration that is absent or null becomes 4000, and a given one is kept. An empty message and
  // an unfamiliar type pass through unchanged.
  const std::vector<Row> rows = {
      {{{"message", "Saved"}, {"notifType", "success"}},
       ordered_json{{"message", "Saved"}, {"notifType", "success"}, {"durationMs", 4000}}},
      {{{"message", "Gone"}, {"notifType", "error"}, {"durationMs", nullptr}},
       ordered_json{{"message", "Gone"}, {"notifType", "error"}, {"durationMs", 4000}}},
      {{{"message", ""}, {"notifType", "anything"}, {"durationMs", 1500}},
       ordered_json{{"message", ""}, {"notifType", "anything"}, {"durationMs", 1500}}},
  };
  for (const auto& row : rows) {
    // Without this the count of one would fail from the second row on.
    f.shell.clear_events();
    EXPECT_EQ(f.call("show_notch_notification", row.args).result, ordered_json(nullptr)) << row.args;
    auto sent = f.shell.events_named("notch:notification");
    ASSERT_EQ(sent.size(), 1u) << row.args;
    EXPECT_EQ(sent[0].target, "notch");
    EXPECT_EQ(sent[0].payload.dump(), row.payload.dump());  // the keys in their order
  }
  // Neither shown nor made to take clicks.
  EXPECT_FALSE(notch->visible());
  EXPECT_TRUE(notch->ignores_cursor());

  auto missing = f.call("show_notch_notification", {{"message", "Hi"}});
  ASSERT_FALSE(missing.result);
  EXPECT_EQ(missing.result.error(),
            "invalid args `notifType` for command `show_notch_notification`: command show_notch_notification missing "
            "required key notifType");
  // A negative duration is refused, not replaced by the default.
  EXPECT_FALSE(f.call("show_notch_notification", {{"message", "Hi"}, {"notifType", "info"}, {"durationMs", -1}}).result);
}

// The flag is the reverse of the argument: interactive means that the cursor is no longer ignored.
// When the window exists but refuses the change, its own text is the command's error.
TEST_F(WindowsTest, TheNotchTakesClicksOnlyWhileInteractive) {
  auto notch = place("notch", 1112, 0, 800, 160);
  (void)notch->set_ignore_cursor_events(true);
  EXPECT_EQ(f.call("set_notch_interactive", {{"interactive", true}}).result, ordered_json(nullptr));
  EXPECT_FALSE(notch->ignores_cursor());
  EXPECT_EQ(f.call("set_notch_interactive", {{"interactive", false}}).result, ordered_json(nullptr));
  EXPECT_TRUE(notch->ignores_cursor());
  notch->fail_operation("ignore_cursor", "the window is gone");
  EXPECT_EQ(f.call("set_notch_interactive", {{"interactive", true}}).result,
            Result<ordered_json>(fail("the window is gone")));
}

TEST_F(WindowsTest, ApplyTransparencyRestylesTheMainBarWhenThereIsOne) {
  EXPECT_EQ(f.call("apply_transparency").result, ordered_json(nullptr));
  place("main", 0, 0, 420, 58);
  // Drops what placing the bar may have traced, so the comparison sees the command alone. Unlike a
  // panel on a focus change, the bar is made transparent but not sticky.
  f.shell.clear_trace();
  EXPECT_EQ(f.call("apply_transparency").result, ordered_json(nullptr));
  EXPECT_EQ(f.shell.trace(), std::vector<std::string>{"main:transparent"});
}

}  // namespace
}  // namespace dorv::windows
