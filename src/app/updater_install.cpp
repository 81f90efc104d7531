/*
 * Replaces the program folder with an unpacked release archive. `install_release` unpacks into a
 * staging folder beside the installed one, checks the result against the release's marker file,
 * flushes it to disk and swaps the two folders, so a failure before the swap leaves the installed
 * folder as it was. The marker lists a release's entries and is used on both sides: the new folder
 * must match it exactly, and the old one may hold nothing beyond it, because the whole folder is
 * replaced. The caller first takes an InstallLock, on which the removal of old staging folders
 * relies.
 */
#include "app/updater_install.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <fmt/std.h>
#include <stdio.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <memory>
#include <set>

#include "core/handle.hpp"
#include "core/log.hpp"
#include "core/os_error.hpp"
#include "core/random.hpp"

namespace dorv::app::updater {
namespace fs = std::filesystem;
namespace {

using ArchiveReader = Handle<archive, archive_read_free>;
using ArchiveWriter = Handle<archive, archive_write_free>;

// An archive member's path made relative and checked; empty for the archive's root itself.
Result<fs::path> member_path(const char* name) {
  if (!name || !*name) return fail("an entry has no name");
  fs::path p(name);
  if (p.is_absolute()) return fail(fmt::format("the entry `{}` has an absolute path", name));
  fs::path out;
  // `./app//bin/` becomes `app/bin`, and `./` becomes the empty path. A `..` is refused even where
  // it would stay inside, as in `app/../lib`.
  for (const auto& part : p) {
    if (part == "..") return fail(fmt::format("the entry `{}` leads out of the folder", name));
    if (part.empty() || part == ".") continue;
    out /= part;
  }
  return out;
}

// A symbolic link may only point at something inside the unpacked folder.
Status check_link_target(const fs::path& member, const char* target) {
  if (!target || !*target) return fail(fmt::format("the link `{}` has no target", member));
  fs::path t(target);
  if (t.is_absolute()) return fail(fmt::format("the link `{}` points outside the folder", member));
  // Worked out on the text alone, relative to the link's own folder: for the link `lib/a`,
  // `../bin/x` resolves to `bin/x` and passes, while `../../x` resolves to `../x` and is refused.
  fs::path resolved = (member.parent_path() / t).lexically_normal();
  if (resolved.empty() || *resolved.begin() == "..")
    return fail(fmt::format("the link `{}` points outside the folder", member));
  return ok();
}

Status unpack_error(archive* a, std::string_view what) {
  const char* text = archive_error_string(a);
  return fail(fmt::format("The update archive could not be unpacked: {}: {}", what, text ? text : "unknown error"));
}

Status refused(const std::string& why) { return fail(fmt::format("The update archive was refused: {}", why)); }

Status copy_data(archive* in, archive* out, std::uint64_t& total, const UnpackLimits& limits) {
  const void* block = nullptr;
  std::size_t size = 0;
  la_int64_t offset = 0;
  while (true) {
    int r = archive_read_data_block(in, &block, &size, &offset);
    if (r == ARCHIVE_EOF) return ok();
    if (r != ARCHIVE_OK) return unpack_error(in, "reading");
    total += size;
    // `total` runs on across the entries, so the limit holds for the archive as a whole, and it is
    // tested before the block is written.
    if (total > limits.max_bytes) return refused(fmt::format("it unpacks to more than {} bytes", limits.max_bytes));
    if (archive_write_data_block(out, block, size, offset) < ARCHIVE_WARN) return unpack_error(out, "writing");
  }
}

void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove_all(p, ec);
  if (ec) log::warn("app_lib::updater", "could not remove {}: {}", p.string(), ec.message());
}

// Flushes the folder's entry list, or with `whole_file_system` everything written on its file system.
void sync_folder(const fs::path& dir, bool whole_file_system = false) {
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  if (whole_file_system) {
    ::syncfs(fd);
  } else {
    ::fsync(fd);
  }
  ::close(fd);
}

// The folder to install: the archive's single top-level folder, or the archive's root.
fs::path release_root(const fs::path& unpacked) {
  std::error_code ec;
  fs::directory_iterator it(unpacked, ec), end;
  if (ec || it == end) return unpacked;
  // Copied before std::next: copies of a directory iterator share their position, so looking ahead
  // moves `it` too.
  fs::path first = it->path();
  bool only_one = std::next(it) == end;
  if (only_one && fs::is_directory(fs::symlink_status(first))) return first;
  return unpacked;
}

// Swaps the two folders in one step where the file system can; else two renames, undone on failure.
Status swap_in(const fs::path& fresh, const fs::path& installed, const fs::path& parked) {
  // After the exchange `fresh` holds the previous version, which the caller then deletes with the
  // staging folder. The program's path exists at every moment, which the two renames below cannot
  // offer.
  if (::renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, installed.c_str(), RENAME_EXCHANGE) == 0) return ok();
  int err = errno;
  // These codes mean that the exchange is not supported here; any other error is reported without
  // trying the renames.
  if (err != EINVAL && err != ENOSYS && err != ENOTSUP)
    return fail(fmt::format("The new version could not be moved into place: {}", os_error_text(err)));
  if (::rename(installed.c_str(), parked.c_str()) != 0)
    return fail(fmt::format("The installed version could not be moved aside: {}", os_error_text(errno)));
  if (::rename(fresh.c_str(), installed.c_str()) != 0) {
    // Saved first, because the undoing rename may overwrite errno.
    err = errno;
    ::rename(parked.c_str(), installed.c_str());
    return fail(fmt::format("The new version could not be moved into place: {}", os_error_text(err)));
  }
  // Puts the previous version where the exchange would have left it, so the caller cleans up the
  // same way in both cases.
  if (::rename(parked.c_str(), fresh.c_str()) != 0) remove_quietly(parked);
  return ok();
}

