#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

#include "app/setup.hpp"
#include "signin_fixture.hpp"

namespace dorv::service {
namespace {

using dorv::testing::Reply;
using dorv::testing::SignInApp;
using dorv::testing::WebServiceStandIn;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

const std::string kGood = WebServiceStandIn::kGoodToken;

// ---- Deep links: what each link leads to ----

struct LinkCase {
  std::string name;
  ordered_json payload;
  std::vector<std::string> callbacks;         // the events, in order
  std::vector<json> exchanges;                // the bodies posted to the exchange
  // nullopt means nothing was stored; an empty text means an empty token was stored, as in the
  // EmptyToken case.
  std::optional<std::string> stored;          // the token in the secret store (and the cache)
  std::string log_has;                        // a line the log must hold
};

class DeepLinks : public ::testing::TestWithParam<LinkCase> {};

TEST_P(DeepLinks, LeadToTheirEventsAndCalls) {
  const auto& c = GetParam();
  SignInApp app;
  app.deliver(c.payload);
  EXPECT_EQ(app.callbacks(), c.callbacks);
  std::vector<json> posted;
  for (const auto& r : app.server.received("/api/auth/electron/exchange")) posted.push_back(r.json_body());
  EXPECT_EQ(posted, c.exchanges);
  // Without a path, received() covers all requests, so equal counts rule out a call to any other
  // address.
  EXPECT_EQ(app.server.received().size(), c.exchanges.size()) << "no other request";
  EXPECT_EQ(app.stored(), c.stored);
  EXPECT_EQ(app.cached(), c.stored);
  if (!c.log_has.empty()) {
    EXPECT_THAT(app.log_text(), HasSubstr(c.log_has));
  }
}

ordered_json links(std::initializer_list<const char*> urls) {
  ordered_json out = ordered_json::array();
  for (const char* u : urls) out.push_back(u);
  return out;
}

// The prefix is the one callbacks() puts before the text of an error event.
const std::string kMissing = std::string("error:") + kMissingTokenOrCode;

// The first token key in the query decides, so access_token=A&token=B gives A, and a token beats a
// code. Values are decoded, with %20 and + both becoming a blank and the broken %zz kept. The
// source becomes web when it is absent, but "source=" stays empty. The scheme matches in any case,
// the host does not. A single non-text entry rejects the whole array, even after a good link,
// whereas a text that is no URL is just logged and the links after it still run.
INSTANTIATE_TEST_SUITE_P(
    Table, DeepLinks,
    ::testing::Values(
        LinkCase{"Token", links({"dorv://auth?token=T"}), {"success:T"}, {}, "T", "Auth callback traité avec succès"},
        LinkCase{"AccessToken", links({"dorv://auth?access_token=T"}), {"success:T"}, {}, "T", ""},
        LinkCase{"SessionToken", links({"dorv://auth?session_token=T"}), {"success:T"}, {}, "T", ""},
        LinkCase{"AuthToken", links({"dorv://auth?authToken=T"}), {"success:T"}, {}, "T", ""},
        LinkCase{"FirstTokenPairWins", links({"dorv://auth?access_token=A&token=B"}), {"success:A"}, {}, "A", ""},
        LinkCase{"TokenBeatsCode", links({"dorv://auth?token=T&code=C"}), {"success:T"}, {}, "T", ""},
        LinkCase{"EmptyToken", links({"dorv://auth?token="}), {"success:"}, {}, "", ""},
        LinkCase{"DecodedToken", links({"dorv://auth?token=a%20b+c"}), {"success:a b c"}, {}, "a b c", ""},
        LinkCase{"UndecodableEscapeKept", links({"dorv://auth?token=%zz"}), {"success:%zz"}, {}, "%zz", ""},
        LinkCase{"RawCharactersInCode", links({"dorv://auth?code=a|b{c}^ \xC3\xA9"}), {"success:" + kGood},
                 {json{{"code", "a|b{c}^ \xC3\xA9"}, {"source", "web"}}}, kGood, ""},
        LinkCase{"CodeWithSource", links({"dorv://auth?code=C&source=desktop"}), {"success:" + kGood},
                 {json{{"code", "C"}, {"source", "desktop"}}}, kGood, ""},
        LinkCase{"AuthCodeDefaultsToWeb", links({"dorv://auth?auth_code=C"}), {"success:" + kGood},
                 {json{{"code", "C"}, {"source", "web"}}}, kGood, ""},
        LinkCase{"EmptySourceStaysEmpty", links({"dorv://auth?code=C&source="}), {"success:" + kGood},
                 {json{{"code", "C"}, {"source", ""}}}, kGood, ""},
        LinkCase{"NoQuery", links({"dorv://auth"}), {kMissing}, {}, std::nullopt,
                 "Deep link auth sans token ni code: dorv://auth"},
        LinkCase{"OnlyOtherKeys", links({"dorv://auth?state=s3cr3t"}), {kMissing}, {}, std::nullopt,
                 "Deep link auth sans token ni code: dorv://auth?state=***"},
        LinkCase{"PathIgnored", links({"dorv://auth/x/y?token=T"}), {"success:T"}, {}, "T", ""},
        LinkCase{"SchemeAnyCase", links({"DORV://auth?token=T"}), {"success:T"}, {}, "T", ""},
        LinkCase{"HostExactCase", links({"dorv://AUTH?token=T"}), {}, {}, std::nullopt, ""},
        LinkCase{"OtherHost", links({"dorv://other?token=T"}), {}, {}, std::nullopt, ""},
        LinkCase{"OtherScheme", links({"https://auth?token=T"}), {}, {}, std::nullopt, ""},
        LinkCase{"Garbage", links({"not a url"}), {}, {}, std::nullopt, "URL deep link invalide: not a url"},
        LinkCase{"NotAnArray", ordered_json{{"url", "dorv://auth?token=T"}}, {}, {}, std::nullopt, ""},
        LinkCase{"ArrayWithANumber", ordered_json::array({"dorv://auth?token=T", 5}), {}, {}, std::nullopt, ""},
        LinkCase{"EachLinkOnItsOwn", links({"dorv://auth?token=A", "garbage", "dorv://auth", "dorv://auth?token=B"}),
                 {"success:A", kMissing, "success:B"}, {}, "B", ""}),
    [](const auto& info) { return info.param.name; });

TEST(DeepLinkLog, QueryValuesAndTokensNeverReachTheLog) {
  SignInApp app;
  app.server.route("POST", "/api/auth/electron/exchange", Reply::json_reply(200, {{"token", "EXCHANGED-SECRET"}}));
  // One link of each kind, so that the log is tested for a token from a link, a one-time code and
  // a token from an answer.
  app.deliver(links({"dorv://auth?token=LINK-SECRET&source=web", "dorv://auth?code=ONE-TIME-CODE"}));
  const std::string log = app.log_text();
  EXPECT_THAT(log, HasSubstr("Deep link reçu: dorv://auth?token=***&source=***"));
  EXPECT_THAT(log, HasSubstr("Deep link reçu: dorv://auth?code=***"));
  for (const char* secret : {"LINK-SECRET", "ONE-TIME-CODE", "EXCHANGED-SECRET"}) EXPECT_THAT(log, Not(HasSubstr(secret)));
  // Shows that both sign-ins really went through; otherwise the secrets could be missing from the
  // log just because nothing happened.
  EXPECT_EQ(app.callbacks(), (std::vector<std::string>{"success:LINK-SECRET", "success:EXCHANGED-SECRET"}));
}

// A failed write to the store is logged but does not undo the sign-in: the page still gets its
// success event and the cache holds the token, while the store stays empty.
TEST(DeepLinkStore, RefusedWriteStillFillsTheCacheAndReportsSuccess) {
  SignInApp app;
  app.secrets->fail_writes("the keyring is locked");
  app.deliver(links({"dorv://auth?token=T"}));
  EXPECT_EQ(app.callbacks(), std::vector<std::string>{"success:T"});
  EXPECT_EQ(app.cached(), "T");
  EXPECT_EQ(app.stored(), std::nullopt);
  EXPECT_THAT(app.log_text(), HasSubstr("[ERROR][app_lib] Échec de l'écriture du token dans le trousseau: the keyring is locked"));
}

TEST(DeepLinkStore, StartUpInstallsTheListener) {
  // The fixture's own listener is not used here: set-up must add one by itself.
  dorv::testing::FakeApp f;
  auto secrets = std::make_shared<platform::fake::FakeSecretStore>();
  f.app->service_registry().manage<platform::SecretStore>(secrets);
  ASSERT_TRUE(app::setup_app(f.app));
  (void)f.shell.emit(kDeepLinkEvent, links({"dorv://auth?token=T"}));
  // Read straight after emit without waiting for the runtime: a link that carries a token needs no
  // exchange and is finished when emit returns.
  EXPECT_EQ(secrets->get(kTokenItem), "T");
  // Exactly one event, since a listener installed twice would report the same link twice.
  EXPECT_EQ(f.shell.events_named(kCallbackSuccess).size(), 1u);
}

// ---- The code exchange against the stand-in ----

struct ExchangeCase {
  std::string name;
  Reply reply;
  std::string callback;
};

class Exchange : public ::testing::TestWithParam<ExchangeCase> {};

TEST_P(Exchange, AnswersBecomeTheirEvents) {
  const auto& c = GetParam();
  SignInApp app;
  // An earlier token is in place so that a failed exchange can be seen to leave it untouched.
  app.secrets->put(kTokenItem, "old");
  app.server.route("POST", "/api/auth/electron/exchange", c.reply);
  app.deliver(links({"dorv://auth?code=C"}));
  ASSERT_EQ(app.callbacks().size(), 1u);
  EXPECT_EQ(app.callbacks()[0], c.callback);
  const bool ok = c.callback.starts_with("success:");
  // 8 is the length of "success:" and the 6 below that of "error:", so what remains is the bare
  // token or error text.
  EXPECT_EQ(app.stored(), ok ? std::optional(c.callback.substr(8)) : std::optional<std::string>("old"));
  if (!ok) {
    // The log puts its own prefix before the error text, so a 401 is logged as "Code exchange
    // failed: Code exchange failed: 401 Unauthorized".
    EXPECT_THAT(app.log_text(), HasSubstr("[WARN][app_lib] Code exchange failed: " + c.callback.substr(6)));
  }
}

const std::string kNoToken = std::string("error:") + kNoExchangedToken;

// The first known key that is present decides, whatever its type: a token of 5 fails although
// access_token holds usable text. The status is judged before the body, so the token in a 401
// answer is ignored. The malformed body is 15 bytes long and breaks off inside a string, so the
// parser reports byte 16, one past the end.
INSTANTIATE_TEST_SUITE_P(
    Table, Exchange,
    ::testing::Values(
        ExchangeCase{"Token", Reply::json_reply(200, {{"token", "X"}}), "success:X"},
        ExchangeCase{"EmptyToken", Reply::json_reply(200, {{"token", ""}}), "success:"},
        ExchangeCase{"FirstPresentKeyDecides", Reply::json_reply(200, {{"token", 5}, {"access_token", "A"}}), kNoToken},
        ExchangeCase{"SessionTokenBeforeAuthToken", Reply::json_reply(200, {{"sessionToken", "X"}, {"authToken", "Y"}}), "success:X"},
        ExchangeCase{"SnakeCase", Reply::json_reply(200, {{"session_token", "S"}}), "success:S"},
        ExchangeCase{"NestedSession", Reply::json_reply(200, {{"session", {{"token", "S"}}}}), "success:S"},
        ExchangeCase{"SessionNotAnObject", Reply::json_reply(200, {{"session", "S"}}), kNoToken},
        ExchangeCase{"NoKnownKey", Reply::json_reply(200, {{"ok", true}}), kNoToken},
        ExchangeCase{"NotAnObject", Reply::json_reply(200, json::array({"token"})), kNoToken},
        ExchangeCase{"Unauthorized", Reply::json_reply(401, {{"token", "ignored"}}), "error:Code exchange failed: 401 Unauthorized"},
        ExchangeCase{"ServerError", Reply::text(500, "boom"), "error:Code exchange failed: 500 Internal Server Error"},
        ExchangeCase{"UnknownStatus", Reply::text(599, ""), "error:Code exchange failed: 599 <unknown status code>"},
        ExchangeCase{"MalformedBody", Reply::text(200, "{\"token\": \"half"),
                     "error:error decoding response body: invalid JSON at byte 16"}),
    [](const auto& info) { return info.param.name; });

TEST(ExchangeTransport, UnreachableServiceGivesTheClientText) {
  SignInApp app;
  app.base.set("http://127.0.0.1:1");
  app.deliver(links({"dorv://auth?code=C"}));
  ASSERT_EQ(app.callbacks().size(), 1u);
  EXPECT_THAT(app.callbacks()[0], StartsWith("error:"));
  // Six characters are just "error:", so this demands some text after it without fixing its
  // wording.
  EXPECT_GT(app.callbacks()[0].size(), 6u);
  EXPECT_EQ(app.stored(), std::nullopt);
}

TEST(ExchangeTask, AnswerAfterTheApplicationIsGoneIsDropped) {
  SignInApp app;
  std::promise<void> release;
  // Shared, because the route handler keeps a copy of the future and a plain std::future cannot be
  // copied.
  auto gate = release.get_future().share();
  app.server.route("POST", "/api/auth/electron/exchange", [gate](const auto&) {
    // The wait is bounded, so the handler returns in the end even if nobody opens the gate.
    gate.wait_for(std::chrono::seconds(20));
    return Reply::json_reply(200, {{"token", "LATE"}});
  });
  (void)app.f.shell.emit(kDeepLinkEvent, links({"dorv://auth?code=C"}));
  // The link was sent with emit because deliver would wait for the exchange that the gate is
  // holding back. Waiting for the request to arrive makes sure the application disappears in the
  // middle of the exchange and not before it.
  ASSERT_TRUE(app.server.wait_for("/api/auth/electron/exchange", 1));
  app.f.app.reset();  // the program is shutting down while the exchange waits for its answer
  release.set_value();
  // Lets the late answer be processed first; without this the checks below could pass simply
  // because it had not arrived yet.
  app.f.runtime.wait_idle();
  EXPECT_EQ(app.callbacks(), std::vector<std::string>{});
  EXPECT_EQ(app.stored(), std::nullopt);
}

TEST(ExchangeRequest, FrameOfTheCall) {
  SignInApp app;
  app.deliver(links({"dorv://auth?code=C&source=desktop"}));
  auto posted = app.server.received("/api/auth/electron/exchange");
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].method, "POST");
  EXPECT_EQ(posted[0].body, R"({"code":"C","source":"desktop"})");
  EXPECT_EQ(posted[0].header("content-type"), "application/json");
  // Counted as well as compared, because a JSON body can bring its own content type and the header
  // must not be sent twice.
  EXPECT_EQ(posted[0].header_count("content-type"), 1u);
  EXPECT_EQ(posted[0].header("x-app-client"), app_client());
  EXPECT_EQ(posted[0].header("authorization"), std::nullopt);
}

