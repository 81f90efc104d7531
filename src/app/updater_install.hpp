#pragma once
// Installing a release: the program lives in one folder; the signed archive of its next version is
// unpacked beside it and swapped in with one rename, so the folder is always either wholly old
// or wholly new.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <utility>

#include "core/result.hpp"

namespace dorv::app::updater {

struct UnpackLimits {
  std::uint64_t max_bytes = 2ull << 30;  // sum of the unpacked file sizes
  std::uint64_t max_entries = 100'000;
};

// Unpacks a tar (gzip, xz, zstd, bzip2) or zip archive into the existing empty folder `dest`.
// Entries that would land outside it (absolute paths, "..", links leading out), device files and
// archives past the limits are refused.
Status unpack_archive(std::span<const std::uint8_t> archive, const std::filesystem::path& dest,
                      const UnpackLimits& limits = {});

// Held while one update is checked, downloaded and installed; a second one is refused meanwhile,
// in this process or another.
class InstallLock {
 public:
  static Result<InstallLock> acquire(const std::filesystem::path& install_dir);
  InstallLock(InstallLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  InstallLock& operator=(InstallLock&&) = delete;
  ~InstallLock();

 private:
  explicit InstallLock(int fd) : fd_(fd) {}
  int fd_;
};

// Every release folder holds this file: its first line is kReleaseMarkerHeader, then one line per
// file, link or folder the release brings (paths relative to the folder, folders ending in "/").
// Only a folder whose every entry is listed there is the program's own, and only such a folder is
// ever replaced by an update: whatever else it held would go with it.
inline constexpr const char* kReleaseMarker = ".dorv-release";
inline constexpr const char* kReleaseMarkerHeader = "dorv program folder";

// Whether `dir` is a folder an update may replace; the error says why not.
Status check_program_folder(const std::filesystem::path& dir);

struct InstallTarget {
  std::filesystem::path install_dir;
  // A file the new folder must hold (the program itself), so that a wrong archive cannot replace it.
  std::string program_file;
  UnpackLimits limits;
};

// Unpacks `archive` beside the installed folder and swaps it in; the lock of that folder must be
// held. On any failure the installed folder is left as it was and nothing of the new one remains.
Status install_release(std::span<const std::uint8_t> archive, const InstallTarget& target, const InstallLock& held);

}  // namespace dorv::app::updater
