// A user's note from start to end in the real program, on an X display with a window manager,
// driven with the real pointer and keyboard: the notes window opens from the bar, a manual note is
// created, edited in a window of its own, found by the search, exported through the system's print
// dialog into a PDF file and deleted.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>

#include "gui/gui_suite.hpp"
#include "pdf/poppler_engine.hpp"
#include "store/databases.hpp"
#include "store/extract.hpp"
#include "store/notes.hpp"

namespace dorv::gui {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using namespace std::chrono_literals;

constexpr int kScreenWidth = 1920, kScreenHeight = 1440;

std::int64_t now_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A manual note the user wrote before, which the search must leave out.
void seed_other_note(const fs::path& home) {
  auto db = store::open_notes_db(home / "data" / "com.dorv.app");
  ASSERT_TRUE(db) << db.error();
  store::Note n;
  n.id = "manual-1";
  n.title = "Shopping list";
  n.content = "<p>Milk</p>";
  n.note_type = "manual";
  n.status = "ready";
  n.created_at = n.updated_at = now_ms() - 86'400'000;
  ASSERT_TRUE(store::notes::insert(*db, n));
}

// The text of a PDF file, read with poppler; empty while the file is missing or not whole yet.
std::string pdf_text(const fs::path& file) {
  static store::PdfEngineSlot poppler(store::load_poppler_engine);
  std::ifstream in(file, std::ios::binary);
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (bytes.empty()) return {};
  auto content = store::extract_pdf(bytes, poppler);
  return content ? content->text : std::string();
}

class JourneyNotes : public GuiSuite<JourneyNotes, Lifetime::test> {
 protected:
  friend GuiSuite;
  static GuiOptions options() {
    return {.screen = std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24",
            .start = false,
            .centred = true,
            .wait = 20s,
            .artifacts = "journeys/notes"};
  }
  // The program started on a home with another note and a print dialog that prints to a file.
  void prepare() {
    seed_other_note(home());
    // The print dialog's "Print to File" writes into the user's documents folder. It lists that
    // printer alone: none of this machine's printers comes first or is chosen beforehand.
    fs::create_directories(documents());
    fs::create_directories(home() / "config" / "gtk-3.0");
    std::ofstream(home() / "config" / "user-dirs.dirs") << "XDG_DOCUMENTS_DIR=\"" << documents().string() << "\"\n";
    std::ofstream(home() / "config" / "gtk-3.0" / "settings.ini") << "[Settings]\ngtk-print-backends = file\n";
    start_app({"XDG_CONFIG_HOME=" + (home() / "config").string()});
  }
  fs::path documents() const { return home() / "Documents"; }

  json shown(const std::string& window, const std::string& selector) { return has(window, selector); }
  json text_until(const std::string& window, const std::string& selector, const json& expected) {
    return eval_until(window, "const e = document.querySelector(" + json(selector).dump() + "); return e ? ('value' in e ? e.value : e.textContent) : null;",
                      expected);
  }
  json cards_until(const json& expected) {
    return eval_until("notes", "return [...document.querySelectorAll('[data-testid=note-card]')].map((e) => e.getAttribute('data-note-id'))", expected);
  }
  // One field of the stored note as the pages get it, or null once the note is gone.
  json stored_until(const std::string& id, const std::string& field, const json& expected) {
    return eval_until("notes",
                      "const n = (await window.__dorvPage.invoke('get_notes')).find((n) => n.id === " + json(id).dump() + "); return n ? n[" +
                          json(field).dump() + "] : null;",
                      expected);
  }

  void activate(const std::string& window) {
    wait_map_state(app(), window, "IsViewable");
    GuiSuite::activate(window);
  }

  // A real pointer click in the middle of what `selector` names, once the page shows it and X has
  // the window on the screen, made the active one so that the keys typed next reach it.
  void click(const std::string& window, const std::string& selector) {
    ASSERT_EQ(shown(window, selector), true) << selector;
    activate(window);
    click_in_page(app(), window, selector);
  }

