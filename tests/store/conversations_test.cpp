/*
 * Runs the conversation commands against a store and checks three things: the reply, what is
 * stored afterwards and which events were sent. The fixture's `ok` gives the reply of a command
 * that should succeed and `error` the text of one that should fail. The clock is the fixture's
 * now_ms, which the tests move by hand, so expected times are exact. Where the commands cannot
 * produce a state, or could hide it, the tests write and count rows directly in the database.
 * Events pile up in f.shell, so a test that counts them after a setup clears them first.
 */
#include "store/conversations.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <set>

#include "store_fixture.hpp"

namespace dorv::store {
namespace {
using testing::kNow;

// Without a count the key is left out rather than set to null. Role and type are fixed, as no test
// here depends on them.
json message(const char* content, std::int64_t timestamp, std::optional<std::int64_t> tokens = std::nullopt) {
  json m = {{"role", "user"}, {"content", content}, {"type", "text"}, {"timestamp", timestamp}};
  if (tokens) m["tokensUsed"] = *tokens;
  return m;
}

class ConversationsTest : public testing::StoreTest {
 protected:
  // The null default stands for a conversation that starts without a message.
  ordered_json create(const char* title, const char* type = "ask", json first = nullptr) {
    return ok("create_conversation", {{"title", title}, {"conversationType", type}, {"initialMessage", first}});
  }
  std::vector<std::string> titles(const ordered_json& list) {
    std::vector<std::string> out;
    for (const auto& c : list) out.push_back(c["title"]);
    return out;
  }
  // Takes the store's lock for the query and gives it back on return, so a caller must not hold it
  // already. The table name is pasted into the statement, since SQL cannot bind a name as a
  // parameter.
  std::int64_t count(const char* table) {
    auto lock = conversations->lock().value();
    return sqlite::query_one(*lock, fmt::format("SELECT COUNT(*) FROM {}", table),
                             [](const sqlite::Statement& s) { return s.get<std::int64_t>(0); })
        .value();
  }
  // `total` conversations c1..cN with updatedAt = i, the first `pinned` of them pinned; c1 has a message.
  void seed(int total, int pinned) {
    // Writes the rows directly, as creating them by command would apply the cap after each one and
    // never get beyond it. A higher number means updated later, so c1 is the oldest. With
    // seed(102, 100), c1 to c100 are pinned and c101 and c102 are not.
    auto text = fmt::format(
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {0}) "
        "INSERT INTO conversations (id, title, type, createdAt, updatedAt, pinned) "
        "SELECT 'c' || i, 't' || i, 'ask', i, i, i <= {1} FROM n;"
        "INSERT INTO conversation_messages (id, conversationId, role, content, type, timestamp) "
        "VALUES ('m1', 'c1', 'user', 'x', 'text', 1);",
        total, pinned);
    sql(*conversations, text.c_str());
  }
};

// An empty list is a normal answer, whereas asking for one unknown id is an error.
TEST_F(ConversationsTest, AnEmptyStoreListsNothingAndKnowsNoId) {
  EXPECT_EQ(ok("get_conversations"), ordered_json::array());
  EXPECT_EQ(error("get_conversation", {{"id", "x"}}), "Query returned no rows");
}

TEST_F(ConversationsTest, CreateWithoutAMessageStoresAnEmptyConversation) {
  auto c = create("First", "ask");
  // The id is copied from the reply because the test cannot foresee it; everything else is fixed,
  // the times through the clock.
  ordered_json expected = {{"id", c["id"]},      {"title", "First"},  {"type", "ask"},       {"createdAt", kNow},
                           {"updatedAt", kNow},  {"totalTokens", 0},  {"noteIds", nullptr}, {"tags", nullptr},
                           {"pinned", false},    {"messages", ordered_json::array()}};
  EXPECT_EQ(c, expected);
  EXPECT_EQ(dump_json(c), dump_json(expected));  // the key order too
  auto events = f.shell.events_named("conversations:created");
  ASSERT_EQ(events.size(), 1u);
  // The event carries the whole conversation and not only its id.
  EXPECT_EQ(events[0].payload, c);
  EXPECT_EQ(ok("get_conversation", {{"id", c["id"]}}), c);
}

// The total is the message's tokensUsed: a missing count adds 0 and a negative one is taken as it
// is. The times come from the clock, so the message's own timestamp of 77 does not show up in
// updatedAt.
TEST_F(ConversationsTest, TheFirstMessageSetsTheTotalButNotTheTime) {
  struct Case {
    json first;
    std::int64_t total;
  };
  const std::vector<Case> cases = {{message("hi", 77, 42), 42}, {message("hi", 77), 0}, {message("hi", 77, -5), -5}};
  for (const auto& c : cases) {
    auto conversation = create("T", "ask", c.first);
    EXPECT_EQ(conversation["totalTokens"], c.total);
    EXPECT_EQ(conversation["updatedAt"], conversation["createdAt"]);
    ASSERT_EQ(conversation["messages"].size(), 1u);
    auto m = conversation["messages"][0];
    ordered_json expected = {{"id", m["id"]},      {"conversationId", conversation["id"]},
                             {"role", "user"},     {"content", "hi"},
                             {"type", "text"},     {"timestamp", 77},
                             {"tokensUsed", c.first.contains("tokensUsed") ? ordered_json(c.first["tokensUsed"]) : nullptr},
                             {"audioUrl", nullptr}, {"imageUrl", nullptr},
                             {"model", nullptr}};
    EXPECT_EQ(dump_json(m), dump_json(expected));
    // A message has an id of its own and does not borrow that of its conversation.
    EXPECT_NE(m["id"], conversation["id"]);
  }
}

// Pinned conversations come first, and within each group the latest updatedAt leads. "d pinned"
// was made after "b pinned", so it stands before it.
TEST_F(ConversationsTest, ListsPinnedFirstThenMostRecentlyUpdated) {
  const std::vector<std::pair<const char*, bool>> made = {
      {"a", false}, {"b pinned", true}, {"c", false}, {"d pinned", true}, {"e", false}};
  for (const auto& [title, pin] : made) {
    // A step of one second gives each conversation its own updatedAt; with equal times the order
    // would not be settled.
    now_ms += 1000;
    // Only "c" gets the other type, so the filter has something to leave out.
    auto c = create(title, title[0] == 'c' ? "vision" : "ask");
    if (pin) ok("toggle_pin", {{"id", c["id"]}});
  }
  EXPECT_EQ(titles(ok("get_conversations")), (std::vector<std::string>{"d pinned", "b pinned", "e", "c", "a"}));
  EXPECT_EQ(titles(ok("get_conversations", {{"conversationType", "ask"}})),
            (std::vector<std::string>{"d pinned", "b pinned", "e", "a"}));
  EXPECT_EQ(titles(ok("get_conversations", {{"conversationType", "vision"}})), (std::vector<std::string>{"c"}));
  // The type is compared with its case, and an unknown type gives an empty list, not an error. A
  // null type, as in the next check, filters nothing.
  EXPECT_EQ(ok("get_conversations", {{"conversationType", "Ask"}}), ordered_json::array());
  EXPECT_EQ(ok("get_conversations", {{"conversationType", nullptr}}).size(), 5u);
}

// Every added message moves updatedAt to the clock's time, even one whose own timestamp lies in
// the past. Totals run from the first message's 10: no count leaves 10, 5 makes 15, -7 makes 8,
// and the last message without a count leaves 8.
TEST_F(ConversationsTest, AddMessageAppendsMovesTheTimeAndTheTotal) {
  auto c = create("T", "ask", message("first", 100, 10));
  std::string id = c["id"];
  f.shell.clear_events();
  struct Case {
    json message;
    std::int64_t total;
  };
  const std::vector<Case> cases = {{message("no count", 200), 10}, {message("more", 300, 5), 15},
                                   {message("refund", 400, -7), 8}, {message("older", 50), 8}};
  for (const auto& step : cases) {
    now_ms += 1000;
    auto stored = ok("add_message", {{"conversationId", id}, {"message", step.message}});
    EXPECT_EQ(stored["conversationId"], id);
    EXPECT_EQ(stored["content"], step.message["content"]);
    auto now = ok("get_conversation", {{"id", id}});
    EXPECT_EQ(now["totalTokens"], step.total);
    EXPECT_EQ(now["updatedAt"], now_ms.load());
    // Messages are sorted by their own timestamp, so a new one is not necessarily last: "older",
    // with 50, goes before "first", with 100.
    EXPECT_EQ(now["messages"].back() == stored || now["messages"].front() == stored, true);
  }
  std::vector<std::string> order;
  auto final_state = ok("get_conversation", {{"id", id}});
  for (const auto& m : final_state["messages"]) order.push_back(m["content"]);
  EXPECT_EQ(order, (std::vector<std::string>{"older", "first", "no count", "more", "refund"}));
  auto events = f.shell.events_named("conversations:updated");
  ASSERT_EQ(events.size(), cases.size());
  // An update names only the conversation; unlike the creation event it does not carry the
  // content.
  EXPECT_EQ(events[0].payload, (ordered_json{{"conversationId", id}}));
}

// The foreign key rejects the row, and the failed command must send no event either.
TEST_F(ConversationsTest, AddMessageToAnUnknownConversationStoresNothing) {
  EXPECT_EQ(error("add_message", {{"conversationId", "nope"}, {"message", message("x", 1)}}),
            "FOREIGN KEY constraint failed");
  EXPECT_EQ(count("conversation_messages"), 0);
  EXPECT_TRUE(f.shell.events().empty());
}

// The error names the argument and the command, followed by the decoder's own text. All three
// calls fail while their arguments are read, so the one conversation made above stays the only
// row.
TEST_F(ConversationsTest, MessageArgumentsAreDecodedBeforeAnythingRuns) {
  auto c = create("T");
  EXPECT_EQ(error("add_message", {{"conversationId", c["id"]}, {"message", {{"content", "x"}}}}),
            "invalid args `message` for command `add_message`: missing field `role`");
  // The braces build the array [1,2], which the decoder takes for the array form of a message and
  // refuses for its length.
  EXPECT_EQ(error("create_conversation", {{"title", "T"}, {"conversationType", "ask"}, {"initialMessage", {1, 2}}}),
            "invalid args `initialMessage` for command `create_conversation`: invalid length 2, expected struct "
            "NewConversationMessage with 8 elements");
  EXPECT_NE(error("add_message", {{"conversationId", c["id"]}}).find("missing required key message"), std::string::npos);
  EXPECT_EQ(count("conversations"), 1);
  EXPECT_EQ(count("conversation_messages"), 0);
}

// Renaming and linking move updatedAt, pinning does not. Each step advances the clock by a second,
// so the time found in a reply tells which command last set it.
TEST_F(ConversationsTest, RenameTogglePinAndLinkChangeWhatTheyShould) {
  auto c = create("Old");
  std::string id = c["id"];

  now_ms += 1000;
  // An empty title is accepted.
  auto renamed = ok("rename_conversation", {{"id", id}, {"newTitle", ""}});
  EXPECT_EQ(renamed["title"], "");
  EXPECT_EQ(renamed["updatedAt"], kNow + 1000);

  now_ms += 1000;
  EXPECT_EQ(ok("toggle_pin", {{"id", id}})["pinned"], true);
  auto unpinned = ok("toggle_pin", {{"id", id}});
  EXPECT_EQ(unpinned["pinned"], false);
  // The clock is at kNow + 2000 by now, yet the time of the renaming remains.
  EXPECT_EQ(unpinned["updatedAt"], kNow + 1000);

  now_ms += 1000;
  // noteIds is a JSON array kept as text, so it is compared with a string and a quote inside an id
  // appears escaped.
  EXPECT_EQ(ok("link_conversation_to_note", {{"conversationId", id}, {"noteId", "n1"}})["noteIds"], R"(["n1"])");
  now_ms += 1000;
  // Linking the same note twice keeps a single entry but still counts as an update: the fourth
  // step of the clock gives kNow + 4000.
  auto twice = ok("link_conversation_to_note", {{"conversationId", id}, {"noteId", "n1"}});
  EXPECT_EQ(twice["noteIds"], R"(["n1"])");
  EXPECT_EQ(twice["updatedAt"], kNow + 4000);
  EXPECT_EQ(ok("link_conversation_to_note", {{"conversationId", id}, {"noteId", "n\"2"}})["noteIds"],
            R"(["n1","n\"2"])");

