// Versions, manifests, signatures and progress of the updater, without any network.
#include <gtest/gtest.h>

#include "app/updater_manifest.hpp"
#include "app/updater_progress.hpp"
#include "app/updater_signature.hpp"
#include "app/updater_version.hpp"
#include "core/encoding.hpp"
#include "peers/update_release.hpp"

namespace dorv::app::updater {
namespace {

using testing::SigningKey;

// A pair in strict order: `lower` must come before `higher`, so equal versions do not belong in a
// table of these.
struct Order {
  const char* lower;
  const char* higher;
};

// Numbers compare as numbers, so 1.1.9 comes before 1.1.10 and beta.2 before beta.11. A
// pre-release comes before its release, a numeric part before a word (alpha.1, alpha.beta), and of
// two that agree so far the longer is higher. The last pair uses 2^64 - 1, the largest value a
// 64-bit number can hold.
TEST(UpdaterVersion, PrecedenceFollowsSemanticVersioning) {
  const Order cases[] = {
      {"1.1.2", "1.1.3"},         {"1.1.2", "1.2.0"},         {"1.9.9", "2.0.0"},
      {"1.1.9", "1.1.10"},        {"1.2.0-alpha", "1.2.0"},   {"1.2.0-alpha", "1.2.0-alpha.1"},
      {"1.2.0-alpha.1", "1.2.0-alpha.beta"}, {"1.2.0-alpha.beta", "1.2.0-beta"},
      {"1.2.0-beta.2", "1.2.0-beta.11"},     {"1.2.0-beta.11", "1.2.0-rc.1"},
      {"1.1.2", "v1.1.3"},        {"1.1.2", "18446744073709551615.0.0"},
  };
  for (const auto& c : cases) {
    auto lo = parse_version(c.lower);
    auto hi = parse_version(c.higher);
    ASSERT_TRUE(lo && hi) << c.lower << " " << c.higher;
    EXPECT_LT(lo->compare(*hi), 0) << c.lower << " < " << c.higher;
    // Compared in both directions, so that a compare() with a constant sign cannot pass.
    EXPECT_GT(hi->compare(*lo), 0) << c.higher << " > " << c.lower;
  }
}

TEST(UpdaterVersion, BuildMetadataDoesNotCount) {
  EXPECT_EQ(*parse_version("1.1.2+build.7"), *parse_version("1.1.2"));
  EXPECT_EQ(*parse_version("v1.1.2"), *parse_version("1.1.2"));
}

TEST(UpdaterVersion, RefusesMalformedVersions) {
  // Leading zeros are refused in the main numbers and in numeric pre-release parts (`1.2.3-01`),
  // as is a `-` or `+` with nothing after it. The number with twenty nines is above 2^64 - 1 and
  // must be refused, not wrapped round to a small version.
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.x", "1.2.3-", "1.2.3-01", "1.2.3+",
                          "1.2.3-a..b", "1.2.3-ä", " 1.2.3", "99999999999999999999.0.0", "-1.2.3"}) {
    EXPECT_FALSE(parse_version(bad)) << "'" << bad << "'";
  }
}

TEST(UpdaterPlatform, KeyNamesLinuxAndTheArchitecture) {
  std::string key = platform_key();
  EXPECT_TRUE(key.starts_with("linux-")) << key;
  // `linux-` is six characters long, so a longer key means that an architecture follows it.
  EXPECT_GT(key.size(), 6u);
}

// Parsing keeps the text of the signature as it is, without decoding it. Entries for other systems
// do no harm, and a platform that is absent only becomes an error when platform_entry() asks for
// it, not while parsing.
TEST(UpdaterManifest, ReadsVersionNotesAndPlatforms) {
  auto m = parse_manifest(R"({"version":"1.2.0","notes":"Faster answers","pub_date":"2026-12-01T10:00:00Z",
    "platforms":{"linux-x86_64":{"url":"https://h/a.tar.gz","signature":"c2ln"},
                 "darwin-aarch64":{"url":"https://h/b","signature":"x"}}})");
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->version_text, "1.2.0");
  EXPECT_EQ(m->notes, "Faster answers");
  EXPECT_EQ(m->pub_date, "2026-12-01T10:00:00Z");
  auto entry = platform_entry(*m, "linux-x86_64");
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->url, "https://h/a.tar.gz");
  EXPECT_EQ(entry->signature, "c2ln");
  EXPECT_EQ(platform_entry(*m, "linux-riscv64").error(),
            "The release manifest has no entry for the platform `linux-riscv64`");
}

