// The notes window and its rail in the real program, on a seeded notes database, with a window
// manager: both open from the main bar, a rail click changes the list, notes removed by the
// retention clean-up from another window leave the open list without a reload, and one note goes
// through the editor's views: created, edited in its detail view and a detached window, found, deleted.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "gui/gui_suite.hpp"
#include "store/databases.hpp"
#include "store/notes.hpp"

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

class NotesGui : public GuiSuite<NotesGui, Lifetime::test> {
 protected:
  friend GuiSuite;
  static GuiOptions options() { return {.artifacts = "notes"}; }
  void prepare() {
    const auto now = now_ms();
    seed(home(), {
                     note("recent-1", "Design review (draft)", "automatic", now - kDayMs),
                     note("recent-2", "Hiring sync", "automatic", now - 2 * kDayMs),
                     note("old-1", "Quarter planning", "automatic", now - 10 * kDayMs),
                     note("old-2", "Budget call", "automatic", now - 12 * kDayMs),
                     note("manual-1", "Shopping list", "manual", now - 3 * kDayMs),
                 });
  }
  void started() {
    // The bar is in place once the page has sized the window to it and shown it again.
    ASSERT_EQ(app().wait_window("main", "innerSize", json{{"width", 420}, {"height", 58}}, std::chrono::seconds(30)),
              (json{{"width", 420}, {"height", 58}}));
    ASSERT_EQ(app().wait_window("main", "visible", true), true);
    app().wait_centred("main", 1920, 1080);
    wait_bar_settled(app());
  }

  // A real pointer click in the middle of the element of the window's page, once the page shows it.
  void click(const std::string& window, const std::string& id) {
    const std::string shown = "return !!document.querySelector(" + json(test_id(id)).dump() + ")";
    ASSERT_EQ(app().eval_until(window, shown, true), true) << id;
    click_in_page(app(), window, test_id(id));
  }

  // Clicks into the field and types at its end.
  void type_at_end(const std::string& window, const std::string& selector, const std::string& text) {
    activate(window);
    click_in_page(app(), window, selector);
    xdotool("key ctrl+End End");
    xdotool("type --delay 15 " + json(text).dump());
    // The web view passes keys and pointer events on in queues of their own: a click that follows
    // must not overtake keys still on their way (the last one would land in the next field).
    EXPECT_EQ(app().eval_until(window,
                               "const e = document.querySelector(" + json(selector).dump() + ");"
                               "return !!e && (e.value ?? e.textContent).endsWith(" + json(text).dump() + ")",
                               true),
              true)
        << selector;
  }

  void hover(const std::string& window, const std::string& selector) { hover_in_page(app(), window, selector); }

  // The stored record of one note as get_notes gives it to a page, or null.
  json stored(const std::string& id) {
    return app().eval("notes", "const all = await window.__dorvPage.invoke('get_notes'); return all.find((n) => n.id === " + json(id).dump() + ") ?? null;");
  }
  json stored_until(const std::string& id, const std::string& field, const json& expected) {
    return app().eval_until("notes",
                            "const all = await window.__dorvPage.invoke('get_notes'); const n = all.find((n) => n.id === " + json(id).dump() +
                                "); return n ? n[" + json(field).dump() + "] : null;",
                            expected, std::chrono::seconds(20));
  }
  json text_until(const std::string& window, const std::string& selector, const json& expected) {
    return app().eval_until(window, "const e = document.querySelector(" + json(selector).dump() + "); return e ? ('value' in e ? e.value : e.textContent) : null;", expected,
                            std::chrono::seconds(20));
  }

