/*
 * Runs the commands for the windows around "listen" through the dispatcher and checks the reply,
 * the fake windows and the events. The rail target is worked out from the position, size and scale
 * of listen and answered in logical pixels, or as null when listen cannot be read. The reflow
 * command moves docked windows below the bar, using a DockState that the fixture shares with the
 * app so that a test can set flags or poison its lock. The close commands hide one window each
 * without an event.
 */
#include <gtest/gtest.h>

#include "support/test_support.hpp"
#include "windows/state.hpp"

namespace dorv::windows {
namespace {

using shell::fake::FakeWindow;

class SatelliteCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    f.register_all();
    // The app state and the test hold the same DockState, so what a test changes through dock is
    // what the commands see.
    f.app->state().manage(dock);
  }

  // A window at a logical place and size on a monitor of that scale.
  std::shared_ptr<FakeWindow> place(const std::string& label, double x, double y, double width, double height,
                                    double scale = 1, bool visible = true) {
    // Coordinates come in logical and are stored physical: with scale 2, a window at (400, 300) of
    // 600 × 400 is kept at (800, 600) with 1200 × 800. The casts drop any fraction.
    shell::WindowSpec spec;
    spec.label = label;
    spec.visible = visible;
    EXPECT_TRUE(f.shell.build_window(spec));
    // The window is fetched back as the fake type because setting a scale and injecting failures
    // need it.
    auto w = std::dynamic_pointer_cast<FakeWindow>(f.shell.window(label));
    w->set_scale(scale);
    EXPECT_TRUE(w->set_position({static_cast<std::int32_t>(x * scale), static_cast<std::int32_t>(y * scale)}));
    EXPECT_TRUE(w->set_size({static_cast<std::uint32_t>(width * scale), static_cast<std::uint32_t>(height * scale)}));
    return w;
  }

  testing::FakeApp f;
  std::shared_ptr<DockState> dock = std::make_shared<DockState>();
};