// An empty `platforms` object is accepted here too: a manifest without any entry is still well
// formed.
TEST(UpdaterManifest, NotesMayBeAbsentOrNull) {
  for (const char* body : {R"({"version":"1.2.0","platforms":{}})", R"({"version":"1.2.0","notes":null,"platforms":{}})"}) {
    auto m = parse_manifest(body);
    ASSERT_TRUE(m) << m.error();
    EXPECT_FALSE(m->notes);
  }
}

TEST(UpdaterManifest, RefusesMalformedManifests) {
  struct Case {
    const char* body;
    const char* error;
  };
  // Each JSON object below has a single fault, so the expected text does not depend on the order
  // of the checks. A bad platform entry makes the whole manifest fail, whether or not that
  // platform is the one asked for later.
  const Case cases[] = {
      {"", "Invalid release manifest: not a JSON document"},
      {"{\"version\":", "Invalid release manifest: not a JSON document"},
      {"[1,2]", "Invalid release manifest: not a JSON object"},
      {R"({"platforms":{}})", "Invalid release manifest: the manifest has no `version` text"},
      {R"({"version":12,"platforms":{}})", "Invalid release manifest: the manifest has no `version` text"},
      {R"({"version":"next","platforms":{}})",
       "Invalid release manifest: invalid version `next`: expected MAJOR.MINOR.PATCH"},
      {R"({"version":"1.2.0"})", "Invalid release manifest: `platforms` is not an object"},
      {R"({"version":"1.2.0","notes":5,"platforms":{}})", "Invalid release manifest: `notes` is not a text"},
      {R"({"version":"1.2.0","platforms":{"linux-x86_64":"https://h"}})",
       "Invalid release manifest: platform `linux-x86_64` is not an object"},
      {R"({"version":"1.2.0","platforms":{"linux-x86_64":{"url":"https://h"}}})",
       "Invalid release manifest: platform `linux-x86_64` has no `signature` text"},
  };
  for (const auto& c : cases) {
    auto m = parse_manifest(c.body);
    ASSERT_FALSE(m) << c.body;
    EXPECT_EQ(m.error(), c.error) << c.body;
  }
}