// ---- Refresh and validation commands ----

struct AnswerCase {
  std::string name;
  Reply reply;
  Result<ordered_json> want;
};

// Turns a result into one text so that values and errors compare alike and read well in a failure.
// The prefix keeps them apart: the value T becomes value "T" with its quotes, an error T becomes
// error T.
std::string show(const Result<ordered_json>& r) { return r ? "value " + r->dump() : "error " + r.error(); }

class Refresh : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(Refresh, AnswersTheNewTokenOrItsError) {
  const auto& c = GetParam();
  SignInApp app;
  app.server.route("POST", "/api/auth/electron/refresh", c.reply);
  auto reply = app.f.call("refresh_token", {{"token", "old"}});
  ASSERT_TRUE(reply.answered);
  EXPECT_EQ(show(reply.result), show(c.want));
  EXPECT_EQ(app.stored(), std::nullopt) << "the store is the pages' business";
  EXPECT_EQ(app.cached(), std::nullopt);
}

// The token inside session is looked at first, and the top-level one is used when session has
// none. A session token that is there but not text ends the search, so 7 gives an error and T is
// not used. In "token=T" the t could begin the literal true, so the parser stops at byte 2, the o.
INSTANTIATE_TEST_SUITE_P(
    Table, Refresh,
    ::testing::Values(
        AnswerCase{"TopLevelToken", Reply::json_reply(200, {{"token", "T"}}), ordered_json("T")},
        AnswerCase{"SessionTokenFirst", Reply::json_reply(200, {{"session", {{"token", "S"}}}, {"token", "T"}}), ordered_json("S")},
        AnswerCase{"SessionWithoutToken", Reply::json_reply(200, {{"session", json::object()}, {"token", "T"}}), ordered_json("T")},
        AnswerCase{"SessionTokenNotText", Reply::json_reply(200, {{"session", {{"token", 7}}}, {"token", "T"}}), fail(kNoRefreshedToken)},
        AnswerCase{"NoToken", Reply::json_reply(200, json::object()), fail(kNoRefreshedToken)},
        AnswerCase{"Forbidden", Reply::json_reply(403, {{"token", "T"}}), fail("Token refresh failed: 403 Forbidden")},
        AnswerCase{"BadGateway", Reply::text(502, "<html>"), fail("Token refresh failed: 502 Bad Gateway")},
        AnswerCase{"MalformedBody", Reply::text(200, "token=T"), fail("error decoding response body: invalid JSON at byte 2")}),
    [](const auto& info) { return info.param.name; });

