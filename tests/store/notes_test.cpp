/*
 * Runs the note commands against a test store and checks what a caller can observe: the JSON reply
 * or error text, the events recorded by the shell, and what a later list reads back. The clock is
 * the fixture's now_ms, so time stamps are compared exactly and a test can move time between
 * steps. Several tests clear the recorded events after set-up, so that only the step under test is
 * counted. Where the commands cannot produce the needed state, SQL writes it directly: a failing
 * trigger, columns of the wrong type, malformed text. The last test calls create_note from several
 * threads, because the store is shared between them.
 */
#include "store/notes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <regex>
#include <set>
#include <thread>

#include "shell/page_message.hpp"
#include "store_fixture.hpp"

namespace dorv::store {
namespace {
using testing::kNow;

class NotesTest : public testing::StoreTest {
 protected:
  ordered_json create(json payload) { return ok("create_note", std::move(payload)); }

  // Keeps the order of the list, so a comparison with a vector also checks the sorting.
  std::vector<std::string> titles(const ordered_json& list) {
    std::vector<std::string> out;
    for (const auto& note : list) out.push_back(note["title"].get<std::string>());
    return out;
  }
  // Drops the order and folds equal titles into one. It suits tests whose notes share a creation
  // time, where the order among them is not being checked, but it cannot reveal a note listed
  // twice.
  std::set<std::string> title_set(const ordered_json& list) {
    auto v = titles(list);
    return {v.begin(), v.end()};
  }
};

TEST_F(NotesTest, CreateWithOnlyTitleAndContentTakesTheDefaults) {
  auto note = create({{"title", "T"}, {"content", "C"}});
  ASSERT_TRUE(note.is_object());
  std::vector<std::string> keys;
  for (auto& [key, value] : note.items()) keys.push_back(key);
  // Comparing vectors checks the order of the keys as well as their presence, so moving a field in
  // the reply fails here even when the values are right.
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "title", "content", "tags", "noteType", "status", "transcript",
                                            "duration", "createdAt", "updatedAt", "favorite", "archived", "color",
                                            "typeLabel"}));
  // regex_match has to cover the whole string. The fixed 4 and the [89ab] are the version and
  // variant digits of a random (version 4) UUID in lower case.
  EXPECT_TRUE(std::regex_match(note["id"].get<std::string>(),
                               std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  // The id is random and is copied from the reply; the other fields are spelled out. Values that
  // were not given come back as null keys and are not left out.
  ordered_json expected = {{"id", note["id"]},   {"title", "T"},        {"content", "C"},      {"tags", nullptr},
                           {"noteType", "manual"}, {"status", "ready"},   {"transcript", nullptr}, {"duration", nullptr},
                           {"createdAt", kNow},  {"updatedAt", kNow},   {"favorite", false},   {"archived", false},
                           {"color", nullptr},   {"typeLabel", nullptr}};
  EXPECT_EQ(note, expected);
  auto events = f.shell.events_named("notes:created");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].payload, note);
  // The event names no particular target.
  EXPECT_FALSE(events[0].target);
  // The stored row reads back as what was returned, in the list and alone.
  EXPECT_EQ(ok("get_notes"), ordered_json::array({note}));
  EXPECT_EQ(ok("get_note", {{"id", note["id"]}}), note);
  // An id that matches nothing is a null value and not an error, whereas leaving the id out is an
  // error.
  EXPECT_EQ(ok("get_note", {{"id", "missing"}}), nullptr);
  EXPECT_NE(error("get_note", json::object()).find("missing required key id"), std::string::npos);
}

TEST_F(NotesTest, CreateKeepsTheGivenValuesAndAlwaysStampsUpdatedAtNow) {
  // The empty title and the creation time 0 are the edge cases: both count as given. If 0 were
  // taken for absent, createdAt would come back as kNow. It also keeps the two stamps apart, so
  // updatedAt equal to kNow cannot be a copy of createdAt.
  auto note = create({{"title", ""}, {"content", "<p>x</p>"}, {"tags", "a,b"}, {"noteType", "automatic"},
                      {"status", "draft"}, {"transcript", "hello"}, {"duration", 90}, {"createdAt", 0}});
  EXPECT_EQ(note["createdAt"], 0);
  EXPECT_EQ(note["updatedAt"], kNow);
  EXPECT_EQ(note["noteType"], "automatic");
  EXPECT_EQ(note["status"], "draft");
  EXPECT_EQ(note["duration"], 90);
  EXPECT_EQ(ok("get_notes")[0], note);
}

