/*
 * Runs the app's set-up with different stored settings and checks which global shortcuts get
 * bound. The result shows in three places: the ShortcutMap in the app's state, the fake facility
 * that stands for the platform, and the log file. Settings and refusals must be in place before
 * set-up runs, since it reads and binds in one go.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "app/settings.hpp"
#include "app/setup.hpp"
#include "app/shortcut_state.hpp"
#include "app/shortcuts.hpp"
#include "core/log.hpp"
#include "support/test_support.hpp"

namespace dorv::app {
namespace {

namespace fs = std::filesystem;

class SetupShortcutsTest : public ::testing::Test {
 protected:
  // Set-up configures the global log, so it is reset before the next test.
  void TearDown() override { log::reset(); }

  // Puts the given value in place of all the default shortcuts and keeps the other members valid,
  // so that decoding can fail on the shortcuts alone.
  void store_shortcuts(const json& shortcuts) {
    auto record = json(settings_to_json(AppSettings{}));
    record["shortcuts"] = shortcuts;
    fs::create_directories(f.app->paths().data_dir);
    std::ofstream(f.app->paths().data_dir / kSettingsFile) << json{{"settings", record}}.dump();
  }

  std::string log_text(host::App& app) const {
    std::ifstream in(app.paths().log_dir / (app.config().product_name + ".log"));
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Copies the map while the lock is held and releases it on return. The map must already be in
  // the app's state, so call this after set-up has succeeded.
  std::map<std::string, std::string> bindings(host::App& app) { return **app.state().get<ShortcutMap>()->lock(); }

  testing::FakeApp f;
};

TEST_F(SetupShortcutsTest, BindsTheThirteenDefaults) {
  ASSERT_TRUE(setup_app(f.app));
  EXPECT_TRUE(f.shortcuts->started);
  auto bound = bindings(*f.app);
  ASSERT_EQ(bound.size(), 13u);
  for (const auto& slot : shortcut_slots()) {
    // Indexing a missing type would add an empty entry, which does not match the default and fails
    // here.
    EXPECT_EQ(bound[slot.type], slot.default_accelerator) << slot.type;
    EXPECT_TRUE(f.shortcuts->holds(slot.default_accelerator));
  }
  EXPECT_EQ(log_text(*f.app).find("Failed to register default shortcut"), std::string::npos);
  EXPECT_FALSE(fs::exists(f.app->paths().data_dir / kSettingsFile)) << "loading writes nothing";
}

TEST_F(SetupShortcutsTest, SameAcceleratorTwiceBindsTheEarlierAndGoesOn) {
  // The notes shortcut takes the default of listen, which comes earlier and so wins.
  store_shortcuts({{"notes", "CommandOrControl+Shift+L"}, {"suggestion2", ""}});
  ASSERT_TRUE(setup_app(f.app));

  auto bound = bindings(*f.app);
  EXPECT_EQ(bound["listen"], "CommandOrControl+Shift+L");
  EXPECT_FALSE(bound.contains("notes"));
  EXPECT_FALSE(bound.contains("suggestion2")) << "an empty accelerator leaves its type unbound, without a warning";
  for (const char* later : {"context", "hide", "opacity", "opacity_up", "opacity_down", "suggestion3", "suggestion4"})
    EXPECT_TRUE(bound.contains(later)) << later;
  // Thirteen less notes, which was refused, and suggestion2, which is empty.
  EXPECT_EQ(f.shortcuts->bound_count(), 11u);

  auto text = log_text(*f.app);
  EXPECT_NE(text.find("[WARN][app_lib::shortcuts] Failed to register default shortcut 'notes' (CommandOrControl+Shift+L): "
                      "Shortcut 'CommandOrControl+Shift+L' is already in use\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("'suggestion2'"), std::string::npos);
}

TEST_F(SetupShortcutsTest, UndecodableSettingsGiveTheDefaults) {
  // The null falls back to the default for notes, so all thirteen are still bound.
  store_shortcuts({{"notes", nullptr}});
  ASSERT_TRUE(setup_app(f.app));
  EXPECT_EQ(bindings(*f.app).size(), 13u);
}

TEST_F(SetupShortcutsTest, RefusedCombinationIsLoggedAndTheOthersBound) {
  f.shortcuts->refuse("CommandOrControl+Shift+H", "taken by another application");
  ASSERT_TRUE(setup_app(f.app));
  EXPECT_EQ(bindings(*f.app).size(), 12u);
  EXPECT_NE(log_text(*f.app).find("Failed to register default shortcut 'hide' (CommandOrControl+Shift+H): taken by "
                                  "another application"),
            std::string::npos);
}

TEST_F(SetupShortcutsTest, UnopenableSettingsStoreBindsNothingAndLogsNothing) {
  // Without a data folder the settings store cannot open (nor can the databases, so the
  // shortcut step runs here on its own, after the log is set up as set-up does it).
  auto config = host::build_app_context();
  // The empty first path is the data folder.
  AppPaths paths{"", f.dir.path() / "other-logs", f.dir.path() / "run"};
  auto app = std::make_shared<host::App>(f.shell, f.runtime, *config, paths);
  auto facility = std::make_shared<platform::fake::FakeShortcuts>();
  app->service_registry().manage<platform::ShortcutFacility>(facility);
  app->state().manage(std::make_shared<ShortcutMap>());
  app->state().manage(std::make_shared<HideState>());
  log::Config log_config;
  log_config.to_stdout = false;
  // This must be the file log_text opens, the product name plus .log, or the last check would
  // search empty text.
  log_config.file = paths.log_dir / "dorv.log";
  ASSERT_TRUE(log::configure(log_config));

  ASSERT_TRUE(start_global_shortcuts(*app));
  bind_default_shortcuts(*app);
  EXPECT_TRUE(bindings(*app).empty());
  EXPECT_EQ(facility->bound_count(), 0u);
  EXPECT_EQ(log_text(*app).find("shortcut"), std::string::npos) << log_text(*app);
}

TEST_F(SetupShortcutsTest, FacilityThatCannotStartIsFatal) {
  f.shortcuts->start_error = "global shortcuts need an X11 display";
  auto st = setup_app(f.app);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error(), "global shortcuts need an X11 display");
  // The map is not yet in the state, so set-up stopped at the facility.
  EXPECT_EQ(f.app->state().get<ShortcutMap>(), nullptr) << "nothing after the failed step ran";
}

}  // namespace
}  // namespace dorv::app