TEST(RefreshRequest, OriginAndRefererComeFromTheBaseWithoutItsSlashes) {
  SignInApp app;
  app.base.set(app.server.base_url() + "//");
  // The base now ends in two slashes and the path adds its own, so the request arrives with three.
  // The address keeps them all, while Origin drops the slashes of the base and Referer ends in
  // exactly one.
  app.server.route("POST", "///api/auth/electron/refresh", Reply::json_reply(200, {{"token", "T"}}));
  auto reply = app.f.call("refresh_token", {{"token", "old"}});
  ASSERT_TRUE(reply.result) << reply.result.error();
  auto sent = app.server.received("///api/auth/electron/refresh");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].header("origin"), app.server.base_url());
  EXPECT_EQ(sent[0].header("referer"), app.server.base_url() + "/");
  EXPECT_EQ(sent[0].header("content-type"), "application/json");
  EXPECT_EQ(sent[0].header("x-app-client"), app_client());
  EXPECT_EQ(sent[0].header("authorization"), std::nullopt);
  EXPECT_EQ(sent[0].body, R"({"token":"old"})");
}

class Validate : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(Validate, AnswersTheUserRecordOrItsError) {
  const auto& c = GetParam();
  SignInApp app;
  app.server.route("GET", "/api/auth/get-session", c.reply);
  auto reply = app.f.call("validate_token", {{"token", "tok"}});
  ASSERT_TRUE(reply.answered);
  EXPECT_EQ(show(reply.result), show(c.want));
}