  auto events = f.shell.events_named("conversations:updated");
  // One renaming, two pin changes and three links make six, the repeated link included.
  ASSERT_EQ(events.size(), 6u);
  for (const auto& e : events) EXPECT_EQ(e.payload, (ordered_json{{"conversationId", id}}));

  // Both commands get the same arguments; toggle_pin has no use for newTitle and does not object
  // to it.
  for (const char* command : {"rename_conversation", "toggle_pin"})
    EXPECT_EQ(error(command, {{"id", "nope"}, {"newTitle", "x"}}), "Query returned no rows") << command;
  EXPECT_EQ(error("link_conversation_to_note", {{"conversationId", "nope"}, {"noteId", "n"}}), "Query returned no rows");
}

// A stored value that cannot be read as a list of strings does not make the command fail; the list
// starts anew with the linked note. One wrong element spoils the whole list: ["ok", 3] loses "ok"
// as well.
TEST_F(ConversationsTest, LinkingReplacesNoteIdsThatAreNotAnArrayOfStrings) {
  for (const char* stored : {"[1,2]", "not json", "{\"a\":1}", "[\"ok\", 3]", ""}) {
    auto c = create("T");
    // The value is pasted between single quotes, so none of the cases may contain one.
    auto text = fmt::format("UPDATE conversations SET noteIds = '{}' WHERE id = '{}'", stored, c["id"].get<std::string>());
    sql(*conversations, text.c_str());
    EXPECT_EQ(ok("link_conversation_to_note", {{"conversationId", c["id"]}, {"noteId", "n"}})["noteIds"], R"(["n"])")
        << stored;
  }
}

