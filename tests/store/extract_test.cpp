// Document extraction over real .docx and PDF files.
#include <cairo.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>

#include "core/clock.hpp"
#include "core/log.hpp"
#include "pdf/poppler_engine.hpp"
#include "store/docx.hpp"
#include "store/docx_builder.hpp"
#include "store/extract.hpp"
#include "store/thumbnail.hpp"
#include "support/test_support.hpp"

namespace dorv::store {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// DORV_FIXTURES is a macro that gives the root folder of the test data.
fs::path fixture(const std::string& name) { return fs::path(DORV_FIXTURES) / "documents" / name; }

// What the tests need to know of a decoded image. The fields stay zero if decoding fails, so a
// check of the width also catches a broken PNG.
struct Picture {
  int width = 0;
  int height = 0;
  std::uint32_t top_left = 0;  // ARGB
  int dark_pixels = 0;
};

// Decodes PNG bytes the way a page's <img> would.
Picture decode_png(const std::vector<std::uint8_t>& png) {
  struct Reader {
    const std::vector<std::uint8_t>* bytes;
    std::size_t at = 0;
  } reader{&png};
  // Cairo asks for an exact number of bytes and expects them all or an error. Reader keeps the
  // position between calls, and a request past the end fails instead of copying part of it.
  auto read = [](void* closure, unsigned char* data, unsigned int length) {
    auto* r = static_cast<Reader*>(closure);
    if (r->at + length > r->bytes->size()) return CAIRO_STATUS_READ_ERROR;
    std::copy_n(r->bytes->data() + r->at, length, data);
    r->at += length;
    return CAIRO_STATUS_SUCCESS;
  };
  cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(read, &reader);
  Picture picture;
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
    picture.width = cairo_image_surface_get_width(surface);
    picture.height = cairo_image_surface_get_height(surface);
    auto* data = cairo_image_surface_get_data(surface);
    // The stride counts bytes and can exceed four times the width, so a row is found by its byte
    // offset first and indexed as 32-bit pixels after that.
    int stride = cairo_image_surface_get_stride(surface);
    picture.top_left = *reinterpret_cast<std::uint32_t*>(data);
    // The lowest byte of a pixel is blue, which is enough to tell black text from a white page:
    // 0xff000000 has 0x00 there and counts as dark, 0xffffffff has 0xff and does not.
    for (int y = 0; y < picture.height; ++y)
      for (int x = 0; x < picture.width; ++x)
        if ((reinterpret_cast<std::uint32_t*>(data + y * stride)[x] & 0xff) < 0x80) ++picture.dark_pixels;
  }
  // Cairo hands back a surface object even when decoding fails, so it is released on both paths.
  cairo_surface_destroy(surface);
  return picture;
}

// Copies a fixture under another name into a temp folder.
class Renamed {
 public:
  // dir_ is declared before path_ and therefore built first; swapping the two members would form
  // the path from a folder that does not exist yet.
  Renamed(const std::string& fixture_name, const std::string& as) : path_(dir_.path() / as) {
    fs::copy_file(fixture(fixture_name), path_);
  }
  std::string path() const { return path_.string(); }

 private:
  // The folder belongs to the object, so a Renamed has to stay in scope until the extraction is
  // done.
  testing::TempDir dir_;
  fs::path path_;
};

// One slot for the whole test process, built on the first call and then shared by the tests that
// pass it on.
PdfEngineSlot& poppler() {
  static PdfEngineSlot slot(load_poppler_engine);
  return slot;
}

// A test's name from its fixture's: "bad-crc.docx" gives "badcrc".
template <class Info>
std::string fixture_test_name(const Info& info) {
  // GoogleTest accepts letters, digits and underscores in parameter names, hence the removal of
  // dashes. Names must also be unique, so two fixtures in one suite may not differ by dashes or
  // extension alone.
  std::string name = fs::path(info.param.file).stem().string();
  std::erase(name, '-');
  return name;
}

// There is no line end after the last paragraph because extract_document trims the text.
constexpr const char* kPlainText = "Jane Doe\nSenior Engineer";

// Either text or error is set and the other is null; the test branches on text. The limit has a
// default, so a case names it only when it needs a smaller one.
struct DocxCase {
  const char* file;
  const char* text;   // the trimmed text, or
  const char* error;  // the start of the error text
  std::uint64_t max_xml_bytes = kMaxDocumentXmlBytes;
};

// GoogleTest finds this by argument-dependent lookup and prints the file name in place of the raw
// bytes of the struct. It must stay in the namespace of DocxCase.
void PrintTo(const DocxCase& c, std::ostream* os) { *os << c.file; }

class DocxFixtures : public ::testing::TestWithParam<DocxCase> {};

