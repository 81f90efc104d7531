/*
 * Checks the HTTP client from the outside in: tables for the URL and header checks come first,
 * then whole requests against a local web server, then the same over TLS with a test root
 * certificate. A request test sets up a route, sends through the fixture's io_context, reads the
 * body from the response, and compares both with what the server recorded. Sending and body
 * reading are separate steps, which lets tests hold the server between them. Failures are
 * recognised by parts of the error text, so changing those messages means changing these tests.
 */
#include "net/http_client.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <future>
#include <sstream>
#include <mutex>

#include "peers/web_service.hpp"
#include "support/run_task.hpp"

namespace dorv::net {
namespace {

using ::testing::HasSubstr;
using dorv::testing::Reply;
using dorv::testing::run_task;
using dorv::testing::StreamWriter;
using dorv::testing::WebServiceStandIn;

struct UrlCase {
  std::string url;
  bool ok;
  std::string expect;  // target when ok, part of the error otherwise
  // The fields from here on are compared only when ok is true, so rows for refused URLs leave them
  // at their defaults.
  bool tls = false;
  std::string host = {};
  std::string port = {};
  std::string host_header = {};
};

class CheckUrl : public ::testing::TestWithParam<UrlCase> {};

TEST_P(CheckUrl, AcceptsAbsoluteHttpUrlsWithAHostOnly) {
  const auto& c = GetParam();
  auto parts = check_url(c.url);
  if (!c.ok) {
    ASSERT_FALSE(parts) << c.url;
    EXPECT_THAT(parts.error(), HasSubstr(c.expect));
    // The checks below read the parts, which a refused URL does not have.
    return;
  }
  ASSERT_TRUE(parts) << parts.error();
  EXPECT_EQ(parts->target, c.expect);
  EXPECT_EQ(parts->tls, c.tls);
  EXPECT_EQ(parts->host, c.host);
  EXPECT_EQ(parts->port, c.port);
  EXPECT_EQ(parts->host_header, c.host_header);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CheckUrl,
    ::testing::Values(
        UrlCase{"https://api.example.com/api/ai/openai/stream", true, "/api/ai/openai/stream", true, "api.example.com", "443", "api.example.com"},
        UrlCase{"http://127.0.0.1:8080/a/b?x=1&y=2#frag", true, "/a/b?x=1&y=2", false, "127.0.0.1", "8080", "127.0.0.1:8080"},
        UrlCase{"HTTPS://Example.COM", true, "/", true, "example.com", "443", "Example.COM"},
        UrlCase{"https://example.com:443//api/x", true, "//api/x", true, "example.com", "443", "example.com"},
        UrlCase{"http://[::1]:9000/x", true, "/x", false, "::1", "9000", "[::1]:9000"},
        UrlCase{"http://h:/x", true, "/x", false, "h", "80", "h"},
        UrlCase{"", false, "relative URL without a base"},
        UrlCase{"/api/ai/openai/stream", false, "relative URL without a base"},
        UrlCase{"ftp://example.com/file", false, "unsupported scheme \"ftp\""},
        UrlCase{"file:///etc/passwd", false, "unsupported scheme"},
        UrlCase{"http:///no-host", false, "empty host"},
        UrlCase{"mailto:someone@example.com", false, "unsupported scheme"},
        UrlCase{"https://exa mple.com/", false, "malformed URL"},
        UrlCase{"https://example.com:0/", false, "invalid port"}));

struct HeaderCase {
  Header header;
  bool ok;
};

class CheckHeader : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(CheckHeader, RefusesControlBytesAndNonTokenNames) {
  const auto& c = GetParam();
  auto checked = check_header(c.header);
  // The name is the only part printed on failure, in line with the rule below that values stay out
  // of messages.
  EXPECT_EQ(bool(checked), c.ok) << c.header.name;
  // A refused value is never quoted: it may be a token.
  if (!checked) {
    EXPECT_THAT(checked.error(), ::testing::Not(HasSubstr("secret")));
  }
}

// Tabs and bytes above 0x7f are allowed in a value; line breaks, NUL, other control bytes and DEL
// are not. The NUL row passes its length, 13 for "Bearer secret" plus the NUL and the x, because a
// plain C string would end at the NUL and turn the row into an accepted value.
INSTANTIATE_TEST_SUITE_P(
    Table, CheckHeader,
    ::testing::Values(HeaderCase{{"Authorization", "Bearer secret"}, true},
                      HeaderCase{{"Authorization", "Bearer "}, true},
                      HeaderCase{{"X-App-Client", "DorvApp/1.1.2 dorv-shell\t"}, true},
                      HeaderCase{{"X-Note", "caf\xc3\xa9"}, true},
                      HeaderCase{{"Authorization", "Bearer secret\r\nX-Admin: 1"}, false},
                      HeaderCase{{"Authorization", "Bearer secret\n"}, false},
                      HeaderCase{{"Authorization", "Bearer secret\r"}, false},
                      HeaderCase{{"Authorization", std::string("Bearer secret\0x", 15)}, false},
                      HeaderCase{{"Authorization", "Bearer \x01secret"}, false},
                      HeaderCase{{"Authorization", "Bearer secret\x7f"}, false},
                      HeaderCase{{"Bad Name", "v"}, false},
                      HeaderCase{{"Bad:Name", "v"}, false},
                      HeaderCase{{"", "v"}, false}));

TEST(ReasonPhrase, StandardPhrasesAndNoneForOthers) {
  EXPECT_EQ(reason_phrase(401), "Unauthorized");
  EXPECT_EQ(reason_phrase(502), "Bad Gateway");
  EXPECT_EQ(reason_phrase(429), "Too Many Requests");
  // An unassigned code gives an empty phrase, both inside a known class (299) and outside them all
  // (999).
  EXPECT_EQ(reason_phrase(299), "");
  EXPECT_EQ(reason_phrase(999), "");
}

class HttpClient : public ::testing::Test {
 protected:
  Result<HttpResponse> send_now(HttpRequest request) { return run_task(io, send(std::move(request))); }
  template <class T>
  T run(Task<T> task) {
    // A response is read on the same io that sent its request, because an asio socket stays bound
    // to the context it was created on.
    return run_task(io, std::move(task));
  }
  asio::io_context io;
  WebServiceStandIn server;
};

TEST_F(HttpClient, SendsMethodHeadersInOrderAndBody) {
  server.route("POST", "/echo", Reply::json_reply(201, {{"ok", true}}));
  auto response = send_now({"POST", server.base_url() + "/echo?q=1",
                            {{"Authorization", "Bearer "}, {"X-App-Client", "DorvApp/1.1.2 x"}, {"Content-Type", "application/json"}},
                            std::string(R"({"a":1})")});
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->status(), 201u);
  EXPECT_TRUE(response->success());
  EXPECT_EQ(response->header("content-type"), "application/json");
  EXPECT_EQ(run(response->read_all()).value(), R"({"ok":true})");