// The expected rectangle is logical, so it is the same whatever the scale of the case.
struct RailCase {
  const char* name;
  json content;
  double scale;
  ordered_json expected;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RailCase; failures then print the case name instead of raw bytes.
void PrintTo(const RailCase& c, std::ostream* os) { *os << c.name; }

class RailTargetRect : public SatelliteCommandsTest, public ::testing::WithParamInterface<RailCase> {};

// Replies are compared as dumped text, so both the key order and the number type matter: a double
// dumps as 342.0, an integer as 342.
ordered_json rect(double x, double y, double width, double height) {
  return ordered_json{{"x", x}, {"y", y}, {"width", width}, {"height", height}};
}

TEST_P(RailTargetRect, FromTheListenWindowInLogicalPixels) {
  const auto& c = GetParam();
  place("listen", 400, 300, 600, 400, c.scale, /*visible=*/c.scale == 1);  // a hidden window still counts
  auto reply = f.call("get_listen_rail_target_rect", {{"content", c.content}});
  ASSERT_TRUE(reply.result) << reply.result.error();
  EXPECT_EQ(reply.result->dump(), c.expected.dump());
}

// With listen at (400, 300) and 600 × 400, the rail ends 10 left of it. Compact is 48 × 230 and
// centred on its height: x = 400 − 10 − 48 = 342, y = 300 + (400 − 230) / 2 = 385. Transcript and
// translate (320 wide, x = 70) and history (360 wide, x = 30) take its top and height. Context
// starts at listen's own corner with its width and a height of 420. A map of one variant name to
// null means the same as the plain name.
INSTANTIATE_TEST_SUITE_P(Cases, RailTargetRect,
                         ::testing::Values(RailCase{"Compact", "compact", 1, rect(342, 385, 48, 230)},
                                           RailCase{"CompactOnScale2", "compact", 2, rect(342, 385, 48, 230)},
                                           RailCase{"Transcript", "transcript", 1, rect(70, 300, 320, 400)},
                                           RailCase{"Translate", "translate", 2, rect(70, 300, 320, 400)},
                                           RailCase{"History", "history", 1, rect(30, 300, 360, 400)},
                                           RailCase{"Context", "context", 2, rect(400, 300, 600, 420)},
                                           RailCase{"ObjectForm", {{"history", nullptr}}, 1, rect(30, 300, 360, 400)}),
                         [](const auto& info) { return std::string(info.param.name); });

// The payload is the whole argument object rather than just the content, so a case can leave the
// key out.
struct BadContent {
  const char* name;
  json payload;
  const char* reason;
};
void PrintTo(const BadContent& c, std::ostream* os) { *os << c.name; }

class RailContentRefused : public SatelliteCommandsTest, public ::testing::WithParamInterface<BadContent> {};

TEST_P(RailContentRefused, IsAnArgumentError) {
  const auto& c = GetParam();
  // With listen in place, a valid content would get a rectangle, so the refusal can only come from
  // the argument.
  place("listen", 400, 300, 600, 400);
  auto reply = f.call("get_listen_rail_target_rect", c.payload);
  ASSERT_FALSE(reply.result);
  EXPECT_EQ(reply.result.error(),
            std::string("invalid args `content` for command `get_listen_rail_target_rect`: ") + c.reason);
}

// Names are matched by exact case. A map must hold one key whose value is null; that shape is
// checked first, and only then is the key looked up, which is why an unknown name in a well-formed
// map gets the same error as a plain unknown name.
INSTANTIATE_TEST_SUITE_P(
    Cases, RailContentRefused,
    ::testing::Values(
        BadContent{"Missing", json::object(), "command get_listen_rail_target_rect missing required key content"},
        BadContent{"OtherCase", {{"content", "Compact"}},
                   "unknown variant `Compact`, expected one of `compact`, `transcript`, `context`, `history`, `translate`"},
        BadContent{"OtherText", {{"content", "wide"}},
                   "unknown variant `wide`, expected one of `compact`, `transcript`, `context`, `history`, `translate`"},
        BadContent{"Number", {{"content", 1}},
                   "invalid type: number, expected one of `compact`, `transcript`, `context`, `history`, `translate`"},
        BadContent{"ObjectWithValue", {{"content", {{"compact", 1}}}},
                   "invalid type: map, expected a variant name or a map of one variant name to null"},
        BadContent{"ObjectWithTwoKeys", {{"content", {{"compact", nullptr}, {"history", nullptr}}}},
                   "invalid type: map, expected a variant name or a map of one variant name to null"},
        BadContent{"ObjectOfUnknownVariant", {{"content", {{"wide", nullptr}}}},
                   "unknown variant `wide`, expected one of `compact`, `transcript`, `context`, `history`, `translate`"}),
    [](const auto& info) { return std::string(info.param.name); });

// A missing listen window is a successful null, not an error, and so is one whose scale cannot be
// read, because without the scale no logical rectangle can be worked out.
TEST_F(SatelliteCommandsTest, RailTargetRectIsNullWithoutAReadableListenWindow) {
  auto reply = f.call("get_listen_rail_target_rect", {{"content", "compact"}});
  ASSERT_TRUE(reply.result);
  EXPECT_EQ(*reply.result, nullptr);

  auto listen = place("listen", 400, 300, 600, 400);
  listen->fail_operation("scale_factor", "no monitor");
  for (const char* content : {"compact", "transcript", "history", "context"}) {
    reply = f.call("get_listen_rail_target_rect", {{"content", content}});
    ASSERT_TRUE(reply.result);
    EXPECT_EQ(*reply.result, nullptr) << content;
  }
}

// Only the height depends on the size of listen: x = 400 − 10 − 320 = 70 and y = 300 still come
// from its position, while the height becomes 230 instead of the 400 that listen has.
TEST_F(SatelliteCommandsTest, TranscriptHeightFallsBackWhenTheSizeCannotBeRead) {
  auto listen = place("listen", 400, 300, 600, 400);
  listen->fail_operation("outer_size", "gone");
  auto reply = f.call("get_listen_rail_target_rect", {{"content", "transcript"}});
  ASSERT_TRUE(reply.result);
  EXPECT_EQ(reply.result->dump(), rect(70, 300, 320, 230).dump());
}

TEST_F(SatelliteCommandsTest, DockReflowPassesTheLayoutErrorThrough) {
  auto reply = f.call("dock_reflow");
  ASSERT_FALSE(reply.result);
  EXPECT_EQ(reply.result.error(), "main window not found");

  place("main", 560, 40, 800, 60);
  // Starts at the origin so that the new position can only come from the reflow. The bar's centre
  // is 560 + 400 = 960; rail room and listen together are 58 + 600 = 658 wide and start at 960 −
  // 329 = 631, so listen lands at x = 631 + 58 = 689 and y = 40 + 60 + 10 = 110.
  auto listen = place("listen", 0, 0, 600, 400);
  (*dock->lock())->listen.docked = true;
  reply = f.call("dock_reflow");
  ASSERT_TRUE(reply.result) << reply.result.error();
  EXPECT_EQ(*reply.result, nullptr);
  // Centred under the bar with room for the rail on its left, 10 below it.
  EXPECT_EQ(listen->position(), (shell::PhysicalPosition{560 + 400 - (58 + 600) / 2 + 58, 110}));

  // The guard must be destroyed while the exception unwinds, which is what poisons the lock; it is
  // therefore declared inside the try block.
  try {
    auto held = dock->lock();
    throw std::runtime_error("a task failed while holding it");
  } catch (const std::runtime_error&) {
  }
  // The bar and the docked listen are still there, so the poisoned lock is the only thing left to
  // stop this reflow.
  reply = f.call("dock_reflow");
  ASSERT_FALSE(reply.result);
  EXPECT_EQ(reply.result.error(), "poisoned lock: another task failed inside");
}

// Each command is run first without its window and then with it: both succeed with null, and
// neither sends an event, not even for the window that was really hidden.
TEST_F(SatelliteCommandsTest, CloseCommandsHideTheirWindowAndNeverFail) {
  struct Close {
    const char* command;
    const char* label;
  };
  for (auto c : {Close{"close_input_history_window", "inputhistory"},
                 Close{"close_context_history_window", "contexthistory"},
                 Close{"close_listen_transcript_window", "listentranscript"}}) {
    auto reply = f.call(c.command);
    ASSERT_TRUE(reply.result) << c.command << " without its window";
    EXPECT_EQ(*reply.result, nullptr);
    EXPECT_TRUE(f.shell.events().empty()) << c.command << ": no event";

    auto w = place(c.label, 0, 0, 320, 400);
    f.shell.clear_events();  // placing it is a move and a resize that its own page hears
    reply = f.call(c.command);
    ASSERT_TRUE(reply.result);
    EXPECT_FALSE(w->visible()) << c.label;
    EXPECT_TRUE(f.shell.events().empty()) << c.command << ": no event";
  }
}

}  // namespace
}  // namespace dorv::windows
