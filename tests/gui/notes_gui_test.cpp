// The notes window and its rail in the real program, on a seeded notes database, with a window
// manager: both open from the main bar, a rail click changes the list, and notes removed by the
// retention clean-up from another window leave the open list without a reload.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "gui/desktop.hpp"
#include "store/databases.hpp"
#include "store/notes.hpp"
#include "support/test_support.hpp"

namespace dorv::gui {
namespace {

constexpr std::int64_t kDayMs = 86'400'000;

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Writes the notes into the database file the program opens at start.
void seed(const fs::path& home, const std::vector<store::Note>& notes) {
  auto db = store::open_notes_db(home / "data" / "com.dorv.app");
  ASSERT_TRUE(db) << db.error();
  for (const auto& n : notes) ASSERT_TRUE(store::notes::insert(*db, n));
}

store::Note note(std::string id, std::string title, std::string type, std::int64_t created) {
  store::Note n;
  n.id = std::move(id);
  n.title = std::move(title);
  n.content = "<p>" + n.title + "</p>";
  n.note_type = std::move(type);
  n.status = "ready";
  n.duration = 1200;
  n.created_at = created;
  n.updated_at = created;
  return n;
}

class NotesGui : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop_ = std::make_unique<Desktop>(dir_.path(), "1920x1080x24");
    const auto now = now_ms();
    seed(dir_.path() / "home", {
                                   note("recent-1", "Design review (draft)", "automatic", now - kDayMs),
                                   note("recent-2", "Hiring sync", "automatic", now - 2 * kDayMs),
                                   note("old-1", "Quarter planning", "automatic", now - 10 * kDayMs),
                                   note("old-2", "Budget call", "automatic", now - 12 * kDayMs),
                                   note("manual-1", "Shopping list", "manual", now - 3 * kDayMs),
                               });
    app_ = std::make_unique<RunningApp>(DORV_BINARY, dir_.path() / "home");
    app_->request({{"op", "wait_loaded"}, {"window", "main"}});
    // The bar is in place once the page has sized the window to it and shown it again.
    ASSERT_EQ(app_->wait_window("main", "innerSize", json{{"width", 420}, {"height", 58}}, std::chrono::seconds(30)),
              (json{{"width", 420}, {"height", 58}}));
    ASSERT_EQ(app_->wait_window("main", "visible", true), true);
    app_->wait_centred("main", 1920, 1080);
    wait_bar_settled(*app_);
    fs::create_directories(artifacts());
  }

  static fs::path artifacts() { return fs::path(DORV_GUI_ARTIFACTS) / "notes"; }
  RunningApp& app() { return *app_; }

  void screenshot(const std::string& window, const std::string& name) {
    auto path = (artifacts() / (name + ".png")).string();
    app().request({{"op", "screenshot"}, {"window", window}, {"path", path}});
    EXPECT_GT(fs::file_size(path), 200u) << name;
  }

  // A real pointer click in the middle of the element of the window's page.
  void click(const std::string& window, const std::string& id) {
    click_in_page(app(), window, test_id(id));
  }

  json cards_until(const json& expected) {
    return app().eval_until(
        "notes", "return [...document.querySelectorAll('[data-testid=note-card]')].map(e => e.getAttribute('data-note-id'))", expected,
        std::chrono::seconds(20));
  }

  dorv::testing::TempDir dir_;
  std::unique_ptr<Desktop> desktop_;
  std::unique_ptr<RunningApp> app_;
};

TEST_F(NotesGui, TheWindowAndItsRailOpenFromTheBarAndTheRailSwitchesTheList) {
  xdotool("windowactivate --sync " + std::to_string(app().describe("main")["xid"].get<unsigned long>()) + " 2>/dev/null");
  click("main", "hub-notes");
  ASSERT_EQ(app().wait_window("notes", "visible", true), true);
  ASSERT_EQ(app().wait_window("notesrail", "visible", true), true);
  app().request({{"op", "wait_loaded"}, {"window", "notes"}});
  app().request({{"op", "wait_loaded"}, {"window", "notesrail"}});
  EXPECT_EQ(cards_until(json{"recent-1", "recent-2", "old-1", "old-2"}), (json{"recent-1", "recent-2", "old-1", "old-2"}));
  EXPECT_EQ(app().eval("notes", "return document.querySelector('[data-testid=note-card] h3').textContent"), "Design review");
  EXPECT_EQ(app().eval_until("notesrail", "return document.querySelector('[data-testid=rail-auto]').getAttribute('aria-pressed')", "true"), "true");

  click("notesrail", "rail-manual");
  EXPECT_EQ(cards_until(json{"manual-1"}), json{"manual-1"});
  EXPECT_EQ(app().eval("notes", "return document.querySelector('[data-testid=notes-heading]').textContent"), "Manual");
  EXPECT_EQ(app().eval_until("notesrail", "return document.querySelector('[data-testid=rail-manual]').getAttribute('aria-pressed')", "true"), "true");
  screenshot("notes", "notes-window-manual");
  screenshot("notesrail", "notes-rail");
}

TEST_F(NotesGui, NotesRemovedByTheCleanUpOfAnotherWindowLeaveTheOpenListWithoutAReload) {
  ASSERT_EQ(app().call("main", "open_notes_window"), (json{{"value", nullptr}}));
  ASSERT_EQ(app().wait_window("notes", "visible", true), true);
  app().request({{"op", "wait_loaded"}, {"window", "notes"}});
  ASSERT_EQ(cards_until(json{"recent-1", "recent-2", "old-1", "old-2"}), (json{"recent-1", "recent-2", "old-1", "old-2"}));
  // A mark that a reload of the page would wipe.
  app().eval("notes", "window.__sameLoad = true; return null;");

  EXPECT_EQ(app().call("main", "cleanup_old_notes", {{"autoDeleteDays", 7}}), (json{{"value", 2}}));
  EXPECT_EQ(cards_until(json{"recent-1", "recent-2"}), (json{"recent-1", "recent-2"}));
  EXPECT_EQ(app().eval("notes", "return window.__sameLoad === true"), true);
  screenshot("notes", "notes-window-after-cleanup");
}

}  // namespace
}  // namespace dorv::gui
