/*
 * Tests the way from a display listing to the JPEG data URL that "capture_screen" answers with,
 * using a fake display source. Pictures of four coloured quadrants go in as raw rows, and the
 * decoded JPEG is sampled inside each quadrant, so swapped channels, flipped axes or skewed rows
 * show up as wrong colours. Size fitting, the choice of display and the encoder are also tested
 * directly. Failures are compared by their texts, because those are what the caller receives.
 */
#include <gtest/gtest.h>

#include <functional>

#include "service/commands.hpp"
#include "platform/fake/fake_display_source.hpp"
#include "service/screen_capture.hpp"
#include "service/screen_image.hpp"
#include "support/jpeg_reader.hpp"
#include "support/test_support.hpp"

namespace dorv::service {
namespace {

using platform::DisplayInfo;
using platform::RawCapture;
using platform::fake::FakeDisplaySource;
using testing::decode_jpeg_data_url;

struct Rgb {
  std::uint8_t r, g, b;
};

// Four quadrants: red, green / blue, white.
Rgb quadrant(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
  // The split is relative to the size, so the same function paints the source and gives the
  // expected colour after scaling.
  const bool right = x >= w / 2, bottom = y >= h / 2;
  if (!bottom) return right ? Rgb{0, 200, 0} : Rgb{220, 20, 20};
  return right ? Rgb{255, 255, 255} : Rgb{20, 20, 220};
}

// Builds a raw capture of the quadrants with `padding` extra bytes at the end of each row.
RawCapture picture(std::uint32_t w, std::uint32_t h, std::size_t padding = 0) {
  RawCapture raw{w, h, std::size_t{w} * 4 + padding, {}};
  // The pixels are overwritten below, so 0xEE stays only in the padding. Code that took the
  // padding for pixels would shift the following rows and fail the colour check.
  raw.data.resize(raw.bytes_per_row * h, 0xEE);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      auto c = quadrant(x, y, w, h);
      // Rows are addressed by bytes_per_row, not by w * 4, and a pixel is stored as blue, green,
      // red, pad.
      auto* p = &raw.data[y * raw.bytes_per_row + x * 4];
      p[0] = c.b, p[1] = c.g, p[2] = c.r, p[3] = 0;  // the pad byte of an X server is 0
    }
  return raw;
}

void expect_quadrants(const testing::DecodedJpeg& img) {
  // Points at a quarter and three quarters lie far from the quadrant borders, where scaling and
  // JPEG blocks mix colours. At 1400x788 the first one is (350, 197).
  for (auto [fx, fy] : {std::pair{0.25, 0.25}, {0.75, 0.25}, {0.25, 0.75}, {0.75, 0.75}}) {
    const auto x = static_cast<std::uint32_t>(img.width * fx), y = static_cast<std::uint32_t>(img.height * fy);
    const auto want = quadrant(x, y, img.width, img.height);
    const auto got = img.at(x, y);
    SCOPED_TRACE(::testing::PrintToString(std::pair{x, y}));
    // JPEG is lossy, so a channel may be off by up to 12.
    EXPECT_NEAR(got.r, want.r, 12);
    EXPECT_NEAR(got.g, want.g, 12);
    EXPECT_NEAR(got.b, want.b, 12);
  }
}

TEST(FittedSize, FitsWithinTheBoxWithoutEnlarging) {
  struct Case {
    std::uint32_t w, h, want_w, want_h;
  };
  // The box is 1400x900 and the tighter side decides. 1920x1080 gives 1080 * 1400 / 1920 = 787.5,
  // rounded to 788; 1401x900 gives 899.4, so 899. For 10000x1 the height would round to 0 and is
  // kept at 1.
  const std::vector<Case> cases = {
      {2880, 1800, 1400, 875}, {1920, 1080, 1400, 788}, {1280, 800, 1280, 800}, {1400, 900, 1400, 900},
      {10000, 1, 1400, 1},     {1, 10000, 1, 900},      {3840, 2160, 1400, 788}, {1401, 900, 1400, 899},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fitted_size(c.w, c.h), (ImageSize{c.want_w, c.want_h})) << c.w << "x" << c.h;
  }
}