TEST_F(NotesTest, CreateRefusesArgumentsOfTheWrongKind) {
  struct Case {
    json payload;
    const char* key;
  };
  // A missing required key is reported in the same form as a wrong type. Numbers are not
  // converted: 1.5 is refused as a duration and not cut to 1, and the text "5" is refused as a
  // time.
  const std::vector<Case> cases = {
      {{{"content", "c"}}, "title"},
      {{{"title", 1}, {"content", "c"}}, "title"},
      {{{"title", "t"}, {"content", "c"}, {"duration", 1.5}}, "duration"},
      {{{"title", "t"}, {"content", "c"}, {"createdAt", "5"}}, "createdAt"},
  };
  for (const auto& c : cases) {
    // Only the part of the message that names the key is compared, up to the closing backtick; the
    // reason after it may vary.
    EXPECT_NE(error("create_note", c.payload).find(std::string("invalid args `") + c.key + "`"), std::string::npos)
        << c.payload.dump();
  }
  // Arguments are refused before anything is written or announced, so one check after the loop
  // covers all the cases.
  EXPECT_EQ(ok("get_notes"), ordered_json::array());
  EXPECT_TRUE(f.shell.events_named("notes:created").empty());
}

TEST_F(NotesTest, UpdateKeepsAbsentValuesAndClearsColourAndLabelWithEmptyText) {
  struct Case {
    const char* name;
    json changes;
    ordered_json expected;  // the fields that differ from the original, besides updatedAt
  };
  // Null means keep for the fields tried with it, so colour and label need another way to become
  // null, and empty text is that way. Tags and title have no such rule and store the empty text
  // itself. An empty expected object means that only updatedAt moves.
  const std::vector<Case> cases = {
      {"only the id", json::object(), ordered_json::object()},
      {"colour cleared by empty text", {{"color", ""}}, {{"color", nullptr}}},
      {"colour kept when null", {{"color", nullptr}}, ordered_json::object()},
      {"colour set", {{"color", "blue"}}, {{"color", "blue"}}},
      {"label cleared by empty text", {{"typeLabel", ""}}, {{"typeLabel", nullptr}}},
      {"label set", {{"typeLabel", "Call"}}, {{"typeLabel", "Call"}}},
      {"tags kept when null", {{"tags", nullptr}}, ordered_json::object()},
      {"tags stored as empty text", {{"tags", ""}}, {{"tags", ""}}},
      {"title stored as empty text", {{"title", ""}}, {{"title", ""}}},
      {"favourite turned off", {{"favorite", false}}, {{"favorite", false}}},
      {"archived turned on", {{"archived", true}}, {{"archived", true}}},
      {"creation time moved", {{"createdAt", 5}}, {{"createdAt", 5}}},
      {"several at once",
       {{"content", "new"}, {"status", "done"}, {"transcript", "tx"}, {"duration", 12}},
       {{"content", "new"}, {"status", "done"}, {"transcript", "tx"}, {"duration", 12}}},
      {"note type cannot change", {{"noteType", "automatic"}}, ordered_json::object()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The previous round left the clock one second ahead, so it is set back before the note is
    // created.
    now_ms = kNow;
    auto original = create({{"title", "T"}, {"content", "C"}, {"tags", "t"}});
    std::string id = original["id"];
    // Gives the note values that differ from the defaults. Without this a kept colour could not be
    // told from a cleared one, since both would be null, and turning favourite off would change
    // nothing.
    ok("update_note", {{"id", id}, {"favorite", true}, {"color", "red"}, {"typeLabel", "L"}});
    original["favorite"] = true;
    original["color"] = "red";
    original["typeLabel"] = "L";
    now_ms = kNow + 1000;
    // The set-up has already sent one notes:updated event, which would make the count below two.
    f.shell.clear_events();

    json payload = c.changes;
    // The id exists only at run time, so it is added to a copy of the case. In the first case it
    // is the whole payload, and the update must still succeed and stamp the time.
    payload["id"] = id;
    auto updated = ok("update_note", payload);
    ordered_json expected = original;
    expected["updatedAt"] = kNow + 1000;
    // The listed differences are laid over the original. For the cleared colour, "red" becomes
    // null; for the null colour nothing is laid over it and "red" is still expected.
    for (auto& [key, value] : c.expected.items()) expected[key] = value;
    EXPECT_EQ(updated, expected);
    auto events = f.shell.events_named("notes:updated");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].payload, updated);
    // Leaves an empty table for the next round.
    ok("clear_all_notes");
  }
}

