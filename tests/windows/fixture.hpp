/*
 * Puts the dock record, the overlay memory, the commands and a log file behind a fake application.
 * A test places windows on the fake shell, calls commands by name through f, then reads back
 * positions, recorded events and the log. The dock and memory objects are shared with the
 * application's state, so a test can read or change the very record the commands lock. A fixture
 * that derives from this one and overrides SetUp has to call this SetUp first.
 */
#pragma once
// The application on the fake shell with the window state and commands, and windows placed in
// physical pixels.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/log.hpp"
#include "support/test_support.hpp"
#include "windows/state.hpp"

namespace dorv::windows {

using shell::PhysicalPosition;
using shell::PhysicalSize;
using shell::fake::FakeWindow;

class WindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    f.app->state().manage(dock);
    f.app->state().manage(memory);
    f.register_all();
    log::Config config;
    config.to_stdout = false;
    config.file = f.dir.path() / "test.log";
    ASSERT_TRUE(log::configure(config));
  }
  // Runs before the members are destroyed, so logging is reset while f still exists.
  void TearDown() override { log::reset(); }

  // A window at a physical place and size with its scale factor.
  std::shared_ptr<FakeWindow> place(const std::string& label, int x, int y, unsigned width, unsigned height,
                                    double scale = 1, bool visible = true) {
    shell::WindowSpec spec;
    spec.label = label;
    spec.visible = visible;
    auto built = f.shell.build_window(spec);
    EXPECT_TRUE(built) << built.error();
    auto w = std::dynamic_pointer_cast<FakeWindow>(*built);
    // Size and place are already physical, so the scale does not multiply them: a bar of 800 x 60
    // points at scale 2 is passed as 1600 x 120.
    w->set_scale(scale);
    (void)w->set_size({width, height});
    (void)w->set_position({x, y});
    return w;
  }

  // A monitor whose work area is `work_width` physical pixels wide.
  static shell::Monitor monitor(unsigned work_width, double scale = 1) {
    shell::Monitor m;
    m.name = "test";
    m.size = {work_width, 1200};
    m.work_size = {work_width, 1200};
    m.scale_factor = scale;
    return m;
  }

  // Null when the shell has no window of that label.
  std::shared_ptr<FakeWindow> window(const std::string& label) {
    return std::dynamic_pointer_cast<FakeWindow>(f.shell.window(label));
  }

  void set_docked(bool context, bool input, bool listen) {
    // The lock is held until the function returns, so the three flags change together.
    auto record = dock->lock();
    (*record)->context.docked = context;
    (*record)->input.docked = input;
    (*record)->listen.docked = listen;
  }

  using Seen = std::vector<std::pair<std::string, bool>>;
  Seen visibility_events() const {
    Seen out;
    // Keeps the order of sending, from the last clear_events on.
    for (auto& e : f.shell.events_named("window-visibility-changed")) {
      EXPECT_EQ(e.target, "main");
      out.emplace_back(e.payload["window"], e.payload["visible"]);
    }
    return out;
  }

  std::string log_text() const {
    std::ifstream in(f.dir.path() / "test.log");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  dorv::testing::FakeApp f;
  std::shared_ptr<DockState> dock = std::make_shared<DockState>();
  std::shared_ptr<OverlayMemory> memory = std::make_shared<OverlayMemory>();
};

}  // namespace dorv::windows