TEST_P(DocxFixtures, GivesTextOrError) {
  const auto& c = GetParam();
  ExtractLimits limits;
  limits.max_xml_bytes = c.max_xml_bytes;
  auto result = extract_document(fixture(c.file).string(), poppler(), limits);
  // The error is compared by its start, which lets a case leave out details that follow, while the
  // text must match in full.
  if (c.text) {
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(result->content, c.text);
    EXPECT_EQ(result->file_name, c.file);
    EXPECT_FALSE(result->thumbnail);
  } else {
    ASSERT_FALSE(result) << result->content;
    EXPECT_THAT(result.error(), StartsWith(c.error));
  }
}

// The plain files share one expected text, so how an entry is packed must not show in the result.
// Among the failures, a missing document.xml and an encrypted one give the same message, whereas
// damage to the packed data is reported as a ZIP fault and not as an XML one. The limit 4 << 20 is
// 4,194,304 bytes, the "4 MB" of that case's message.
INSTANTIATE_TEST_SUITE_P(
    Documents, DocxFixtures,
    ::testing::Values(
        DocxCase{"plain-stored.docx", kPlainText, nullptr}, DocxCase{"plain-deflate.docx", kPlainText, nullptr},
        DocxCase{"plain-bzip2.docx", kPlainText, nullptr}, DocxCase{"plain-lzma.docx", kPlainText, nullptr},
        DocxCase{"plain-xz.docx", kPlainText, nullptr}, DocxCase{"plain-zstd.docx", kPlainText, nullptr},
        // Tables and lists are paragraphs like any other; entities and references resolve; tabs,
        // breaks, empty paragraphs, comments, instructions and CDATA add nothing.
        DocxCase{"rich.docx",
                 "Experience\n2020\nAcme & Co\n2018\nRésumé <draft>\nC++ \"23\"\nit's\nHello\n€ \U0001F600", nullptr},
        // The blanks between tags stay in the middle; only the ends are trimmed.
        DocxCase{"pretty.docx", "One\n  \n\n  Two", nullptr},
        DocxCase{"no-text.docx", nullptr, kNoTextFound},
        DocxCase{"no-document.docx", nullptr, kDocxMissingDocument},
        DocxCase{"encrypted-entry.docx", nullptr, kDocxMissingDocument},
        DocxCase{"truncated.docx", nullptr, "invalid Zip archive: "},
        DocxCase{"bad-crc.docx", nullptr, "ZIP bad CRC"},
        DocxCase{"unsupported-method.docx", nullptr, "Unsupported ZIP compression method (97"},
        DocxCase{"bad-utf8.docx", nullptr, "word/document.xml is not valid UTF-8 text"},
        DocxCase{"mismatched-tag.docx", nullptr, "XML error in word/document.xml at line 2, column 116: mismatched tag"},
        DocxCase{"unknown-entity.docx", nullptr, "XML error in word/document.xml at line 2, column 108: undefined entity"},
        DocxCase{"entity-declaration.docx", nullptr,
                 "XML error in word/document.xml at line 2, column 34: entity declarations are not allowed"},
        // A GiB of blanks: refused by its declared size, or while unpacking when it lies about it.
        DocxCase{"bomb.docx", nullptr, "word/document.xml unpacks to more than 128 MB"},
        DocxCase{"bomb-lying.docx", nullptr, "word/document.xml unpacks to more than 4 MB", 4 << 20},
        // Damaged after several blocks have come out, some of them read already.
        DocxCase{"damaged-midway.docx", nullptr, "ZIP decompression failed"},
        DocxCase{"damaged-after-xml-fault.docx", nullptr, "ZIP decompression failed"}),
    fixture_test_name<::testing::TestParamInfo<DocxCase>>);

// A null text means that an error is expected, and the thumbnail height is then not looked at.
struct PdfCase {
  const char* file;
  const char* text;
  const char* error;
  int thumbnail_height;  // 0: no thumbnail
};

void PrintTo(const PdfCase& c, std::ostream* os) { *os << c.file; }

class PdfFixtures : public ::testing::TestWithParam<PdfCase> {};

TEST_P(PdfFixtures, GivesTextThumbnailOrError) {
  const auto& c = GetParam();
  auto result = extract_document(fixture(c.file).string(), poppler());
  // Handles the failure cases first, so that the rest can rely on a result being there.
  if (!c.text) {
    ASSERT_FALSE(result);
    EXPECT_THAT(result.error(), StartsWith(c.error));
    return;
  }
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(result->content, c.text);
  if (c.thumbnail_height == 0) {
    EXPECT_FALSE(result->thumbnail);
    return;
  }
  ASSERT_TRUE(result->thumbnail);
  // Decoding the image, not just testing that bytes exist, shows that it is a readable PNG of the
  // right size with something drawn on it.
  auto picture = decode_png(*result->thumbnail);
  EXPECT_EQ(picture.width, kThumbnailWidth);
  EXPECT_EQ(picture.height, c.thumbnail_height);
  EXPECT_EQ(picture.top_left, 0xffffffffu) << "an opaque white page";
  EXPECT_GT(picture.dark_pixels, 0) << "the text is drawn";
}

