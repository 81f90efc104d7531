#pragma once
// Releases as the update host serves them: a signing key of the test's own, signatures in the
// minisign file format and archives of a program folder.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace dorv::testing {

struct SigningKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> public_key{};
  std::array<std::uint8_t, 64> secret_key{};

  static SigningKey generate();

  // The public-key file's text, and the configuration's form of it (the file in base64).
  std::string public_key_file() const;
  std::string public_key_base64() const;

  // A signature file for `data`; prehashed signs the BLAKE2b-512 digest.
  std::string sign(const std::string& data, bool prehashed = true,
                   const std::string& trusted_comment = "timestamp:1700000000\tfile:dorv.tar.gz") const;
  // The manifest's form of a signature: the file in base64.
  std::string sign_base64(const std::string& data, bool prehashed = true) const;
};

struct ArchiveMember {
  enum Kind { file, folder, symlink, hardlink };
  std::string path;
  std::string content;  // file contents, or the target of a link
  Kind kind = file;
  unsigned mode = 0644;
};

// A gzip-compressed tar archive of the members, in order.
std::string make_tar_gz(const std::vector<ArchiveMember>& members);

// The text of a release folder's marker file listing `entries` (folders end in "/").
std::string release_marker(const std::vector<std::string>& entries);

// A release archive as the release build makes it: the members (paths inside the release folder)
// under `folder` ("" for the archive's root), with the marker that lists them and their folders.
std::string make_release(const std::string& folder, const std::vector<ArchiveMember>& members);

}  // namespace dorv::testing