  // Clicks into the field and types at its end; returns once the page has every key, so that a
  // click that follows cannot overtake keys still on their way through the web view.
  void type_at_end(const std::string& window, const std::string& selector, const std::string& text) {
    click(window, selector);
    xdotool("key ctrl+End End");
    xdotool("type --delay 15 " + json(text).dump());
    EXPECT_EQ(eval_until(window,
                         "const e = document.querySelector(" + json(selector).dump() + "); return !!e && (e.value ?? e.textContent).endsWith(" +
                             json(text).dump() + ")",
                         true),
              true)
        << selector;
  }

  // A window that is gone is one the program no longer describes.
  bool gone(const std::string& label) {
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      try {
        app().describe(label);
      } catch (const std::runtime_error&) {
        return true;
      }
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }

  // The native dialogs open now, polled until there are `count`.
  json dialogs_until(std::size_t count) {
    json open = app().request({{"op", "dialogs"}});
    for (auto deadline = std::chrono::steady_clock::now() + 20s; open.size() != count && std::chrono::steady_clock::now() < deadline;) {
      std::this_thread::sleep_for(20ms);
      open = app().request({{"op", "dialogs"}});
    }
    return open;
  }
};

TEST_F(JourneyNotes, ANoteIsCreatedEditedInItsOwnWindowFoundExportedAndDeleted) {
  wait_bar_settled(app());
  click("main", test_id("hub-notes"));
  ASSERT_EQ(app().wait_window("notes", "visible", true), true);
  ASSERT_EQ(app().wait_window("notesrail", "visible", true), true);
  app().request({{"op", "wait_loaded"}, {"window", "notes"}});
  app().request({{"op", "wait_loaded"}, {"window", "notesrail"}});
  click("notesrail", test_id("rail-manual"));
  ASSERT_EQ(cards_until(json{"manual-1"}), json{"manual-1"});
  screenshot("notes", "1-notes-opened");

  // Create: the header's button, a title, a first line, then save.
  click("notes", ".notes-header .notes-primary");
  ASSERT_EQ(shown("notes", test_id("create-title")), true);
  type_at_end("notes", test_id("create-title"), "Launch plan");
  type_at_end("notes", "[data-testid=notes-create] .ProseMirror", "First draft");
  screenshot("notes", "2-note-created");
  click("notes", test_id("create-save"));
  const json found = app().eval_until("notes",
                                      "const n = (await window.__dorvPage.invoke('get_notes')).find((n) => n.title === 'Launch plan');"
                                      "return n ? [n.content, n.noteType] : null;",
                                      json{"<p>First draft</p>", "manual"}, 20s);
  ASSERT_EQ(found, (json{"<p>First draft</p>", "manual"}));
  const std::string note =
      app().eval("notes", "return (await window.__dorvPage.invoke('get_notes')).find((n) => n.title === 'Launch plan').id").get<std::string>();
  ASSERT_EQ(cards_until(json{note, "manual-1"}), (json{note, "manual-1"}));
  const std::string card = "[data-testid=note-card][data-note-id='" + note + "']";

  // Edit: opened, then detached into a window of its own, where the typing goes.
  click("notes", card + " h3");
  ASSERT_EQ(text_until("notes", ".notes-detail-title", "Launch plan"), "Launch plan");
  type_at_end("notes", ".notes-detail-title", " v2");
  EXPECT_EQ(stored_until(note, "title", "Launch plan v2"), "Launch plan v2");
  click("notes", test_id("detail-detach"));
  const std::string detached = "detached-note-" + note;
  ASSERT_EQ(app().wait_window(detached, "visible", true), true);
  app().request({{"op", "wait_loaded"}, {"window", detached}});
  ASSERT_EQ(text_until(detached, ".notes-detail-title", "Launch plan v2"), "Launch plan v2");
  type_at_end(detached, "[data-testid=note-editor] .ProseMirror", " and more");
  EXPECT_EQ(stored_until(note, "content", "<p>First draft and more</p>"), "<p>First draft and more</p>");
  screenshot(detached, "3-note-detached");
  // Closed right after typing, it saves first; the detail view beside follows.
  type_at_end(detached, "[data-testid=note-editor] .ProseMirror", " later");
  click(detached, "[data-testid=window-titlebar] .window-close");
  EXPECT_TRUE(gone(detached));
  EXPECT_EQ(stored_until(note, "content", "<p>First draft and more later</p>"), "<p>First draft and more later</p>");
  EXPECT_EQ(text_until("notes", "[data-testid=note-editor] .ProseMirror", "First draft and more later"), "First draft and more later");

  // Search: back in the list, the search keeps the note and leaves the other out.
  click("notes", test_id("detail-back"));
  ASSERT_EQ(cards_until(json{note, "manual-1"}), (json{note, "manual-1"}));
  click("notes", test_id("search-pill"));
  type_at_end("notes", test_id("search-input"), "launch");
  ASSERT_EQ(cards_until(json{note}), json{note});
  screenshot("notes", "4-note-found");

  // Export: the found note's export menu prints it; the system's print dialog saves it as a PDF
  // file. The dialog is the toolkit's own window, out of the page's reach: its keys go through X.
  click("notes", card + " h3");
  ASSERT_EQ(text_until("notes", ".notes-detail-title", "Launch plan v2"), "Launch plan v2");
  // The window's own texts around the note (its header's buttons; the editor's tools are icons),
  // which a print of the whole window would hold.
  const json window_texts = app().eval(
      "notes", "return [...document.querySelectorAll('.notes-detail-header button, .note-menu button')]"
               ".map((b) => b.textContent.trim()).filter((t) => t.length > 2)");
  ASSERT_GE(window_texts.size(), 3u) << window_texts;
  click("notes", ".notes-detail-header .notes-chip-group > .notes-pill");
  click("notes", "[role=menu] [data-value=export-pdf]");
  json open = dialogs_until(1);
  ASSERT_EQ(open.size(), 1u) << open;
  ASSERT_EQ(open[0]["kind"], "other") << open;
  xdotool("search --sync --onlyvisible --name " + json("^" + open[0]["title"].get<std::string>() + "$").dump() + " windowactivate --sync");
  // The printer list opens with its one printer, "Print to File", not chosen yet: Down picks it,
  // Return on it prints.
  xdotool("key Down Return");
  EXPECT_EQ(dialogs_until(0), json::array());
  // The file is named by the toolkit, in the user's language: the one file in the folder.
  std::string text;
  for (auto deadline = std::chrono::steady_clock::now() + 20s;
       text.find("First draft and more later") == std::string::npos && std::chrono::steady_clock::now() < deadline;) {
    std::this_thread::sleep_for(20ms);
    for (const auto& file : fs::directory_iterator(documents())) text = pdf_text(file.path());
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(documents()), fs::directory_iterator()), 1);
  EXPECT_THAT(text, HasSubstr("Launch plan v2"));
  EXPECT_THAT(text, HasSubstr("First draft and more later"));
  // The note alone: not the list's other note, nor the window's buttons.
  EXPECT_THAT(text, Not(HasSubstr("Shopping list")));
  for (const auto& own : window_texts) EXPECT_THAT(text, Not(HasSubstr(own.get<std::string>()))) << text;
  // The page's hidden print frame goes once printing has ended.
  EXPECT_EQ(eval_until("notes", "return !!document.querySelector('[data-testid=print-frame]')", false), false);
  screenshot("notes", "5-note-exported");

  // Delete: from the card's menu in the list, confirmed.
  click("notes", test_id("detail-back"));
  ASSERT_EQ(shown("notes", card), true);
  hover_in_page(app(), "notes", card + " h3");
  ASSERT_EQ(eval_until("notes", "return getComputedStyle(document.querySelector(" + json(card + " [data-testid=card-menu]").dump() + ")).visibility",
                       "visible"),
            "visible");
  click("notes", card + " [data-testid=card-menu]");
  click("notes", test_id("card-delete"));
  screenshot("notes", "6-note-deleting");
  click("notes", test_id("confirm-delete"));
  EXPECT_EQ(stored_until(note, "id", nullptr), nullptr);
  EXPECT_EQ(stored_until("manual-1", "title", "Shopping list"), "Shopping list");
}

}  // namespace
}  // namespace dorv::gui
