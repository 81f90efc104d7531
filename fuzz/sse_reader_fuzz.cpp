// The first byte picks a piece size; the stream is fed in pieces of that size and must give the
// same payloads as the stream fed whole, each payload valid UTF-8 without a line feed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/utf8.hpp"
#include "net/sse_reader.hpp"

namespace {

struct Outcome {
  std::vector<std::string> payloads;
  bool ended = false;
  bool operator==(const Outcome&) const = default;
};

Outcome feed(std::string_view stream, std::size_t piece) {
  dorv::net::SseLineReader reader;
  Outcome out;
  auto collect = [&](std::string_view p) { out.payloads.emplace_back(p); };
  for (std::size_t i = 0; i < stream.size(); i += piece) reader.feed(stream.substr(i, piece), collect);
  out.ended = reader.ended();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t piece = data[0] % 17 + 1;
  std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);
  Outcome whole = feed(stream, stream.size() + 1);
  for (const auto& p : whole.payloads) {
    if (!dorv::utf8::is_valid(p) || p.find('\n') != std::string::npos) std::abort();
  }
  if (!(feed(stream, piece) == whole)) std::abort();
  return 0;
}