// The entries a release folder's marker lists; an error when the marker is missing or unreadable.
Result<std::set<std::string>> read_marker(const fs::path& dir) {
  fs::path marker = dir / kReleaseMarker;
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(marker, ec)))
    return fail(fmt::format("it holds no {} file", kReleaseMarker));
  std::ifstream in(marker, std::ios::binary);
  std::string line;
  if (!std::getline(in, line) || line != kReleaseMarkerHeader)
    return fail(fmt::format("its {} file is not a release's", kReleaseMarker));
  std::set<std::string> listed;
  while (std::getline(in, line))
    if (!line.empty()) listed.insert(line);
  if (in.bad()) return fail(fmt::format("its {} file cannot be read", kReleaseMarker));
  return listed;
}

// Every entry under `dir` as the marker names it; links are not followed.
Result<std::set<std::string>> folder_entries(const fs::path& dir) {
  std::set<std::string> out;
  std::error_code ec;
  fs::recursive_directory_iterator it(dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::string rel = it->path().lexically_relative(dir).generic_string();
    // The marker is not counted as an entry, so it must not list itself either:
    // check_release_folder would then report it as lacking.
    if (rel == kReleaseMarker) continue;
    bool folder = fs::is_directory(it->symlink_status(ec));
    // A folder `lib` is named `lib/`, so a file where the marker lists a folder counts as a
    // mismatch. A link to a folder gets no slash.
    out.insert(folder ? rel + "/" : rel);
  }
  if (ec) return fail(fmt::format("it cannot be read: {}", ec.message()));
  return out;
}

// A release folder about to be installed: it holds its marker, listing exactly what it holds.
Status check_release_folder(const fs::path& dir) {
  auto listed = read_marker(dir);
  if (!listed) return refused(listed.error());
  auto present = folder_entries(dir);
  if (!present) return refused(present.error());
  // Both directions are compared: an entry the marker does not list would make
  // check_program_folder refuse the next update, and a listed entry that is absent means an
  // incomplete release.
  for (const auto& entry : *present)
    if (!listed->contains(entry)) return refused(fmt::format("its {} file does not list `{}`", kReleaseMarker, entry));
  for (const auto& entry : *listed)
    if (!present->contains(entry)) return refused(fmt::format("it lacks `{}`, which its {} file lists", entry, kReleaseMarker));
  return ok();
}

}  // namespace

