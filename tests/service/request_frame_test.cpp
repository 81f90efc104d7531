#include "service/request_frame.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "peers/web_service.hpp"
#include "service/test_env.hpp"
#include "support/run_task.hpp"

namespace dorv::service {
namespace {

using dorv::testing::EnvGuard;

struct BaseUrlCase {
  std::string name;
  std::optional<std::string> variable;
  std::string base;
  std::string chat_url;
};

class BaseUrl : public ::testing::TestWithParam<BaseUrlCase> {};

TEST_P(BaseUrl, VariableAsItStandsOrTheBuiltInOrigin) {
  const auto& c = GetParam();
  EnvGuard env(kBaseUrlVariable, c.variable);
  EXPECT_EQ(api_base_url(), c.base);
  EXPECT_EQ(build_request({"POST", "/api/ai/openai/stream", "t", false, true, json::object()}).url, c.chat_url);
}

// Unset and empty differ: unset falls back to the built-in origin, empty is used as it is. The
// byte 0xff cannot occur in UTF-8, and a value holding it is treated like an unset one.
INSTANTIATE_TEST_SUITE_P(
    Table, BaseUrl,
    ::testing::Values(
        BaseUrlCase{"Unset", std::nullopt, kBuiltInOrigin, std::string(kBuiltInOrigin) + "/api/ai/openai/stream"},
        BaseUrlCase{"Set", "http://127.0.0.1:9999", "http://127.0.0.1:9999", "http://127.0.0.1:9999/api/ai/openai/stream"},
        BaseUrlCase{"TrailingSlashKept", "http://h/", "http://h/", "http://h//api/ai/openai/stream"},
        BaseUrlCase{"BlanksNotTrimmed", " http://h ", " http://h ", " http://h /api/ai/openai/stream"},
        BaseUrlCase{"EmptyGivesABarePath", "", "", "/api/ai/openai/stream"},
        BaseUrlCase{"InvalidUtf8GivesTheOrigin", "http://h\xff", kBuiltInOrigin, std::string(kBuiltInOrigin) + "/api/ai/openai/stream"}),
    [](const auto& info) { return info.param.name; });

// Paths start with a slash and are appended unchanged, so a slash at the end of the origin would
// be doubled in the addresses built from it.
TEST(BaseUrl, BuiltInOriginIsHttpsWithoutTrailingSlash) {
  auto parts = net::check_url(kBuiltInOrigin);
  ASSERT_TRUE(parts);
  EXPECT_TRUE(parts->tls);
  EXPECT_FALSE(std::string_view(kBuiltInOrigin).ends_with("/"));
}

// With an empty base the address is just "/api/usage/finalize". build_request still returns it;
// the failure comes from check_url, which finds no scheme or host in it.
TEST(ServiceRequest, EmptyBaseUrlFailsAsInvalidUrl) {
  EnvGuard env(kBaseUrlVariable, "");
  auto checked = net::check_url(build_request({"POST", "/api/usage/finalize", "t", false, true, json::object()}).url);
  ASSERT_FALSE(checked);
  EXPECT_THAT(checked.error(), ::testing::HasSubstr("relative URL without a base"));
}

TEST(ServiceRequest, HeadersInTheirOrder) {
  auto headers = [](const ServiceRequest& r) { return build_request(r).headers; };
  const std::string client = "DorvApp/1.1.2 " + std::string(kShellName);
  EXPECT_EQ(app_client(), client);

  // A body brings its own content type, after the client header.
  EXPECT_EQ(headers({"POST", "/p", "", false, true, json{{"b", 1}, {"a", 2}}}),
            (std::vector<net::Header>{{"Authorization", "Bearer "}, {"X-App-Client", client}, {"Content-Type", "application/json"}}));
  // A call that sets the content type itself sets it before the client header, body or not.
  EXPECT_EQ(headers({"GET", "/p", "tok", true, true, std::nullopt}),
            (std::vector<net::Header>{{"Authorization", "Bearer tok"}, {"Content-Type", "application/json"}, {"X-App-Client", client}}));
  // Question classification goes without the client header; calls without a token without Authorization.
  EXPECT_EQ(headers({"POST", "/p", "tok", true, false, json::object()}),
            (std::vector<net::Header>{{"Authorization", "Bearer tok"}, {"Content-Type", "application/json"}}));
  // A token of nullopt drops the header, unlike the empty token in the first check, which still
  // sends "Bearer " with nothing after it.
  EXPECT_EQ(headers({"POST", "/p", std::nullopt, true, true, json::object()}),
            (std::vector<net::Header>{{"Content-Type", "application/json"}, {"X-App-Client", client}}));

  // json keeps its members sorted by key, so a is written first although b was given first.
  EXPECT_EQ(build_request({"POST", "/p", "t", false, true, json{{"b", 1}, {"a", 2}}}).body, R"({"a":2,"b":1})");
  EXPECT_FALSE(build_request({"GET", "/p", "t", true, true, std::nullopt}).body);
}

struct StatusCase {
  unsigned status;
  std::string text;
  bool success;
};

class StatusTextTable : public ::testing::TestWithParam<StatusCase> {};

// The text of the status and whether a real answer with it counts as a success.
TEST_P(StatusTextTable, NumberAndStandardPhrase) {
  const auto& c = GetParam();
  EXPECT_EQ(status_text(c.status), c.text);

  // success() belongs to a received response, so this part needs a real round trip. The server is
  // declared before the guard that points the variable at it, so the variable is restored before
  // the server goes away.
  dorv::testing::WebServiceStandIn server;
  EnvGuard base(kBaseUrlVariable, server.base_url());
  server.route("POST", "/api/status", dorv::testing::Reply::text(c.status, ""));
  asio::io_context io;  // outlives the response, whose connection it runs
  auto response = dorv::testing::run_task(io, send_service_request({"POST", "/api/status", "t", false, true, json::object()}));
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->status(), c.status);
  EXPECT_EQ(response->success(), c.success);
}

// Success follows the range 200 to 299, not the phrase: 299 has no standard phrase and still
// succeeds, while 199 and 300 on either side fail.
INSTANTIATE_TEST_SUITE_P(Table, StatusTextTable,
                         ::testing::Values(StatusCase{200, "200 OK", true}, StatusCase{204, "204 No Content", true},
                                           StatusCase{199, "199 <unknown status code>", false},
                                           StatusCase{299, "299 <unknown status code>", true},
                                           StatusCase{300, "300 Multiple Choices", false},
                                           StatusCase{401, "401 Unauthorized", false},
                                           StatusCase{403, "403 Forbidden", false},
                                           StatusCase{429, "429 Too Many Requests", false},
                                           StatusCase{500, "500 Internal Server Error", false},
                                           StatusCase{502, "502 Bad Gateway", false},
                                           StatusCase{503, "503 Service Unavailable", false},
                                           StatusCase{599, "599 <unknown status code>", false}));

struct ErrorCase {
  std::string name;
  unsigned status;
  // nullopt stands for an answer without the header; an empty text is a header that is present and
  // counts as a code.
  std::optional<std::string> header;
  std::string body;
  std::string text;
};

class ChatApiError : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(ChatApiError, CodeMessageAndStatus) {
  const auto& c = GetParam();
  EXPECT_EQ(chat_api_error_text(c.status, c.header, c.body), c.text);
}

// The tail is a different letter, so a cut even one character too late would show a b in the
// result.
const std::string k600 = std::string(500, 'a') + std::string(100, 'b');
// The euro sign takes three bytes, so 600 of them are 1800 bytes. A cut at 500 bytes would keep
// 166 signs and two stray bytes of the next.
const std::string kEuro600 = [] {
  std::string s;
  for (int i = 0; i < 600; ++i) s += "\xe2\x82\xac";
  return s;
}();
// 500 characters of three bytes each. Constants in one file are initialised in the order written,
// so this must stay below kEuro600.
const std::string kEuro500 = kEuro600.substr(0, 1500);

// Two forms come out. With a code: the code, the message if there is one, and the status in
// brackets. A text code in the body beats the header, but the number 42 does not, so BUSY stays.
// Without a code: the status and the start of the raw body, even when that body holds a message. A
// tab is accepted in a header code; the byte 0x01 or non-ASCII text disqualifies it.
INSTANTIATE_TEST_SUITE_P(
    Table, ChatApiError,
    ::testing::Values(
        ErrorCase{"CodeAndMessage", 429, std::nullopt, R"({"code":"CLAUDE_RATE_LIMITED","message":"Slow down"})",
                  "CLAUDE_RATE_LIMITED: Slow down (429 Too Many Requests)"},
        ErrorCase{"HeaderCodeWithNonJsonBody", 403, "BUSY", "<html>busy</html>", "BUSY (403 Forbidden)"},
        ErrorCase{"HeaderCodeWhenBodyCodeIsANumber", 403, "BUSY", R"({"code":42})", "BUSY (403 Forbidden)"},
        ErrorCase{"HeaderCodeWithBodyMessage", 403, "BUSY", R"({"message":"m"})", "BUSY: m (403 Forbidden)"},
        ErrorCase{"BodyCodeWinsOverHeader", 401, "BUSY", R"({"code":"UNAUTHORIZED"})", "UNAUTHORIZED (401 Unauthorized)"},
        ErrorCase{"EmptyHeaderIsACode", 400, "", "", " (400 Bad Request)"},
        ErrorCase{"EmptyBodyCodeIsACode", 400, std::nullopt, R"({"code":"","message":"m"})", ": m (400 Bad Request)"},
        ErrorCase{"HeaderWithControlByteIsNoCode", 500, "A\x01", "oops", "Chat API error: 500 Internal Server Error \xe2\x80\x94 oops"},
        ErrorCase{"HeaderWithNonAsciiIsNoCode", 500, "caf\xc3\xa9", "", "Chat API error: 500 Internal Server Error \xe2\x80\x94 "},
        ErrorCase{"HeaderTabAllowed", 500, "A\tB", "", "A\tB (500 Internal Server Error)"},
        ErrorCase{"MessageWithoutCodeIsNotUsed", 502, std::nullopt, R"({"message":"upstream"})",
                  "Chat API error: 502 Bad Gateway \xe2\x80\x94 {\"message\":\"upstream\"}"},
        ErrorCase{"JsonArrayGivesNeither", 500, std::nullopt, R"(["code"])", "Chat API error: 500 Internal Server Error \xe2\x80\x94 [\"code\"]"},
        ErrorCase{"NeitherWithEmptyBody", 404, std::nullopt, "", "Chat API error: 404 Not Found \xe2\x80\x94 "},
        ErrorCase{"LongBodyCutAt500Characters", 500, std::nullopt, k600,
                  "Chat API error: 500 Internal Server Error \xe2\x80\x94 " + std::string(500, 'a')},
        ErrorCase{"MultiByteBodyCutBetweenCharacters", 500, std::nullopt, kEuro600,
                  "Chat API error: 500 Internal Server Error \xe2\x80\x94 " + kEuro500},
        ErrorCase{"MalformedBytesReplaced", 500, std::nullopt, "bad\xff", "Chat API error: 500 Internal Server Error \xe2\x80\x94 bad\xef\xbf\xbd"},
        ErrorCase{"UnknownStatus", 599, "X", "", "X (599 <unknown status code>)"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace dorv::service
