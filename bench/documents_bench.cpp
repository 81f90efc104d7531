// Document extraction on a 100-page PDF and a 5 MB Word document, made afresh in a temp folder:
// time per extraction, and the extra memory one extraction needs at its peak (measured in a
// fresh process, against one that does nothing).
#include <archive.h>
#include <archive_entry.h>
#include <benchmark/benchmark.h>
#include <cairo-pdf.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "pdf/poppler_engine.hpp"
#include "store/docx.hpp"
#include "store/docx_builder.hpp"
#include "store/extract.hpp"

namespace {

namespace fs = std::filesystem;
using namespace dorv;

// Words of 3 to 10 letters from a fixed pseudo-random sequence, so the files are the same each run.
class Words {
 public:
  std::string next() {
    std::string word;
    int length = 3 + static_cast<int>(step() % 8);
    for (int i = 0; i < length; ++i) word.push_back(static_cast<char>('a' + step() % 26));
    return word;
  }

 private:
  std::uint32_t step() {
    state_ = state_ * 1664525u + 1013904223u;
    return state_ >> 16;
  }
  std::uint32_t state_ = 12345;
};

std::string sentence(Words& words, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += (i ? " " : "") + words.next();
  return out;
}

struct Files {
  fs::path dir = fs::temp_directory_path() / ("dorv-bench-" + std::to_string(::getpid()));
  fs::path pdf = dir / "hundred-pages.pdf";
  fs::path docx = dir / "five-megabytes.docx";
  std::uintmax_t docx_xml_bytes = 0;

  Files() {
    fs::create_directories(dir);
    Words words;
    cairo_surface_t* surface = cairo_pdf_surface_create(pdf.c_str(), 595, 842);
    cairo_t* cr = cairo_create(surface);
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 10);
    for (int page = 0; page < 100; ++page) {
      for (int line = 0; line < 60; ++line) {
        cairo_move_to(cr, 50, 50 + line * 12.5);
        cairo_show_text(cr, sentence(words, 10).c_str());
      }
      cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);

