// The permission answers from what the machine can do, and the settings of each right.
#include <gtest/gtest.h>

#include "windows/fixture.hpp"

namespace dorv::windows {
namespace {

using platform::SettingsTopic;

using platform::MicrophoneState;

// The first two fields are what the fake service is set to; the other three are what the commands
// must answer from that.
struct MachineRow {
  bool screen;
  MicrophoneState microphone;
  ordered_json status;
  const char* microphone_status;
  bool microphone_granted;
};

// Each row sets the machine's state and then runs the four commands against it. Only the granted
// microphone state turns the request into true; not_determined and not_found both come back as
// false, and only the status text tells them apart.
TEST_F(WindowsTest, ThePermissionAnswersFollowTheMachine) {
  // Shared by two rows with different microphone states, because the microphone has no part in the
  // answer of get_permissions_status.
  const ordered_json screen_granted{{"screen", "granted"}, {"accessibility", "granted"}, {"platform", "linux"}};
  const std::vector<MachineRow> rows = {
      {true, MicrophoneState::granted, screen_granted, "granted", true},
      {false, MicrophoneState::not_determined,
       ordered_json{{"screen", "not-determined"}, {"accessibility", "granted"}, {"platform", "linux"}},
       "not-determined", false},
      // No microphone to record from: the pages offer to look for one again.
      {true, MicrophoneState::not_found, screen_granted, "device-not-found", false},
  };
  // The fake service is shared by all rows, so each row sets both states anew. Accessibility is
  // left as the fixture has it until after the loop.
  for (const auto& r : rows) {
    f.permissions->screen = r.screen;
    f.permissions->microphone = r.microphone;
    auto status = f.call("get_permissions_status").result;
    ASSERT_TRUE(status);
    EXPECT_EQ(status->dump(), r.status.dump());  // exactly these keys, in this order
    EXPECT_EQ(f.call("request_screen_capture_access").result, ordered_json(r.screen));
    EXPECT_EQ(f.call("get_microphone_status").result, ordered_json(r.microphone_status));
    EXPECT_EQ(f.call("request_microphone_access").result, ordered_json(r.microphone_granted));
  }
  // An accessibility client the machine does not trust is not-determined, never denied.
  f.permissions->accessibility = false;
  EXPECT_EQ((*f.call("get_permissions_status").result)["accessibility"], "not-determined");
}

// The status is what is known now; the request, off the main thread, waits for the first answer
// of the audio system, within a bound.
TEST_F(WindowsTest, TheStatusNeverWaitsAndTheRequestWaitsForAKnownAnswer) {
  // The counter is checked before any request is made: reading the status must leave it at 0.
  f.permissions->microphone = MicrophoneState::not_found;
  EXPECT_EQ(f.call("get_microphone_status").result, ordered_json("device-not-found"));
  EXPECT_EQ(f.permissions->microphone_waits, 0);
  EXPECT_EQ(f.call("request_microphone_access").result, ordered_json(false));
  f.permissions->microphone = MicrophoneState::granted;
  EXPECT_EQ(f.call("request_microphone_access").result, ordered_json(true));
  // One wait for the request that ended in false and one for the request that ended in true: a
  // state that is already granted still goes through the waiting call.
  EXPECT_EQ(f.permissions->microphone_waits, 2);
  EXPECT_EQ(f.permissions->last_wait_limit.load(), std::chrono::milliseconds(5000));
}

// The app is built again from the same shell, runtime, config and paths but is given no
// permissions service. The queries then fall back to not-determined or false instead of failing,
// while opening a settings pane is an error even for a valid kind.
TEST_F(WindowsTest, WithoutAPermissionsServiceNothingIsHeld) {
  dorv::testing::FakeApp bare;
  bare.app = std::make_shared<host::App>(bare.shell, bare.runtime, bare.app->config(), bare.app->paths());
  // The dispatcher is made from a reference to an App, so it has to be rebuilt once the app is
  // replaced, and before register_all and the calls.
  bare.dispatcher = std::make_unique<host::Dispatcher>(*bare.app);
  bare.register_all();
  EXPECT_EQ(bare.call("get_permissions_status").result->dump(),
            R"({"screen":"not-determined","accessibility":"not-determined","platform":"linux"})");
  EXPECT_EQ(bare.call("get_microphone_status").result, ordered_json("not-determined"));
  EXPECT_EQ(bare.call("request_microphone_access").result, ordered_json(false));
  EXPECT_FALSE(bare.call("open_settings_pane", {{"kind", "screen"}}).result);
}

// The kind is matched exactly: another case or a trailing space is refused, and a refusal must not
// reach the service.
TEST_F(WindowsTest, TheSettingsPaneOpensForTheThreeKindsExactly) {
  struct Row {
    const char* kind;
    std::optional<SettingsTopic> topic;  // absent: refused
  };
  const std::vector<Row> rows = {
      {"screen", SettingsTopic::screen},
      {"accessibility", SettingsTopic::accessibility},
      {"microphone", SettingsTopic::microphone},
      {"Screen", std::nullopt},
      {"camera", std::nullopt},
      {"", std::nullopt},
      {"microphone ", std::nullopt},
      {"MICROPHONE", std::nullopt},
  };
  for (const auto& r : rows) {
    // The list of opened panes grows across rows, so each row compares with its own starting
    // count: an accepted kind adds one entry, a refused kind adds none.
    auto before = f.permissions->opened().size();
    auto answer = f.call("open_settings_pane", {{"kind", r.kind}}).result;
    if (r.topic) {
      EXPECT_EQ(answer, ordered_json(nullptr)) << r.kind;
      // Stops the test here if nothing was opened, since back() on an empty list is undefined.
      ASSERT_EQ(f.permissions->opened().size(), before + 1) << r.kind;
      EXPECT_EQ(f.permissions->opened().back(), *r.topic) << r.kind;
    } else {
      // The message repeats the kind as it was sent, so "microphone " keeps its trailing space.
      EXPECT_EQ(answer, Result<ordered_json>(fail(std::string("Unknown permission kind: ") + r.kind))) << r.kind;
      EXPECT_EQ(f.permissions->opened().size(), before) << r.kind;
    }
  }
  // When no launcher can start, its own text comes back.
  f.permissions->fail_with("No such file or directory (os error 2)");
  EXPECT_EQ(f.call("open_settings_pane", {{"kind", "microphone"}}).result,
            Result<ordered_json>(fail("No such file or directory (os error 2)")));
  // The launcher failure set above is still in force, yet the error is about the argument: a
  // missing key is reported before the service is asked.
  auto missing = f.call("open_settings_pane");
  ASSERT_FALSE(missing.result);
  EXPECT_EQ(missing.result.error(),
            "invalid args `kind` for command `open_settings_pane`: command open_settings_pane missing required key kind");
  EXPECT_FALSE(f.call("open_settings_pane", {{"kind", 3}}).result);
}

}  // namespace
}  // namespace dorv::windows