// flat.pdf has text but expects no thumbnail, so a page that cannot be pictured must not fail the
// extraction. tall.pdf stops at the height limit. A PDF without text is an error, even though it
// opens.
INSTANTIATE_TEST_SUITE_P(
    Documents, PdfFixtures,
    ::testing::Values(
        // A, nothing, B: the empty page leaves an empty line.
        PdfCase{"three-pages.pdf", "Jane Doe\nRésumé of a C++ engineer\n\nSkills: C++, SQL", nullptr, 340},
        PdfCase{"letter.pdf", "Letter page", nullptr, 311},
        PdfCase{"tall.pdf", "Tall", nullptr, kThumbnailMaxHeight},
        PdfCase{"flat.pdf", "Flat", nullptr, 0},
        PdfCase{"scanned.pdf", nullptr, kNoTextFound, 0},
        PdfCase{"encrypted.pdf", nullptr, "Couldn't open this PDF: password error (code 4)", 0},
        PdfCase{"corrupt.pdf", nullptr, "Couldn't open this PDF: format error (code 3)", 0}),
    fixture_test_name<::testing::TestParamInfo<PdfCase>>);

// One path with the display name and the extension, without its dot, expected from it.
struct NameCase {
  const char* path;
  const char* file_name;
  const char* extension;
};

TEST(DocumentNames, NameAndLowerCasedExtension) {
  // A leading dot starts a hidden name and not an extension, so ".pdf" has none, while "..pdf" has
  // the stem "." and the extension "pdf". Trailing "/" and "/." are passed over. Paths without a
  // usable last part are called "document". The invalid byte 0xff becomes U+FFFD, and lower-casing
  // reaches beyond ASCII, as Ä shows. The literals with hex escapes are split before "cv" because
  // the c would otherwise be read as a further hex digit.
  const NameCase cases[] = {
      {"/home/u/CV.PDF", "CV.PDF", "pdf"},
      {"Resume.DocX", "Resume.DocX", "docx"},
      {"/home/u/resume", "resume", ""},
      {"/home/u/.pdf", ".pdf", ""},
      {"cv.", "cv.", ""},
      {"..pdf", "..pdf", "pdf"},
      {"archive.tar.GZ", "archive.tar.GZ", "gz"},
      {"/home/u/docs/", "docs", ""},
      {"/home/u/cv.pdf/.", "cv.pdf", "pdf"},
      {"/home/u/..", "document", ""},
      {"/", "document", ""},
      {"", "document", ""},
      {"/tmp/\xff" "cv.pdf", "\xEF\xBF\xBD" "cv.pdf", "pdf"},
      {"/tmp/ÉTÉ.ÄPDF", "ÉTÉ.ÄPDF", "äpdf"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(document_file_name(c.path), c.file_name) << c.path;
    EXPECT_EQ(document_extension(c.path), c.extension) << c.path;
  }
}

TEST(DocumentNames, ExtensionDecidesThePathCaseAside) {
  struct Case {
    const char* fixture;
    const char* as;
    const char* expect;  // the text's start, or the whole error
    bool ok;
  };
  // The content of the fixture and the name it is given are mixed on purpose. A PDF called
  // letter.docx is read as a ZIP and fails there, and a Word file called cv.pdf fails in the PDF
  // engine, so the content is not used to guess the type.
  const Case cases[] = {
      {"letter.pdf", "CV.PDF", "Letter page", true},
      {"plain-deflate.docx", "Resume.DocX", "Jane Doe", true},
      {"letter.pdf", "resume", "Unsupported file type \".\" — please upload a PDF or Word (.docx) document.", false},
      {"letter.pdf", "notes.txt", "Unsupported file type \".txt\" — please upload a PDF or Word (.docx) document.", false},
      {"letter.pdf", ".pdf", "Unsupported file type \".\" — please upload a PDF or Word (.docx) document.", false},
      {"letter.pdf", "letter.docx", "invalid Zip archive: ", false},
      {"plain-deflate.docx", "cv.pdf", "Couldn't open this PDF: format error (code 3)", false},
  };
  for (const auto& c : cases) {
    // Made inside the loop so that the copy exists until this case's result has been checked.
    Renamed file(c.fixture, c.as);
    auto result = extract_document(file.path(), poppler());
    if (c.ok) {
      ASSERT_TRUE(result) << c.as << ": " << result.error();
      EXPECT_THAT(result->content, StartsWith(c.expect));
      EXPECT_EQ(result->file_name, c.as);
    } else {
      ASSERT_FALSE(result) << c.as;
      EXPECT_THAT(result.error(), StartsWith(c.expect)) << c.as;
    }
  }
}

TEST(DocumentFiles, ReadFailuresGiveTheSystemText) {
  testing::TempDir dir;
  fs::create_directory(dir.path() / "folder.pdf");
  // Opening a pipe for reading normally blocks until a writer comes, so a plain open would hang
  // the test here.
  ASSERT_EQ(::mkfifo((dir.path() / "pipe.pdf").c_str(), 0600), 0);
  // /dev/zero has no end and states no useful size, so the limit can only take effect by counting
  // bytes during the read.
  fs::create_symlink("/dev/zero", dir.path() / "zero.docx");
  struct Case {
    fs::path path;
    const char* error;
  };
  // The numbers are the Linux errno values: 2 is ENOENT and 21 is EISDIR. missing.txt gives the
  // system's text although its extension is unsupported.
  const Case cases[] = {
      // The file is read before its type is looked at.
      {dir.path() / "missing.txt", "No such file or directory (os error 2)"},
      {dir.path() / "missing.pdf", "No such file or directory (os error 2)"},
      {dir.path() / "folder.pdf", "Is a directory (os error 21)"},
      // A pipe without a writer reads as empty rather than holding the caller.
      {dir.path() / "pipe.pdf", "Couldn't open this PDF: "},
      {dir.path() / "zero.docx", "That file is larger than 1 MB"},
  };
  ExtractLimits limits;
  // Keeps the endless case short: reading can stop soon after 1,048,576 bytes, which the message
  // writes as "1 MB".
  limits.max_file_bytes = 1 << 20;
  for (const auto& c : cases) {
    auto result = extract_document(c.path.string(), poppler(), limits);
    ASSERT_FALSE(result) << c.path;
    EXPECT_THAT(result.error(), StartsWith(c.error)) << c.path;
  }
}

TEST(DocumentFiles, FileLargerThanTheLimitIsRefused) {
  ExtractLimits limits;
  // Smaller than the fixture, and small enough that the message must state the limit in bytes
  // instead of megabytes.
  limits.max_file_bytes = 512;
  auto result = extract_document(fixture("three-pages.pdf").string(), poppler(), limits);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "That file is larger than 512 bytes — please upload a smaller PDF or Word (.docx) document.");
}