  // A window that is gone is one the program no longer describes.
  bool gone(const std::string& label) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      try {
        app().describe(label);
      } catch (const std::runtime_error&) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  json cards_until(const json& expected) {
    return app().eval_until(
        "notes", "return [...document.querySelectorAll('[data-testid=note-card]')].map(e => e.getAttribute('data-note-id'))", expected,
        std::chrono::seconds(20));
  }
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

TEST_F(NotesGui, ANoteIsCreatedEditedInItsDetailViewAndADetachedWindowFoundBySearchAndDeleted) {
  activate("main");
  click("main", "hub-notes");
  ASSERT_EQ(app().wait_window("notes", "visible", true), true);
  ASSERT_EQ(app().wait_window("notesrail", "visible", true), true);
  app().request({{"op", "wait_loaded"}, {"window", "notes"}});
  app().request({{"op", "wait_loaded"}, {"window", "notesrail"}});
  ASSERT_EQ(cards_until(json{"recent-1", "recent-2", "old-1", "old-2"}), (json{"recent-1", "recent-2", "old-1", "old-2"}));
  click("notesrail", "rail-manual");
  ASSERT_EQ(cards_until(json{"manual-1"}), json{"manual-1"});

  // Create: the "n" key opens the create view; title, content, then the save button.
  activate("notes");
  click("notes", "notes-heading");
  xdotool("key n");
  ASSERT_EQ(app().eval_until("notes", "return !!document.querySelector('[data-testid=create-title]')", true), true);
  type_at_end("notes", test_id("create-title"), "Launch plan");
  type_at_end("notes", "[data-testid=notes-create] .ProseMirror", "First draft");
  ASSERT_EQ(text_until("notes", "[data-testid=notes-create] .ProseMirror", "First draft"), "First draft");
  screenshot("notes", "editor-1-create");
  click("notes", "create-save");
  const json created = app().eval_until(
      "notes", "const all = await window.__dorvPage.invoke('get_notes'); return all.filter((n) => n.title === 'Launch plan').map((n) => [n.content, n.noteType, n.status]);",
      json::array({json{"<p>First draft</p>", "manual", "ready"}}), std::chrono::seconds(20));
  ASSERT_EQ(created, json::array({json{"<p>First draft</p>", "manual", "ready"}}));
  const std::string id = app().eval("notes", "const all = await window.__dorvPage.invoke('get_notes'); return all.find((n) => n.title === 'Launch plan').id;").get<std::string>();
  ASSERT_EQ(cards_until(json{id, "manual-1"}), (json{id, "manual-1"}));

  // The detail view saves a title edit a second after the last key.
  click_in_page(app(), "notes", "[data-testid=note-card][data-note-id='" + id + "'] h3");
  ASSERT_EQ(text_until("notes", ".notes-detail-title", "Launch plan"), "Launch plan");
  type_at_end("notes", ".notes-detail-title", " v2");
  EXPECT_EQ(stored_until(id, "title", "Launch plan v2"), "Launch plan v2");
  EXPECT_EQ(app().eval_until("notes", "return document.querySelector('[data-testid=save-status]').dataset.status", "saved"), "saved");
  screenshot("notes", "editor-2-detail");

  // The detached window opens on the same note and moves with a drag from its title bar.
  click("notes", "detail-detach");
  const std::string label = "detached-note-" + id;
  ASSERT_EQ(app().wait_window(label, "visible", true), true);
  app().request({{"op", "wait_loaded"}, {"window", label}});
  ASSERT_EQ(text_until(label, ".notes-detail-title", "Launch plan v2"), "Launch plan v2");
  activate(label);
  const json before = app().describe(label)["position"];
  const json bar = app().eval(label, "const r = document.querySelector('[data-testid=window-titlebar] .window-title').getBoundingClientRect(); return { x: r.x + 10, y: r.y + r.height / 2 };");
  int x = before["x"].get<int>() + static_cast<int>(bar["x"].get<double>());
  int y = before["y"].get<int>() + static_cast<int>(bar["y"].get<double>());
  xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y) + " mousedown 1");
  // The drag starts once the page's call reached the window manager: the pointer moves on until the
  // window follows, towards the screen's middle so that the whole window stays on the screen.
  json after = before;
  for (int step = 1; step <= 200 && after == before; ++step) {
    xdotool("mousemove " + std::to_string(x - step) + " " + std::to_string(y + step / 2));
    after = app().describe(label)["position"];
  }
  xdotool("mousemove " + std::to_string(x - 220) + " " + std::to_string(y + 110) + " mouseup 1");
  EXPECT_NE(after, before);
  screenshot(label, "editor-3-detached");

  // An edit there reaches the store and the open detail view, whose title edit stays.
  type_at_end(label, "[data-testid=note-editor] .ProseMirror", " and more");
  EXPECT_EQ(stored_until(id, "content", "<p>First draft and more</p>"), "<p>First draft and more</p>");
  EXPECT_EQ(text_until("notes", "[data-testid=note-editor] .ProseMirror", "First draft and more"), "First draft and more");
  EXPECT_EQ(stored(id)["title"], "Launch plan v2");

  // Closing right after typing saves first.
  type_at_end(label, "[data-testid=note-editor] .ProseMirror", " end");
  click_in_page(app(), label, "[data-testid=window-titlebar] .window-close");
  EXPECT_TRUE(gone(label));
  EXPECT_EQ(stored_until(id, "content", "<p>First draft and more end</p>"), "<p>First draft and more end</p>");
  EXPECT_EQ(text_until("notes", "[data-testid=note-editor] .ProseMirror", "First draft and more end"), "First draft and more end");
  screenshot("notes", "editor-4-after-detached");

  // Back in the list, the search finds it, and the card's menu deletes it.
  activate("notes");
  click("notes", "detail-back");
  click("notes", "search-pill");
  type_at_end("notes", test_id("search-input"), "v2");
  ASSERT_EQ(cards_until(json{id}), json{id});
  screenshot("notes", "editor-5-search");
  // The card's buttons show while the pointer is over it.
  const std::string card = "[data-testid=note-card][data-note-id='" + id + "']";
  hover("notes", card + " h3");
  ASSERT_EQ(app().eval_until("notes", "return getComputedStyle(document.querySelector(" + json(card + " [data-testid=card-menu]").dump() + ")).visibility", "visible"), "visible");
  click_in_page(app(), "notes", card + " [data-testid=card-menu]");
  screenshot("notes", "editor-6-card-menu");
  click("notes", "card-delete");
  click("notes", "confirm-delete");
  EXPECT_EQ(cards_until(json::array()), json::array());
  EXPECT_EQ(app().eval_until("notes", "const all = await window.__dorvPage.invoke('get_notes'); return all.some((n) => n.id === " + json(id).dump() + ");", false), false);
  EXPECT_EQ(stored("manual-1")["title"], "Shopping list");
}