TEST_F(NotesTest, UpdateOfAnUnknownIdChangesNothingAndSaysSo) {
  auto note = create({{"title", "T"}, {"content", "C"}});
  f.shell.clear_events();
  // The payload changes an ordinary field and the colour, and neither may be reported as a success
  // when no row has the id.
  EXPECT_EQ(error("update_note", {{"id", "nope"}, {"title", "X"}, {"color", "red"}}), "Query returned no rows");
  EXPECT_TRUE(f.shell.events().empty());
  EXPECT_EQ(ok("get_notes"), ordered_json::array({note}));
}

TEST_F(NotesTest, AFailingStepOfAnUpdateLeavesTheNoteAsItWas) {
  auto note = create({{"title", "T"}, {"content", "C"}});
  // The trigger fires only for a statement that sets color, and RAISE(ABORT) undoes just that
  // statement. A title written by an earlier statement of the same update would survive unless the
  // whole update is rolled back, which the final comparison with the original note checks.
  sql(*notes, "CREATE TRIGGER no_colours BEFORE UPDATE OF color ON notes BEGIN SELECT RAISE(ABORT, 'disk is full'); END;");
  f.shell.clear_events();
  EXPECT_EQ(error("update_note", {{"id", note["id"]}, {"title", "changed"}, {"color", "red"}}), "disk is full");
  EXPECT_TRUE(f.shell.events().empty());
  EXPECT_EQ(ok("get_notes"), ordered_json::array({note}));
}

TEST_F(NotesTest, DeleteAnnouncesTheIdWhetherOrNotANoteMatched) {
  auto note = create({{"title", "T"}, {"content", "C"}});
  // The unknown id goes first, while the note is still there. Both rounds give the same reply and
  // the same event, so neither tells a caller whether a row was removed.
  for (std::string id : {std::string("unknown"), note["id"].get<std::string>()}) {
    f.shell.clear_events();
    EXPECT_EQ(ok("delete_note", {{"id", id}}), nullptr);
    auto events = f.shell.events_named("notes:deleted");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].payload, (ordered_json{{"id", id}}));
  }
  EXPECT_EQ(ok("get_notes"), ordered_json::array());
}

TEST_F(NotesTest, ClearEmptiesTheTableAndAnnouncesAnEmptyObject) {
  create({{"title", "a"}, {"content", ""}});
  create({{"title", "b"}, {"content", ""}});
  EXPECT_EQ(ok("clear_all_notes"), nullptr);
  EXPECT_EQ(ok("get_notes"), ordered_json::array());
  auto events = f.shell.events_named("notes:cleared");
  ASSERT_EQ(events.size(), 1u);
  // Listeners get an empty object and not null.
  EXPECT_EQ(events[0].payload, ordered_json::object());
}