    // Paragraphs of runs, as a word processor writes them, until the file is 5 MB.
    std::string body;
    std::vector<std::uint8_t> zip;
    while (zip.size() < 5u << 20) {
      for (int i = 0; i < 20'000; ++i)
        body += "<w:p><w:pPr><w:pStyle w:val=\"Normal\"/></w:pPr><w:r><w:rPr><w:b/></w:rPr><w:t>" +
                sentence(words, 4) + "</w:t></w:r><w:r><w:t xml:space=\"preserve\"> " + sentence(words, 8) +
                "</w:t></w:r></w:p>";
      auto xml = testing::document_xml(body);
      docx_xml_bytes = xml.size();
      zip = testing::make_zip({{"[Content_Types].xml", "<Types/>"}, {"word/document.xml", xml}});
    }
    std::ofstream(docx, std::ios::binary).write(reinterpret_cast<const char*>(zip.data()), zip.size());
  }
  ~Files() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
};

Files& files() {
  static Files f;
  return f;
}

store::PdfEngineSlot& engine() {
  static store::PdfEngineSlot slot(store::load_poppler_engine);
  return slot;
}

constexpr const char* kPeakOf = "--peak-of";

// The peak resident size, in KiB, of this program started afresh to extract `path` once (or, for
// an empty path, to do nothing), so no memory of the benchmark's own runs is counted. The child
// reports its own high-water mark: a parent's view of a child's peak includes its own at the fork.
long child_peak_kib(const std::string& path) {
  std::string command = fs::read_symlink("/proc/self/exe").string() + " " + kPeakOf + " '" + path + "'";
  FILE* child = ::popen(command.c_str(), "r");
  if (!child) return -1;
  long kib = -1;
  if (std::fscanf(child, "%ld", &kib) != 1) kib = -1;
  ::pclose(child);
  return kib;
}

long own_peak_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

void report_memory(benchmark::State& state, const fs::path& path) {
  long idle = child_peak_kib("");
  long busy = child_peak_kib(path.string());
  state.counters["peak_extra_MiB"] = static_cast<double>(busy - idle) / 1024.0;
  state.counters["file_MiB"] = static_cast<double>(fs::file_size(path)) / (1 << 20);
}

// The timed loop; the last document, or none after a failure (reported as the run's error).
std::optional<store::ExtractedDocument> extract_repeatedly(benchmark::State& state, const fs::path& path) {
  std::optional<store::ExtractedDocument> last;
  for (auto _ : state) {
    auto document = store::extract_document(path.string(), engine());
    if (!document) {
      state.SkipWithError(document.error().c_str());
      return std::nullopt;
    }
    last = std::move(*document);
  }
  report_memory(state, path);
  return last;
}

void BM_Extract100PagePdf(benchmark::State& state) {
  auto document = extract_repeatedly(state, files().pdf);
  if (!document) return;
  state.counters["text_KiB"] = static_cast<double>(document->content.size()) / 1024.0;
  state.counters["thumbnail"] = document->thumbnail ? 1 : 0;
}
BENCHMARK(BM_Extract100PagePdf)->Unit(benchmark::kMillisecond);

void BM_Extract5MbDocx(benchmark::State& state) {
  auto document = extract_repeatedly(state, files().docx);
  if (!document) return;
  state.counters["text_MiB"] = static_cast<double>(document->content.size()) / (1 << 20);
  state.counters["xml_MiB"] = static_cast<double>(files().docx_xml_bytes) / (1 << 20);
}
BENCHMARK(BM_Extract5MbDocx)->Unit(benchmark::kMillisecond);

// The floor of the Word road: libarchive alone, finding word/document.xml and inflating it into
// a buffer of its own, nothing looked at.
std::size_t inflate_document_xml(const std::vector<std::uint8_t>& bytes) {
  std::string out;
  archive* a = archive_read_new();
  archive_read_support_format_zip_seekable(a);
  archive_read_open_memory(a, bytes.data(), bytes.size());
  archive_entry* entry = nullptr;
  while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
    if (std::strcmp(archive_entry_pathname(entry), "word/document.xml") != 0) continue;
    if (archive_entry_size_is_set(entry)) out.reserve(static_cast<std::size_t>(archive_entry_size(entry)));
    const void* block;
    std::size_t size;
    la_int64_t offset;
    while (archive_read_data_block(a, &block, &size, &offset) == ARCHIVE_OK)
      out.append(static_cast<const char*>(block), size);
    break;
  }
  archive_read_free(a);
  return out.size();
}

// The .docx bytes to text against libarchive's inflate alone, in alternation so that both see
// the same load; medians, and their ratio.
void BM_DocxTextVersusInflate(benchmark::State& state) {
  std::ifstream in(files().docx, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<double> inflate_ms, text_ms;
  std::size_t text_bytes = 0, xml_bytes = 0;
  using clock = std::chrono::steady_clock;
  for (auto _ : state) {
    auto start = clock::now();
    xml_bytes = inflate_document_xml(bytes);
    inflate_ms.push_back(std::chrono::duration<double, std::milli>(clock::now() - start).count());
    start = clock::now();
    auto text = store::extract_docx_text(bytes);
    text_ms.push_back(std::chrono::duration<double, std::milli>(clock::now() - start).count());
    if (!text) {
      state.SkipWithError(text.error().c_str());
      return;
    }
    text_bytes = text->size();
  }
  auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  state.counters["inflate_ms"] = median(inflate_ms);
  state.counters["text_ms"] = median(text_ms);
  state.counters["text_per_inflate"] = median(text_ms) / median(inflate_ms);
  state.counters["file_MiB"] = static_cast<double>(bytes.size()) / (1 << 20);
  state.counters["xml_MiB"] = static_cast<double>(xml_bytes) / (1 << 20);
  state.counters["text_MiB"] = static_cast<double>(text_bytes) / (1 << 20);
}
BENCHMARK(BM_DocxTextVersusInflate)->Unit(benchmark::kMillisecond)->Iterations(15);

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == kPeakOf) {
    if (*argv[2] && !store::extract_document(argv[2], engine())) return 1;
    std::printf("%ld\n", own_peak_kib());
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
