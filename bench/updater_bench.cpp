// What an install costs after the download: the signature test (plain and prehashed) and the
// unpacking of a release archive.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "app/updater_install.hpp"
#include "app/updater_signature.hpp"
#include "peers/update_release.hpp"

namespace {

using namespace dorv::app::updater;
namespace fs = std::filesystem;

// Prepares its inputs in memory and times only the check or the unpacking. The fixed seed gives
// the same bytes in every run, and such noise hardly compresses. Both benchmarks pass their
// strings on as byte views and report throughput from the uncompressed size.
std::string noise(std::size_t size) {
  std::string out(size, '\0');
  std::mt19937_64 rng(42);
  for (char& c : out) c = static_cast<char>(rng());
  return out;
}

// A view without a copy: the string must outlive it and stay unchanged.
std::span<const std::uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

void BM_VerifySignature(benchmark::State& state) {
  std::string data = noise(static_cast<std::size_t>(state.range(0)));
  bool prehashed = state.range(1) != 0;
  auto signer = dorv::testing::SigningKey::generate();
  PublicKey key = *decode_public_key(signer.public_key_base64());
  // Signing and decoding stay outside the loop, and the signature is made in the mode named by the
  // second argument.
  SignatureFile signature = *decode_signature(signer.sign(data, prehashed));
  for (auto _ : state) {
    if (!verify_signature(key, bytes(data), signature)) state.SkipWithError("did not verify");
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
  state.SetLabel(prehashed ? "prehashed" : "plain");
}
// Sizes are 1 MiB and 64 MiB, each plain (0) and prehashed (1).
BENCHMARK(BM_VerifySignature)->Args({1 << 20, 0})->Args({1 << 20, 1})->Args({64 << 20, 0})->Args({64 << 20, 1});

void BM_UnpackRelease(benchmark::State& state) {
  std::vector<dorv::testing::ArchiveMember> members;
  std::string content = noise(64 << 10);
  // Members of 64 KiB each: 16 make 1 MiB of content, 256 make 16 MiB. The repeats lie further
  // apart than gzip's 32 KiB window, so they do not shrink the archive.
  for (int i = 0; i < state.range(0); ++i) members.push_back({"dorv/lib/file" + std::to_string(i), content});
  std::string archive = dorv::testing::make_tar_gz(members);
  fs::path dir = fs::temp_directory_path() / ("dorv-bench-unpack-" + std::to_string(::getpid()));
  for (auto _ : state) {
    // Clearing the previous pass's files is not timed, and each unpacking starts in an empty
    // folder.
    state.PauseTiming();
    fs::remove_all(dir);
    fs::create_directories(dir);
    state.ResumeTiming();
    if (!unpack_archive(bytes(archive), dir)) state.SkipWithError("unpack failed");
  }
  fs::remove_all(dir);
  state.SetBytesProcessed(state.iterations() * state.range(0) * static_cast<std::int64_t>(content.size()));
}
BENCHMARK(BM_UnpackRelease)->Arg(16)->Arg(256)->Unit(benchmark::kMillisecond);

}  // namespace
