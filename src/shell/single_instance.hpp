#pragma once
// One running program per user: the first launch listens on a Unix socket, a later launch hands
// it its arguments and working folder and ends.
#include <sys/types.h>

#include <boost/asio/io_context.hpp>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/result.hpp"

namespace dorv::shell {

struct SecondLaunch {
  std::vector<std::string> args;
  std::string cwd;
};

// The socket's file name: the identifier with "." and "-" made "_", then "_si.sock".
std::string single_instance_socket_name(const std::string& identifier);

class SingleInstance {
 public:
  enum class Role { primary, forwarded };

  // Forwards to a running program of the same user when there is one (role forwarded);
  // otherwise replaces a stale or foreign socket and listens (role primary).
  static Result<std::unique_ptr<SingleInstance>> acquire(const std::filesystem::path& socket_path,
                                                         const SecondLaunch& self);

  Role role() const { return role_; }
  // Serves later launches on the io_context; the handler runs on one of its threads.
  void listen(boost::asio::io_context& io, std::function<void(SecondLaunch)> handler);
  ~SingleInstance();

 private:
  SingleInstance(Role role, std::filesystem::path path, int listen_fd)
      : role_(role), path_(std::move(path)), listen_fd_(listen_fd) {}
  struct Server;
  Role role_;
  std::filesystem::path path_;
  int listen_fd_;
  std::pair<dev_t, ino_t> socket_id_{};  // the socket file this primary bound
  std::shared_ptr<Server> server_;
};

}  // namespace dorv::shell