TEST(UpdaterProgress, PercentOfTheAnnouncedTotal) {
  struct Case {
    std::uint64_t received;
    std::optional<std::uint64_t> total;
    std::uint32_t percent;
  };
  // Percentages are cut, not rounded: 1 of 3 gives 33. As a double 0.29 × 100 is just under 29,
  // hence 28; whole-number arithmetic would give 29 and fail this table. With ~0ull received,
  // multiplying by 100 in 64 bits would overflow, so that case also guards the order of the steps.
  const Case cases[] = {
      {2'500'000, 10'000'000, 25}, {5'000'000, 10'000'000, 50}, {7'500'000, 10'000'000, 75},
      {10'000'000, 10'000'000, 100}, {1, 3, 33}, {29, 100, 28},  // the quotient comes first: 0.29 × 100 < 29
      {500, std::nullopt, 0},       {0, 0, 0}, {10, 0, 0},      // no total, or a total of zero
      {150, 100, 100},              {~0ull, 1, 100},            // more than announced stays at 100
      {0, ~0ull, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(progress_percent(c.received, c.total), c.percent)
        << c.received << " of " << (c.total ? std::to_string(*c.total) : "none");
}

TEST(UpdaterProgress, RunningTotalAddsEachPiece) {
  DownloadProgress p;
  std::vector<std::uint32_t> seen;
  // add() takes the size of the new piece, not the running total, and returns the percentage after
  // it. Four pieces of 2,500,000 therefore step through 25, 50, 75 and 100.
  for (int i = 0; i < 4; ++i) seen.push_back(p.add(2'500'000, 10'000'000));
  EXPECT_EQ(seen, (std::vector<std::uint32_t>{25, 50, 75, 100}));
  EXPECT_EQ(p.received(), 10'000'000u);
}

// `public_key` is decoded from `key`, so `key` must stay declared first. It goes through the
// base64 form used in the configuration, which means the tests verify with a decoded key and not
// with the generated one directly. bytes() is a view of `data` and ends with it.
class UpdaterSignature : public ::testing::Test {
 protected:
  SigningKey key = SigningKey::generate();
  PublicKey public_key = *decode_public_key(key.public_key_base64());
  std::string data = std::string(100'000, 'x') + "release";
  std::span<const std::uint8_t> bytes() const {
    return {reinterpret_cast<const std::uint8_t*>(data.data()), data.size()};
  }
};

TEST_F(UpdaterSignature, ConfigurationKeyHasTheDocumentedShape) {
  // 152 characters of standard base64 without padding.
  EXPECT_EQ(key.public_key_base64().size(), 152u) << key.public_key_file();
  // The id and the key bytes must come through encoding and decoding unchanged, as verification
  // needs both: the id to tell whose signature it is, the key to check it.
  EXPECT_EQ(public_key.key_id, key.key_id);
  EXPECT_EQ(public_key.key, key.public_key);
}

TEST_F(UpdaterSignature, PlainAndPrehashedSignaturesVerify) {
  for (bool prehashed : {false, true}) {
    auto sig = decode_signature(key.sign_base64(data, prehashed));
    ASSERT_TRUE(sig) << sig.error();
    // decode_signature() is not told which kind to expect; it has to find it in the file, and
    // verify_signature() then goes by what was found.
    EXPECT_EQ(sig->kind, prehashed ? SignatureKind::prehashed : SignatureKind::plain);
    EXPECT_TRUE(verify_signature(public_key, bytes(), *sig)) << prehashed;
    // The file's own text is accepted as well as its base64 form.
    EXPECT_TRUE(verify_signature(public_key, bytes(), *decode_signature(key.sign(data, prehashed))));
  }
}

TEST_F(UpdaterSignature, TamperingIsDetected) {
  auto good = *decode_signature(key.sign(data));
  std::string changed = data;
  // Turns one `x` into a `y` and keeps the length, so only a check over the contents can notice
  // it.
  changed[500] ^= 1;
  std::span<const std::uint8_t> changed_bytes{reinterpret_cast<const std::uint8_t*>(changed.data()), changed.size()};
  EXPECT_EQ(verify_signature(public_key, changed_bytes, good).error(),
            "The update's signature does not match the configured public key");

  // The data and its own signature stay intact here. Only the second signature, which covers the
  // trusted comment, can fail, and it has a message of its own.
  auto comment = good;
  comment.trusted_comment += " file:other";
  EXPECT_EQ(verify_signature(public_key, bytes(), comment).error(),
            "The update's trusted comment signature does not match the configured public key");

  // The algorithm mark is not signed by itself: switching it must not let a signature through.
  auto switched = good;
  switched.kind = SignatureKind::plain;
  EXPECT_FALSE(verify_signature(public_key, bytes(), switched));

  // A new pair brings its own key id. The mismatch is reported as another key, which tells the
  // user more than a signature that does not match.
  SigningKey other = SigningKey::generate();
  auto foreign = *decode_signature(other.sign(data));
  auto err = verify_signature(public_key, bytes(), foreign).error();
  EXPECT_TRUE(err.starts_with("The update was signed with another key")) << err;

  // Same key id, other key: the Ed25519 check itself refuses it.
  other.key_id = key.key_id;
  EXPECT_FALSE(verify_signature(public_key, bytes(), *decode_signature(other.sign(data))));
}

TEST_F(UpdaterSignature, RefusesMalformedFiles) {
  std::string good = key.sign(data);
  // Splits the file into its four lines: a comment, the signature, the trusted comment and the
  // signature over that comment. The cases below replace them by index. Text after the last line
  // break would be dropped, so the file has to end in one.
  auto lines = [&] {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t end; (end = good.find('\n', start)) != std::string::npos; start = end + 1)
      out.push_back(good.substr(start, end - start));
    return out;
  }();
  // Takes the lines by value and ends every one with a line break, so a joined file differs from
  // the good one only in the line a case replaced.
  auto join = [](std::vector<std::string> ls) {
    std::string s;
    for (auto& l : ls) s += l + "\n";
    return s;
  };
  struct Case {
    std::string text;
    const char* error_start;
  };
  // Forty characters of base64 hold just 30 bytes, too few for a signature line. Cutting 4
  // characters from the last line removes 3 whole bytes, so it stays valid base64 and fails by its
  // length; the error then names the trusted comment's signature. This is a vector because one
  // more case is added below.
  std::vector<Case> cases = {
      {"", "invalid signature: expected"},
      {join({lines[0], lines[1]}), "invalid signature: expected"},
      {join({"comment: x", lines[1], lines[2], lines[3]}), "invalid signature: expected"},
      {join({lines[0], lines[1], "comment: x", lines[3]}), "invalid signature: expected"},
      {join({lines[0], lines[1].substr(0, 40), lines[2], lines[3]}), "invalid signature: "},
      {join({lines[0], "!!!!", lines[2], lines[3]}), "invalid signature: invalid base64"},
      {join({lines[0], lines[1], lines[2], lines[3].substr(4)}), "invalid trusted comment signature: "},
      {"bm90IGEgc2lnbmF0dXJl", "invalid signature: expected"},  // base64 of something else
      {"not base64 at all", "invalid signature: expected a signature file or its base64 form"},
  };
  // An unknown algorithm mark.
  auto raw = *base64_decode(lines[1]);
  // Only one byte of the decoded line changes. Length and base64 stay valid, so nothing but the
  // algorithm mark can be refused.
  raw[1] = 'X';
  cases.push_back({join({lines[0], base64_encode(raw), lines[2], lines[3]}), "invalid signature: unsupported"});
  for (const auto& c : cases) {
    auto sig = decode_signature(c.text);
    ASSERT_FALSE(sig) << c.text;
    EXPECT_TRUE(sig.error().starts_with(c.error_start)) << sig.error() << " for " << c.text;
  }
  // Windows line ends are read like plain ones.
  std::string crlf;
  // The carriage return has to be taken off before the base64 lines are decoded, since it is not a
  // base64 character.
  for (auto& l : lines) crlf += l + "\r\n";
  EXPECT_TRUE(decode_signature(crlf));
}

TEST_F(UpdaterSignature, RefusesMalformedPublicKeys) {
  std::string file = key.public_key_file();
  // Takes what follows the first line break, the comment's end. The file's last line break is then
  // removed, because the line is decoded on its own and built into new files below.
  std::string key_line = file.substr(file.find('\n') + 1);
  key_line.pop_back();
  auto raw = *base64_decode(key_line);
  auto wrong_alg = raw;
  wrong_alg[1] = 'D';
  struct Case {
    std::string config_value;
    const char* error_start;
  };
  // A configured key is the base64 of a whole two-line file whose second line is base64 as well,
  // so the key line alone, encoded once more, lacks the comment. Twenty characters of it give 15
  // bytes, too few for a key. The last case has the right length and differs only in its algorithm
  // mark.
  const Case cases[] = {
      {"", "invalid public key: expected"},
      {"%%%", "invalid public key: invalid base64"},
      {base64_encode(key_line), "invalid public key: expected"},  // the key line alone
      {base64_encode("untrusted comment: k\n" + key_line.substr(0, 20) + "\n"), "invalid public key: "},
      {base64_encode("untrusted comment: k\n" + base64_encode(wrong_alg) + "\n"), "invalid public key: unsupported"},
  };
  for (const auto& c : cases) {
    auto k = decode_public_key(c.config_value);
    ASSERT_FALSE(k) << c.config_value;
    EXPECT_TRUE(k.error().starts_with(c.error_start)) << k.error();
  }
}

}  // namespace
}  // namespace dorv::app::updater