struct CaptureFixture : ::testing::Test {
  CaptureFixture() {
    register_capture_commands(*app.dispatcher);
    // Registered under the interface type, while the fixture keeps its own pointer to the fake so
    // that each test can script it after the app is built.
    app.app->service_registry().manage<platform::DisplaySource>(source);
  }
  testing::FakeApp app;
  std::shared_ptr<FakeDisplaySource> source = std::make_shared<FakeDisplaySource>();
};

TEST_F(CaptureFixture, FullHdBecomesAScaledJpegDataUrl) {
  source->script_listings({std::vector<DisplayInfo>{{7, true, 0, 0, 1920, 1080}}});
  source->set_capture(7, picture(1920, 1080));
  auto reply = app.call("capture_screen");
  ASSERT_TRUE(reply.result) << reply.result.error();
  const auto url = reply.result->get<std::string>();
  ASSERT_TRUE(url.starts_with("data:image/jpeg;base64,"));
  // Base64 text with its padding has a length divisible by four.
  EXPECT_EQ((url.size() - testing::kJpegDataUrlPrefix.size()) % 4, 0u);
  int sampling = 0;
  auto img = decode_jpeg_data_url(url, &sampling);
  ASSERT_TRUE(img);
  EXPECT_EQ(img->width, 1400u);
  EXPECT_EQ(img->height, 788u);
  EXPECT_EQ(img->components, 3);
  EXPECT_EQ(sampling, 11) << "chroma must not be subsampled";
  expect_quadrants(*img);
}

TEST_F(CaptureFixture, SmallScreenKeepsItsSizeAndPaddedRowsAreTrimmed) {
  source->script_listings({std::vector<DisplayInfo>{{1, true, 0, 0, 1280, 800}}});
  // Each row is 1280 * 4 + 64 = 5184 bytes long. The picture already fits the box, so only the row
  // trimming is at work here.
  source->set_capture(1, picture(1280, 800, 64));
  auto reply = app.call("capture_screen");
  ASSERT_TRUE(reply.result) << reply.result.error();
  auto img = decode_jpeg_data_url(reply.result->get<std::string>());
  ASSERT_TRUE(img);
  EXPECT_EQ(img->width, 1280u);
  EXPECT_EQ(img->height, 800u);
  expect_quadrants(*img);
}

TEST_F(CaptureFixture, ChoosesTheMainDisplayElseTheFirstOfASecondListing) {
  const DisplayInfo a{1, false, 0, 0, 64, 48}, b{2, true, 64, 0, 64, 48}, c{3, false, 0, 0, 64, 48};
  using Listing = FakeDisplaySource::Listing;
  struct Case {
    const char* name;
    std::vector<Listing> listings;
    std::optional<std::uint32_t> captured;
    std::string error;
    // A main display in the first listing needs no second one; without it the displays are listed
    // again.
    int listings_made;
  };
  // The second row reverses the order in its second listing, so capturing display 3 shows that the
  // choice comes from there. Only a failure of the first listing keeps its own text; a failing
  // second listing is reported as kNoScreen.
  const std::vector<Case> cases = {
      {"second is main", {std::vector{a, b}}, 2, "", 1},
      {"no main: first of the second listing", {std::vector{a, c}, std::vector{c, a}}, 3, "", 2},
      {"no main, second listing empty", {std::vector{a}, std::vector<DisplayInfo>{}}, {}, kNoScreen, 2},
      {"both listings empty", {std::vector<DisplayInfo>{}}, {}, kNoScreen, 2},
      {"no main, second listing fails", {std::vector{a}, Listing(fail("listing broke"))}, {}, kNoScreen, 2},
      {"first listing fails", {Listing(fail("RandR is gone"))}, {}, "RandR is gone", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto fake = std::make_shared<FakeDisplaySource>();
    fake->script_listings(c.listings);
    // Every id has a picture, so a wrong choice shows in captured_ids instead of as a failed
    // capture.
    for (std::uint32_t id : {1u, 2u, 3u}) fake->set_capture(id, FakeDisplaySource::solid(64, 48, 0, 0, 0));
    auto result = capture_main_display(*fake);
    if (c.captured) {
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(fake->captured_ids(), std::vector<std::uint32_t>{*c.captured});
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), c.error);
      EXPECT_TRUE(fake->captured_ids().empty());
    }
    EXPECT_EQ(fake->listings_made(), c.listings_made);
  }
}