// Formats the editor writes as inline styles (colour, highlight, alignment, column widths) survive an
// edit in the detail view, saved by the page and read back from the store; a style it never writes does not.
TEST_F(NotesGui, AFormattedNoteKeepsItsFormatsThroughAnEditAndTheStore) {
  const std::string formats =
      "<p><span style=\"color: #ef4444\">red</span></p>"
      "<p><mark data-color=\"#fde047\" style=\"background-color: #fde047; color: inherit\">marked</mark></p>"
      "<h2 style=\"text-align: center\">title</h2>"
      "<table style=\"width: 270px\"><colgroup><col style=\"width: 150px\"><col style=\"width: 120px\"></colgroup><tbody>"
      "<tr><th colwidth=\"150\"><p>a</p></th><th colwidth=\"120\"><p>b</p></th></tr></tbody></table>";
  const std::string id = app().call("main", "create_note", {{"title", "Formats"}, {"content", formats + "<p style=\"position: fixed\">end</p>"}})["value"]["id"];
  activate("main");
  click("main", "hub-notes");
  ASSERT_EQ(app().wait_window("notesrail", "visible", true), true);
  app().request({{"op", "wait_loaded"}, {"window", "notes"}});
  app().request({{"op", "wait_loaded"}, {"window", "notesrail"}});
  click("notesrail", "rail-manual");
  ASSERT_EQ(cards_until(json{id, "manual-1"}), (json{id, "manual-1"}));
  click_in_page(app(), "notes", "[data-testid=note-card][data-note-id='" + id + "'] h3");
  type_at_end("notes", "[data-testid=note-editor] .ProseMirror", " ok");
  // The engine writes each style in its own form (rgb colours, a closing semicolon); what counts is
  // that every format is there, the hostile property is not, and the same text comes back again.
  const json first = app().eval_until("notes",
                                      "const all = await window.__dorvPage.invoke('get_notes'); const n = all.find((n) => n.id === " + json(id).dump() +
                                          "); return !!n && n.content.endsWith('<p>end ok</p>');",
                                      true, std::chrono::seconds(20));
  ASSERT_EQ(first, true);
  const std::string saved = stored(id)["content"];
  for (const char* kept : {"style=\"color: rgb(239, 68, 68);\"", "background-color: rgb(253, 224, 71); color: inherit;", "style=\"text-align: center;\"",
                           "<col style=\"width: 150px;\">", "<col style=\"width: 120px;\">", "colwidth=\"150\"", "<table style=\"width: 270px;\">"})
    EXPECT_NE(saved.find(kept), std::string::npos) << kept << " in " << saved;
  EXPECT_EQ(saved.find("position"), std::string::npos) << saved;

  // Opened again from the list, the stored text is what the editor gives back.
  click("notes", "detail-back");
  click_in_page(app(), "notes", "[data-testid=note-card][data-note-id='" + id + "'] h3");
  type_at_end("notes", "[data-testid=note-editor] .ProseMirror", "!");
  const std::string again = saved.substr(0, saved.size() - 4) + "!</p>";
  EXPECT_EQ(stored_until(id, "content", again), again);
  screenshot("notes", "editor-formats");
}

}  // namespace
}  // namespace dorv::gui
