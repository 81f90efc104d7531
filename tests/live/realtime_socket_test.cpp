/*
 * Checks how the realtime endpoint is addressed and reached: the URL built from an origin, the
 * origin taken from the environment, the rule for header values, and the TLS handshake that comes
 * before the WebSocket upgrade. The TLS tests share a fixture whose local server records requests,
 * so they can tell a refusal before the upgrade from one after it.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "live/realtime_socket.hpp"
#include "peers/web_service.hpp"
#include "service/test_env.hpp"
#include "support/run_task.hpp"

namespace dorv::live {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// A file that cannot be opened gives an empty string and no error, so a missing fixture only shows
// where its text is used.
std::string read_fixture(const std::string& name) {
  std::ifstream in(std::string(DORV_FIXTURES) + "/tls/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(RealtimeUrl, OriginGetsThePathAndModel) {
  EXPECT_EQ(realtime_url("wss://api.openai.com"), "wss://api.openai.com/v1/realtime?model=gpt-realtime-mini");
  EXPECT_EQ(realtime_url("ws://127.0.0.1:8765/"), "ws://127.0.0.1:8765/v1/realtime?model=gpt-realtime-mini");
}

TEST(RealtimeUrl, OriginIsReadAtEachCall) {
  {
    // The inner scope ends this guard before the next one takes the same variable.
    dorv::testing::EnvGuard unset{kRealtimeUrlVariable, std::nullopt};
    EXPECT_EQ(realtime_origin(), "wss://api.openai.com");
  }
  dorv::testing::EnvGuard set{kRealtimeUrlVariable, "ws://127.0.0.1:9/"};
  EXPECT_EQ(realtime_origin(), "ws://127.0.0.1:9");
  // An empty variable counts as unset, so the default origin comes back.
  set.set("");
  EXPECT_EQ(realtime_origin(), "wss://api.openai.com");
}

TEST(HeaderValue, ControlCharactersOtherThanTabAndDelAreRefused) {
  for (std::string good : {"", "ek_abc", "with\ttab", "unicode é"}) EXPECT_TRUE(valid_header_value(good)) << good;
  // The length of 3 keeps the NUL inside the text; without it the string would end after "a",
  // which is a good value.
  for (const std::string& bad : std::vector<std::string>{"a\nb", "a\rb", std::string("a\0b", 3), "a\x7f", "\x1b[0m"}) EXPECT_FALSE(valid_header_value(bad));
}

// wss against a TLS server with a private authority: the upgrade only goes out over a verified
// connection to the name the certificate holds.
class SecureRealtime : public ::testing::Test {
 protected:
  Result<std::shared_ptr<RealtimeLink>> connect(const std::string& origin, bool trust_root) {
    RealtimeEndpoint endpoint;
    endpoint.origin = origin;
    if (trust_root) endpoint.extra_root_certificates = read_fixture("ca.pem");
    return dorv::testing::run_task(connect_realtime(endpoint, "ek_secret"));
  }
  dorv::testing::WebServiceStandIn server{dorv::testing::TlsIdentity{std::string(DORV_FIXTURES) + "/tls/localhost.pem",
                                                                     std::string(DORV_FIXTURES) + "/tls/localhost.key"}};
};

TEST_F(SecureRealtime, VerifiedPeerGetsTheUpgradeWithTheSecret) {
  auto link = connect("wss://localhost:" + std::to_string(server.port()), true);
  ASSERT_FALSE(link);  // the web service does not speak WebSocket: the upgrade is declined
  EXPECT_THAT(link.error(), StartsWith("WebSocket handshake failed: "));
  auto got = server.received("/v1/realtime");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].target, "/v1/realtime?model=gpt-realtime-mini");
  EXPECT_EQ(got[0].header("authorization"), "Bearer ek_secret");
  EXPECT_EQ(got[0].header("upgrade"), "websocket");
}

TEST_F(SecureRealtime, UntrustedOrMisnamedPeerIsRefusedBeforeTheUpgrade) {
  struct Case {
    std::string origin;
    bool trust;
  };
  // Each case breaks one condition: the first asks for the right name but has no root to trust,
  // the second trusts the root but asks for an address the certificate does not hold.
  for (const auto& c : std::vector<Case>{{"wss://localhost:" + std::to_string(server.port()), false},
                                         {"wss://127.0.0.1:" + std::to_string(server.port()), true}}) {
    auto link = connect(c.origin, c.trust);
    ASSERT_FALSE(link) << c.origin;
    EXPECT_THAT(link.error(), HasSubstr("TLS handshake failed")) << c.origin;
    EXPECT_THAT(link.error(), HasSubstr("certificate verify failed")) << c.origin;
  }
  // Asked without a path, so an upgrade to another target would show as well.
  EXPECT_TRUE(server.received().empty());
}

}  // namespace
}  // namespace dorv::live
