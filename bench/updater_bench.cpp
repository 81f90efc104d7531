// What an install costs after the download: the signature test (plain and prehashed) and the
// unpacking of a release archive.
#include <archive.h>
#include <archive_entry.h>
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <unistd.h>

#include <filesystem>
#include <random>

#include "app/updater_install.hpp"
#include "app/updater_signature.hpp"

namespace {

using namespace dorv::app::updater;
namespace fs = std::filesystem;

std::string noise(std::size_t size) {
  std::string out(size, '\0');
  std::mt19937_64 rng(42);
  for (char& c : out) c = static_cast<char>(rng());
  return out;
}

std::span<const std::uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

struct Signed {
  PublicKey key;
  SignatureFile signature;
};

Signed sign(const std::string& data, SignatureKind kind) {
  if (sodium_init() < 0) std::abort();
  std::array<std::uint8_t, 64> secret{};
  Signed s;
  crypto_sign_keypair(s.key.key.data(), secret.data());
  s.signature.kind = kind;
  std::array<std::uint8_t, 64> digest{};
  auto message = bytes(data);
  if (kind == SignatureKind::prehashed) {
    crypto_generichash(digest.data(), digest.size(), message.data(), message.size(), nullptr, 0);
    message = digest;
  }
  crypto_sign_detached(s.signature.signature.data(), nullptr, message.data(), message.size(), secret.data());
  s.signature.trusted_comment = "timestamp:0";
  std::string comment(s.signature.signature.begin(), s.signature.signature.end());
  comment += s.signature.trusted_comment;
  crypto_sign_detached(s.signature.comment_signature.data(), nullptr, bytes(comment).data(), comment.size(),
                       secret.data());
  return s;
}

void BM_VerifySignature(benchmark::State& state) {
  std::string data = noise(static_cast<std::size_t>(state.range(0)));
  auto kind = state.range(1) ? SignatureKind::prehashed : SignatureKind::plain;
  Signed s = sign(data, kind);
  for (auto _ : state) {
    if (!verify_signature(s.key, bytes(data), s.signature)) state.SkipWithError("did not verify");
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
  state.SetLabel(kind == SignatureKind::prehashed ? "prehashed" : "plain");
}
BENCHMARK(BM_VerifySignature)->Args({1 << 20, 0})->Args({1 << 20, 1})->Args({64 << 20, 0})->Args({64 << 20, 1});

std::string tar_gz(std::size_t files, std::size_t file_size) {
  archive* a = archive_write_new();
  archive_write_set_format_pax_restricted(a);
  archive_write_add_filter_gzip(a);
  std::string out;
  archive_write_open(
      a, &out, nullptr,
      [](archive*, void* ctx, const void* d, std::size_t n) -> la_ssize_t {
        static_cast<std::string*>(ctx)->append(static_cast<const char*>(d), n);
        return static_cast<la_ssize_t>(n);
      },
      nullptr);
  std::string content = noise(file_size);
  for (std::size_t i = 0; i < files; ++i) {
    archive_entry* e = archive_entry_new();
    std::string name = "dorv/lib/file" + std::to_string(i);
    archive_entry_set_pathname(e, name.c_str());
    archive_entry_set_filetype(e, AE_IFREG);
    archive_entry_set_perm(e, 0644);
    archive_entry_set_size(e, static_cast<la_int64_t>(content.size()));
    archive_write_header(a, e);
    archive_write_data(a, content.data(), content.size());
    archive_entry_free(e);
  }
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

void BM_UnpackRelease(benchmark::State& state) {
  std::string archive = tar_gz(static_cast<std::size_t>(state.range(0)), 64 << 10);
  fs::path dir = fs::temp_directory_path() / ("dorv-bench-unpack-" + std::to_string(::getpid()));
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(dir);
    fs::create_directories(dir);
    state.ResumeTiming();
    if (!unpack_archive(bytes(archive), dir)) state.SkipWithError("unpack failed");
  }
  fs::remove_all(dir);
  state.SetBytesProcessed(state.iterations() * state.range(0) * (64 << 10));
}
BENCHMARK(BM_UnpackRelease)->Arg(16)->Arg(256)->Unit(benchmark::kMillisecond);

}  // namespace
