// The PDF path's page rules, on an engine whose pages the test scripts.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "store/extract.hpp"
#include "store/thumbnail.hpp"

namespace dorv::store {
namespace {

// Tests fill this by position, as in {true, "A", {0, 842}}, so the order of the fields is part of
// its use. The defaults describe a page that loads and renders but has no text layer.
struct ScriptedPage {
  bool loads = true;
  std::optional<std::string> text;  // nullopt: no text layer
  PageSize size{595, 842};
  bool renders = true;
};

struct Rendered {
  int width = 0, height = 0;
  double scale = 0;
};

// Documents and pages keep plain references to this engine and to its pages_, so the engine must
// outlive what it opens, and pages_ must not be resized while a page is in use.
class ScriptedEngine final : public PdfEngine {
 public:
  explicit ScriptedEngine(std::vector<ScriptedPage> pages) : pages_(std::move(pages)) {}

  std::expected<std::unique_ptr<PdfDocument>, PdfOpenError> open(std::span<const std::uint8_t> bytes) override {
    // A leading 'X' turns the input into a refusal whose code is the second byte: {'X', 4} fails
    // with code 4, and a lone 'X' with code 0. Other input, even empty, opens the scripted pages.
    if (!bytes.empty() && bytes[0] == 'X') return std::unexpected(PdfOpenError(bytes.size() > 1 ? bytes[1] : 0));
    return std::make_unique<Document>(*this);
  }

  std::vector<Rendered> renders;

 private:
  class Page final : public PdfPage {
   public:
    Page(ScriptedEngine& engine, const ScriptedPage& page) : engine_(engine), page_(page) {}
    std::optional<std::string> text() override { return page_.text; }
    PageSize size() override { return page_.size; }
    Result<std::vector<std::uint8_t>> render_png(int width, int height, double scale) override {
      // Noted before the failure check, so a render that fails still counts as an attempt.
      engine_.renders.push_back({width, height, scale});
      if (!page_.renders) return fail("out of memory");
      return std::vector<std::uint8_t>{1, 2, 3};
    }

   private:
    ScriptedEngine& engine_;
    const ScriptedPage& page_;
  };
  class Document final : public PdfDocument {
   public:
    explicit Document(ScriptedEngine& engine) : engine_(engine) {}
    int page_count() override { return static_cast<int>(engine_.pages_.size()); }
    std::unique_ptr<PdfPage> page(int index) override {
      // An index out of range and a page scripted not to load look the same to the caller: a null
      // page.
      if (index < 0 || index >= page_count() || !engine_.pages_[index].loads) return nullptr;
      return std::make_unique<Page>(engine_, engine_.pages_[index]);
    }

   private:
    ScriptedEngine& engine_;
  };

