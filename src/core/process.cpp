#include "core/process.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/os_error.hpp"

namespace dorv {

Status spawn_detached(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  // The grandchild reports a failed exec through this pipe; a successful exec closes it.
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return fail(os_error_text(errno));

  pid_t child = ::fork();
  if (child < 0) {
    int err = errno;
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    return fail(os_error_text(err));
  }
  if (child == 0) {
    // Intermediate child: new session, fork the real program, exit so the parent can reap us
    // at once and the program is adopted by init (no zombie).
    ::close(pipe_fds[0]);
    ::setsid();
    pid_t grandchild = ::fork();
    if (grandchild < 0) {
      int err = errno;
      // Unwritten, the parent reads an empty pipe and reports a failure without its cause.
      (void)!::write(pipe_fds[1], &err, sizeof err);
      ::_exit(1);
    }
    if (grandchild == 0) {
      int null_fd = ::open("/dev/null", O_RDWR);
      if (null_fd >= 0) {
        ::dup2(null_fd, 0);
        ::dup2(null_fd, 1);
        ::dup2(null_fd, 2);
        if (null_fd > 2) ::close(null_fd);
      }
      ::execv(program.c_str(), argv.data());
      int err = errno;
      (void)!::write(pipe_fds[1], &err, sizeof err);  // as above
      ::_exit(127);
    }
    ::_exit(0);
  }

  ::close(pipe_fds[1]);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  int child_error = 0;
  ssize_t n;
  do {
    n = ::read(pipe_fds[0], &child_error, sizeof child_error);
  } while (n < 0 && errno == EINTR);
  ::close(pipe_fds[0]);
  if (n == static_cast<ssize_t>(sizeof child_error)) return fail(os_error_text(child_error));
  return ok();
}

}  // namespace dorv