TEST_F(NotesTest, SearchMatchesLikeWithWildcardsAndAsciiCaseOnly) {
  create({{"title", "abc"}, {"content", ""}});
  create({{"title", "greeting"}, {"content", "Hello World"}});
  create({{"title", "word é"}, {"content", ""}});
  create({{"title", "spoken"}, {"content", ""}, {"transcript", "only in the transcript"}});
  create({{"title", "100% sure"}, {"content", ""}});
  struct Case {
    const char* query;
    std::set<std::string> found;
  };
  // The query acts as a LIKE pattern that may match anywhere in the title, content or transcript.
  // In "a_c" the underscore stands for one character and finds "abc"; in "0%s" the percent sign
  // spans "% " inside "100% sure". SQLite's LIKE folds case for ASCII letters only, so "ABC" finds
  // "abc" but "É" does not find "é". The query with a quote in it is matched as text and finds
  // nothing.
  const std::vector<Case> cases = {
      {"", {"abc", "greeting", "word é", "spoken", "100% sure"}},
      {"a_c", {"abc"}},
      {"ABC", {"abc"}},
      {"hello world", {"greeting"}},
      {"É", {}},
      {"é", {"word é"}},
      {"transcript", {"spoken"}},
      {"0%s", {"100% sure"}},
      {"%", {"abc", "greeting", "word é", "spoken", "100% sure"}},
      {"zzz", {}},
      {"' OR 1=1 --", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(title_set(ok("search_notes", {{"query", c.query}})), c.found) << c.query;
  EXPECT_NE(error("search_notes", json::object()).find("missing required key query"), std::string::npos);
}

// The creation times 1 to 4 fix the order, so each case can compare an exact list, newest first.
TEST_F(NotesTest, FilterPicksByTypeAndStatusMatchingEmptyTextLiterally) {
  create({{"title", "manual ready"}, {"content", ""}, {"createdAt", 1}});
  create({{"title", "auto ready"}, {"content", ""}, {"noteType", "automatic"}, {"createdAt", 2}});
  create({{"title", "auto draft"}, {"content", ""}, {"noteType", "automatic"}, {"status", "draft"}, {"createdAt", 3}});
  create({{"title", "untyped"}, {"content", ""}, {"noteType", ""}, {"createdAt", 4}});
  struct Case {
    json args;
    std::vector<std::string> titles;
  };
  // An absent or null filter does not restrict the list, but empty text is a value to match: it
  // finds the note stored with an empty type, and for status it finds nothing because no note has
  // an empty one. The comparison is case-sensitive, unlike the search, so "Automatic" finds
  // nothing. Two filters must both match.
  const std::vector<Case> cases = {
      {json::object(), {"untyped", "auto draft", "auto ready", "manual ready"}},
      {{{"noteType", nullptr}, {"status", nullptr}}, {"untyped", "auto draft", "auto ready", "manual ready"}},
      {{{"noteType", "automatic"}}, {"auto draft", "auto ready"}},
      {{{"noteType", "Automatic"}}, {}},
      {{{"status", "ready"}}, {"untyped", "auto ready", "manual ready"}},
      {{{"noteType", "automatic"}, {"status", "draft"}}, {"auto draft"}},
      {{{"noteType", ""}}, {"untyped"}},
      {{{"status", ""}}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(titles(ok("filter_notes", c.args)), c.titles) << c.args.dump();
  EXPECT_EQ(ok("filter_notes"), ok("get_notes"));
  // The note with the empty type is in neither of these lists, so together they need not make up
  // the full list.
  EXPECT_EQ(titles(ok("get_automatic_notes")), (std::vector<std::string>{"auto draft", "auto ready"}));
  EXPECT_EQ(titles(ok("get_manual_notes")), (std::vector<std::string>{"manual ready"}));
}

TEST_F(NotesTest, ListsAreNewestCreatedFirstAndEmptyWhenNothingIsStored) {
  for (const char* list : {"get_notes", "get_automatic_notes", "get_manual_notes", "filter_notes"})
    EXPECT_EQ(ok(list), ordered_json::array()) << list;
  // The notes are created out of order, so a list in order of insertion, or its reverse, would
  // fail. The negative time sorts below the others, and the note without a time gets kNow, which
  // puts it first.
  create({{"title", "middle"}, {"content", ""}, {"createdAt", 200}});
  create({{"title", "oldest"}, {"content", ""}, {"createdAt", -5}});
  create({{"title", "newest"}, {"content", ""}});
  create({{"title", "old"}, {"content", ""}, {"createdAt", 100}});
  // Updating does not reorder: age is the creation time.
  auto list = ok("get_notes");
  // Index 3 is the oldest note, the last of four in a newest-first list. It has to stay last after
  // the edit.
  ok("update_note", {{"id", list[3]["id"]}, {"title", "oldest, edited"}});
  EXPECT_EQ(titles(ok("get_notes")), (std::vector<std::string>{"newest", "middle", "old", "oldest, edited"}));
}

TEST_F(NotesTest, CleanupRemovesNotesCreatedBeforeTheCutOffOnly) {
  // Milliseconds in a day: 24 * 60 * 60 * 1000.
  const std::int64_t day = 86'400'000;
  struct Case {
    const char* name;
    json days;
    std::int64_t count;
    std::set<std::string> kept;
    bool announced;
  };
  // A note goes only if it was created strictly before now minus the given days. With 30 days that
  // removes the 31-day note and the one a millisecond past the limit, and keeps the one exactly on
  // it. With 29 days the four older notes go and the 29-day note is now the one on the limit. Zero
  // and negative values switch the cleanup off and send no event, while a run that finds nothing
  // still announces a count of 0. The largest 64-bit number of days would overflow when turned
  // into milliseconds, and must remove nothing.
  const std::vector<Case> cases = {
      {"thirty days", 30, 2, {"at the cut-off", "after the cut-off", "29 days"}, true},
      {"twenty-nine days", 29, 4, {"29 days"}, true},
      {"nothing that old", 40, 0, {"31 days, edited today", "before the cut-off", "at the cut-off",
                                   "after the cut-off", "29 days"}, true},
      {"never (0)", 0, 0, {"31 days, edited today", "before the cut-off", "at the cut-off", "after the cut-off",
                           "29 days"}, false},
      {"negative", -7, 0, {"31 days, edited today", "before the cut-off", "at the cut-off", "after the cut-off",
                           "29 days"}, false},
      {"beyond the 64-bit range", std::numeric_limits<std::int64_t>::max(), 0,
       {"31 days, edited today", "before the cut-off", "at the cut-off", "after the cut-off", "29 days"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ok("clear_all_notes");
    now_ms = kNow;
    create({{"title", "31 days, edited today"}, {"content", ""}, {"createdAt", kNow - 31 * day}});
    create({{"title", "before the cut-off"}, {"content", ""}, {"createdAt", kNow - 30 * day - 1}});
    create({{"title", "at the cut-off"}, {"content", ""}, {"createdAt", kNow - 30 * day}});
    create({{"title", "after the cut-off"}, {"content", ""}, {"createdAt", kNow - 30 * day + 1}});
    create({{"title", "29 days"}, {"content", ""}, {"createdAt", kNow - 29 * day}});
    // Index 4 is the oldest of the five. Saving it again with the same title moves only updatedAt
    // to today, which shows that the cleanup goes by creation time and that a recent edit does not
    // save a note.
    ok("update_note", {{"id", ok("get_notes")[4]["id"]}, {"title", "31 days, edited today"}});
    f.shell.clear_events();

    EXPECT_EQ(ok("cleanup_old_notes", {{"autoDeleteDays", c.days}}), c.count);
    EXPECT_EQ(title_set(ok("get_notes")), c.kept);
    auto events = f.shell.events_named("notes:cleanup");
    ASSERT_EQ(events.size(), c.announced ? 1u : 0u);
    if (c.announced) {
      EXPECT_EQ(events[0].payload, (ordered_json{{"count", c.count}}));
    }
  }
}

TEST_F(NotesTest, AClockBefore1970FailsTheCommandsThatReadItBeforeAnyChange) {
  // Created while the clock still works. Its creation time of 1 would make it old enough for the
  // one-day cleanup below, so finding it afterwards shows that the cleanup stopped before
  // deleting.
  auto note = create({{"title", "T"}, {"content", "C"}, {"createdAt", 1}});
  clock_before_1970();
  f.shell.clear_events();
  const std::vector<std::pair<const char*, json>> cases = {
      {"create_note", {{"title", "x"}, {"content", "y"}}},
      {"update_note", {{"id", note["id"]}, {"title", "x"}}},
      {"cleanup_old_notes", {{"autoDeleteDays", 1}}},
  };
  for (const auto& [command, payload] : cases)
    EXPECT_EQ(error(command, payload), "second time provided was later than self") << command;
  EXPECT_TRUE(f.shell.events().empty());
  EXPECT_EQ(ok("get_notes"), ordered_json::array({note}));
}

TEST_F(NotesTest, APoisonedStoreRefusesEveryCommand) {
  create({{"title", "T"}, {"content", "C"}});
  try {
    // The guard has to be a local of the try block: the exception destroys it during unwinding,
    // and that is what marks the store as poisoned. A guard released normally before the throw
    // would leave the store usable.
    auto lock = notes->lock().value();
    throw std::runtime_error("a task failed while holding the store");
  } catch (const std::runtime_error&) {
  }
  for (const char* command : {"get_notes", "search_notes", "filter_notes", "create_note", "update_note", "delete_note",
                              "get_automatic_notes", "get_manual_notes", "clear_all_notes", "cleanup_old_notes"}) {
    // One payload carries the required keys of all the listed commands, so none of them fails on
    // its arguments before it reaches the lock. The surplus keys do no harm.
    json args = {{"query", ""}, {"title", "t"}, {"content", "c"}, {"id", "x"}, {"autoDeleteDays", 1}};
    EXPECT_EQ(error(command, args), "poisoned lock: another task failed inside") << command;
  }
}

TEST_F(NotesTest, ARowOfTheWrongTypeFailsTheWholeList) {
  struct Case {
    const char* corrupt;
    const char* error;
  };
  // SQLite lets a column hold a value of another type when it cannot convert it: 'ten' is no
  // number, a blob stays a blob, and 0.5 has no exact integer form. The index in the message
  // counts from 0 in column order, so id is 0, title 1 and duration 7.
  const std::vector<Case> cases = {
      {"UPDATE notes SET duration = 'ten' WHERE title = 'b'", "Invalid column type Text at index: 7, name: duration"},
      {"UPDATE notes SET title = X'00' WHERE title = 'b'", "Invalid column type Blob at index: 1, name: title"},
      {"UPDATE notes SET favorite = 0.5 WHERE title = 'b'", "Invalid column type Real at index: 10, name: favorite"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.corrupt);
    ok("clear_all_notes");
    create({{"title", "a"}, {"content", ""}});
    // The damaged row has intact ones on both sides of its insertion. The lists must fail as a
    // whole, neither skipping the row nor returning the others.
    create({{"title", "b"}, {"content", ""}});
    create({{"title", "c"}, {"content", ""}});
    sql(*notes, c.corrupt);
    EXPECT_EQ(error("get_notes"), c.error);
    EXPECT_EQ(error("search_notes", {{"query", ""}}), c.error);
    // All three notes have the default status "ready", so the filter does reach the damaged row.
    EXPECT_EQ(error("filter_notes", {{"status", "ready"}}), c.error);
  }
}

// The frame the bridge hands the page, and whether it came as text written by the command.
struct PageReply {
  std::string frame;
  // Stays false when the command answers through the ordinary value callback.
  bool as_text = false;
};

TEST_F(NotesTest, ListRepliesAreByteForByteTheSerialisedValueLists) {
  using namespace std::string_literals;
  using Text = std::optional<std::string>;
  using Integer = std::optional<std::int64_t>;
  // One row as it is put into the table. Favourite and archived are integers here and not
  // booleans, so that values other than 0 and 1 can be stored.
  struct Row {
    std::string title, content;
    Text tags;
    std::string note_type, status;
    Text transcript;
    Integer duration;
    std::int64_t created_at, updated_at, favorite, archived;
    Text color, type_label;
  };
  // Each row strains the text writer in its own way: plain text with nulls, multi-byte characters
  // up to four bytes plus the line separator U+2028, characters that JSON must escape, malformed
  // UTF-8 (stray, truncated, overlong, surrogate and out-of-range sequences), and the 64-bit
  // limits. The s suffix keeps the zero byte inside the third content, where a plain literal would
  // end. The archived value 7 must read as true. The creation times are all different, because the
  // sort in the reference gives equal ones no fixed order.
  const std::vector<Row> rows = {
      {"Weekly sync", "<p>ok</p>", {}, "manual", "ready", {}, {}, 1, 1, 0, 0, {}, {}},
      {"Caf\xc3\xa9 \xf0\x9f\x98\x80 \xe6\x97\xa5\xe6\x9c\xac \xe2\x80\xa8", "Ünïcödé", "\xc3\xa9,\xc3\x9f",
       "automatic", "draft", "They said \"yes\"", 0, 2, 3, 1, 7, "#ffcc00", "Ideen"},
      {"say \"hi\" \\ back/slash", "a\0b\x01\x1f\x7f\b\f\n\r\t"s, "", "manual", "ready", "line1\nline2", 90, 3, 3, 0, 1,
       "", ""},
      {"\xff\xfe", "ok \xe2\x82 cut", "\xf4\x90\x80\x80", "automatic", "ready", "\xc0\xaf over \xed\xa0\x80 sur", {}, 4, 4,
       0, 0, "\x80", {}},
      {"", "", {}, "", "", {}, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(), -1, 0,
       0, {}, {}},
  };

  // Sends a command as the page would and returns the frame. Both callbacks are set so that either
  // form of reply is caught, and as_text records which one was used. They write to a local by
  // reference, so the reply must arrive before dispatch returns.
  auto page_reply = [&](const char* command, json payload) {
    PageReply out;
    shell::Invocation inv{command, std::move(payload), "main"};
    inv.reply = [&](Result<ordered_json> r) { out.frame = shell::reply_frame(std::move(r)); };
    inv.reply_text = [&](Result<shell::JsonText> r) {
      out.frame = shell::reply_frame(std::move(r));
      out.as_text = true;
    };
    EXPECT_TRUE(f.dispatcher->dispatch(std::move(inv)));
    return out;
  };
  // The reference: the inserted rows that a list keeps, as Note records newest createdAt first,
  // serialised as one value.
  bool inserted = false;
  auto value_list = [&](const std::function<bool(const Row&)>& keep) {
    std::vector<Note> kept;
    // The flag makes the reference an empty array until the rows are in the table, so the same
    // checks serve both states.
    for (std::size_t i = 0; inserted && i < rows.size(); ++i) {
      const Row& r = rows[i];
      if (!keep(r)) continue;
      // The id is built from the position counted from 1, just as the insertion below builds it,
      // and any non-zero integer becomes true.
      kept.push_back(Note{"id-" + std::to_string(i + 1), r.title, r.content, r.tags, r.note_type, r.status,
                          r.transcript, r.duration, r.created_at, r.updated_at, r.favorite != 0, r.archived != 0,
                          r.color, r.type_label});
    }
    std::sort(kept.begin(), kept.end(), [](const Note& a, const Note& b) { return a.created_at > b.created_at; });
    ordered_json out = ordered_json::array();
    for (auto& note : kept) out.push_back(to_json(std::move(note)));
    return out;
  };
  // An absent text holds nothing. A plain byte search is enough to stand in for LIKE here, since
  // the searched letter is not ASCII and its case is not folded.
  auto holds = [](const Text& text, std::string_view part) { return text && text->find(part) != std::string::npos; };
  struct Case {
    const char* command;
    json payload;
    std::function<bool(const Row&)> keep;
  };
  const std::vector<Case> cases = {
      {"get_notes", json::object(), [](const Row&) { return true; }},
      {"search_notes", {{"query", "\xc3\xa9"}},
       [&](const Row& r) { return holds(r.title, "\xc3\xa9") || holds(r.content, "\xc3\xa9") || holds(r.transcript, "\xc3\xa9"); }},
      {"filter_notes", {{"noteType", "automatic"}}, [](const Row& r) { return r.note_type == "automatic"; }},
      {"get_manual_notes", json::object(), [](const Row& r) { return r.note_type == "manual"; }},
  };
  auto check_all = [&] {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.command);
      auto reply = page_reply(c.command, c.payload);
      EXPECT_TRUE(reply.as_text);
      // The frames are compared as strings and not as parsed JSON, so key order, escapes and the
      // treatment of malformed bytes must agree too.
      EXPECT_EQ(reply.frame, shell::reply_frame(Result<ordered_json>(value_list(c.keep))));
    }
  };

  check_all();  // the empty table
  EXPECT_EQ(page_reply("get_notes", json::object()).frame, R"({"ok":true,"value":[]})");

  {
    // The lock lives only in this block. It has to be released before the commands run again,
    // since they need the store themselves.
    auto lock = notes->lock();
    ASSERT_TRUE(lock);
    int n = 0;
    for (const auto& r : rows) {
      // The rows bypass create_note, which would pick the id and set updatedAt by itself.
      auto done = (*lock)->execute(
          "INSERT INTO notes (id, title, content, tags, noteType, status, transcript, duration, createdAt, updatedAt, "
          "favorite, archived, color, typeLabel) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)",
          "id-" + std::to_string(++n), r.title, r.content, r.tags, r.note_type, r.status, r.transcript, r.duration,
          r.created_at, r.updated_at, r.favorite, r.archived, r.color, r.type_label);
      ASSERT_TRUE(done) << done.error();
    }
  }
  inserted = true;
  check_all();
  EXPECT_EQ(ok("get_notes").size(), rows.size());
  // Only the second row contains this letter in a searched column. The count guards against the
  // command and the reference agreeing on an empty result.
  EXPECT_EQ(ok("search_notes", {{"query", "\xc3\xa9"}}).size(), 1u);

  // A row the value form refuses fails the text form with the same error and no partial list.
  sql(*notes, "UPDATE notes SET color = X'01' WHERE id = 'id-2'");
  EXPECT_EQ(page_reply("get_notes", json::object()).frame,
            R"({"ok":false,"error":"Invalid column type Blob at index: 12, name: color"})");
}

TEST_F(NotesTest, WorkersCreateWhileTheMainThreadLists) {
  constexpr int kWorkers = 4, kEach = 40;
  std::atomic<int> failures{0};
  std::atomic<int> finished{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w)
    workers.emplace_back([&, w] {
      for (int i = 0; i < kEach; ++i) {
        NewNote values{.title = "w" + std::to_string(w) + "-" + std::to_string(i), .content = "generated"};
        values.note_type = "automatic";
        // Failures are counted and checked on the main thread after the join. The function is
        // called directly, without the dispatcher that the main thread is using.
        if (!create_note(*f.app, *notes, values)) ++failures;
      }
      // Raised after a worker's last note, so the loop below ends only once all the creating is
      // done.
      ++finished;
    });
  std::size_t last = 0, lists = 0;
  while (finished < kWorkers) {
    auto list = ok("get_notes");
    // Nothing deletes notes here, so each list must be at least as long as the one before it.
    EXPECT_GE(list.size(), last);  // nothing ever goes missing
    last = list.size();
    ++lists;
  }
  for (auto& t : workers) t.join();
  EXPECT_GT(lists, 0u);
  EXPECT_EQ(failures, 0);
  auto list = ok("get_automatic_notes");
  std::set<std::string> ids;
  for (const auto& note : list) ids.insert(note["id"]);
  // A set of ids checks two things at once: a lost note or a repeated id would both leave fewer
  // than 4 * 40 = 160.
  EXPECT_EQ(ids.size(), std::size_t(kWorkers * kEach));
  // Events sent from the worker threads must not be lost either: one for each note created.
  EXPECT_EQ(f.shell.events_named("notes:created").size(), std::size_t(kWorkers * kEach));
}

}  // namespace
}  // namespace dorv::store
