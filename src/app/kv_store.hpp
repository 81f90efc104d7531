#pragma once
// JSON key-value store files: one JSON object per file, held in memory for the whole run.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "host/app.hpp"
#include "core/json.hpp"
#include "core/result.hpp"

namespace dorv::app {

class KvStore {
 public:
  // Reads the file; a missing, unreadable or malformed file gives an empty store.
  explicit KvStore(std::filesystem::path path);

  const std::filesystem::path& path() const { return path_; }

  // A copy of the key's value, or nothing.
  std::optional<json> get(std::string_view key) const;
  void set(const std::string& key, json value);
  // Writes the whole store to its file at once, creating the folder when it is missing.
  Status save();
  // Sets the key and writes the file; when the file cannot be written the store keeps what it
  // held before, so that memory and file never disagree about a rejected value.
  Status set_and_save(const std::string& key, json value);

 private:
  Status write_locked(const json& values) const;

  std::filesystem::path path_;
  mutable std::mutex mutex_;
  json values_ = json::object();
};

// The store of a bare file name in the application data folder. Every opening of one name returns
// the same in-memory store; the first reads the file.
Result<std::shared_ptr<KvStore>> open_kv_store(host::App& app, std::string_view file_name);

// Replaces the file in one step: a temporary file beside it, flushed to disk, then renamed.
Status write_file_atomically(const std::filesystem::path& path, std::string_view contents);

}  // namespace dorv::app