  // The server's record is looked up by path alone; the query shows up in the recorded target.
  auto got = server.received("/echo");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].method, "POST");
  EXPECT_EQ(got[0].target, "/echo?q=1");
  EXPECT_EQ(got[0].header("authorization"), "Bearer");  // trailing blanks are not part of a field value
  // The request did not set this header. The client derived it from the body: {"a":1} is 7 bytes.
  EXPECT_EQ(got[0].header("content-length"), "7");
  EXPECT_EQ(got[0].body, R"({"a":1})");
  std::vector<std::string> names;
  for (const auto& [n, v] : got[0].headers) names.push_back(n);
  // A superset, because the client adds headers of its own, such as Host.
  EXPECT_THAT(names, ::testing::IsSupersetOf({"Host", "Authorization", "X-App-Client", "Content-Type"}));
  // A missing name would get the position names.size() and could pass as the later one of a pair.
  // The superset check above is what catches that.
  auto pos = [&](const std::string& n) { return std::find(names.begin(), names.end(), n) - names.begin(); };
  EXPECT_LT(pos("Authorization"), pos("X-App-Client"));
  EXPECT_LT(pos("X-App-Client"), pos("Content-Type"));
}

TEST_F(HttpClient, HeaderWithLineBreakIsRefusedBeforeAnythingIsSent) {
  auto response = send_now({"GET", server.base_url() + "/x", {{"Authorization", "Bearer a\r\nX-Evil: 1"}}, {}});
  ASSERT_FALSE(response);
  EXPECT_THAT(response.error(), HasSubstr("invalid header value for \"Authorization\""));
  // Without a path, received() covers every request, so an empty list shows that the refusal came
  // before sending.
  EXPECT_TRUE(server.received().empty());
}

