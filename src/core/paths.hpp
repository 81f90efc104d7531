#pragma once
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace dorv {

// Where the program keeps its files. Tests build one pointing into a temp folder.
struct AppPaths {
  std::filesystem::path data_dir;     // settings file and databases
  std::filesystem::path log_dir;      // the log file
  std::filesystem::path runtime_dir;  // the single-instance socket

  // From the XDG base directories for the given application identifier.
  static AppPaths from_environment(std::string_view identifier);
};

enum class FolderLink {
  follow,  // a link to a folder of the user's stands for that folder
  refuse,  // for folders where others can make links, as in the shared temporary folder
};

// Creates the folder (and its parents) and makes it private to the user (0700).
Status ensure_private_dir(const std::filesystem::path& dir, FolderLink link = FolderLink::follow);

}  // namespace dorv
