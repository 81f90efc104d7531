/*
 * Reads minisign public keys and signatures and checks a release against them. The decode
 * functions undo the outer base64 and hand the file text to the parse functions, which split it
 * into lines and cut the fixed-size binary lines into fields. verify_signature then works on those
 * parsed structs alone: it compares the key ids, checks the release bytes or their digest, and
 * last checks the trusted comment. Each step must pass before the next one runs.
 */
#include "app/updater_signature.hpp"

#include <fmt/format.h>
#include <sodium.h>

#include <algorithm>
#include <vector>

#include "core/encoding.hpp"

namespace dorv::app::updater {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

bool sodium_ready() {
  // sodium_init returns 1 when the library was already initialised, so only a negative result is a
  // failure. The static runs it once, even with several threads.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Splits on '\n', dropping a '\r' before it; a final newline does not start another line.
std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    // Text without a final newline ends here; "a\nb" and "a\nb\n" both give two lines.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// The exact length check is what lets the callers index the bytes and copy from fixed offsets
// without further tests.
Result<std::vector<std::uint8_t>> decode_line(std::string_view line, std::size_t expected, std::string_view what) {
  auto bytes = base64_decode(trim(line));
  if (!bytes) return fail(fmt::format("invalid {}: {}", what, bytes.error()));
  if (bytes->size() != expected)
    return fail(fmt::format("invalid {}: {} bytes instead of {}", what, bytes->size(), expected));
  return bytes;
}

std::string bytes_as_text(const std::vector<std::uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

}  // namespace

std::string key_id_hex(const KeyId& id) {
  std::string out;
  // Bytes 01 02 03 04 05 06 07 08 give "0807060504030201".
  for (auto it = id.rbegin(); it != id.rend(); ++it) out += fmt::format("{:02X}", *it);
  return out;
}

Result<PublicKey> parse_public_key(std::string_view file_text) {
  auto lines = split_lines(file_text);
  if (lines.size() < 2 || !lines[0].starts_with(kUntrusted))
    return fail("invalid public key: expected an untrusted comment line and a key line");
  // 42 bytes: 2 for the algorithm, 8 for the key id, 32 for the Ed25519 key.
  auto bytes = TRY(decode_line(lines[1], 42, "public key"));
  if (bytes[0] != 'E' || bytes[1] != 'd') return fail("invalid public key: unsupported signature algorithm");
  PublicKey key;
  std::copy_n(bytes.begin() + 2, 8, key.key_id.begin());
  std::copy_n(bytes.begin() + 10, 32, key.key.begin());
  return key;
}

Result<PublicKey> decode_public_key(std::string_view base64_file) {
  auto file = base64_decode(trim(base64_file));
  if (!file) return fail(fmt::format("invalid public key: {}", file.error()));
  return parse_public_key(bytes_as_text(*file));
}

Result<SignatureFile> parse_signature(std::string_view file_text) {
  auto lines = split_lines(file_text);
  // Lines after the fourth are ignored.
  if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return fail("invalid signature: expected an untrusted comment, a signature, a trusted comment and its signature");
  // 74 bytes: 2 for the algorithm, 8 for the key id, 64 for the signature. The second letter's
  // case tells the kinds apart: "Ed" is plain, "ED" prehashed.
  auto bytes = TRY(decode_line(lines[1], 74, "signature"));
  SignatureFile sig;
  if (bytes[0] == 'E' && bytes[1] == 'd') {
    sig.kind = SignatureKind::plain;
  } else if (bytes[0] == 'E' && bytes[1] == 'D') {
    sig.kind = SignatureKind::prehashed;
  } else {
    return fail("invalid signature: unsupported signature algorithm");
  }
  std::copy_n(bytes.begin() + 2, 8, sig.key_id.begin());
  std::copy_n(bytes.begin() + 10, 64, sig.signature.begin());
  // Not trimmed: these bytes are part of what the comment signature covers, so losing even a
  // trailing space would make verification fail.
  sig.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  auto comment_sig = TRY(decode_line(lines[3], 64, "trusted comment signature"));
  std::copy(comment_sig.begin(), comment_sig.end(), sig.comment_signature.begin());
  return sig;
}

Result<SignatureFile> decode_signature(std::string_view manifest_value) {
  std::string_view value = trim(manifest_value);
  // The prefix holds spaces and a colon, which are not in the base64 alphabet, so the two forms
  // cannot be confused.
  if (value.starts_with(kUntrusted)) return parse_signature(value);
  auto file = base64_decode(value);
  if (!file) return fail("invalid signature: expected a signature file or its base64 form");
  return parse_signature(bytes_as_text(*file));
}

Status verify_signature(const PublicKey& key, std::span<const std::uint8_t> data, const SignatureFile& sig) {
  if (!sodium_ready()) return fail("the signature library could not be initialised");
  // The id only selects a clearer error naming both keys; the proof is the check against key.key
  // below.
  if (sig.key_id != key.key_id)
    return fail(fmt::format("The update was signed with another key (key id {}, expected {})", key_id_hex(sig.key_id),
                            key_id_hex(key.key_id)));

  // Declared outside the branch because `message` may view it until the signature check is done.
  std::array<std::uint8_t, crypto_generichash_BYTES_MAX> digest{};
  std::span<const std::uint8_t> message = data;
  if (sig.kind == SignatureKind::prehashed) {
    crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
    message = digest;
  }
  if (crypto_sign_verify_detached(sig.signature.data(), message.data(), message.size(), key.key.data()) != 0)
    return fail("The update's signature does not match the configured public key");

  // The trusted comment is signed together with the release signature, so neither can be swapped.
  std::vector<std::uint8_t> signed_comment(sig.signature.begin(), sig.signature.end());
  // The signed bytes are the 64 signature bytes followed by the comment, so a 10-byte comment
  // gives a 74-byte message.
  signed_comment.insert(signed_comment.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (crypto_sign_verify_detached(sig.comment_signature.data(), signed_comment.data(), signed_comment.size(),
                                  key.key.data()) != 0)
    return fail("The update's trusted comment signature does not match the configured public key");
  return ok();
}

}  // namespace dorv::app::updater