TEST_F(ConversationsTest, DeleteTakesTheMessagesAndAnnouncesEvenAnUnknownId) {
  auto c = create("T", "ask", message("x", 1));
  // The unknown id goes first, while the conversation still exists. Both deletions reply null and
  // send the same kind of event, so a caller cannot tell from them whether anything was deleted.
  for (std::string id : {std::string("unknown"), c["id"].get<std::string>()}) {
    f.shell.clear_events();
    EXPECT_EQ(ok("delete_conversation", {{"id", id}}), nullptr);
    auto events = f.shell.events_named("conversations:deleted");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].payload, (ordered_json{{"id", id}}));
  }
  EXPECT_EQ(count("conversations"), 0);
  EXPECT_EQ(count("conversation_messages"), 0);
}

// A conversation goes if its updatedAt lies strictly before now minus the given days. For seven
// days that is kNow - 604,800,000 ms: "at" lies exactly there and stays, "before" is one
// millisecond older and goes.
TEST_F(ConversationsTest, CleanupRemovesUnpinnedConversationsUpdatedBeforeTheCutOff) {
  const std::int64_t day = 86'400'000;
  struct Case {
    const char* name;
    json days;
    std::set<std::string> kept;
    bool announced;
  };
  const std::set<std::string> all = {"pinned, old", "before", "at", "after", "today"};
  // Zero and negative days switch the cleanup off, so not even an event is sent. The largest
  // 64-bit number of days cannot be turned into milliseconds within the range; it removes nothing
  // but still announces a count of 0.
  const std::vector<Case> cases = {
      {"seven days", 7, {"pinned, old", "at", "after", "today"}, true},
      {"never (0)", 0, all, false},
      {"negative", -1, all, false},
      {"beyond the 64-bit range", std::numeric_limits<std::int64_t>::max(), all, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The messages must go along with their conversations, or the message count further down would
    // include those of the case before.
    sql(*conversations, "DELETE FROM conversations");
    const std::vector<std::pair<const char*, std::int64_t>> made = {
        {"pinned, old", kNow - 30 * day}, {"before", kNow - 7 * day - 1}, {"at", kNow - 7 * day},
        {"after", kNow - 7 * day + 1},    {"today", kNow}};
    for (const auto& [title, at] : made) {
      // The commands take updatedAt from the clock, so an old conversation is made by setting the
      // clock back. Pinning leaves updatedAt alone, so the pinned one stays old and only its pin
      // can save it.
      now_ms = at;
      auto conversation = create(title, "ask", message("m", at));
      if (std::string(title) == "pinned, old") ok("toggle_pin", {{"id", conversation["id"]}});
    }
    now_ms = kNow;
    f.shell.clear_events();
    auto removed = ok("cleanup_old_conversations", {{"olderThanDays", c.days}});
    EXPECT_EQ(removed, std::int64_t(all.size() - c.kept.size()));
    auto list = titles(ok("get_conversations"));
    EXPECT_EQ(std::set<std::string>(list.begin(), list.end()), c.kept);
    // Each conversation was made with exactly one message, so the two counts must agree.
    EXPECT_EQ(count("conversation_messages"), std::int64_t(c.kept.size()));
    auto events = f.shell.events_named("conversations:cleanup");
    ASSERT_EQ(events.size(), c.announced ? 1u : 0u);
    if (c.announced) {
      EXPECT_EQ(events[0].payload, (ordered_json{{"count", removed}}));
    }
  }
}

// Creating a conversation first adds to the number and then brings it down to 100 by deleting the
// unpinned ones updated longest ago. Pinned ones and the new one are spared, so the number may
// stay above 100.
TEST_F(ConversationsTest, TheCapKeepsAHundredAndNeverTheNewConversation) {
  struct Case {
    const char* name;
    int total, pinned;
    std::set<std::string> deleted;
    std::int64_t after;
  };
  // With 110 conversations the new one makes 111, so 11 must go; c1 to c50 are pinned, which
  // leaves c51 to c61 as the oldest. With 102, three would have to go, but besides the new one
  // only c101 and c102 are unpinned, so 101 remain.
  const std::vector<Case> cases = {
      {"a hundred unpinned", 100, 0, {"c1"}, 100},
      {"ninety-nine", 99, 0, {}, 100},
      {"a hundred pinned", 100, 100, {}, 101},
      {"a hundred pinned and two unpinned", 102, 100, {"c101", "c102"}, 101},
      {"already over the cap", 110, 50, {"c51", "c52", "c53", "c54", "c55", "c56", "c57", "c58", "c59", "c60", "c61"},
       100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sql(*conversations, "DELETE FROM conversations");
    seed(c.total, c.pinned);
    f.shell.clear_events();
    auto made = create("new", "ask", message("hello", 5));
    EXPECT_EQ(made["title"], "new");
    ASSERT_EQ(made["messages"].size(), 1u);
    EXPECT_EQ(count("conversations"), c.after);
    std::set<std::string> left;
    for (const auto& conversation : ok("get_conversations")) left.insert(conversation["id"]);
    EXPECT_TRUE(left.count(made["id"]));
    for (int i = 1; i <= c.total; ++i) {
      std::string id = "c" + std::to_string(i);
      EXPECT_EQ(left.count(id), c.deleted.count(id) ? 0u : 1u) << id;
    }
    // c1 holds the only seeded message. Once it is deleted, the message of the new conversation is
    // the only one left.
    if (c.deleted.count("c1")) {
      EXPECT_EQ(count("conversation_messages"), 1);
    }
    auto events = f.shell.events_named("conversations:created");
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].payload, made);
    // Conversations dropped by the cap are not announced; only the creation is.
    EXPECT_TRUE(f.shell.events_named("conversations:deleted").empty());
  }
}

