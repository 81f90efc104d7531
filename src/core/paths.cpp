#include "core/paths.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "core/os_error.hpp"

namespace dorv {
namespace fs = std::filesystem;
namespace {

fs::path home_dir() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/tmp";
}

// An XDG variable counts only when it holds an absolute path.
fs::path xdg_dir(const char* variable, const fs::path& fallback) {
  if (const char* value = std::getenv(variable); value && *value == '/') return value;
  return fallback;
}

}  // namespace

AppPaths AppPaths::from_environment(std::string_view identifier) {
  AppPaths paths;
  std::string id(identifier);
  paths.data_dir = xdg_dir("XDG_DATA_HOME", home_dir() / ".local/share") / id;
  paths.log_dir = xdg_dir("XDG_STATE_HOME", home_dir() / ".local/state") / id / "logs";
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') {
    paths.runtime_dir = runtime;
  } else {
    // No per-user runtime folder: a private folder of our own under /tmp, keyed by uid.
    paths.runtime_dir = fs::path("/tmp") / (id + "-" + std::to_string(::getuid()));
  }
  return paths;
}

Status ensure_private_dir(const fs::path& dir, FolderLink link) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return fail(ec.message() + " (os error " + std::to_string(ec.value()) + ")");
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0) return fail(os_error_text(errno));
  // A link (the folder moved to another disk, say) counts when it leads to a folder of the user's:
  // that folder is the one checked and made private.
  bool followed = S_ISLNK(st.st_mode) && link == FolderLink::follow;
  if (!S_ISDIR(st.st_mode) && !followed) return fail(dir.string() + " is not a directory");
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followed ? 0 : O_NOFOLLOW));
  if (fd < 0) {
    int err = errno;
    if (err == ENOTDIR || err == ENOENT || err == ELOOP) return fail(dir.string() + " is not a directory");
    return fail(os_error_text(err));
  }
  Status result = ok();
  if (::fstat(fd, &st) != 0) {
    result = fail(os_error_text(errno));
  } else if (st.st_uid != ::getuid()) {
    result = fail(dir.string() + " belongs to another user");
  } else if ((st.st_mode & 0777) != 0700 && ::fchmod(fd, 0700) != 0) {
    result = fail(os_error_text(errno));
  }
  ::close(fd);
  return result;
}

}  // namespace dorv