TEST_F(HttpClient, StatusAndHeadersArriveBeforeTheBodyAndPiecesComeAsSent) {
  // The promise holds the server between two writes. If an assertion leaves the test early,
  // destroying the promise makes the gate ready as well, so the server's wait still ends.
  std::promise<void> go_on;
  // A shared_future can be copied, and so can the lambda that holds it. A plain future would make
  // the lambda move-only.
  auto gate = go_on.get_future().share();
  Reply reply;
  reply.headers = {{"Content-Type", "text/event-stream"}, {"X-Error-Code", "NONE"}};
  reply.stream = [gate](StreamWriter& w) {
    w.write("first");
    gate.wait();  // the client must see the head and the first piece while the server waits here
    w.write("second");
  };
  server.route("GET", "/stream", reply);
  auto response = send_now({"GET", server.base_url() + "/stream", {}, {}});
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->status(), 200u);
  EXPECT_EQ(response->header("x-error-code"), "NONE");
  // This read has to finish while the gate is still shut. A client that collected the whole body
  // first would hang here.
  EXPECT_EQ(run(response->next_piece()).value(), "first");
  go_on.set_value();
  EXPECT_EQ(run(response->next_piece()).value(), "second");
  // A successful result with an empty optional marks the regular end of the body, as distinct from
  // a read error.
  EXPECT_EQ(run(response->next_piece()).value(), std::nullopt);
}

