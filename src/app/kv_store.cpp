/*
 * Keeps JSON objects in memory and writes them back to files. open_kv_store checks the name and
 * asks the application's KvStores for the store of that path, whose constructor reads the file;
 * get and set then touch memory only. save and set_and_save pass through write_locked to
 * write_file_atomically while they hold the store's mutex, so two writes of one store cannot
 * overlap.
 */
#include "app/kv_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <map>
#include <sstream>

#include "core/os_error.hpp"
#include "core/paths.hpp"

namespace dorv::app {
namespace fs = std::filesystem;
namespace {

// The stores of one application, by file path.
class KvStores {
 public:
  std::shared_ptr<KvStore> open(const fs::path& path) {
    // Held while a new store reads its file, so that two openings at the same moment share one
    // store instead of loading two.
    std::lock_guard lock(mutex_);
    auto& slot = stores_[path];
    if (!slot) slot = std::make_shared<KvStore>(path);
    return slot;
  }

 private:
  std::mutex mutex_;
  std::map<fs::path, std::shared_ptr<KvStore>> stores_;
};

json read_store_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return json::object();
  std::stringstream buffer;
  buffer << in.rdbuf();
  // With exceptions off, a syntax error gives a discarded value. Valid JSON that is not an object,
  // such as [1], also counts as an empty store.
  auto parsed = json::parse(buffer.str(), nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded() || !parsed.is_object()) return json::object();
  return parsed;
}

// 0, or the errno of the failed write.
int write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    // write may take fewer bytes than it was given, so the loop goes on with the rest.
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace

KvStore::KvStore(fs::path path) : path_(std::move(path)), values_(read_store_file(path_)) {}

std::optional<json> KvStore::get(std::string_view key) const {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return *it;
}

void KvStore::set(const std::string& key, json value) {
  std::lock_guard lock(mutex_);
  values_[key] = std::move(value);
}

Status KvStore::save() {
  std::lock_guard lock(mutex_);
  return write_locked(values_);
}

Status KvStore::set_and_save(const std::string& key, json value) {
  std::lock_guard lock(mutex_);
  // The change is made on a copy. If the write fails, TRY returns before values_ is replaced.
  json next = values_;
  next[key] = std::move(value);
  TRY(write_locked(next));
  values_ = std::move(next);
  return ok();
}

// The caller must hold mutex_. The values are a parameter so that set_and_save can write a
// candidate that is not yet in values_.
Status KvStore::write_locked(const json& values) const {
  auto st = ensure_private_dir(path_.parent_path());
  if (!st) return fail("failed to create the folder of " + path_.string() + ": " + st.error());
  // With the replace handler, invalid UTF-8 in a string is written as U+FFFD instead of making
  // dump throw.
  return write_file_atomically(path_, values.dump(2, ' ', false, json::error_handler_t::replace) + "\n");
}

Result<std::shared_ptr<KvStore>> open_kv_store(host::App& app, std::string_view file_name) {
  fs::path name(file_name);
  // Keeps the file directly in the data folder: "a/b" and "/x" have a parent path and are refused,
  // "notes.json" passes. A NUL would cut the name short in the system calls.
  if (file_name.empty() || name.has_parent_path() || name == "." || name == ".." ||
      file_name.find('\0') != std::string_view::npos)
    return fail("invalid store file name '" + std::string(file_name) + "'");
  if (app.paths().data_dir.empty()) return fail("no application data folder for the store " + std::string(file_name));
  return app.service_registry().get_or_manage<KvStores>()->open(app.paths().data_dir / name);
}

Status write_file_atomically(const fs::path& path, std::string_view contents) {
  auto failed = [&](int error) { return fail("failed to write " + path.string() + ": " + os_error_text(error)); };
  // The file is made in the target's folder because rename cannot cross file systems. For
  // "settings.json" the pattern is ".settings.json.XXXXXX", and mkostemp fills in the last six
  // characters in place.
  std::string temp = (path.parent_path() / ("." + path.filename().string() + ".XXXXXX")).string();
  int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return failed(errno);
  // The error arrives by value, so close and unlink cannot overwrite it through errno.
  auto discard = [&](int error) {
    ::close(fd);
    ::unlink(temp.c_str());
    return failed(error);
  };
  if (::fchmod(fd, 0600) != 0) return discard(errno);
  if (int error = write_all(fd, contents)) return discard(error);
  // Must come before the rename, or a crash could leave the final name on a file whose data never
  // reached the disk.
  if (::fsync(fd) != 0) return discard(errno);
  // Does not go through discard, because the descriptor must not be closed a second time after a
  // failed close.
  if (::close(fd) != 0) {
    int error = errno;
    ::unlink(temp.c_str());
    return failed(error);
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int error = errno;
    ::unlink(temp.c_str());
    return failed(error);
  }
  // The rename itself reaches the disk only with the folder.
  if (int dir = ::open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
    (void)::fsync(dir);  // the file itself is synced; only the rename may wait for the next flush
    ::close(dir);
  }
  return ok();
}

}  // namespace dorv::app
