/*
 * Checks how the app's pages are served from a table of Brotli-compressed files: the content
 * policy, the type for each extension, the lookup of a path and the reply to a damaged bundle.
 * Most table tests compress small texts themselves and point the table at those bytes. The last
 * test runs the same lookup and decoding over the bundle that is built into the program.
 */
#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <vector>

#include "shell/assets.hpp"

namespace dorv::shell {
namespace {

std::vector<unsigned char> compress(const std::string& text) {
  // The size goes in as the room available and comes back as the bytes written, so the buffer
  // starts at the worst case and is trimmed afterwards.
  std::size_t size = BrotliEncoderMaxCompressedSize(text.size()) + 16;
  std::vector<unsigned char> out(size);
  BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, text.size(), reinterpret_cast<const std::uint8_t*>(text.data()),
                        &size, out.data());
  out.resize(size);
  return out;
}

struct MimeCase {
  std::string path;
  std::string type;
};

// The same table of cases checks the pages' browser harness, so both serve one policy.
TEST(ContentSecurityPolicy, NamesOnlyPlainHttpsOriginsOfTheBuildSettings) {
  std::ifstream file(std::string(DORV_FIXTURES) + "/content_policy.json");
  auto table = nlohmann::json::parse(file);
  const auto head = table.at("head").get<std::string>();
  const auto tail = table.at("tail").get<std::string>();
  // An empty table would let the loop pass without checking anything.
  ASSERT_FALSE(table.at("cases").empty());
  for (const auto& c : table.at("cases")) {
    auto analytics = c.at("analyticsHost").get<std::string>();
    auto media = c.at("mediaHost").get<std::string>();
    // The policy is four parts joined by "; ": a fixed head, the media and connect rules that
    // depend on the two hosts, and a fixed tail.
    EXPECT_EQ(content_security_policy(analytics, media),
              head + "; " + c.at("media").get<std::string>() + "; " + c.at("connect").get<std::string>() + "; " + tail)
        << analytics << " | " << media;
  }
}

TEST(MimeTypes, FollowTheExtension) {
  // Only what follows the last dot of the file name counts, in either case. In /dir.v2/file the
  // dot belongs to the folder, and archive.tar.gz ends in gz, which has no type of its own, so
  // both get the general one.
  const std::vector<MimeCase> cases = {
      {"/index.html", "text/html"},          {"/assets/index-Ab1.js", "text/javascript"},
      {"/assets/APP.JS", "text/javascript"}, {"/assets/index.css", "text/css"},
      {"/fonts/inter.woff2", "font/woff2"},  {"/images/logo.svg", "image/svg+xml"},
      {"/images/a.png", "image/png"},        {"/sounds/ding.mp3", "audio/mpeg"},
      {"/noextension", "application/octet-stream"},
      {"/dir.v2/file", "application/octet-stream"},
      {"/archive.tar.gz", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(mime_type_for(c.path), c.type) << c.path;
}

class PageTable : public ::testing::Test {
 protected:
  // The image text holds NUL bytes, so its length of 10 is given; without it the string would end
  // at the first NUL.
  PageTable()
      : app_js_(compress("console.log('app')")), index_(compress("<!doctype html><div id=root></div>")),
        logo_(compress(std::string("\x89PNG\r\n\x1a\n\0\0", 10))) {
    // Sorted by path, as the embedder writes it.
    assets_ = {{"/assets/app.js", app_js_.data(), app_js_.size()},
               {"/images/logo.png", logo_.data(), logo_.size()},
               {"/index.html", index_.data(), index_.size()}};
  }
  // The assets below point into these buffers, so they must not be resized or replaced once the
  // constructor has run.
  std::vector<unsigned char> app_js_, index_, logo_;
  std::vector<EmbeddedAsset> assets_;
};

struct ServeCase {
  std::string request;
  // The path of the entry that answers, which differs from the request when the index steps in.
  std::string served_path;
  std::string type;
};

TEST_F(PageTable, ServesByPathAndFallsBackToIndex) {
  AssetTable table(assets_);
  // The query is cut off before the lookup, so app.js?v=2 finds app.js. A path with no exact entry
  // gets the index, including /assets, which is only the start of one. Paths with dots are
  // compared as plain text and match nothing.
  const std::vector<ServeCase> cases = {
      {"/", "/index.html", "text/html"},
      {"", "/index.html", "text/html"},
      {"/index.html", "/index.html", "text/html"},
      {"/assets/app.js", "/assets/app.js", "text/javascript"},
      {"/assets/app.js?v=2", "/assets/app.js", "text/javascript"},
      {"/images/logo.png", "/images/logo.png", "image/png"},
      {"/assets/missing.js", "/index.html", "text/html"},
      {"/notes/123", "/index.html", "text/html"},
      {"/assets", "/index.html", "text/html"},
      {"/../etc/passwd", "/index.html", "text/html"},
  };
  for (const auto& c : cases) {
    auto served = table.serve(c.request);
    ASSERT_TRUE(served) << c.request << ": " << served.error();
    EXPECT_EQ(served->path, c.served_path) << c.request;
    EXPECT_EQ(served->mime_type, c.type) << c.request;
  }
  // The body comes back decompressed.
  EXPECT_EQ(table.serve("/assets/app.js")->body, "console.log('app')");
  EXPECT_EQ(table.serve("/images/logo.png")->body, std::string("\x89PNG\r\n\x1a\n\0\0", 10));
}

TEST_F(PageTable, ReportsABrokenBundle) {
  // Works on a copy, because the truncated case below needs the intact bytes.
  auto corrupt = index_;
  // Flips all bits of the middle byte.
  corrupt[corrupt.size() / 2] ^= 0xff;
  corrupt.push_back(0x55);
  std::vector<EmbeddedAsset> broken = {{"/index.html", corrupt.data(), corrupt.size()}};
  EXPECT_FALSE(AssetTable(broken).serve("/"));

  // The same bytes with half the length, so the stream ends too early.
  std::vector<EmbeddedAsset> truncated = {{"/index.html", index_.data(), index_.size() / 2}};
  auto served = AssetTable(truncated).serve("/");
  ASSERT_FALSE(served);
  // The error names the entry, which tells which file of the bundle is damaged.
  EXPECT_NE(served.error().find("/index.html"), std::string::npos);

  // The fallback itself is missing here, so an unknown path has nothing left to answer with.
  std::vector<EmbeddedAsset> no_index = {assets_[0]};
  EXPECT_EQ(AssetTable(no_index).serve("/other").error(), "the page bundle has no index.html");
}

TEST(EmbeddedBundle, IsSortedHoldsIndexAndEveryEntryDecodes) {
  auto assets = embedded_page_assets();
  ASSERT_FALSE(assets.empty());
  // Strictly less, so a path that appears twice fails as well as a wrong order.
  for (std::size_t i = 1; i < assets.size(); ++i) EXPECT_LT(assets[i - 1].path, assets[i].path);
  AssetTable table(assets);
  ASSERT_NE(table.find("/index.html"), nullptr);
  // serve() opens only the entry it was asked for, so each one is decoded here to find a damaged
  // file that no request above would touch.
  for (const auto& a : assets) EXPECT_TRUE(brotli_decompress({a.data, a.size})) << a.path;
  // Searched without the closing bracket, since the tag may carry attributes.
  EXPECT_NE(table.serve("/")->body.find("<html"), std::string::npos);
}

}  // namespace
}  // namespace dorv::shell
