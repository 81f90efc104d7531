// The résumé and context-document commands end to end: real files, a real resume.db.
#include "store/resume.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/encoding.hpp"
#include "core/log.hpp"
#include "store/docx_builder.hpp"
#include "pdf/poppler_engine.hpp"
#include "store/pdf_engine.hpp"
#include "store_fixture.hpp"

namespace dorv::store {
namespace {

namespace fs = std::filesystem;
using ::testing::StartsWith;
using testing::kNow;

constexpr const char* kLetterText = "Letter page";  // the text of letter.pdf
constexpr const char* kPngPrefix = "data:image/png;base64,";

class ResumeTest : public testing::StoreTest {
 protected:
  // The base set-up comes first because the rest uses its application. The test and the commands
  // share one ResumeDb, which lets a test count, damage or poison the very store the commands work
  // on.
  void SetUp() override {
    StoreTest::SetUp();
    resume = std::make_shared<ResumeDb>(open_resume_db(f.app->paths().data_dir).value());
    f.app->state().manage(resume);
    // The engine the commands use: poppler, unless a test sets another loader before its first PDF.
    f.app->service_registry().manage(std::make_shared<PdfEngineSlot>([this] { return engine_loader(); }));
    register_resume_commands(*f.dispatcher);
  }

  // The slot calls this member through the fixture at its first load, not when it is registered. A
  // test can therefore assign another loader after SetUp, but once a PDF has been uploaded a
  // change has no effect.
  PdfEngineLoader engine_loader = load_poppler_engine;

  // A copy of a fixture under the given name, as the file dialog would hand it over.
  std::string pdf(const std::string& name, const std::string& fixture = "letter.pdf") {
    fs::path path = files.path() / name;
    // Overwriting lets one test ask for the same name twice. The fixture need not be a PDF:
    // damaged Word files are copied this way too.
    fs::copy_file(fs::path(DORV_FIXTURES) / "documents" / fixture, path, fs::copy_options::overwrite_existing);
    return path.string();
  }
  // A Word document whose one paragraph is `text`.
  std::string docx(const std::string& name, const std::string& text) {
    // The text is pasted into the XML as it is, so it must not contain characters such as & or <.
    fs::path path = files.path() / name;
    auto bytes = dorv::testing::make_docx(dorv::testing::document_xml("<w:p><w:r><w:t>" + text + "</w:t></w:r></w:p>"));
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is returned.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return path.string();
  }

  ordered_json upload_resume(const std::string& path) { return ok("upload_resume", {{"filePath", path}}); }
  ordered_json attach(const std::string& path) { return ok("upload_context_attachment", {{"filePath", path}}); }

  // Reads the store directly, past the commands. The lock is released on return, so a command can
  // follow; a failed query fails the test and gives -1, which no count can equal.
  std::int64_t count(const char* sql_text) {
    auto lock = resume->lock();
    auto n = sqlite::query_one(**lock, sql_text, [](const sqlite::Statement& s) { return s.get<std::int64_t>(0); });
    EXPECT_TRUE(n) << n.error();
    return n.value_or(-1);
  }

  // The guard is destroyed while the exception unwinds, and that is what marks the lock as
  // poisoned. The exception is caught here so that the test can go on with the damaged store.
  void poison() {
    try {
      auto lock = resume->lock();
      throw std::runtime_error("a holder fails");
    } catch (const std::runtime_error&) {
    }
  }