Status check_program_folder(const fs::path& dir) {
  auto not_ours = [&](const std::string& why) {
    return fail(fmt::format(
        "The update was not installed: the folder {} is not the program's own ({}). An update replaces the "
        "whole folder, so it installs only into a folder unpacked from a release archive, with nothing added",
        dir.string(), why));
  };
  auto listed = read_marker(dir);
  if (!listed) return not_ours(listed.error());
  auto present = folder_entries(dir);
  if (!present) return not_ours(present.error());
  // One direction only: extra entries would be lost in the swap, but a listed file that is gone
  // does not stand in the way of an update.
  for (const auto& entry : *present)
    if (!listed->contains(entry)) return not_ours(fmt::format("it holds `{}`, which no release brought", entry));
  return ok();
}

Status unpack_archive(std::span<const std::uint8_t> bytes, const fs::path& dest_dir, const UnpackLimits& limits) {
  std::error_code ec;
  // Without links on the way, the writer's own link check does not trip over the folder's path.
  fs::path dest = fs::canonical(dest_dir, ec);
  if (ec) return fail(fmt::format("The update cannot be unpacked into {}: {}", dest_dir.string(), ec.message()));
  ArchiveReader in(archive_read_new());
  ArchiveWriter out(archive_write_disk_new());
  if (!in || !out) return fail("The update archive could not be unpacked: out of memory");
  archive_read_support_filter_all(in.get());
  archive_read_support_format_tar(in.get());
  archive_read_support_format_zip(in.get());
  // Names are checked below and written under `dest`; the writer also refuses to follow links.
  // No owners or exact modes from the archive: the umask applies and set-id bits are dropped.
  archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  if (archive_read_open_memory(in.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
    return unpack_error(in.get(), "opening");

  std::uint64_t total = 0, entries = 0;
  archive_entry* entry = nullptr;
  while (true) {
    int r = archive_read_next_header(in.get(), &entry);
    if (r == ARCHIVE_EOF) break;
    if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return unpack_error(in.get(), "reading");
    if (++entries > limits.max_entries) return refused(fmt::format("it holds more than {} entries", limits.max_entries));

    auto rel = member_path(archive_entry_pathname(entry));
    if (!rel) return refused(rel.error());
    if (rel->empty()) continue;
    const char* hardlink = archive_entry_hardlink(entry);
    mode_t type = archive_entry_filetype(entry);
    if (hardlink) {
      // A hard link names another member of the archive, not a path relative to the link, so it is
      // checked like a member name and placed under `dest`. Left relative, it would be looked up
      // from the working directory.
      auto target = member_path(hardlink);
      if (!target) return refused(target.error());
      if (target->empty()) return refused(fmt::format("the entry `{}` links to the folder itself", *rel));
      archive_entry_set_hardlink(entry, (dest / *target).c_str());
    } else if (type == AE_IFLNK) {
      if (auto s = check_link_target(*rel, archive_entry_symlink(entry)); !s) return refused(s.error());
    } else if (type != AE_IFREG && type != AE_IFDIR) {
      return refused(fmt::format("the entry `{}` is neither a file, a folder nor a link", *rel));
    }
    // Made absolute so that nothing depends on the working directory. For this reason the writer's
    // options leave out ARCHIVE_EXTRACT_SECURE_NOABSOLUTEPATHS, which would refuse these names.
    archive_entry_set_pathname(entry, (dest / *rel).c_str());

    if (archive_write_header(out.get(), entry) < ARCHIVE_WARN) return unpack_error(out.get(), "writing");
    // A regular file is read even when its size shows as 0, since a zip entry may give its length
    // only after its data.
    if (archive_entry_size(entry) > 0 || type == AE_IFREG) TRY(copy_data(in.get(), out.get(), total, limits));
    if (archive_write_finish_entry(out.get()) < ARCHIVE_WARN) return unpack_error(out.get(), "writing");
  }
  // Closed explicitly to bring out late errors: the writer applies postponed folder times and
  // modes only now, and freeing it through the handle would drop the result.
  if (archive_write_close(out.get()) != ARCHIVE_OK) return unpack_error(out.get(), "writing");
  if (entries == 0) return refused("it is empty");
  return ok();
}

Result<InstallLock> InstallLock::acquire(const fs::path& install_dir) {
  int fd = ::open(install_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return fail(fmt::format("The installation folder {} cannot be opened: {}", install_dir.string(), os_error_text(errno)));
  }
  // Does not wait: a second caller gets its error at once. The lock belongs to this one opening of
  // the folder, so a second acquire in the same process is refused as well, and the kernel drops
  // the lock when the process dies.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    int err = errno;
    ::close(fd);
    if (err == EWOULDBLOCK) return fail("An update is already being installed");
    return fail(fmt::format("The installation folder cannot be locked: {}", os_error_text(err)));
  }
  return InstallLock(fd);
}

InstallLock::~InstallLock() {
  if (fd_ >= 0) ::close(fd_);  // closing releases the lock
}

Status install_release(std::span<const std::uint8_t> archive, const InstallTarget& target, const InstallLock&) {
  std::error_code ec;
  // Links are resolved first, because the swap must rename the real folder and not a link to it.
  fs::path installed = fs::canonical(target.install_dir, ec);
  if (ec || !fs::is_directory(installed))
    return fail(fmt::format("The installation folder {} does not exist", target.install_dir.string()));
  // Tested again although download_and_install did so earlier: files may have been added during
  // the download.
  TRY(check_program_folder(installed));
  fs::path parent = installed.parent_path();
  std::string name = installed.filename().string();
  // For `/opt/app` the staging folder is `/opt/.app.update-` plus a random id. It sits beside the
  // installed folder because a rename cannot cross file systems, and the shared prefix lets a
  // later install find what an interrupted one left.
  std::string prefix = fmt::format(".{}.update-", name);

  // Leftovers of an install that was cut short; the lock says no other install is running.
  for (const auto& e : fs::directory_iterator(parent, ec))
    if (e.path().filename().string().starts_with(prefix)) remove_quietly(e.path());

  std::string id = uuid_v4();
  fs::path staging = parent / (prefix + id);
  if (!fs::create_directory(staging, ec) || ec)
    return fail(fmt::format("The update cannot be prepared beside {}: {}", installed.string(), ec.message()));

  // From here on each return goes through this, so that the staging folder is removed on success
  // and failure alike.
  auto finish = [&](Status s) {
    remove_quietly(staging);
    return s;
  };
  if (auto s = unpack_archive(archive, staging, target.limits); !s) return finish(s);
  fs::path fresh = release_root(staging);
  if (!target.program_file.empty() && !fs::is_regular_file(fs::symlink_status(fresh / target.program_file)))
    return finish(refused(fmt::format("it does not hold the program `{}`", target.program_file)));
  if (auto s = check_release_folder(fresh); !s) return finish(s);
  // The new folder takes over the mode of the one it replaces; this must come before the swap,
  // while `installed` still names the old one.
  fs::permissions(fresh, fs::status(installed).permissions(), ec);
  // The new files reach the disk before the rename makes them the program: a power cut cannot leave
  // a folder of empty files in its place.
  sync_folder(fresh, true);

  if (auto s = swap_in(fresh, installed, parent / (prefix + id + ".old")); !s) return finish(s);
  sync_folder(parent);
  // The previous version now sits inside the staging folder and goes with it.
  return finish(ok());
}

}  // namespace dorv::app::updater