// The record is looked for in user, then data.user, then session.user, and failing those the whole
// answer is returned, whether object or array. Being present is what counts: a user of null is
// returned as null although data.user holds a record. The lone brace is one byte, so the error at
// byte 2 lies just past the end.
INSTANTIATE_TEST_SUITE_P(
    Table, Validate,
    ::testing::Values(
        AnswerCase{"User", Reply::json_reply(200, {{"user", {{"id", "u"}}}, {"session", {{"user", "s"}}}}), ordered_json{{"id", "u"}}},
        AnswerCase{"NullUserWins", Reply::json_reply(200, {{"user", nullptr}, {"data", {{"user", {{"id", 2}}}}}}), ordered_json(nullptr)},
        AnswerCase{"DataUser", Reply::json_reply(200, {{"data", {{"user", {{"id", 2}}}}}}), ordered_json{{"id", 2}}},
        AnswerCase{"SessionUser", Reply::json_reply(200, {{"session", {{"user", "x"}}}}), ordered_json("x")},
        AnswerCase{"WholeAnswer", Reply::json_reply(200, {{"other", 1}}), ordered_json{{"other", 1}}},
        AnswerCase{"WholeArray", Reply::json_reply(200, json::array({1, 2})), ordered_json::array({1, 2})},
        AnswerCase{"Unauthorized", Reply::json_reply(401, {{"user", "u"}}), fail("Token validation failed: 401 Unauthorized")},
        AnswerCase{"MalformedBody", Reply::text(200, "{"), fail("error decoding response body: invalid JSON at byte 2")}),
    [](const auto& info) { return info.param.name; });

