/*
 * Formats log records and writes them to standard output and to one size-limited file, as
 * configured. A single process-wide sink holds the settings, descriptor and tracked file size
 * under its mutex. The level threshold is a separate atomic, so disabled records are dropped
 * without locking. Nothing is written until configure() succeeds, and reset() stops output again.
 */
#include "core/log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "core/os_error.hpp"

namespace dorv::log {
namespace {

struct Sink {
  std::mutex mutex;
  bool configured = false;
  Config config;
  int fd = -1;
  std::size_t file_size = 0;
};

// Built on first use, so logging works even during static initialisation.
Sink& sink() {
  static Sink s;
  return s;
}

std::atomic<int> g_max_level{0};  // 0: nothing is written until configured

const char* level_text(Level level) {
  switch (level) {
    case Level::error: return "ERROR";
    case Level::warn: return "WARN";
    case Level::info: return "INFO";
    case Level::debug: return "DEBUG";
    case Level::trace: return "TRACE";
  }
  return "INFO";
}

// write() may accept only part of the data, so the rest is retried; an error other than EINTR
// drops it.
void write_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
}

// The caller holds the mutex. Setting fd to -1 prevents a second close of a number since reused.
void close_file(Sink& s) {
  if (s.fd >= 0) ::close(s.fd);
  s.fd = -1;
  s.file_size = 0;
}

}  // namespace

std::string format_line(Level level, std::string_view target, std::string_view message, std::int64_t unix_seconds) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  ::gmtime_r(&t, &tm);
  // tm_year counts from 1900 and tm_mon from 0; second 0 prints as [1970-01-01][00:00:00].
  return fmt::format("[{:04}-{:02}-{:02}][{:02}:{:02}:{:02}][{}][{}] {}\n", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, level_text(level), target, message);
}

Status configure(const Config& config) {
  Sink& s = sink();
  std::lock_guard lock(s.mutex);
  close_file(s);
  if (!config.file.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(config.file.parent_path(), ec);
    if (ec) return fail(ec.message() + " (os error " + std::to_string(ec.value()) + ")");
    // O_APPEND puts each write at the current end, so no seek is needed after truncation.
    int fd = ::open(config.file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) return fail(os_error_text(errno));
    struct stat st {};
    // Text from earlier runs counts towards the limit.
    s.file_size = ::fstat(fd, &st) == 0 ? static_cast<std::size_t>(st.st_size) : 0;
    s.fd = fd;
  }
  s.config = config;
  s.configured = true;
  g_max_level.store(static_cast<int>(config.max_level));
  return ok();
}

void reset() {
  Sink& s = sink();
  std::lock_guard lock(s.mutex);
  close_file(s);
  s.configured = false;
  g_max_level.store(0);
}

// A threshold of info (3) passes error (1), warn (2) and info; 0 passes nothing.
bool enabled(Level level) { return static_cast<int>(level) <= g_max_level.load(std::memory_order_relaxed); }

void write(Level level, std::string_view target, std::string_view message) {
  if (!enabled(level)) return;
  std::string line = format_line(level, target, message, static_cast<std::int64_t>(std::time(nullptr)));
  Sink& s = sink();
  std::lock_guard lock(s.mutex);
  // reset() may have run since the level check above.
  if (!s.configured) return;
  if (s.config.to_stdout) write_all(STDOUT_FILENO, line);
  if (s.fd < 0) return;
  // Only the newest file is kept: when the line would pass the limit, the file starts afresh.
  if (s.file_size + line.size() > s.config.max_file_bytes) {
    // With a limit of 40,000 and 39,950 bytes present, a 100-byte line empties the file first. If
    // truncation fails, the line is skipped to keep the limit.
    if (::ftruncate(s.fd, 0) != 0) return;
    s.file_size = 0;
    if (line.size() > s.config.max_file_bytes) line.resize(s.config.max_file_bytes);
  }
  write_all(s.fd, line);
  s.file_size += line.size();
}

}  // namespace dorv::log