  dorv::testing::TempDir files;
  std::shared_ptr<ResumeDb> resume;
};

// An ordered_json keeps its keys in insertion order, so comparing this list checks the order of
// the answer's fields as well as their names.
std::vector<std::string> keys_of(const ordered_json& object) {
  std::vector<std::string> keys;
  for (auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

TEST_F(ResumeTest, EmptyStoreHasNothing) {
  EXPECT_EQ(ok("get_resume_status"), nullptr);
  EXPECT_EQ(ok("get_resume_context"), nullptr);
  EXPECT_EQ(ok("get_context_attachments"), ordered_json::array());
  EXPECT_FALSE(load_resume_context(*resume));
}

TEST_F(ResumeTest, PdfResumeIsStoredWithItsThumbnailAndReplacedInFullByAWordOne) {
  auto status = upload_resume(pdf("CV.PDF", "three-pages.pdf"));
  EXPECT_EQ(keys_of(status), (std::vector<std::string>{"fileName", "updatedAt", "thumbnail"}));
  EXPECT_EQ(status["fileName"], "CV.PDF");
  EXPECT_EQ(status["updatedAt"], kNow);
  auto url = status["thumbnail"].get<std::string>();
  ASSERT_THAT(url, StartsWith(kPngPrefix));
  // Decoding starts after the data URL prefix, which is not base64.
  auto png = base64_decode(url.substr(std::string(kPngPrefix).size()));
  ASSERT_TRUE(png);
  // The PNG header names its size: 240 × 340 for an A4 page.
  ASSERT_GT(png->size(), 24u);
  // Reads four bytes, high byte first: 00 00 00 F0 gives 240. In a PNG the width stands at offset
  // 16 and the height at 20, after the 8-byte signature and the length and type of the first
  // chunk. The last byte read is 23, which the size check above covers.
  auto be32 = [&](std::size_t at) { return ((*png)[at] << 24) | ((*png)[at + 1] << 16) | ((*png)[at + 2] << 8) | (*png)[at + 3]; };
  EXPECT_EQ(be32(16), 240);
  EXPECT_EQ(be32(20), 340);
  EXPECT_EQ(ok("get_resume_status"), status);
  EXPECT_EQ(ok("get_resume_context"), "User's CV/resume:\nJane Doe\nRésumé of a C++ engineer\n\nSkills: C++, SQL");

  // Moves the clock so that the replacement's updatedAt differs from the first upload's.
  now_ms = kNow + 5;
  auto replaced = upload_resume(docx("Resume.docx", "Second"));
  EXPECT_EQ(replaced, (ordered_json{{"fileName", "Resume.docx"}, {"updatedAt", kNow + 5}, {"thumbnail", nullptr}}));
  EXPECT_EQ(ok("get_resume_status"), replaced);
  // The PDF's thumbnail must go when a Word file takes its place, and the row must be overwritten,
  // not joined by a second one.
  EXPECT_EQ(count("SELECT COUNT(*) FROM resume WHERE id = 1 AND thumbnail IS NULL"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM resume"), 1);
  EXPECT_EQ(ok("get_resume_context"), "User's CV/resume:\nSecond");

  EXPECT_EQ(ok("clear_resume"), nullptr);
  EXPECT_EQ(ok("get_resume_status"), nullptr);
  EXPECT_EQ(ok("clear_resume"), nullptr) << "removing what is not there is not an error";
  EXPECT_TRUE(f.shell.events().empty()) << "these commands emit no event";
}

// The PDF engine, noting on which thread each document is opened.
class ThreadNotingEngine : public PdfEngine {
 public:
  ThreadNotingEngine(std::shared_ptr<PdfEngine> inner, shell::Shell& shell) : inner_(std::move(inner)), shell_(shell) {}
  std::expected<std::unique_ptr<PdfDocument>, PdfOpenError> open(std::span<const std::uint8_t> bytes) override {
    // The choice yields the counter itself, not a copy, so the increment lands in the member. The
    // counters are atomic because a document may be opened on a worker thread while the test runs
    // on another.
    ++(shell_.on_main_thread() ? on_main : elsewhere);
    return inner_->open(bytes);
  }
  std::atomic<int> on_main{0}, elsewhere{0};

 private:
  std::shared_ptr<PdfEngine> inner_;
  shell::Shell& shell_;
};

TEST_F(ResumeTest, UploadsExtractOffTheMainThreadAndAnswerOnce) {
  // Wraps the real engine, so the text and thumbnails are genuine while the opening thread is
  // noted.
  auto engine = std::make_shared<ThreadNotingEngine>(load_poppler_engine().value(), f.shell);
  // Has to be set before the first upload, since the slot keeps the engine it loads first.
  engine_loader = [engine]() -> Result<std::shared_ptr<PdfEngine>> { return engine; };
  for (std::string command : {"upload_resume", "upload_context_attachment"}) {
    auto reply = f.call(command, {{"filePath", pdf("cv.pdf")}});
    ASSERT_TRUE(reply.result) << command << ": " << reply.result.error();
    EXPECT_EQ((*reply.result)["fileName"], "cv.pdf") << command;
    EXPECT_THAT((*reply.result)["thumbnail"].get<std::string>(), StartsWith(kPngPrefix)) << command;
  }
  EXPECT_EQ(engine->on_main, 0) << "a document was read while every window waited";
  // Two uploads and two openings: each document is opened once, for its text and thumbnail
  // together.
  EXPECT_EQ(engine->elsewhere, 2);
  EXPECT_EQ(ok("get_resume_context"), std::string("User's CV/resume:\n") + kLetterText +
                                          "\n\nAdditional context document (cv.pdf):\n" + kLetterText);
}

// The ids run 1, 2, 3, 4 although 1 and 3 are deleted on the way. Documents are listed in the
// order of their upload, so after the deletions b comes before d.
TEST_F(ResumeTest, ContextDocumentsKeepUploadOrderAndNeverReuseAnId) {
  auto a = attach(pdf("a.pdf"));
  auto b = attach(docx("b.docx", "B"));
  EXPECT_EQ(keys_of(a), (std::vector<std::string>{"id", "fileName", "updatedAt", "thumbnail"}));
  EXPECT_EQ(a["id"], 1);
  EXPECT_EQ(a["fileName"], "a.pdf");
  EXPECT_THAT(a["thumbnail"].get<std::string>(), StartsWith(kPngPrefix));
  EXPECT_EQ(b, (ordered_json{{"id", 2}, {"fileName", "b.docx"}, {"updatedAt", kNow}, {"thumbnail", nullptr}}));
  EXPECT_EQ(ok("get_context_attachments"), ordered_json::array({a, b}));

  EXPECT_EQ(ok("clear_context_attachment", {{"attachmentId", 1}}), nullptr);
  auto c = attach(docx("c.docx", "C"));
  EXPECT_EQ(c["id"], 3);
  // Deletes the highest id in use. Taking the largest remaining id plus one would then give 3
  // again, where the next upload must get 4.
  EXPECT_EQ(ok("clear_context_attachment", {{"attachmentId", 3}}), nullptr);
  EXPECT_EQ(attach(docx("d.docx", "D"))["id"], 4) << "the newest id is not given again after its deletion";
  // Clearing an id that does not exist succeeds and leaves the list as it was.
  EXPECT_EQ(ok("clear_context_attachment", {{"attachmentId", 99}}), nullptr);
  auto list = ok("get_context_attachments");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], b);
  EXPECT_EQ(list[1]["id"], 4);
}

TEST_F(ResumeTest, ContextTextJoinsTheResumeAndEveryDocument) {
  upload_resume(docx("cv.docx", "R"));
  attach(pdf("a.pdf"));
  attach(docx("b.docx", "B"));
  // Parts are joined by one blank line, and each has its own heading: the résumé first, then the
  // documents in upload order.
  std::string expected = std::string("User's CV/resume:\nR\n\nAdditional context document (a.pdf):\n") + kLetterText +
                         "\n\nAdditional context document (b.docx):\nB";
  EXPECT_EQ(ok("get_resume_context"), expected);
  EXPECT_EQ(load_resume_context(*resume), expected) << "the live instructions get the same text";

  // With the résumé gone the text starts at the first document's heading, with no blank line left
  // in front.
  ok("clear_resume");
  EXPECT_EQ(ok("get_resume_context"),
            std::string("Additional context document (a.pdf):\n") + kLetterText +
                "\n\nAdditional context document (b.docx):\nB");
}

TEST_F(ResumeTest, FileNamesGoIntoTheContextUnchanged) {
  // The name holds parentheses and a line feed, and the heading carries both as they are.
  attach(docx("notes (v2)\n.docx", "N"));
  EXPECT_EQ(load_resume_context(*resume), "Additional context document (notes (v2)\n.docx):\nN");
}

TEST_F(ResumeTest, FailedUploadsChangeNothing) {
  // Something is stored first, so that a failed upload which cleared or replaced it would be
  // noticed.
  auto stored = upload_resume(docx("cv.docx", "R"));
  auto attached = attach(docx("a.docx", "A"));
  struct Case {
    std::string path;
    const char* error;
  };
  // notes.txt holds a valid PDF, so it is the extension that decides its refusal. The expected
  // texts are beginnings, since some messages go on with details, as the one for the password
  // does.
  const std::vector<Case> cases = {
      {pdf("notes.txt"), "Unsupported file type \".txt\" — please upload a PDF or Word (.docx) document."},
      {pdf("scan.pdf", "scanned.pdf"), kNoTextFound},
      {pdf("locked.pdf", "encrypted.pdf"), "Couldn't open this PDF: password error (code 4)"},
      {pdf("bomb.docx", "bomb.docx"), "word/document.xml unpacks to more than 128 MB"},
      {pdf("broken.docx", "truncated.docx"), "invalid Zip archive: "},
      {(files.path() / "missing.pdf").string(), "No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    for (const char* command : {"upload_resume", "upload_context_attachment"}) {
      EXPECT_THAT(error(command, {{"filePath", c.path}}), StartsWith(c.error)) << command << " " << c.path;
    }
  }
  // After twelve failed uploads, six files through two commands, the résumé, the list and the
  // joined text must be what they were.
  EXPECT_EQ(ok("get_resume_status"), stored);
  EXPECT_EQ(ok("get_context_attachments"), ordered_json::array({attached}));
  EXPECT_EQ(ok("get_resume_context"), "User's CV/resume:\nR\n\nAdditional context document (a.docx):\nA");
}

TEST_F(ResumeTest, ArgumentsOfTheWrongKindAreRefusedBeforeAnythingRuns) {
  struct Case {
    const char* command;
    json payload;
    const char* key;
  };
  // Values are not converted: the string "1" and the fraction 1.5 are refused as ids, just as a
  // missing key is. The message names the key the command expects.
  const std::vector<Case> cases = {
      {"upload_resume", json::object(), "filePath"},
      {"upload_resume", {{"filePath", 7}}, "filePath"},
      {"upload_context_attachment", {{"filePath", nullptr}}, "filePath"},
      {"clear_context_attachment", json::object(), "attachmentId"},
      {"clear_context_attachment", {{"attachmentId", "1"}}, "attachmentId"},
      {"clear_context_attachment", {{"attachmentId", 1.5}}, "attachmentId"},
  };
  for (const auto& c : cases)
    EXPECT_THAT(error(c.command, c.payload), StartsWith(std::string("invalid args `") + c.key + "`")) << c.payload.dump();
}

TEST_F(ResumeTest, PoisonedStoreRefusesEveryCommandAndGivesNoContext) {
  // A résumé is stored before the poisoning, so the missing context below comes from the lock and
  // not from an empty store.
  upload_resume(docx("cv.docx", "R"));
  poison();
  const std::vector<std::pair<const char*, json>> commands = {
      {"upload_resume", {{"filePath", docx("x.docx", "X")}}},
      {"upload_context_attachment", {{"filePath", docx("y.docx", "Y")}}},
      {"get_resume_status", json::object()},
      {"clear_resume", json::object()},
      {"get_context_attachments", json::object()},
      {"clear_context_attachment", {{"attachmentId", 1}}},
  };
  // These commands report the poisoned lock as an error. Reading the context is left out of the
  // list because it answers null instead.
  for (const auto& [command, payload] : commands) EXPECT_EQ(error(command, payload), kPoisonedLock) << command;
  EXPECT_EQ(ok("get_resume_context"), nullptr);
  EXPECT_FALSE(load_resume_context(*resume));
}

TEST_F(ResumeTest, UnreadableRowsDropOnlyTheirOwnPartOfTheContext) {
  upload_resume(docx("cv.docx", "R"));
  attach(docx("a.docx", "A"));
  attach(docx("b.docx", "B"));
  // A document whose text is not text: every document part goes, the résumé stays.
  sql(*resume, "UPDATE context_attachments SET content = X'00FF' WHERE id = 2");
  // The blob X'00FF' cannot be read as a string. The first document is still sound, yet it is
  // dropped with the second, because the documents are read as one list.
  EXPECT_EQ(load_resume_context(*resume), "User's CV/resume:\nR");
  EXPECT_EQ(ok("get_context_attachments").size(), 2u) << "the list does not read the text";
  // A résumé that cannot be read counts as none.
  sql(*resume, "UPDATE resume SET content = X'00FF'; UPDATE context_attachments SET content = 'B' WHERE id = 2");
  // The second document's text was put back in the same batch, so what is missing here is the
  // résumé alone.
  EXPECT_EQ(load_resume_context(*resume),
            "Additional context document (a.docx):\nA\n\nAdditional context document (b.docx):\nB");
  // One unreadable row fails the whole list.
  sql(*resume, "UPDATE context_attachments SET thumbnail = 'not a blob' WHERE id = 2");
  // A thumbnail must be a blob or NULL. Text in that column of one row makes the whole command
  // fail, though the other row is sound.
  EXPECT_FALSE(error("get_context_attachments").empty());
}

TEST_F(ResumeTest, WithoutAPdfEngineOnlyPdfsFailAndTheFailureIsLoggedOnce) {
  dorv::testing::TempDir logs;
  log::Config config;
  // The log goes to a file of its own, so the test can read back exactly what these uploads wrote.
  config.to_stdout = false;
  config.file = logs.path() / "dorv.log";
  ASSERT_TRUE(log::configure(config));
  int loads = 0;
  engine_loader = [&loads]() -> Result<std::shared_ptr<PdfEngine>> {
    ++loads;
    return fail("libpoppler-glib.so.8: cannot open shared object file");
  };

  // The caller gets a fixed message, while the loader's own text goes to the log.
  EXPECT_EQ(error("upload_resume", {{"filePath", pdf("cv.pdf")}}), kPdfEngineMissing);
  EXPECT_EQ(error("upload_context_attachment", {{"filePath", pdf("a.pdf")}}), kPdfEngineMissing);
  // A Word file needs no PDF engine, so it is stored even after the failed load.
  EXPECT_EQ(upload_resume(docx("cv.docx", "R"))["fileName"], "cv.docx");
  // Logging is put back before the file is read, and before the folder that holds it goes away.
  log::reset();

  EXPECT_EQ(loads, 1) << "a failed load is not retried";
  std::ifstream in(config.file);
  std::string log_text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_THAT(log_text, ::testing::HasSubstr(
                            "[ERROR][app_lib::resume] Failed to load the PDF engine: libpoppler-glib.so.8: cannot open"));
  // One line feed means one line in the whole log: the second PDF upload failed without adding
  // another.
  EXPECT_EQ(std::count(log_text.begin(), log_text.end(), '\n'), 1) << log_text;
}

}  // namespace
}  // namespace dorv::store