TEST(ValidateRequest, SendsTheTokenAsBearerWithoutABody) {
  SignInApp app;
  auto reply = app.f.call("validate_token", {{"token", kGood}});
  ASSERT_TRUE(reply.result) << reply.result.error();
  EXPECT_EQ(*reply.result, (ordered_json{{"email", "user@example.com"}, {"id", "u-1"}}));
  auto sent = app.server.received("/api/auth/get-session");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].method, "GET");
  EXPECT_EQ(sent[0].header("authorization"), "Bearer " + kGood);
  // The content type is sent although this GET has no body.
  EXPECT_EQ(sent[0].header("content-type"), "application/json");
  EXPECT_EQ(sent[0].header("x-app-client"), app_client());
  EXPECT_EQ(sent[0].body, "");
}

TEST(SignInCommands, TransportAndArgumentErrors) {
  SignInApp app;
  app.base.set("http://127.0.0.1:1");
  for (const char* command : {"refresh_token", "validate_token"}) {
    auto reply = app.f.call(command, {{"token", "t"}});
    ASSERT_FALSE(reply.result) << command;
    EXPECT_FALSE(reply.result.error().empty());
    // The service is still unreachable here, yet the error names the missing key, so arguments are
    // checked before a request is tried.
    auto missing = app.f.call(command, json::object());
    ASSERT_FALSE(missing.result);
    EXPECT_THAT(missing.result.error(), HasSubstr("missing required key token"));
  }
}

TEST(SignInCommands, SignInOpensThePageInTheBrowser) {
  SignInApp app;
  auto reply = app.f.call("sign_in");
  ASSERT_TRUE(reply.result) << reply.result.error();
  EXPECT_EQ(*reply.result, nullptr);
  EXPECT_EQ(app.f.opener->opened(), std::vector<std::string>{app.server.base_url() + "/signin?redirect=electron"});

  // The opener's error text must reach the caller unchanged.
  app.f.opener->fail_with("No such file or directory");
  auto failed = app.f.call("sign_in");
  ASSERT_FALSE(failed.result);
  EXPECT_EQ(failed.result.error(), "No such file or directory");
  EXPECT_TRUE(app.server.received().empty()) << "the page is opened, not requested";
}

}  // namespace
}  // namespace dorv::service