TEST(DocumentFiles, ExtractionTimeIsUnixMillisecondsAndNeedsAClockAfter1970) {
  // The clock source is shared by the whole process, so a fixed time set here would also be seen
  // by later tests. The value has 123 milliseconds beyond the full second, which shows that they
  // are not rounded away.
  clock::set_source([] { return std::chrono::system_clock::time_point(std::chrono::milliseconds(1'700'000'000'123)); });
  auto stamped = extract_document(fixture("letter.pdf").string(), poppler());
  // Five seconds before the epoch: the same document that was read a moment ago must now be
  // refused because of the clock alone.
  clock::set_source([] { return std::chrono::system_clock::time_point(std::chrono::seconds(-5)); });
  auto before_1970 = extract_document(fixture("letter.pdf").string(), poppler());
  // Restores the clock before the first ASSERT, since a failing ASSERT returns from the test and
  // would leave the false time in place.
  clock::set_source({});
  ASSERT_TRUE(stamped);
  EXPECT_EQ(stamped->updated_at, 1'700'000'000'123);
  ASSERT_FALSE(before_1970);
  EXPECT_EQ(before_1970.error(), clock::kBeforeEpoch);
}

TEST(TrimWhiteSpace, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  // The escapes cover white space outside ASCII, such as U+00A0, U+3000, U+2028 and U+0085. White
  // space between words is kept, and a text of nothing else becomes empty.
  const std::pair<const char*, const char*> cases[] = {
      {"  text  ", "text"},
      {"\t\n\r\v\f text \n", "text"},
      {"\u00a0\u3000\u2028text\u0085\u2003", "text"},
      {"a \n b", "a \n b"},
      {"\u200btext\u200b", "\u200btext\u200b"},  // a zero-width space is not white space
      {" \n\u3000", ""},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(trim_white_space(in), out) << in;
}

// A body and the text expected of it before extract_document trims, so leading and trailing blanks
// count here.
struct RuleCase {
  const char* name;
  const char* body;
  const char* text;  // raw, before trimming
};

TEST(DocxTextRules, CharacterDataAndParagraphEnds) {
  // Text is copied as it stands and the end of a w:p adds a line end, so two runs in one paragraph
  // join to "Hello\n". Names are compared as written, with prefix and case, so p, x:p and w:P add
  // nothing. In the white space case the pieces "\n ", "\t", " a ", "\n", the paragraph's own "\n"
  // and the last " " follow one another in the result.
  const RuleCase cases[] = {
      {"two runs", "<w:p><w:r><w:t>Hel</w:t></w:r><w:r><w:t>lo</w:t></w:r></w:p>", "Hello\n"},
      {"two paragraphs", "<w:p><w:r><w:t>a</w:t></w:r></w:p><w:p><w:r><w:t>b</w:t></w:r></w:p>", "a\nb\n"},
      {"tab and break", "<w:p><w:r><w:t>a</w:t><w:tab/><w:br/><w:t>b</w:t></w:r></w:p>", "ab\n"},
      {"entities", "<w:p><w:r><w:t>&amp;&lt;&gt;&apos;&quot;&#65;&#x42;</w:t></w:r></w:p>", "&<>'\"AB\n"},
      {"empty paragraph element", "<w:p/><w:p></w:p>", "\n"},
      {"CDATA is lost", "<w:p><w:r><w:t><![CDATA[x<y]]>z</w:t></w:r></w:p>", "z\n"},
      {"only w:p ends paragraphs", "<w:pPr></w:pPr><p></p><x:p></x:p><w:P></w:P>", ""},
      {"white space kept", "\n <w:p>\t<w:r> a </w:r>\n</w:p> ", "\n \t a \n\n "},
      {"carriage returns as XML reads them", "<w:p><w:t>a\r\nb</w:t></w:p>", "a\nb\n"},
  };
  for (const auto& c : cases) {
    // Calls the text reader directly, without a file, an extension or trimming in between.
    auto result = extract_docx_text(testing::make_docx(testing::document_xml(c.body)));
    ASSERT_TRUE(result) << c.name << ": " << result.error();
    EXPECT_EQ(*result, c.text) << c.name;
  }
}

// Whole documents, not just bodies: the XML around the root and the faults a quick reading
// could miss. Each must come out as a careful XML reader reads it, text or fault.
TEST(DocxTextRules, WholeDocumentsReadAsXmlReadsThem) {
  // For cases that want a declaration in front; the others start at the root element or bring a
  // declaration of their own.
  const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
  struct Case {
    const char* name;
    std::string xml;
    const char* text;  // null: a fault of the XML
  };
  // Prefixes need no declaration: the bare w:p of the first case is read. References become UTF-8,
  // so &#xE9; gives the two bytes c3 a9 and &#x1F600; gives four. CDATA is well-formed but its
  // content is dropped, so a, b and c come out as "ac". The faults include references just outside
  // what XML allows, such as 0x110000, one past the last code point. The literal with \x01 is
  // split because the following b would count as a hex digit.
  const std::vector<Case> cases = {
      {"no declaration", "<w:p>a</w:p>", "a\n"},
      {"declaration with single quotes", "<?xml version='1.0'?><w:p>a</w:p>", "a\n"},
      {"comments around and inside", head + "<!-- c --><w:p><!--x-->a<!-- y --></w:p><!--z-->\n", "a\n"},
      {"attributes, spaces in tags", head + "<w:p  a=\"1\"\tb='&amp;&#x3c;' ><w:br /><w:t xml:space=\"preserve\">a</w:t ></w:p >", "a\n"},
      {"names with digits, dots and dashes", "<r><a1.b-c_d>x</a1.b-c_d></r>", "x"},
      {"character references of every length", "<r>&#x41;&#xE9;&#x20AC;&#x1F600;&#233;</r>", "A\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xc3\xa9"},
      {"a bracket that ends nothing", "<r>a]b]]c</r>", "a]b]]c"},
      {"non-ASCII names", "<r><\xc3\xa9l>x</\xc3\xa9l></r>", "x"},
      {"a processing instruction", "<r><?pi data?>x</r>", "x"},
      {"CDATA in the middle of text", "<r>a<![CDATA[b]]>c</r>", "ac"},
      {"a carriage return in an attribute", "<r a=\"1\r\n2\">x</r>", "x"},
      {"a lone carriage return", "<r>a\rb</r>", "a\nb"},
      {"U+FFFD is a character", "<r>\xef\xbf\xbd</r>", "\xef\xbf\xbd"},
      {"white space after the root", "<r>x</r>\n\t ", "x"},
      {"mismatched end tag", "<r><a></b></r>", nullptr},
      {"unclosed element", "<r><a>x</a>", nullptr},
      {"no root element", head, nullptr},
      {"two root elements", "<r/><s/>", nullptr},
      {"text after the root", "<r/>x", nullptr},
      {"text before the root", "x<r/>", nullptr},
      {"a reference outside the root", "<r/>&amp;", nullptr},
      {"duplicate attribute", "<r a=\"1\" a=\"2\"/>", nullptr},
      {"attributes run together", "<r a=\"1\"b=\"2\"/>", nullptr},
      {"attribute without a value", "<r a/>", nullptr},
      {"a tag opener in a value", "<r a=\"<\"/>", nullptr},
      {"a bare ampersand in a value", "<r a=\"&\"/>", nullptr},
      {"a bare ampersand in text", "<r>a & b</r>", nullptr},
      {"a reference to no character", "<r>&#0;</r>", nullptr},
      {"a reference past the last character", "<r>&#x110000;</r>", nullptr},
      {"a reference to a surrogate", "<r>&#xD800;</r>", nullptr},
      {"the end of CDATA in text", "<r>a]]>b</r>", nullptr},
      {"a control character in text", std::string("<r>a\x01") + "b</r>", nullptr},
      {"U+FFFE in text", "<r>\xef\xbf\xbe</r>", nullptr},
      {"a double dash in a comment", "<r><!-- a -- b --></r>", nullptr},
      {"a declaration not at the start", " <?xml version=\"1.0\"?><r/>", nullptr},
      {"a declaration without a version", "<?xml encoding=\"UTF-8\"?><r/>", nullptr},
      {"a declaration out of order", "<?xml version=\"1.0\" standalone=\"yes\" encoding=\"UTF-8\"?><r/>", nullptr},
      {"a bad standalone value", "<?xml version=\"1.0\" standalone=\"maybe\"?><r/>", nullptr},
      {"a tag cut short", "<r><a", nullptr},
      {"an empty end tag", "<r></></r>", nullptr},
      {"a slash inside a start tag", "<r a=\"1\" / >x</r>", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = extract_docx_text(testing::make_docx(c.xml));
    if (c.text) {
      ASSERT_TRUE(result) << result.error();
      EXPECT_EQ(*result, c.text);
    } else {
      ASSERT_FALSE(result) << "read as " << *result;
      // Checks the kind of the error, not the position, since these cases are about whether the
      // XML is accepted at all.
      EXPECT_THAT(result.error(), StartsWith("XML error in word/document.xml at line "));
    }
  }
}

TEST(DocxTextRules, DeclaredEncodingIsOverriddenByUtf8) {
  // The bytes c3 a9 are é in UTF-8 but two characters in ISO-8859-1. A single é in the result
  // shows that the declared encoding was not followed.
  std::string xml = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><w:p>caf\xc3\xa9</w:p>";
  auto result = extract_docx_text(testing::make_docx(xml));
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(*result, "café\n");
}

TEST(DocxTextRules, ArchiveOfOtherThingsIsNotAWordDocument) {
  // Entry names are matched exactly, so upper case, a trailing slash or a lacking folder all count
  // as no document. An archive without entries, no bytes at all and a header cut off after six
  // bytes fail earlier, as invalid archives.
  const std::pair<std::vector<std::uint8_t>, const char*> cases[] = {
      {testing::make_zip({{"WORD/DOCUMENT.XML", "<w:p>x</w:p>"}}), kDocxMissingDocument},
      {testing::make_zip({{"word/document.xml/", ""}, {"document.xml", "<w:p>x</w:p>"}}), kDocxMissingDocument},
      {testing::make_zip({}), "invalid Zip archive: "},
      {{}, "invalid Zip archive: "},
      {{'P', 'K', 3, 4, 0, 0}, "invalid Zip archive: "},
  };
  for (const auto& [bytes, error] : cases) {
    auto result = extract_docx_text(bytes);
    ASSERT_FALSE(result);
    EXPECT_THAT(result.error(), StartsWith(error));
  }
}

TEST(DocxTextRules, StoredEntryBlocksSplittingCharactersAreJoined) {
  // Enough text that the stored entry reaches the reader in several blocks.
  std::string body;
  // One round is 31 bytes, so the XML is over 1.2 million bytes long. As 31 is odd, block ends at
  // even intervals fall on changing places in it, including the middle of a character.
  for (int i = 0; i < 40'000; ++i) body += "<w:p><w:t>é€😀</w:t></w:p>";
  // The false turns compression off.
  auto result = extract_docx_text(testing::make_zip({{"word/document.xml", testing::document_xml(body)}}, false));
  ASSERT_TRUE(result) << result.error();
  // é, € and 😀 take 2, 3 and 4 bytes and the paragraph end adds 1, which makes 10 per round and
  // 400,000 bytes in total.
  EXPECT_EQ(result->size(), 40'000u * (2 + 3 + 4 + 1));
}

// The text is read while the entry is still being inflated. Wherever the bytes that have come
// out so far end (in the declaration, a tag, a value, a reference, a comment, a character of
// several bytes), the outcome is that of the whole entry read at once.
TEST(DocxTextRules, EntryReadInPiecesOfAnyLengthGivesTheSameOutcome) {
  const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
  // At 300 characters these are longer than many of the piece lengths tried, so a value or comment
  // can stay open over several pieces in a row.
  const std::string long_value(300, 'v'), long_comment = "<!--" + std::string(300, 'c') + "-->";
  struct Case {
    const char* name;
    std::string xml;
    const char* text;   // or
    const char* error;  // the start of the error text
  };
  // Columns count from 1: in "<r>a]]>b</r>" the seventh character is the > that completes the
  // forbidden sequence. For a tag cut short the column is that of its opening bracket, and for a
  // mismatched end tag that of the name after "</". In the last case the bad byte comes after an
  // XML fault, yet the UTF-8 error is the one reported, so finding a fault must not end the check
  // of the remaining bytes.
  const std::vector<Case> cases = {
      {"text of every kind",
       head + "<w:document a=\"1\" b='&amp;&#x3c;'><w:p><w:r><w:t xml:space=\"preserve\">caf\xc3\xa9 &amp;&#x20AC;&#233; "
              "\xf0\x9f\x98\x80\xef\xbf\xbd a]b]]c</w:t></w:r><!-- note --><w:br/></w:p></w:document>\n",
       "caf\xc3\xa9 &\xe2\x82\xac\xc3\xa9 \xf0\x9f\x98\x80\xef\xbf\xbd a]b]]c\n", nullptr},
      {"a long value and a long comment", "<r a=\"" + long_value + "\">x" + long_comment + "y</r>", "xy", nullptr},
      {"a document type, for the full reader", "<!DOCTYPE r><r>x<![CDATA[y]]></r>", "x", nullptr},
      {"the end of CDATA in text", "<r>a]]>b</r>", nullptr, "XML error in word/document.xml at line 1, column 7: not well-formed"},
      {"U+FFFE in text", "<r>a\xef\xbf\xbe</r>", nullptr, "XML error in word/document.xml at line 1, column 5"},
      {"mismatched end tag", "<r><ab></ac></r>", nullptr, "XML error in word/document.xml at line 1, column 10"},
      {"a tag cut short", "<r><a", nullptr, "XML error in word/document.xml at line 1, column 4: unclosed token"},
      {"a character cut short", "<r>\xe2\x82x</r>", nullptr, "word/document.xml is not valid UTF-8 text"},
      {"invalid UTF-8 after an XML fault", "<r></s>\xff</r>", nullptr, "word/document.xml is not valid UTF-8 text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto zip = testing::make_docx(c.xml);
    // Read without a piece length, this is the reference that the loop below compares with. It is
    // checked against the case first, so that two equally wrong outcomes cannot pass.
    const auto whole = read_docx_text(zip, kMaxDocumentXmlBytes);
    if (c.text) {
      EXPECT_EQ(whole.error, "");
      EXPECT_EQ(whole.text, c.text);
    } else {
      EXPECT_THAT(whole.error, StartsWith(c.error));
      // A failed reading gives no partial text, even where characters came before the fault.
      EXPECT_EQ(whole.text, "");
    }
    // Tries each length from one byte up to the whole entry, which puts a boundary after each byte
    // at least once. ASSERT stops at the first length that differs, instead of repeating the
    // failure for the rest.
    for (std::size_t piece = 1; piece <= c.xml.size(); ++piece) {
      const auto out = read_docx_text(zip, kMaxDocumentXmlBytes, piece);
      ASSERT_EQ(out.error, whole.error) << "pieces of " << piece;
      ASSERT_EQ(out.text, whole.text) << "pieces of " << piece;
    }
  }
}

TEST(DocxTextRules, DamageHalfWayIsReportedWhereverTheReadingHasGot) {
  for (const char* file : {"damaged-midway.docx", "damaged-after-xml-fault.docx"}) {
    std::ifstream in(fixture(file), std::ios::binary);
    // The extra parentheses around the first iterator keep the line from being parsed as a
    // function declaration.
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // 4093 does not divide evenly into blocks of a power of two, so its boundaries drift against
    // them; the other two lengths are 64 KiB and 1 MiB. The ZIP error has to win whether or not an
    // XML fault was met before the damage.
    for (std::size_t piece : {std::size_t{4093}, std::size_t{1} << 16, std::size_t{1} << 20}) {
      const auto out = read_docx_text(bytes, kMaxDocumentXmlBytes, piece);
      EXPECT_THAT(out.error, StartsWith("ZIP decompression failed")) << file << ", pieces of " << piece;
      EXPECT_EQ(out.text, "");
    }
  }
}

// The size the archive states for the entry, in its central directory and its local header.
void state_document_size(std::vector<std::uint8_t>& zip, std::uint32_t size) {
  constexpr std::string_view name = "word/document.xml";
  // Tests the length before comparing, so a signature near the end of the archive is not read past
  // its last byte.
  auto at = [&](std::size_t i, std::string_view s) {
    return i + s.size() <= zip.size() && std::memcmp(zip.data() + i, s.data(), s.size()) == 0;
  };
  for (std::size_t i = 0; i < zip.size(); ++i) {
    // In a central directory record the unpacked size is at offset 24 and the name at 46. Matching
    // the name as well as the signature leaves other entries alone. The four bytes are copied in
    // the machine's order, which has to be little-endian as in the ZIP format.
    if (at(i, "PK\1\2") && at(i + 46, name)) std::memcpy(zip.data() + i + 24, &size, 4);
    // The local header is laid out differently: the size is at offset 22 and the name at 30.
    if (at(i, "PK\3\4") && at(i + 30, name)) std::memcpy(zip.data() + i + 22, &size, 4);
  }
}

TEST(DocxTextRules, EntryOfAnotherSizeThanStatedIsDamaged) {
  const std::string xml = testing::document_xml("<w:p><w:r><w:t>Jane Doe</w:t></w:r></w:p>");
  // Both packing methods are tried with a size ten bytes too small and ten too large. The content
  // itself is unchanged, so the stated size is the sole thing wrong.
  for (bool deflate : {false, true})
    for (std::size_t size : {xml.size() - 10, xml.size() + 10}) {
      auto zip = testing::make_zip({{"word/document.xml", xml}}, deflate);
      state_document_size(zip, static_cast<std::uint32_t>(size));
      const auto out = read_docx_text(zip, kMaxDocumentXmlBytes);
      EXPECT_THAT(out.error, StartsWith("ZIP uncompressed data is wrong size")) << deflate << " " << size;
    }
}

// A page size in the PDF's own units and the thumbnail height expected for it.
struct ThumbnailCase {
  double width, height;
  int thumb_height;  // 0: none
};

TEST(ThumbnailGeometry, WidthIs240AndHeightInProportion) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // The height is 240 * height / width, rounded: A4 gives 240 * 842 / 595 = 339.6, so 340. 480 x 1
  // gives exactly 0.5 and becomes 1, while 14400 x 3 gives 0.05 and no picture. 200 x 14400 would
  // need 17,280 rows and is cut to the limit. For 1e-3 x 1e6 the result is 2.4e11, too large for a
  // 32-bit int, so the limit has to apply before a conversion to one. Zero, negative, infinite and
  // NaN sides give none.
  const ThumbnailCase cases[] = {
      {595, 842, 340},      // A4
      {612, 792, 311},      // US Letter
      {842, 595, 170},      // A4 landscape
      {100, 100, 240},
      {480, 1, 1},          // half a pixel rounds away from zero
      {200, 14400, kThumbnailMaxHeight},
      {1e-3, 1e6, kThumbnailMaxHeight},
      {14400, 3, 0},        // no whole row
      {0, 842, 0},
      {595, 0, 0},
      {-595, 842, 0},
      {nan, 842, 0},
      {595, inf, 0},
      {1e-300, 1, 0},
  };
  for (const auto& c : cases) {
    auto geometry = thumbnail_geometry(c.width, c.height);
    if (c.thumb_height == 0) {
      EXPECT_FALSE(geometry) << c.width << " x " << c.height;
      continue;
    }
    ASSERT_TRUE(geometry) << c.width << " x " << c.height;
    EXPECT_EQ(geometry->width, 240);
    EXPECT_EQ(geometry->height, c.thumb_height) << c.width << " x " << c.height;
  }
}

TEST(ThumbnailDataUrl, StandardPaddedBase64) {
  // No thumbnail stays no value and does not turn into a URL with empty data.
  EXPECT_FALSE(thumbnail_data_url(std::nullopt));
  // Four bytes are one full group of three and one left over, which takes two padding signs.
  EXPECT_EQ(thumbnail_data_url(std::vector<std::uint8_t>{0x89, 'P', 'N', 'G'}), "data:image/png;base64,iVBORw==");
  // The bytes fb ff split into the six-bit values 62, 63 and 60, so the result uses both + and /,
  // the two characters in which the URL-safe alphabet differs.
  EXPECT_EQ(thumbnail_data_url(std::vector<std::uint8_t>{0xfb, 0xff}), "data:image/png;base64,+/8=");
}

}  // namespace
}  // namespace dorv::store
