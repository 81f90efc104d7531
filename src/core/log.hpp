#pragma once
// One logging facility, a target per module. Records before configure() are discarded.
#include <fmt/format.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace dorv::log {

enum class Level { error = 1, warn, info, debug, trace };

struct Config {
  bool to_stdout = true;
  std::filesystem::path file;            // empty: no file
  std::size_t max_file_bytes = 40'000;   // the file never grows past this; the older lines go
  Level max_level = Level::info;
};

// Opens the outputs; fails when the log folder cannot be created or the file opened.
Status configure(const Config& config);
// Back to the unconfigured state (tests).
void reset();

bool enabled(Level level);
void write(Level level, std::string_view target, std::string_view message);
// "[YYYY-MM-DD][HH:MM:SS][LEVEL][target] message" in UTC.
std::string format_line(Level level, std::string_view target, std::string_view message,
                        std::int64_t unix_seconds);

template <class... Args>
void error(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  if (enabled(Level::error)) write(Level::error, target, fmt::format(f, std::forward<Args>(args)...));
}
template <class... Args>
void warn(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  if (enabled(Level::warn)) write(Level::warn, target, fmt::format(f, std::forward<Args>(args)...));
}
template <class... Args>
void info(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  if (enabled(Level::info)) write(Level::info, target, fmt::format(f, std::forward<Args>(args)...));
}
template <class... Args>
void debug(std::string_view target, fmt::format_string<Args...> f, Args&&... args) {
  if (enabled(Level::debug)) write(Level::debug, target, fmt::format(f, std::forward<Args>(args)...));
}

}  // namespace dorv::log
