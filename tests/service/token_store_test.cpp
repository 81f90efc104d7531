/*
 * Runs the token commands and sign_out through the fake app's dispatcher and checks what each call
 * leaves in the secret store, the in-memory cache, the windows, the events and the log. A fixture
 * shares its store, cache, dock and overlay objects with the app, so a test plants state, makes a
 * call and then inspects the same objects. Reading a token goes through the environment variable,
 * then the cache, then the store. Sign-out runs as a chain that ends at the first failing step,
 * and the tests locate that step by what is still untouched.
 */
#include "service/token_store.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/command_groups.hpp"
#include "service/commands.hpp"
#include "core/log.hpp"
#include "platform/fake/fake_secret_store.hpp"
#include "service/auth_token_cache.hpp"
#include "service/test_env.hpp"
#include "support/test_support.hpp"
#include "windows/state.hpp"

namespace dorv::service {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using dorv::testing::EnvGuard;

// Members are built in the order they are declared, before the constructor body, and destroyed in
// reverse. The log capture therefore ends first and the environment variable is restored last,
// after the app is gone.
class TokenCommands : public ::testing::Test {
 protected:
  // The test keeps its own pointers to the objects it registers here, which is how it can fill or
  // break them between calls.
  TokenCommands() {
    f.app->service_registry().manage<platform::SecretStore>(store);
    f.app->state().manage(cache);
    f.app->state().manage(dock);
    f.app->state().manage(overlay);
    register_auth_commands(*f.dispatcher);
    // sign_out is registered apart from the auth commands, so a test that calls both kinds needs
    // both registrations.
    app::register_sign_out_command(*f.dispatcher);
  }
  std::string log_text() const { return logs.text(); }
  // value() is taken without a check because get_auth_state is expected to succeed even when no
  // token can be read.
  ordered_json auth_state() { return f.call("get_auth_state").result.value(); }
  // Builds the expected reply. ordered_json compares objects in insertion order, so
  // isAuthenticated has to be added before token. Empty text still counts as a token: it gives
  // isAuthenticated true and token "".
  static ordered_json state_of(std::optional<std::string> token) {
    ordered_json out;
    out["isAuthenticated"] = token.has_value();
    out["token"] = token ? ordered_json(*token) : ordered_json(nullptr);
    return out;
  }
  // The first star takes the guard out of lock()'s result and the second reaches the optional
  // behind it. This needs a cache that is not poisoned; the poisoned case below reads through
  // lock_even_if_poisoned().
  std::optional<std::string> cached() { return **cache->lock(); }

