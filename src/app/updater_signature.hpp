#pragma once
// Release signatures: the public-key and signature files of the minisign format, checked with
// Ed25519 over the release bytes (plain) or over their BLAKE2b-512 digest (prehashed).
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace dorv::app::updater {

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

enum class SignatureKind { plain, prehashed };

struct SignatureFile {
  SignatureKind kind = SignatureKind::prehashed;
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<std::uint8_t, 64> comment_signature{};
};

// The text of a public-key file: an untrusted comment line and the key line.
Result<PublicKey> parse_public_key(std::string_view file_text);
// The configuration's form of the key: the whole public-key file in base64.
Result<PublicKey> decode_public_key(std::string_view base64_file);

// The text of a signature file: untrusted comment, signature, trusted comment, comment signature.
Result<SignatureFile> parse_signature(std::string_view file_text);
// A manifest's form of the signature: the file in base64, or the file's text itself.
Result<SignatureFile> decode_signature(std::string_view manifest_value);

// Succeeds only when both the release signature and the trusted comment's signature verify.
Status verify_signature(const PublicKey& key, std::span<const std::uint8_t> data, const SignatureFile& signature);

// A key id as written in the comments: the eight bytes, last first, in upper-case hex.
std::string key_id_hex(const KeyId& id);

}  // namespace dorv::app::updater
