#include "net/connector.hpp"

#include <gtest/gtest.h>

namespace dorv::net {
namespace {

// The WebSocket's URLs go through the same parts as the HTTP client's (whose table is in
// http_client_test); only the pair of schemes differs.
TEST(SplitUrl, EachCallerAcceptsItsOwnPairOfSchemes) {
  struct Case {
    std::string url;
    Schemes schemes;
    std::string expect;  // "tls target host_header", or "!" + the reason
  };
  for (const auto& c : std::vector<Case>{
           {"wss://API.example.com/v1/realtime?model=m", Schemes::websocket, "tls /v1/realtime?model=m API.example.com"},
           {"ws://127.0.0.1:8765/v1/realtime", Schemes::websocket, "plain /v1/realtime 127.0.0.1:8765"},
           {"wss://localhost:443", Schemes::websocket, "tls / localhost"},
           {"https://example.com/", Schemes::websocket, "!unsupported scheme \"https\""},
           {"http://127.0.0.1:9/v1/realtime", Schemes::websocket, "!unsupported scheme \"http\""},
           {"wss://example.com/", Schemes::http, "!unsupported scheme \"wss\""},
           {"ws:///v1", Schemes::websocket, "!empty host"},
       }) {
    auto parts = split_url(c.url, c.schemes);
    if (c.expect.starts_with("!")) {
      ASSERT_FALSE(parts) << c.url;
      EXPECT_EQ(parts.error(), c.expect.substr(1)) << c.url;
      continue;
    }
    ASSERT_TRUE(parts) << parts.error();
    EXPECT_EQ((parts->tls ? "tls " : "plain ") + parts->target + " " + parts->host_header, c.expect) << c.url;
  }
}

TEST(TlsContext, SharedWithoutExtraRootsAndNullForUnreadableOnes) {
  EXPECT_EQ(tls_context(std::nullopt), tls_context(std::nullopt));
  EXPECT_EQ(tls_context(std::string("not a certificate")), nullptr);
}

}  // namespace
}  // namespace dorv::net
