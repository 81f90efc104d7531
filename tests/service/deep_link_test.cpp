/*
 * Runs parse_deep_link and redact_deep_link over tables of links and compares each result with the
 * one expected. The first table settles which links count as sign-in links and which query keys
 * fill token, code and source. The second feeds the parser query text that does not decode
 * cleanly. The third checks the masked form of a link, in which values are hidden but the shape
 * stays readable. Each check prints its link on failure, so a broken row can be told from its
 * neighbours.
 */
#include "service/deep_link.hpp"

#include <gtest/gtest.h>

namespace dorv::service {
namespace {

using K = DeepLinkKind;
using std::nullopt;
using Opt = std::optional<std::string>;

TEST(ParseDeepLink, ReadsEachKeyAndAliasAndIgnoresOtherLinks) {
  struct Case {
    std::string url;
    DeepLink want;
  };
  // With access_token=A&token=B the token is A, the one that comes first. Values split at the
  // first equals sign, so token=a=b gives a=b. Both %20 and + become a space, and a byte that is
  // not UTF-8, such as %FF, becomes the replacement character EF BF BD. Text after # is not read
  // as query, which is why token=T#code=C yields no code.
  const std::vector<Case> cases = {
      {"dorv://auth?token=T", {K::auth, "T", nullopt, nullopt}},
      {"dorv://auth?access_token=T", {K::auth, "T", nullopt, nullopt}},
      {"dorv://auth?session_token=T", {K::auth, "T", nullopt, nullopt}},
      {"dorv://auth?authToken=T", {K::auth, "T", nullopt, nullopt}},
      {"dorv://auth?authtoken=T", {K::auth, nullopt, nullopt, nullopt}},  // names are exact
      {"dorv://auth?access_token=A&token=B", {K::auth, "A", nullopt, nullopt}},
      {"dorv://auth?token=T&code=C", {K::auth, "T", "C", nullopt}},
      {"dorv://auth?code=C&source=desktop", {K::auth, nullopt, "C", "desktop"}},
      {"dorv://auth?auth_code=C", {K::auth, nullopt, "C", nullopt}},
      {"dorv://auth?source=&code=C", {K::auth, nullopt, "C", ""}},
      {"dorv://auth?token=", {K::auth, "", nullopt, nullopt}},
      {"dorv://auth?token", {K::auth, "", nullopt, nullopt}},
      {"dorv://auth?token=a=b", {K::auth, "a=b", nullopt, nullopt}},
      {"dorv://auth?&&token=T&", {K::auth, "T", nullopt, nullopt}},
      {"dorv://auth?token=a%20b+c", {K::auth, "a b c", nullopt, nullopt}},
      {"dorv://auth?to%6Ben=T", {K::auth, "T", nullopt, nullopt}},
      {"dorv://auth?token=%C3%A9", {K::auth, "\xC3\xA9", nullopt, nullopt}},
      {"dorv://auth?token=%FF", {K::auth, "\xEF\xBF\xBD", nullopt, nullopt}},
      {"dorv://auth", {K::auth, nullopt, nullopt, nullopt}},
      {"dorv://auth?", {K::auth, nullopt, nullopt, nullopt}},
      {"dorv://auth?state=x", {K::auth, nullopt, nullopt, nullopt}},
      {"dorv://auth/x/y?token=T", {K::auth, "T", nullopt, nullopt}},
      {"dorv://auth:9?token=T#frag", {K::auth, "T", nullopt, nullopt}},
      {"dorv://auth?token=T#code=C", {K::auth, "T", nullopt, nullopt}},
      {"DORV://auth?token=T", {K::auth, "T", nullopt, nullopt}},
      {"  dorv://auth?token=T\n", {K::auth, "T", nullopt, nullopt}},
      {"dorv://AUTH?token=T", {K::other, nullopt, nullopt, nullopt}},
      {"dorv://other?token=T", {K::other, nullopt, nullopt, nullopt}},
      {"dorv:auth?token=T", {K::other, nullopt, nullopt, nullopt}},
      {"dorv:///auth?token=T", {K::other, nullopt, nullopt, nullopt}},
      {"https://auth?token=T", {K::other, nullopt, nullopt, nullopt}},
      {"dorvx://auth?token=T", {K::other, nullopt, nullopt, nullopt}},
      {"", {K::invalid, nullopt, nullopt, nullopt}},
      {"not a url", {K::invalid, nullopt, nullopt, nullopt}},
      {"://auth?token=T", {K::invalid, nullopt, nullopt, nullopt}},
      {"dorv://au th?token=T", {K::invalid, nullopt, nullopt, nullopt}},
      {"dorv://au|th?token=T", {K::invalid, nullopt, nullopt, nullopt}},
      {"dorv://auth:x?token=T", {K::invalid, nullopt, nullopt, nullopt}},
      {"dorv://auth:99999?token=T", {K::invalid, nullopt, nullopt, nullopt}},
      {"1dorv://auth?token=T", {K::invalid, nullopt, nullopt, nullopt}},
      {"dorv://user:pw@auth?token=T", {K::auth, "T", nullopt, nullopt}},
      {"dorv://[::1]?token=T", {K::other, nullopt, nullopt, nullopt}},
      {"dorv://au%74h?token=T", {K::other, nullopt, nullopt, nullopt}},
  };
  for (const auto& c : cases) {
    const DeepLink got = parse_deep_link(c.url);
    EXPECT_EQ(got.kind, c.want.kind) << c.url;
    EXPECT_EQ(got.token, c.want.token) << c.url;
    EXPECT_EQ(got.code, c.want.code) << c.url;
    EXPECT_EQ(got.source, c.want.source) << c.url;
  }
}

// What a strict parser refuses inside the query is decoded where it decodes and kept as written
// elsewhere, so that the sign-in still completes.
TEST(ParseDeepLink, KeepsWhatDoesNotDecodeAsWritten) {
  // There is no kind here because each row must come out as auth.
  struct Case {
    std::string url;
    Opt token, code;
  };
  // Escapes are decoded one by one, so a bad one does not spoil its neighbours: in %41%zz%42 the
  // ends become A and B and the middle stays, giving A%zzB. A space is tolerated in path, query
  // and fragment, unlike in the host, where the table above expects invalid. A key that does not
  // decode is passed over and the code after it is still read.
  const std::vector<Case> cases = {
      {"dorv://auth?token=%zz", "%zz", nullopt},
      {"dorv://auth?token=a%2", "a%2", nullopt},
      {"dorv://auth?token=100%", "100%", nullopt},
      {"dorv://auth?token=%41%zz%42", "A%zzB", nullopt},
      {"dorv://auth?token=a b", "a b", nullopt},
      {"dorv://auth?code=C D&source=web", nullopt, "C D"},
      {"dorv://auth?token=a|b", "a|b", nullopt},
      {"dorv://auth?token={x}", "{x}", nullopt},
      {"dorv://auth?token=a^b", "a^b", nullopt},
      {"dorv://auth?token=\"q\"<>`", "\"q\"<>`", nullopt},
      {"dorv://auth?token=\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9", nullopt},
      {"dorv://auth?code=\xE2\x82\xAC%E2%82%AC", nullopt, "\xE2\x82\xAC\xE2\x82\xAC"},
      {"dorv://auth?token=\xFF", "\xEF\xBF\xBD", nullopt},
      {"dorv://auth/p th?token=a b#x y", "a b", nullopt},
      {"dorv://auth?%zz=1&code=%zz", nullopt, "%zz"},
  };
  for (const auto& c : cases) {
    const DeepLink got = parse_deep_link(c.url);
    EXPECT_EQ(got.kind, K::auth) << c.url;
    EXPECT_EQ(got.token, c.token) << c.url;
    EXPECT_EQ(got.code, c.code) << c.url;
  }
}

// Scheme, host, path and key names survive. User info, values and the fragment each turn into
// three asterisks.
TEST(RedactDeepLink, KeepsTheShapeAndHidesEveryValue) {
  struct Case {
    std::string url, want;
  };
  // A query part without an equals sign is masked whole, since it may itself be the secret. An
  // empty value gets the same asterisks as a full one. Text that is no URL is masked too, up to
  // its end: in ?token=x y the part after the space goes as well. Bytes that are not UTF-8 are
  // replaced where they would be kept.
  const std::vector<Case> cases = {
      {"dorv://auth?token=secret", "dorv://auth?token=***"},
      {"dorv://auth?code=c0de&source=web", "dorv://auth?code=***&source=***"},
      {"dorv://auth?bare-secret&token=", "dorv://auth?***&token=***"},
      {"dorv://auth?a=1#access_token=x", "dorv://auth?a=***#***"},
      {"dorv://auth#frag", "dorv://auth#***"},
      {"dorv://user:pw@auth/p?token=t", "dorv://***@auth/p?token=***"},
      {"dorv://auth", "dorv://auth"},
      {"not a url ?token=x y", "not a url ?token=***"},
      {"dorv://auth?token=\xFF", "dorv://auth?token=***"},
      {"dorv://a\xFF", "dorv://a\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) EXPECT_EQ(redact_deep_link(c.url), c.want) << c.url;
}

}  // namespace
}  // namespace dorv::service
