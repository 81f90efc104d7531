/*
 * Builds signed update releases in memory, using libsodium for minisign-style keys and signatures
 * and libarchive for gzip-compressed tar archives. make_release works out which paths the marker
 * must list, has release_marker write its text and passes everything to make_tar_gz. The archive
 * comes back as a string of bytes, which can go straight into SigningKey::sign on a key filled by
 * generate.
 */
#include "peers/update_release.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fmt/format.h>
#include <sodium.h>

#include <set>
#include <span>
#include <stdexcept>

#include "app/updater_install.hpp"
#include "app/updater_signature.hpp"
#include "core/encoding.hpp"

namespace dorv::testing {
namespace {

std::string b64(std::span<const std::uint8_t> bytes) { return base64_encode(bytes); }

}  // namespace

SigningKey SigningKey::generate() {
  // sodium_init returns 1 when the library is already initialised, so a second key in the same
  // process is no failure.
  if (sodium_init() < 0) throw std::runtime_error("sodium_init failed");
  SigningKey k;
  randombytes_buf(k.key_id.data(), k.key_id.size());
  crypto_sign_keypair(k.public_key.data(), k.secret_key.data());
  return k;
}

std::string SigningKey::public_key_file() const {
  // The binary line is 2 algorithm bytes, 8 of key id and 32 of key: 42 bytes, or 56 base64
  // characters without padding.
  std::vector<std::uint8_t> line{'E', 'd'};
  line.insert(line.end(), key_id.begin(), key_id.end());
  line.insert(line.end(), public_key.begin(), public_key.end());
  return fmt::format("untrusted comment: minisign public key: {}\n{}\n", app::updater::key_id_hex(key_id), b64(line));
}

std::string SigningKey::public_key_base64() const {
  std::string text = public_key_file();
  // Encodes the whole two-line file, whose second line is base64 already, and then strips the
  // padding, so a reader has to accept unpadded input.
  std::string encoded = base64_encode(text);
  while (!encoded.empty() && encoded.back() == '=') encoded.pop_back();
  return encoded;
}

std::string SigningKey::sign(const std::string& data, bool prehashed, const std::string& trusted_comment) const {
  std::array<std::uint8_t, 64> digest{};
  const auto* message = reinterpret_cast<const std::uint8_t*>(data.data());
  std::size_t message_size = data.size();
  // The digest replaces the message for signing. Its array is declared outside this block because
  // `message` still points into it at the signing call.
  if (prehashed) {
    crypto_generichash(digest.data(), digest.size(), message, message_size, nullptr, 0);
    message = digest.data();
    message_size = digest.size();
  }
  std::array<std::uint8_t, 64> signature{};
  crypto_sign_detached(signature.data(), nullptr, message, message_size, secret_key.data());

  // The second letter tells a verifier which form was signed: "ED" for the digest, "Ed" for the
  // raw data.
  std::vector<std::uint8_t> line{'E', static_cast<std::uint8_t>(prehashed ? 'D' : 'd')};
  line.insert(line.end(), key_id.begin(), key_id.end());
  line.insert(line.end(), signature.begin(), signature.end());

  // The second signature covers the 64 raw signature bytes followed by the trusted comment, which
  // ties the comment to this one signature.
  std::vector<std::uint8_t> comment_message(signature.begin(), signature.end());
  comment_message.insert(comment_message.end(), trusted_comment.begin(), trusted_comment.end());
  std::array<std::uint8_t, 64> comment_signature{};
  crypto_sign_detached(comment_signature.data(), nullptr, comment_message.data(), comment_message.size(),
                       secret_key.data());

  return fmt::format("untrusted comment: signature from the test key\n{}\ntrusted comment: {}\n{}\n", b64(line),
                     trusted_comment, b64(comment_signature));
}

std::string SigningKey::sign_base64(const std::string& data, bool prehashed) const {
  return base64_encode(sign(data, prehashed));
}

std::string make_tar_gz(const std::vector<ArchiveMember>& members) {
  archive* a = archive_write_new();
  archive_write_set_format_pax_restricted(a);
  archive_write_add_filter_gzip(a);
  archive_write_set_bytes_in_last_block(a, 1);  // no zero padding after the gzip stream
  std::string out;
  // libarchive hands over compressed blocks here; returning n reports the whole block as consumed.
  archive_write_open(
      a, &out, nullptr,
      [](archive*, void* ctx, const void* data, std::size_t n) -> la_ssize_t {
        static_cast<std::string*>(ctx)->append(static_cast<const char*>(data), n);
        return static_cast<la_ssize_t>(n);
      },
      nullptr);
  for (const auto& m : members) {
    archive_entry* e = archive_entry_new();
    archive_entry_set_pathname(e, m.path.c_str());
    archive_entry_set_perm(e, m.mode);
    switch (m.kind) {
      case ArchiveMember::file:
        archive_entry_set_filetype(e, AE_IFREG);
        // The tar header stores the size, so it must be set before the header is written.
        archive_entry_set_size(e, static_cast<la_int64_t>(m.content.size()));
        break;
      case ArchiveMember::folder:
        archive_entry_set_filetype(e, AE_IFDIR);
        break;
      case ArchiveMember::symlink:
        archive_entry_set_filetype(e, AE_IFLNK);
        archive_entry_set_symlink(e, m.content.c_str());
        break;
      case ArchiveMember::hardlink:
        // A hard link is a regular entry that names its target and carries no data of its own.
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_hardlink(e, m.content.c_str());
        break;
    }
    archive_write_header(a, e);
    if (m.kind == ArchiveMember::file) archive_write_data(a, m.content.data(), m.content.size());
    archive_entry_free(e);
  }
  // Closing flushes the end of the archive through the callback into `out`, so it must come before
  // the return.
  archive_write_close(a);
  archive_write_free(a);
  return out;
}

std::string release_marker(const std::vector<std::string>& entries) {
  std::string text = std::string(app::updater::kReleaseMarkerHeader) + "\n";
  for (const auto& e : entries) text += e + "\n";
  return text;
}

std::string make_release(const std::string& folder, const std::vector<ArchiveMember>& members) {
  // The set sorts the entries and drops duplicates: "bin/a" and "bin/b" list "bin/" once.
  std::set<std::string> listed;
  for (const auto& m : members) {
    std::string path = m.path;
    if (m.kind == ArchiveMember::folder && !path.ends_with('/')) path += '/';
    listed.insert(path);
    // Unpacking makes the folders on the way too.
    for (auto slash = path.find('/'); slash != std::string::npos && slash + 1 < path.size();
         slash = path.find('/', slash + 1))
      listed.insert(path.substr(0, slash + 1));
  }
  std::string prefix = folder.empty() ? "" : folder + "/";
  std::vector<ArchiveMember> all;
  if (!folder.empty()) all.push_back({prefix, "", ArchiveMember::folder, 0755});
  for (auto m : members) {
    m.path = prefix + m.path;
    // Hard link targets are paths from the archive's root and need the prefix; symlink targets
    // stay as given.
    if (m.kind == ArchiveMember::hardlink) m.content = prefix + m.content;
    all.push_back(std::move(m));
  }
  // The marker goes in last, does not list itself, and names paths without the `folder` prefix.
  all.push_back({prefix + app::updater::kReleaseMarker,
                 release_marker(std::vector<std::string>(listed.begin(), listed.end()))});
  return make_tar_gz(all);
}

}  // namespace dorv::testing