TEST_F(HttpClient, ClosingEarlyStopsTheTransfer) {
  std::promise<bool> writer_saw_close;
  auto saw = writer_saw_close.get_future();
  Reply reply;
  reply.stream = [&writer_saw_close](StreamWriter& w) {
    bool alive = true;
    // The loop offers up to 20000 pieces of 1 KiB, about 20 MB, which is more than socket buffers
    // normally take in. A write therefore has to fail once the client is gone; with the pauses the
    // loop lasts at least about a second if none does.
    for (int i = 0; i < 20000 && alive; ++i) {
      alive = w.write(std::string(1024, 'x'));
      if (i > 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    // Reached on both ways out of the loop, so the future is always fulfilled. The value is true
    // only if a write reported the closed connection.
    writer_saw_close.set_value(!alive);
  };
  server.route("GET", "/long", reply);
  auto response = send_now({"GET", server.base_url() + "/long", {}, {}});
  ASSERT_TRUE(response);
  ASSERT_TRUE(run(response->next_piece()).value().has_value());
  response->close();
  // After close() the body counts as ended, not as failed.
  EXPECT_EQ(run(response->next_piece()).value(), std::nullopt);
  // The bounded wait turns a writer that does not finish into a test failure instead of a hang in
  // get().
  ASSERT_EQ(saw.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(saw.get());
}

TEST_F(HttpClient, CutStreamIsAReadError) {
  Reply reply = Reply::sse({"1", "2"});
  // The server breaks off without properly ending the body. Both events may have arrived by then,
  // yet read_all must report an error rather than pass off a partial body as complete.
  reply.cut = true;
  server.route("GET", "/cut", reply);
  auto response = send_now({"GET", server.base_url() + "/cut", {}, {}});
  ASSERT_TRUE(response);
  auto body = run(response->read_all());
  ASSERT_FALSE(body);
  EXPECT_THAT(body.error(), HasSubstr("error reading response body"));
}

TEST_F(HttpClient, NoServerGivesTheClientsDescription) {
  std::uint16_t port;
  {
    // Starting a server and destroying it at the end of the block yields a port that was just free
    // and has no listener, so that connecting is refused.
    WebServiceStandIn gone;
    port = gone.port();
  }
  auto response = send_now({"GET", "http://127.0.0.1:" + std::to_string(port) + "/x", {}, {}});
  ASSERT_FALSE(response);
  EXPECT_THAT(response.error(), HasSubstr("error sending request for url (http://127.0.0.1:"));
  EXPECT_THAT(response.error(), HasSubstr("refused"));
}

TEST_F(HttpClient, TimeLimitCoversTheWaitForTheHead) {
  // This route takes a function instead of a fixed reply, so that the delay falls before the
  // status line. At 200 ms it is well beyond the 30 ms limit set below.
  server.route("GET", "/slow", [](const auto&) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return Reply::text(200, "late");
  });
  HttpRequest request{"GET", server.base_url() + "/slow", {}, {}};
  request.timeout = std::chrono::milliseconds(30);
  auto response = send_now(request);
  ASSERT_FALSE(response);
  EXPECT_THAT(response.error(), HasSubstr("due to a timeout"));
}

TEST_F(HttpClient, IdleLimitEndsABodyThatStopsComing) {
  std::promise<void> release;
  auto gate = release.get_future().share();
  Reply reply;
  reply.stream = [gate](StreamWriter& w) {
    w.write("first");
    // The stall outlasts the 100 ms idle limit by far, but is bounded so that the server is not
    // held forever if the release does not come.
    gate.wait_for(std::chrono::seconds(5));  // a peer that stalls mid-body
  };
  server.route("GET", "/stall", reply);
  HttpRequest request{"GET", server.base_url() + "/stall", {}, {}};
  request.idle_timeout = std::chrono::milliseconds(100);
  // Sending succeeds although the body stalls later: the idle limit bounds the silence between
  // pieces, and the first piece comes without delay.
  auto response = send_now(request);
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(run(response->next_piece()).value(), "first");
  auto stalled = run(response->next_piece());
  // Released before the assertions, so that a failure does not leave the server waiting out its
  // five seconds.
  release.set_value();
  ASSERT_FALSE(stalled);
  EXPECT_THAT(stalled.error(), HasSubstr("error reading response body"));
}

TEST_F(HttpClient, InvalidUrlSendsNothing) {
  auto response = send_now({"POST", "/api/ai/openai/stream", {}, std::string("{}")});
  ASSERT_FALSE(response);
  EXPECT_THAT(response.error(), HasSubstr("relative URL without a base"));
}

TEST_F(HttpClient, TlsPeerThatIsNotTlsFailsTheHandshake) {
  // The port belongs to the plain HTTP server, so the TCP connection succeeds and the failure
  // comes from the TLS layer.
  auto response = send_now({"GET", "https://127.0.0.1:" + std::to_string(server.port()) + "/x", {}, {}});
  ASSERT_FALSE(response);
  EXPECT_THAT(response.error(), HasSubstr("TLS handshake failed"));
}

// DORV_FIXTURES has to be defined by the build. A file that cannot be opened gives an empty string
// and no error here.
std::string read_fixture(const std::string& name) {
  std::ifstream in(std::string(DORV_FIXTURES) + "/tls/" + name);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Inherits the plain server as well, so a test here has an HTTP and an HTTPS peer side by side.
class Https : public HttpClient {
 protected:
  HttpRequest get(std::string url, bool trust_test_root) {
    HttpRequest request{"GET", std::move(url), {}, {}};
    // The test root is trusted for this one request; without it the client has just its usual
    // roots, which do not include the test authority.
    if (trust_test_root) request.extra_root_certificates = read_fixture("ca.pem");
    return request;
  }
  WebServiceStandIn tls_server{dorv::testing::TlsIdentity{std::string(DORV_FIXTURES) + "/tls/localhost.pem",
                                                          std::string(DORV_FIXTURES) + "/tls/localhost.key"}};
};

TEST_F(Https, TrustedCertificateForTheHostIsAccepted) {
  tls_server.route("GET", "/x", Reply::text(200, "secure"));
  auto response = send_now(get(tls_server.base_url() + "/x", true));
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(run(response->read_all()).value(), "secure");
}

TEST_F(Https, CertificateOutsideTheTrustStoreIsRefused) {
  auto response = send_now(get(tls_server.base_url() + "/x", false));
  ASSERT_FALSE(response);
  EXPECT_THAT(response.error(), HasSubstr("certificate verify failed"));
  // Verification fails during the handshake, so the request and its headers have not been sent
  // yet.
  EXPECT_TRUE(tls_server.received().empty());
}

TEST_F(Https, CertificateForAnotherHostIsRefused) {
  // Same server and same trusted root as in the accepted case. Only the name in the URL differs,
  // so the refusal comes from the host check.
  auto response = send_now(get("https://127.0.0.1:" + std::to_string(tls_server.port()) + "/x", true));
  ASSERT_FALSE(response);
  EXPECT_THAT(response.error(), HasSubstr("certificate verify failed"));
  EXPECT_TRUE(tls_server.received().empty());
}

TEST_F(Https, RedirectDownToHttpIsRefused) {
  Reply moved;
  moved.status = 302;
  moved.headers = {{"Location", server.base_url() + "/plain"}};
  tls_server.route("GET", "/x", moved);
  auto response = send_now(get(tls_server.base_url() + "/x", true));
  ASSERT_FALSE(response);
  EXPECT_THAT(response.error(), HasSubstr("redirect from https to http refused"));
  // The plain server is the redirect's target; an empty record shows that the client did not
  // contact it at all.
  EXPECT_TRUE(server.received().empty());
}

TEST_F(HttpClient, RedirectsAreFollowedAndCredentialsStayWithTheirHost) {
  WebServiceStandIn other;
  other.route("GET", "/landing", Reply::text(200, "here"));
  Reply moved;
  // Status 303 tells the client to fetch the new location with GET, so the POST and its body must
  // not be repeated.
  moved.status = 303;
  // The other server has its own port and is addressed as localhost, so the Location leads away
  // from where the credentials were meant to go.
  moved.headers = {{"Location", "http://localhost:" + std::to_string(other.port()) + "/landing"}};
  server.route("POST", "/start", moved);
  auto response = send_now({"POST", server.base_url() + "/start", {{"Authorization", "Bearer secret"}}, std::string("{}")});
  ASSERT_TRUE(response) << response.error();
  EXPECT_EQ(response->status(), 200u);
  EXPECT_EQ(run(response->read_all()).value(), "here");
  auto got = other.received("/landing");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].method, "GET");
  EXPECT_FALSE(got[0].header("authorization"));
  EXPECT_TRUE(got[0].body.empty());
}

TEST_F(HttpClient, RedirectLoopEnds) {
  Reply loop;
  loop.status = 302;
  // A relative Location, which the client has to resolve against the URL it has just requested.
  loop.headers = {{"Location", "/loop"}};
  server.route("GET", "/loop", loop);
  auto response = send_now({"GET", server.base_url() + "/loop", {}, {}});
  ASSERT_FALSE(response);
  EXPECT_THAT(response.error(), HasSubstr("too many redirects"));
  // The first request plus ten followed redirects make 11. The redirect in the eleventh answer is
  // the one that is refused.
  EXPECT_EQ(server.received("/loop").size(), 11u);
}

TEST_F(HttpClient, RedirectNotFollowedWhenAskedSo) {
  Reply moved;
  moved.status = 302;
  moved.headers = {{"Location", "/elsewhere"}};
  server.route("GET", "/here", moved);
  HttpRequest request{"GET", server.base_url() + "/here", {}, {}};
  request.follow_redirects = false;
  auto response = send_now(request);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status(), 302u);
  // The caller gets the redirect as an ordinary response, with the Location left unresolved.
  EXPECT_EQ(response->header("location"), "/elsewhere");
}

}  // namespace
}  // namespace dorv::net