// The trigger lets the conversation's row in and fails at its message. Both inserts must therefore
// stand or fall together, and the event may be sent only after both are stored.
TEST_F(ConversationsTest, AFailedCreationLeavesNoHalfMadeConversation) {
  sql(*conversations,
      "CREATE TRIGGER full BEFORE INSERT ON conversation_messages BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;");
  EXPECT_EQ(error("create_conversation", {{"title", "T"}, {"conversationType", "ask"}, {"initialMessage", message("x", 1, 3)}}),
            "database or disk is full");
  EXPECT_EQ(count("conversations"), 0);
  EXPECT_TRUE(f.shell.events().empty());
}

TEST_F(ConversationsTest, AClockBefore1970ChangesNothing) {
  auto c = create("T", "ask", message("m", 1));
  std::string id = c["id"];
  clock_before_1970();
  f.shell.clear_events();
  // These are the commands that need the current time. Each must fail before it writes or
  // announces anything, which the unchanged list at the end confirms.
  const std::vector<std::pair<const char*, json>> cases = {
      {"create_conversation", {{"title", "x"}, {"conversationType", "ask"}}},
      {"add_message", {{"conversationId", id}, {"message", message("late", 2, 9)}}},
      {"rename_conversation", {{"id", id}, {"newTitle", "x"}}},
      {"link_conversation_to_note", {{"conversationId", id}, {"noteId", "n"}}},
      {"cleanup_old_conversations", {{"olderThanDays", 1}}},
  };
  for (const auto& [command, payload] : cases)
    EXPECT_EQ(error(command, payload), "second time provided was later than self") << command;
  EXPECT_TRUE(f.shell.events().empty());
  EXPECT_EQ(ok("get_conversations"), ordered_json::array({c}));
}