  // Unset at the start, so a value in the environment of whoever runs the tests cannot win over
  // the cache and the store.
  EnvGuard dev_token{kDevTokenVariable, std::nullopt};
  dorv::testing::FakeApp f;
  std::shared_ptr<platform::fake::FakeSecretStore> store = std::make_shared<platform::fake::FakeSecretStore>();
  std::shared_ptr<AuthTokenCache> cache = std::make_shared<AuthTokenCache>();
  std::shared_ptr<windows::DockState> dock = std::make_shared<windows::DockState>();
  std::shared_ptr<windows::OverlayMemory> overlay = std::make_shared<windows::OverlayMemory>();
  // Has to stay below f, because its path is made from f's directory during initialisation.
  dorv::testing::LogCapture logs{f.dir.path() / "logs" / "dorv.log"};
};

// Where get_auth_state takes its token from, for each combination of the three sources.
struct SourceCase {
  std::string name;
  // nullopt removes the variable, while "" sets it to empty text. Both make the command look
  // further.
  std::optional<std::string> dev;
  std::optional<std::string> cached;
  std::optional<std::string> stored;
  // nullopt means the reply should say signed out.
  std::optional<std::string> expect;
  // Whether the store may be touched at all; false means an earlier source must answer without
  // reading it.
  bool store_read;
};

// WithParamInterface adds the parameter to an existing fixture, so the cases run with the full
// TokenCommands setup.
class AuthStateSources : public TokenCommands, public ::testing::WithParamInterface<SourceCase> {};

TEST_P(AuthStateSources, DevTokenThenCacheThenStore) {
  const auto& c = GetParam();
  // The variable changes after the commands were registered, so the cases pass only if it is read
  // at call time.
  dev_token.set(c.dev);
  if (c.cached) **cache->lock() = *c.cached;
  if (c.stored) store->put(kTokenItem, *c.stored);
  EXPECT_EQ(auth_state(), state_of(c.expect));
  // Comes after the call, as it counts the reads the call caused. put() above must not count as
  // one, or the cases that expect no read would fail.
  EXPECT_EQ(store->reads() > 0, c.store_read);
  EXPECT_EQ(cached(), c.cached);  // a token read from the store never fills the cache
}

// Empty text is skipped only in the variable: with dev "", cached "cached" and stored "stored" the
// answer is "cached" and the store is not read, yet an empty cached or stored token is returned as
// it is. The byte 0xff cannot occur in UTF-8, so that variable is skipped too and the store
// answers.
INSTANTIATE_TEST_SUITE_P(
    Table, AuthStateSources,
    ::testing::Values(SourceCase{"DevTokenWinsOverAll", "dev", "cached", "stored", "dev", false},
                      SourceCase{"DevTokenWithEmptyStores", "dev", std::nullopt, std::nullopt, "dev", false},
                      SourceCase{"EmptyDevTokenIgnored", "", "cached", "stored", "cached", false},
                      SourceCase{"InvalidUtf8DevTokenIgnored", "de\xffv", std::nullopt, "stored", "stored", true},
                      SourceCase{"CacheBeforeStore", std::nullopt, "cached", "stored", "cached", false},
                      SourceCase{"CachedEmptyTextIsAToken", std::nullopt, "", "stored", "", false},
                      SourceCase{"StoreWhenCacheEmpty", std::nullopt, std::nullopt, "stored", "stored", true},
                      SourceCase{"StoredEmptyTokenIsAToken", std::nullopt, std::nullopt, "", "", true},
                      SourceCase{"NothingAnywhere", std::nullopt, std::nullopt, std::nullopt, std::nullopt, true}),
    [](const auto& info) { return info.param.name; });

// Three causes lead to the same signed-out reply: no item, an item that is not UTF-8, and a failed
// read. The caller sees no error, so the log is the place where they differ.
TEST_F(TokenCommands, SignedOutStateLogsTheFailureButNeverAToken) {
  EXPECT_EQ(auth_state(), state_of(std::nullopt));
  EXPECT_THAT(log_text(), HasSubstr("[WARN][app_lib] Lecture du token depuis le trousseau échouée: " + std::string(kItemNotFound)));

  // 0xc3 opens a two-byte sequence that never ends. The letters take indexes 0 to 2, so the
  // message names index 3.
  store->put(kTokenItem, "tok\xc3");
  EXPECT_EQ(auth_state(), state_of(std::nullopt));
  // The log grows over the whole test, so each check looks for text that belongs to its own cause.
  EXPECT_THAT(log_text(), HasSubstr("échouée: invalid utf-8 sequence from index 3"));

  // A readable item is put back first, so the next signed-out reply can only come from the failing
  // read.
  store->put(kTokenItem, "s3cret-token");
  store->fail_reads("Cannot autolaunch D-Bus without X11 $DISPLAY");
  EXPECT_EQ(auth_state(), state_of(std::nullopt));
  EXPECT_THAT(log_text(), HasSubstr("échouée: Cannot autolaunch D-Bus"));
  // Reads still fail but writes work. The save fills the cache, and the next state is answered
  // from there without the store.
  ASSERT_TRUE(f.call("save_token", {{"token", "s3cret-token"}}).result);
  EXPECT_EQ(auth_state(), state_of("s3cret-token"));
  // Stays last so that it covers the log of the failed read and of the save.
  EXPECT_THAT(log_text(), ::testing::Not(HasSubstr("s3cret")));
}

TEST_F(TokenCommands, SaveTokenWritesTheStoreAndTheCache) {
  store->put(kTokenItem, "old");
  auto saved = f.call("save_token", {{"token", "new"}});
  ASSERT_TRUE(saved.result) << saved.result.error();
  // A command without a return value answers with JSON null.
  EXPECT_EQ(*saved.result, nullptr);
  EXPECT_EQ(store->get(kTokenItem), "new");
  EXPECT_EQ(cached(), "new");
  EXPECT_EQ(auth_state(), state_of("new"));
}

// The two halves of a save are independent: the caller gets the store's error, but the token is
// usable from memory.
TEST_F(TokenCommands, RefusedWriteStillFillsTheCache) {
  store->fail_writes("Prompt dismissed");
  auto saved = f.call("save_token", {{"token", "new"}});
  ASSERT_FALSE(saved.result);
  EXPECT_EQ(saved.result.error(), "Prompt dismissed");
  EXPECT_EQ(store->get(kTokenItem), std::nullopt);
  // The store is empty here, so "new" can only have come from the cache.
  EXPECT_EQ(auth_state(), state_of("new"));
}

TEST_F(TokenCommands, SaveTokenNeedsAToken) {
  auto saved = f.call("save_token", json::object());
  ASSERT_FALSE(saved.result);
  EXPECT_THAT(saved.result.error(), HasSubstr("invalid args `token` for command `save_token`"));
}

TEST_F(TokenCommands, PoisonedCacheCountsAsEmptyAndIsNotWritten) {
  // The named guard lives until the throw, and its destruction during unwinding is what poisons
  // the cache. The catch only keeps the exception from ending the test.
  try {
    auto lock = cache->lock();
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  ASSERT_TRUE(cache->poisoned());
  store->put(kTokenItem, "stored");
  EXPECT_EQ(auth_state(), state_of("stored"));
  // Saving and clearing succeed on a poisoned cache, so one failed holder does not block signing
  // in or out.
  EXPECT_TRUE(f.call("save_token", {{"token", "t"}}).result);
  EXPECT_TRUE(f.call("clear_token").result);
}

// Clearing has to reach past the poison, since a token written before the failure is still in
// memory.
TEST_F(TokenCommands, ClearTokenEmptiesAPoisonedCacheToo) {
  try {
    auto lock = cache->lock();
    **lock = "cached";
    throw std::runtime_error("holder failed");
  } catch (const std::runtime_error&) {
  }
  ASSERT_TRUE(cache->poisoned());
  store->put(kTokenItem, "stored");
  ASSERT_TRUE(f.call("clear_token").result);
  EXPECT_EQ(store->get(kTokenItem), std::nullopt);
  EXPECT_EQ(*cache->lock_even_if_poisoned(), std::nullopt) << "the token stayed in memory";
  // Emptying the value does not lift the poison.
  EXPECT_TRUE(cache->poisoned());
}

TEST_F(TokenCommands, ClearTokenRemovesItemAndCache) {
  // Both places are filled, so that each removal can be seen on its own.
  store->put(kTokenItem, "stored");
  **cache->lock() = "cached";
  ASSERT_TRUE(f.call("clear_token").result);
  EXPECT_EQ(store->get(kTokenItem), std::nullopt);
  EXPECT_EQ(cached(), std::nullopt);
  // No item at all is no failure either.
  ASSERT_TRUE(f.call("clear_token").result);
}

// The cache is emptied only once the store has let go of the item. After a failure both still hold
// a token.
TEST_F(TokenCommands, FailedClearKeepsItemAndCache) {
  store->put(kTokenItem, "stored");
  **cache->lock() = "cached";
  store->fail_removes("Locked collection");
  auto cleared = f.call("clear_token");
  ASSERT_FALSE(cleared.result);
  EXPECT_EQ(cleared.result.error(), "Impossible d'effacer le token du trousseau: Locked collection");
  EXPECT_EQ(store->get(kTokenItem), "stored");
  EXPECT_EQ(cached(), "cached");
}

TEST_F(TokenCommands, DevTokenSurvivesSignOut) {
  dev_token.set("dev");
  // Sign-out lays out the dock, which fails without a main window.
  f.shell.build_window({.label = "main"});
  ASSERT_TRUE(f.call("sign_out").result);
  // Sign-out empties the cache and the store but leaves the variable alone, and the variable is
  // asked first.
  EXPECT_EQ(auth_state(), state_of("dev"));
}

class SignOut : public TokenCommands {
 protected:
  SignOut() {
    // "detached-note-" is the bare prefix, the shortest label that counts as a note; "settings" is
    // a window that sign-out must leave alone.
    for (const char* label : {"main", "listen", "context", "input", "panel", "notes", "help", "detached-note-", "detached-note-42", "settings"})
      f.shell.build_window({.label = label});
    // Item, cached token and all overlay flags are set, so every reset leaves a visible
    // difference.
    store->put(kTokenItem, "stored");
    **cache->lock() = "cached";
    *overlay->lock().value() = windows::OverlayRecord{true, true, true, true, true};
  }
  // Returns the window names in the order they were announced. The checks inside are EXPECT
  // because ASSERT cannot be used in a function that returns a value.
  std::vector<std::string> visibility_events() {
    std::vector<std::string> out;
    for (const auto& e : f.shell.events_named("window-visibility-changed")) {
      EXPECT_EQ(e.target, "main");
      EXPECT_EQ(e.payload["visible"], false);
      out.push_back(e.payload["window"]);
    }
    return out;
  }
  // Tells a closed window from a hidden one: a hidden window is still found by its label.
  bool exists(const std::string& label) { return f.shell.window(label) != nullptr; }
};

// The full chain: hide the windows, close the notes, reset the overlay memory, lay out the dock,
// clear the token, announce it. The failure tests below each stop it at one of these steps.
TEST_F(SignOut, HidesClosesResetsAndClears) {
  auto out = f.call("sign_out");
  ASSERT_TRUE(out.result) << out.result.error();
  EXPECT_EQ(*out.result, nullptr);
  // "help" is hidden as well but is not announced, hence five events for six hidden windows.
  EXPECT_THAT(visibility_events(), ElementsAre("listen", "context", "input", "panel", "notes"));
  for (const char* label : {"listen", "context", "input", "panel", "notes", "help"}) EXPECT_FALSE(f.shell.window(label)->is_visible().value()) << label;
  EXPECT_FALSE(exists("detached-note-"));
  EXPECT_FALSE(exists("detached-note-42"));
  EXPECT_TRUE(exists("settings"));
  EXPECT_TRUE(f.shell.window("settings")->is_visible().value());
  auto memory = *overlay->lock().value();
  EXPECT_FALSE(memory.listen || memory.listenrail || memory.context || memory.input || memory.captured);
  EXPECT_EQ(store->get(kTokenItem), std::nullopt);
  EXPECT_EQ(cached(), std::nullopt);
  auto signed_out = f.shell.events_named("auth:signed-out");
  // ASSERT, because the next lines index the first event.
  ASSERT_EQ(signed_out.size(), 1u);
  // No target means the event goes to the whole app, not to one window.
  EXPECT_FALSE(signed_out[0].target);
  EXPECT_EQ(signed_out[0].payload, nullptr);
}

TEST_F(SignOut, WithNoWindowsStillClearsAndAnnounces) {
  // "main" and "settings" stay; without "main" the layout step would fail.
  for (const char* label : {"listen", "context", "input", "panel", "notes", "help", "detached-note-", "detached-note-42"}) f.shell.remove_window(label);
  ASSERT_TRUE(f.call("sign_out").result);
  EXPECT_TRUE(visibility_events().empty());
  EXPECT_FALSE(overlay->lock().value()->captured);
  EXPECT_EQ(store->get(kTokenItem), std::nullopt);
  EXPECT_EQ(f.shell.events_named("auth:signed-out").size(), 1u);
}

TEST_F(SignOut, FailedHideStopsBeforeAnythingElse) {
  // window() hands out the general interface; the cast reaches fail_operation, which belongs to
  // the fake.
  std::dynamic_pointer_cast<shell::fake::FakeWindow>(f.shell.window("context"))->fail_operation("hide", "window is gone");
  auto out = f.call("sign_out");
  ASSERT_FALSE(out.result);
  EXPECT_EQ(out.result.error(), "Impossible de masquer la fenêtre context: window is gone");
  EXPECT_FALSE(f.shell.window("listen")->is_visible().value());
  // "listen" comes before "context", so it is already hidden and announced when the failure ends
  // the call. Nothing is rolled back.
  EXPECT_THAT(visibility_events(), ElementsAre("listen"));
  EXPECT_TRUE(exists("detached-note-42"));
  EXPECT_TRUE(overlay->lock().value()->captured);
  EXPECT_EQ(store->get(kTokenItem), "stored");
  EXPECT_TRUE(f.shell.events_named("auth:signed-out").empty());
}

// Notes are closed before the token is cleared, so one that refuses to close leaves the user
// signed in.
TEST_F(SignOut, FailedNoteCloseIsReported) {
  std::dynamic_pointer_cast<shell::fake::FakeWindow>(f.shell.window("detached-note-42"))->fail_operation("close", "busy");
  auto out = f.call("sign_out");
  ASSERT_FALSE(out.result);
  EXPECT_EQ(out.result.error(), "Impossible de fermer la fenêtre de note detached-note-42: busy");
  EXPECT_EQ(store->get(kTokenItem), "stored");
}

TEST_F(SignOut, PoisonedOverlayMemoryStops) {
  overlay->lock().value().poison();
  auto out = f.call("sign_out");
  ASSERT_FALSE(out.result);
  EXPECT_EQ(out.result.error(), kPoisonedLock);
  EXPECT_EQ(store->get(kTokenItem), "stored");
}

TEST_F(SignOut, DockLayoutFailures) {
  f.shell.remove_window("main");
  auto out = f.call("sign_out");
  ASSERT_FALSE(out.result);
  EXPECT_EQ(out.result.error(), "main window not found");
  EXPECT_FALSE(overlay->lock().value()->captured);  // reset before the layout ran
  EXPECT_EQ(store->get(kTokenItem), "stored");

  // With "main" back, the second call gets past the window lookup and ends at the dock's poisoned
  // lock instead.
  f.shell.build_window({.label = "main"});
  dock->lock().value().poison();
  out = f.call("sign_out");
  ASSERT_FALSE(out.result);
  EXPECT_EQ(out.result.error(), kPoisonedLock);
}

// Clearing is the last step that can fail here: the notes are already closed and stay closed, the
// token remains, and no page is told of a sign-out.
TEST_F(SignOut, FailedClearEndsWithoutTheEvent) {
  store->fail_removes("Locked collection");
  auto out = f.call("sign_out");
  ASSERT_FALSE(out.result);
  EXPECT_EQ(out.result.error(), "Impossible d'effacer le token du trousseau: Locked collection");
  EXPECT_FALSE(exists("detached-note-42"));
  EXPECT_EQ(cached(), "cached");
  EXPECT_TRUE(f.shell.events_named("auth:signed-out").empty());
}

}  // namespace
}  // namespace dorv::service