  std::vector<ScriptedPage> pages_;
};

const std::vector<std::uint8_t> kAnyBytes{'%', 'P', 'D', 'F'};

struct PageCase {
  const char* name;
  std::vector<ScriptedPage> pages;
  const char* text;  // raw, before trimming
};

TEST(PdfPages, TextPageByPage) {
  // A page with a text layer adds its text and one line feed, so "A", "" and "B" give "A\n", "\n"
  // and "B\n". The NUL case passes its length of 3, because a string built from the bare literal
  // would end at the first NUL.
  const PageCase cases[] = {
      {"A, empty, B", {{true, "A"}, {true, ""}, {true, "B"}}, "A\n\nB\n"},
      {"a page without a text layer adds nothing, not even a line feed", {{true, "A"}, {true, std::nullopt}, {true, "B"}},
       "A\nB\n"},
      {"reading stops at the first page that does not load", {{true, "A"}, {false, "lost"}, {true, "also lost"}}, "A\n"},
      {"text that does not decode counts as empty", {{true, "ok"}, {true, "bad \xff byte"}}, "ok\n\n"},
      {"trailing NULs go", {{true, std::string("A\0\0", 3)}}, "A\n"},
      {"no pages", {}, ""},
  };
  for (const auto& c : cases) {
    // A slot keeps the outcome of its first load, so each case needs a new one to get its own
    // pages.
    PdfEngineSlot slot([&] { return Result<std::shared_ptr<PdfEngine>>(std::make_shared<ScriptedEngine>(c.pages)); });
    auto content = extract_pdf(kAnyBytes, slot);
    ASSERT_TRUE(content) << c.name << ": " << content.error();
    EXPECT_EQ(content->text, c.text) << c.name;
  }
}

TEST(PdfPages, ThumbnailOfTheFirstPageOrNoneWithoutAFailure) {
  struct Case {
    const char* name;
    ScriptedPage first;
    bool thumbnail;
  };
  const Case cases[] = {
      {"A4", {true, "A", {595, 842}}, true},
      {"first page without text still pictured", {true, std::nullopt, {612, 792}}, true},
      {"render fails", {true, "A", {595, 842}, false}, false},
      {"degenerate size", {true, "A", {0, 842}}, false},
      {"first page does not load", {false, "A"}, false},
  };
  for (const auto& c : cases) {
    // The second page is sound in each case, so a thumbnail taken from it in place of a bad first
    // page would show up here.
    auto engine = std::make_shared<ScriptedEngine>(std::vector<ScriptedPage>{c.first, {true, "B"}});
    PdfEngineSlot slot([&] { return Result<std::shared_ptr<PdfEngine>>(engine); });
    auto content = extract_pdf(kAnyBytes, slot);
    ASSERT_TRUE(content) << c.name;
    EXPECT_EQ(content->thumbnail.has_value(), c.thumbnail) << c.name;
    // A page that does not load or has no width must be given up before rendering. The failing
    // render belongs in this branch: it is tried once and yields no thumbnail.
    if (c.first.loads && c.first.size.width > 0) {
      ASSERT_EQ(engine->renders.size(), 1u) << c.name;
      auto expected = thumbnail_geometry(c.first.size.width, c.first.size.height);
      EXPECT_EQ(engine->renders[0].width, expected->width);
      EXPECT_EQ(engine->renders[0].height, expected->height);
      // The scale fits the page width to 240 pixels: 240 / 595 is about 0.403 for A4. It is
      // compared as float to allow for rounding.
      EXPECT_FLOAT_EQ(static_cast<float>(engine->renders[0].scale), 240.0f / static_cast<float>(c.first.size.width));
    } else {
      EXPECT_TRUE(engine->renders.empty()) << c.name;
    }
  }
}

TEST(PdfPages, RefusalsNameTheEngineCode) {
  // A code outside the known ones, such as 42, is reported as code 1.
  const std::pair<std::uint8_t, const char*> cases[] = {
      {1, "Couldn't open this PDF: unknown error (code 1)"},
      {2, "Couldn't open this PDF: file error (code 2): the file could not be read"},
      {3, "Couldn't open this PDF: format error (code 3): the file is not a PDF or is damaged"},
      {4, "Couldn't open this PDF: password error (code 4): the document is protected by a password"},
      {5, "Couldn't open this PDF: security error (code 5): the document uses an unsupported security scheme"},
      {6, "Couldn't open this PDF: page error (code 6): a page could not be read"},
      {42, "Couldn't open this PDF: unknown error (code 1)"},
  };
  // One slot serves all the codes, so a refused document must not spoil the engine for the next.
  PdfEngineSlot slot([] { return Result<std::shared_ptr<PdfEngine>>(std::make_shared<ScriptedEngine>(std::vector<ScriptedPage>{})); });
  for (const auto& [code, text] : cases) {
    auto content = extract_pdf(std::vector<std::uint8_t>{'X', code}, slot);
    ASSERT_FALSE(content);
    EXPECT_EQ(content.error(), text);
  }
}

TEST(PdfPages, TextBeyondTheLimitIsRefused) {
  // Ten pages of 100 bytes make 1,000 bytes before line feeds. No single page passes the limit of
  // 500, so the refusal has to come from the running total.
  std::vector<ScriptedPage> pages(10, ScriptedPage{true, std::string(100, 'x')});
  PdfEngineSlot slot([&] { return Result<std::shared_ptr<PdfEngine>>(std::make_shared<ScriptedEngine>(pages)); });
  ExtractLimits limits;
  limits.max_text_bytes = 500;
  auto content = extract_pdf(kAnyBytes, slot, limits);
  ASSERT_FALSE(content);
  EXPECT_EQ(content.error(), "The text of that PDF is larger than 500 bytes — please upload a smaller document.");
}

TEST(PdfEngineSlot, LoadsOnceAndWaitersShareTheOutcome) {
  std::atomic<int> loads = 0;
  PdfEngineSlot slot([&]() -> Result<std::shared_ptr<PdfEngine>> {
    ++loads;
    // Holds the first load open long enough for the other threads to arrive while it is still in
    // progress.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return std::make_shared<ScriptedEngine>(std::vector<ScriptedPage>{});
  });
  std::vector<std::thread> threads;
  // Sized before the threads start, so each one writes its own element and nothing is reallocated
  // under them.
  std::vector<std::shared_ptr<PdfEngine>> seen(4);
  for (int i = 0; i < 4; ++i) threads.emplace_back([&, i] { seen[i] = slot.get(); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(loads, 1);
  for (const auto& engine : seen) EXPECT_EQ(engine, seen[0]);
  // Four null results would also be equal to each other, so the shared engine is checked for null
  // as well.
  EXPECT_NE(seen[0], nullptr);
}

}  // namespace
}  // namespace dorv::store