// An exception that leaves a block while the lock is held poisons the store for good, so that no
// command works on a state that may be half changed.
TEST_F(ConversationsTest, APoisonedStoreRefusesEveryCommand) {
  try {
    // The guard has to be alive when the exception is thrown, as it is its destruction during the
    // unwinding that marks the store.
    auto lock = conversations->lock().value();
    throw std::runtime_error("a task failed while holding the store");
  } catch (const std::runtime_error&) {
  }
  // One set of arguments holds the keys of all the commands, so none of them fails for a missing
  // argument before it reaches the lock.
  json args = {{"id", "x"}, {"title", "t"}, {"conversationType", "ask"}, {"conversationId", "x"},
               {"message", message("m", 1)}, {"newTitle", "n"}, {"noteId", "n"}, {"olderThanDays", 1}};
  for (const char* command : {"get_conversations", "get_conversation", "create_conversation", "add_message",
                              "rename_conversation", "delete_conversation", "toggle_pin", "link_conversation_to_note",
                              "cleanup_old_conversations"})
    EXPECT_EQ(error(command, args), "poisoned lock: another task failed inside") << command;
}

// One unreadable row fails the whole list; it is neither skipped nor replaced by a default.
TEST_F(ConversationsTest, ARowOfTheWrongTypeFailsTheWholeList) {
  create("a", "ask", message("m", 1));
  auto bad = create("b", "ask", message("m", 1));
  create("c");
  // Row 2 is the message of "b", the second one stored. SQLite keeps a text that it cannot convert
  // even in a number column, so the fault only shows on reading. Index 6 counts from 0: id,
  // conversationId, role, content, type, timestamp, tokensUsed.
  sql(*conversations, "UPDATE conversation_messages SET tokensUsed = 'many' WHERE rowid = 2");
  const char* expected = "Invalid column type Text at index: 6, name: tokensUsed";
  EXPECT_EQ(error("get_conversations"), expected);
  EXPECT_EQ(error("get_conversation", {{"id", bad["id"]}}), expected);
  // The first fault is cleared so that the error that follows can only come from the
  // conversation's own row.
  sql(*conversations, "UPDATE conversation_messages SET tokensUsed = NULL; UPDATE conversations SET pinned = 'yes'");
  EXPECT_EQ(error("get_conversations"), "Invalid column type Text at index: 7, name: pinned");
}

}  // namespace
}  // namespace dorv::store
