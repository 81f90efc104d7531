/*
 * Registers a small set of commands on the dispatcher of a `FakeApp` and checks the reply each
 * call gives back. Calls mostly go through `f.call`, which hands over a command name and a JSON
 * payload and returns the reply; where the moment or the form of the reply matters, a test builds
 * the invocation itself with its own callback. Sync handlers answer before `dispatch` returns,
 * async ones from a task, so those tests wait for the runtime to go idle before they read what the
 * callback wrote. Handler errors, decoding errors and thrown values all have to arrive as error
 * replies.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "host/dispatcher.hpp"
#include "core/guarded.hpp"
#include "support/test_support.hpp"

namespace dorv::host {
namespace {

using dorv::testing::FakeApp;

struct Store : Guarded<int> {};

// How often the work of `decoded_echo` ran.
std::atomic<int> decoded_runs{0};

// A small command table exercising every decoding path.
void register_probe_commands(Dispatcher& d) {
  // Arguments decode in the order written and the first failure ends the handler, so a call with
  // several bad arguments reports `url` first. An optional argument that is absent and one that is
  // null both come out as null. The ordered JSON keeps the keys as inserted, which lets the table
  // below compare replies as text.
  d.add_sync("echo", [](Call& c) -> Result<ordered_json> {
    auto url = TRY(c.arg<std::string>("url"));
    auto tags = TRY(c.opt<std::vector<std::string>>("tags"));
    auto count = TRY(c.opt<std::int64_t>("count"));
    ordered_json out;
    out["url"] = url;
    out["tags"] = tags ? ordered_json(*tags) : ordered_json(nullptr);
    out["count"] = count ? ordered_json(*count) : ordered_json(nullptr);
    return out;
  });
  d.add_sync("no_args", [](Call&) -> Result<ordered_json> { return ordered_json("ran"); });
  d.add_sync("flag", [](Call& c) -> Result<ordered_json> { return ordered_json(TRY(c.arg<bool>("on"))); });
  d.add_sync("fails", [](Call&) -> Result<ordered_json> { return fail("handler said no"); });
  // The exception leaves while `lock` is still held, so the guard is destroyed during unwinding.
  // That is what poisons the store; a throw before the lock was taken would not.
  d.add_sync("throws_in_store", [](Call& c) -> Result<ordered_json> {
    auto store = TRY(c.state<Store>("store"));
    auto lock = TRY(store->lock());
    throw std::runtime_error("kaboom");
  });
  d.add_sync("use_store", [](Call& c) -> Result<ordered_json> {
    auto store = TRY(c.state<Store>("store"));
    auto lock = TRY(store->lock());
    return ordered_json(*lock);
  });
  d.add_async("slow_echo", [](Call& c) -> Task<Result<ordered_json>> {
    CO_TRY(auto token, c.arg<std::string>("token"));
    co_return ordered_json(token);
  });
  // Two ways to leave a coroutine early with an error: `CO_TRY` when the argument does not decode,
  // `CO_CHECK` when a plain status is a failure.
  d.add_async("async_check", [](Call& c) -> Task<Result<ordered_json>> {
    CO_TRY(bool refuse, c.arg<bool>("refuse"));
    CO_CHECK(refuse ? Status(fail("checked and refused")) : ok());
    co_return ordered_json("passed");
  });
  // Takes two callables: the first only decodes, the second gets the decoded word and does the
  // work. The counter sits in the second, so it tells whether the work was reached.
  d.add_async(
      "decoded_echo", [](Call& c) { return c.arg<std::string>("word"); },
      [](Call& c, std::string word) -> Task<Result<ordered_json>> {
        ++decoded_runs;
        co_return ordered_json(word + " from " + c.window());
      });
  // The `co_return` after the throw is never reached but makes this lambda a coroutine. Without it
  // the exception would leave the plain call that creates the task, not the running task.
  d.add_async("async_throws", [](Call&) -> Task<Result<ordered_json>> {
    throw std::runtime_error("async kaboom");
    co_return ordered_json(nullptr);
  });
  // What a library may throw that is no std::exception.
  d.add_sync("throws_int", [](Call&) -> Result<ordered_json> { throw 42; });
  d.add_sync_text("text_list", [](Call&) -> Result<shell::JsonText> { return shell::JsonText{R"([{"a":1},"\u0001"])"}; });
  d.add_sync_text("text_throws", [](Call&) -> Result<shell::JsonText> { throw std::runtime_error("text kaboom"); });
  d.add_async("async_throws_int", [](Call&) -> Task<Result<ordered_json>> {
    throw 42;
    co_return ordered_json(nullptr);
  });
}

class DispatcherTest : public ::testing::Test {
 protected:
  // Every test gets a new fixture, so commands added, state registered and stores poisoned in one
  // test do not reach the next.
  DispatcherTest() { register_probe_commands(*f.dispatcher); }
  FakeApp f;
};

TEST_F(DispatcherTest, ArgumentDecodingTable) {
  struct Case {
    std::string command;
    json payload;
    std::string expected;  // the reply as JSON text, or "!" + the error text
  };
  // A payload that is an array counts as one without the key, and keys match by exact case, so
  // `URL` does not supply `url`. An unknown key such as `extra` is ignored. `no_args` accepts an
  // array because it asks for no argument.
  std::vector<Case> cases = {
      {"echo", {{"url", "https://x"}}, R"({"url":"https://x","tags":null,"count":null})"},
      {"echo", {{"url", "u"}, {"tags", nullptr}, {"count", nullptr}}, R"({"url":"u","tags":null,"count":null})"},
      {"echo", {{"url", "u"}, {"tags", {"a", "b"}}, {"count", 3}, {"extra", true}}, R"({"url":"u","tags":["a","b"],"count":3})"},
      {"echo", json::object(), "!invalid args `url` for command `echo`: command echo missing required key url"},
      {"echo", json::array({1}), "!invalid args `url` for command `echo`: command echo missing required key url"},
      {"echo", {{"URL", "u"}}, "!invalid args `url` for command `echo`: command echo missing required key url"},
      {"echo", {{"url", nullptr}}, "!invalid args `url` for command `echo`: invalid type: null, expected a string"},
      {"echo", {{"url", 5}}, "!invalid args `url` for command `echo`: invalid type: number, expected a string"},
      {"echo", {{"url", "u"}, {"count", 1.5}}, "!invalid args `count` for command `echo`: invalid type: floating point number, expected an integer"},
      {"echo", {{"url", "u"}, {"tags", "a"}}, "!invalid args `tags` for command `echo`: [json.exception.type_error.302] type must be array, but is string"},
      {"flag", {{"on", 1}}, "!invalid args `on` for command `flag`: invalid type: number, expected a boolean"},
      {"no_args", json::array(), R"("ran")"},
      {"fails", json::object(), "!handler said no"},
      // The coroutine forms: CO_TRY, CO_CHECK, and decode-then-run.
      {"async_check", {{"refuse", false}}, R"("passed")"},
      {"async_check", {{"refuse", true}}, "!checked and refused"},
      {"async_check", {{"refuse", "yes"}}, "!invalid args `refuse` for command `async_check`: invalid type: string, expected a boolean"},
      {"decoded_echo", {{"word", "hello"}}, R"("hello from main")"},
      {"decoded_echo", json::object(), "!invalid args `word` for command `decoded_echo`: command decoded_echo missing required key word"},
  };
  for (const auto& c : cases) {
    auto reply = f.call(c.command, c.payload);
    ASSERT_TRUE(reply.answered) << c.command;
    // The mark is cut off before comparing: "!handler said no" expects a failed reply whose text
    // is "handler said no".
    if (c.expected.starts_with("!")) {
      ASSERT_FALSE(reply.result) << c.command << " " << c.payload.dump();
      EXPECT_EQ(reply.result.error(), c.expected.substr(1)) << c.payload.dump();
    } else {
      ASSERT_TRUE(reply.result) << reply.result.error();
      EXPECT_EQ(dump_json(*reply.result), c.expected);
    }
  }
}

// The payload is looked at only when a handler asks for an argument: `echo` fails at its first
// one, `url`, while `no_args` never asks and runs.
TEST_F(DispatcherTest, BytesPayloadFailsEveryArgumentButNotArgumentFreeCommands) {
  auto with_args = f.call_bytes("echo", {1, 2, 3});
  ASSERT_FALSE(with_args.result);
  EXPECT_EQ(with_args.result.error(),
            "invalid args `url` for command `echo`: command echo expected a value for key url but the IPC call used a "
            "bytes payload");
  auto without = f.call_bytes("no_args", {1});
  ASSERT_TRUE(without.result);
  EXPECT_EQ(*without.result, "ran");
}

TEST_F(DispatcherTest, UnknownNamesAreExactAndCaseSensitive) {
  for (std::string name : {"Echo", "echo ", "", "nothing"}) {
    auto reply = f.call(name, json::object());
    ASSERT_TRUE(reply.answered);
    ASSERT_FALSE(reply.result);
    EXPECT_EQ(reply.result.error(), "Command " + name + " not found");
  }
}

// The first `use_store` call shows that the store is registered and can be locked, so the failure
// of the same command after the throw can only come from the poisoning.
TEST_F(DispatcherTest, ExceptionBecomesAnErrorReplyAndPoisonsTheStoreItHeld) {
  f.app->state().manage(std::make_shared<Store>());
  EXPECT_TRUE(f.call("use_store").result);
  auto thrown = f.call("throws_in_store");
  ASSERT_FALSE(thrown.result);
  EXPECT_THAT(thrown.result.error(), ::testing::HasSubstr("kaboom"));
  auto after = f.call("use_store");
  ASSERT_FALSE(after.result);
  EXPECT_EQ(after.result.error(), "poisoned lock: another task failed inside");
}

TEST_F(DispatcherTest, AnythingThrownIsAnsweredWithAnErrorText) {
  for (std::string command : {"throws_int", "async_throws_int"}) {
    auto reply = f.call(command);
    ASSERT_TRUE(reply.answered) << command;
    ASSERT_FALSE(reply.result) << command;
    EXPECT_EQ(reply.result.error(), "command " + command + " failed: unknown exception");
  }
}

TEST_F(DispatcherTest, AValueWrittenAsTextReachesEitherReplyWhole) {
  // A bridge that takes text gets the text itself; one that does not gets the value it spells.
  std::string text;
  // Only `reply_text` is set here, so the handler's text must arrive unparsed and with its escape
  // intact. The command is sync, so `text` can be read right after `dispatch`.
  shell::Invocation inv{"text_list", json::object(), "main"};
  inv.reply_text = [&](Result<shell::JsonText> r) { text = r ? r->text : "error: " + r.error(); };
  ASSERT_TRUE(f.dispatcher->dispatch(std::move(inv)));
  EXPECT_EQ(text, R"([{"a":1},"\u0001"])");
  auto reply = f.call("text_list");
  ASSERT_TRUE(reply.result);
  EXPECT_EQ(*reply.result, ordered_json::array({{{"a", 1}}, "\x01"}));

  auto thrown = f.call("text_throws");
  ASSERT_FALSE(thrown.result);
  EXPECT_EQ(thrown.result.error(), "command text_throws failed: text kaboom");
  EXPECT_EQ(f.dispatcher->table().at("text_list"), host::Runs::sync);
}

// The fixture registers no `Store`, so the command fails at the lookup, before any lock.
TEST_F(DispatcherTest, UnregisteredStateNamesParameterAndCommand) {
  auto reply = f.call("use_store");
  ASSERT_FALSE(reply.result);
  EXPECT_THAT(reply.result.error(), ::testing::AllOf(::testing::HasSubstr("store"), ::testing::HasSubstr("use_store")));
}

TEST_F(DispatcherTest, AsyncCommandsReplyFromTheirTaskAfterDispatchReturned) {
  std::atomic<bool> answered{false};
  std::string error;
  shell::Invocation inv{"slow_echo", json::object(), "main", [&](Result<ordered_json> r) {
                          if (!r) error = r.error();
                          answered = true;
                        }};
  // `dispatch` returns true although the argument is missing: a decoding error travels in the
  // reply, not in the return value.
  ASSERT_TRUE(f.dispatcher->dispatch(std::move(inv)));
  // The callback writes to locals of this test from the task, so the task must be done before they
  // are read.
  f.runtime.wait_idle();
  EXPECT_TRUE(answered);
  EXPECT_EQ(error, "invalid args `token` for command `slow_echo`: command slow_echo missing required key token");

  auto ok = f.call("slow_echo", {{"token", "t"}});
  ASSERT_TRUE(ok.result);
  EXPECT_EQ(*ok.result, "t");
  auto thrown = f.call("async_throws");
  ASSERT_FALSE(thrown.result);
  EXPECT_THAT(thrown.result.error(), ::testing::HasSubstr("async kaboom"));
}

TEST_F(DispatcherTest, DecodeThenRunRunsTheWorkOnlyForArgumentsThatDecoded) {
  // The counter is global and the decoding table also runs `decoded_echo`, so it starts from zero
  // here.
  decoded_runs = 0;
  EXPECT_FALSE(f.call("decoded_echo", {{"word", 1}}).result);
  EXPECT_FALSE(f.call("decoded_echo", json::object()).result);
  EXPECT_EQ(decoded_runs.load(), 0);
  EXPECT_TRUE(f.call("decoded_echo", {{"word", "w"}}).result);
  EXPECT_EQ(decoded_runs.load(), 1);
}

TEST_F(DispatcherTest, SyncCommandsRunInsideTheCallAndAsyncOnesRunConcurrently) {
  std::atomic<int> running{0}, peak{0};
  f.dispatcher->add_async("parallel", [&](Call&) -> Task<Result<ordered_json>> {
    int now = ++running;
    peak = std::max(peak.load(), now);
    // The 50 ms keep the first task counted in `running` while the second starts. Run one after
    // the other, each would see 1 and the peak would stay 1; overlapping, the second sees 2.
    co_await f.runtime.run_blocking([] { std::this_thread::sleep_for(std::chrono::milliseconds(50)); });
    --running;
    co_return ordered_json(nullptr);
  });
  bool replied_inline = false;
  f.dispatcher->dispatch({"no_args", json::object(), "main", [&](Result<ordered_json>) { replied_inline = true; }});
  // Read with no wait in between, so this holds only if the handler ran and replied inside
  // `dispatch`.
  EXPECT_TRUE(replied_inline);
  for (int i = 0; i < 2; ++i) f.dispatcher->dispatch({"parallel", json::object(), "main", {}});
  f.runtime.wait_idle();
  EXPECT_EQ(peak.load(), 2);
}

}  // namespace
}  // namespace dorv::host