TEST_F(CaptureFixture, PixelDataFailuresHaveTheirTexts) {
  RawCapture short_rows = picture(100, 50);
  // Leaves 49 full rows and 10 bytes, 19610 of the 20000 bytes needed.
  short_rows.data.resize(short_rows.bytes_per_row * 49 + 10);
  RawCapture narrow = picture(100, 50);
  // 100 pixels need 400 bytes, so each row is one pixel short. The data still holds more than 396
  // * 50 bytes, so this is not the case of a short buffer.
  narrow.bytes_per_row = 396;
  struct Case {
    const char* name;
    Result<RawCapture> capture;
    std::string error;
  };
  // The text of a refused capture is replaced by kNoPixelData, the same answer as for an empty
  // buffer.
  const std::vector<Case> cases = {
      {"capture refused", fail("XGetImage failed: BadMatch"), kNoPixelData},
      {"no bytes at all", RawCapture{100, 50, 400, {}}, kNoPixelData},
      {"fewer rows than the height", short_rows, kBufferTooSmall},
      {"rows narrower than the width", narrow, "Captured rows are narrower than the image"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    source->script_listings({std::vector<DisplayInfo>{{1, true, 0, 0, 100, 50}}});
    source->set_capture(1, c.capture);
    auto reply = app.call("capture_screen");
    ASSERT_TRUE(reply.answered);
    ASSERT_FALSE(reply.result);
    EXPECT_EQ(reply.result.error(), c.error);
  }
}

// Unlike a refused capture, a failed connection passes its text on to the caller unchanged.
TEST_F(CaptureFixture, UnreachableDisplayServerReportsItsOwnText) {
  source->fail_connect("cannot open the X display \":99\"");
  auto reply = app.call("capture_screen");
  ASSERT_FALSE(reply.result);
  EXPECT_EQ(reply.result.error(), "cannot open the X display \":99\"");
}

TEST(JpegEncoder, EncoderErrorsComeBackAndTheNextEncodeWorks) {
  auto empty = encode_jpeg(ShotImage{0, 0, {}}, 85);
  ASSERT_FALSE(empty);
  EXPECT_TRUE(empty.error().starts_with("JPEG encoding failed: ")) << empty.error();
  // Something must follow the prefix, namely the reason for the failure.
  EXPECT_GT(empty.error().size(), std::string_view("JPEG encoding failed: ").size());

  // Four bytes for each of the 2x2 pixels.
  ShotImage one{2, 2, std::vector<std::uint8_t>(16, 128)};
  auto fine = encode_jpeg(one, 85);
  ASSERT_TRUE(fine) << fine.error();
  // A JPEG stream starts with the marker FF D8.
  EXPECT_EQ((*fine)[0], 0xFF);
  EXPECT_EQ((*fine)[1], 0xD8);
}

TEST(JpegEncoder, QualityFollowsTheUsualScale) {
  // The first luminance table entry is 16; at quality 85 it becomes (16 * 30 + 50) / 100 = 5.
  ShotImage img{8, 8, std::vector<std::uint8_t>(256, 90)};
  // The factor 30 above is 200 - 2 * 85, the usual libjpeg scale for qualities of 50 and more.
  auto jpeg = encode_jpeg(img, kShotJpegQuality);
  ASSERT_TRUE(jpeg);
  const std::vector<std::uint8_t> dqt = {0xFF, 0xDB};
  auto it = std::search(jpeg->begin(), jpeg->end(), dqt.begin(), dqt.end());
  // Must hold before the iterator is moved on, since moving past the end is undefined.
  ASSERT_NE(it, jpeg->end());
  const auto table = it + 4;  // marker, length
  // The high half of this byte is the precision and the low half the table number; the first table
  // entry comes right after it.
  EXPECT_EQ(*table, 0x00) << "8-bit table 0";
  EXPECT_EQ(*(table + 1), 5);
}

}  // namespace
}  // namespace dorv::service
