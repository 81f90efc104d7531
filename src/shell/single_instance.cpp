/*
 * Lets launches of one user find each other through a Unix socket file. acquire() takes a file
 * lock, tries to connect and send its arguments as JSON, and otherwise binds the socket itself.
 * The primary must then call listen(), which hands the descriptor to an asio acceptor that reads
 * each connection to its end and passes the decoded launch to the handler. Until then, connections
 * wait in the kernel's backlog. The destructor stops accepting and removes the socket file if it
 * is still the one this object bound.
 */
#include "shell/single_instance.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/read.hpp>
#include <cerrno>
#include <cstring>
#include <utility>

#include "core/json.hpp"
#include "core/log.hpp"
#include "core/os_error.hpp"

namespace dorv::shell {
namespace {

constexpr std::size_t kMaxMessage = 1 << 20;

// The path must leave room for its terminating zero: with the 108 bytes Linux gives sun_path, 107
// characters fit and 108 are refused.
Result<sockaddr_un> socket_address(const std::filesystem::path& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string& p = path.native();
  if (p.size() >= sizeof addr.sun_path) return fail("socket path too long: " + p);
  std::memcpy(addr.sun_path, p.c_str(), p.size() + 1);
  return addr;
}

// The kernel supplies these credentials, so the other side cannot state a different user. A failed
// query counts as a stranger.
bool peer_is_us(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
  return cred.uid == ::getuid();
}

// One send may take only part of the data, so the loop drops what was accepted and goes on.
// MSG_NOSIGNAL turns a vanished reader into an error return; without it SIGPIPE would end the
// process by default.
bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Connects to a running program of ours; -1 when there is none (or it is not ours).
int connect_to_ours(const std::filesystem::path& path, const sockaddr_un& addr) {
  struct stat st {};
  // lstat looks at the path itself, so a symbolic link fails the socket test below even when it
  // points to a socket.
  if (::lstat(path.c_str(), &st) != 0) return -1;
  if (!S_ISSOCK(st.st_mode) || st.st_uid != ::getuid()) {
    log::warn("app_lib::shell", "refusing single-instance socket {} not owned by this user", path.string());
    return -1;
  }
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  // The file's owner was checked by path, which could have changed before the connect; this checks
  // the process actually reached.
  if (!peer_is_us(fd)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Held while a launch looks for a running program and, finding none, binds the socket: two launches
// at the same moment then take turns, and the second one finds the first listening.
class BindLock {
 public:
  static Result<BindLock> take(const std::filesystem::path& socket_path) {
    std::string path = socket_path.native() + ".lock";
    // O_NOFOLLOW makes the open fail on a symbolic link, and O_CLOEXEC keeps the descriptor, and
    // with it the lock, out of programs started later.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return fail("cannot open " + path + ": " + os_error_text(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid()) {
      ::close(fd);
      return fail("refusing the lock file " + path + ", which is not this user's");
    }
    while (::flock(fd, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      // Saved first, because close may overwrite errno.
      int err = errno;
      ::close(fd);
      return fail("cannot lock " + path + ": " + os_error_text(err));
    }
    return BindLock(fd);
  }
  // The source is left with -1, so just one of the two objects closes the descriptor and the lock
  // is not released early.
  BindLock(BindLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  BindLock& operator=(BindLock&&) = delete;
  ~BindLock() {
    if (fd_ >= 0) ::close(fd_);  // closing releases the lock
  }

 private:
  explicit BindLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace

std::string single_instance_socket_name(const std::string& identifier) {
  std::string name = identifier;
  for (char& c : name)
    if (c == '.' || c == '-') c = '_';
  return name + "_si.sock";
}

Result<std::unique_ptr<SingleInstance>> SingleInstance::acquire(const std::filesystem::path& socket_path,
                                                                const SecondLaunch& self) {
  sockaddr_un addr = TRY(socket_address(socket_path));
  // Held until return, so looking for a program, removing the old socket, binding and listening
  // form one step for other launches. Releasing it between bind and listen would let another
  // launch find a socket that refuses connections and unlink it.
  BindLock lock = TRY(BindLock::take(socket_path));

  if (int fd = connect_to_ours(socket_path, addr); fd >= 0) {
    ordered_json message = {{"args", self.args}, {"cwd", self.cwd}};
    // The message has no length or terminator: closing the socket marks its end. If sending fails,
    // this launch goes on to become the primary.
    bool sent = send_all(fd, dump_json(message));
    ::close(fd);
    if (sent) return std::unique_ptr<SingleInstance>(new SingleInstance(Role::forwarded, socket_path, -1));
  }

  // Nobody of ours answers: whatever is at the path is stale or foreign, and goes.
  if (::unlink(socket_path.c_str()) != 0 && errno != ENOENT) return fail(os_error_text(errno));
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(os_error_text(errno));
  // bind creates the socket file under the umask, so this leaves group and others without access
  // from the start. The mask belongs to the whole process and is put back at once.
  mode_t old_mask = ::umask(0077);
  int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  int bind_errno = errno;
  ::umask(old_mask);
  if (bound != 0 || ::listen(fd, 16) != 0) {
    int err = bound != 0 ? bind_errno : errno;
    ::close(fd);
    return fail(os_error_text(err));
  }
  auto primary = std::unique_ptr<SingleInstance>(new SingleInstance(Role::primary, socket_path, fd));
  struct stat st {};
  // Device and inode identify this very file, which the destructor compares before unlinking the
  // path.
  if (::lstat(socket_path.c_str(), &st) == 0) primary->socket_id_ = {st.st_dev, st.st_ino};
  return primary;
}

// Pending operations hold shared pointers to the server, so it can outlive the SingleInstance that
// started it.
struct SingleInstance::Server : std::enable_shared_from_this<SingleInstance::Server> {
  explicit Server(boost::asio::io_context& io) : acceptor(io) {}
  boost::asio::local::stream_protocol::acceptor acceptor;
  std::function<void(SecondLaunch)> handler;

  void accept() {
    auto socket = std::make_shared<boost::asio::local::stream_protocol::socket>(acceptor.get_executor());
    acceptor.async_accept(*socket, [self = shared_from_this(), socket](boost::system::error_code ec) {
      // Closing the acceptor ends the loop here; after other errors it goes on accepting.
      if (ec == boost::asio::error::operation_aborted) return;
      if (!ec) self->serve(socket);
      self->accept();
    });
  }

  void serve(std::shared_ptr<boost::asio::local::stream_protocol::socket> socket) {
    if (!peer_is_us(socket->native_handle())) {
      log::warn("app_lib::shell", "second launch from another user refused");
      return;
    }
    auto buffer = std::make_shared<std::string>();
    auto dyn = std::make_shared<boost::asio::dynamic_string_buffer<char, std::char_traits<char>, std::allocator<char>>>(
        *buffer, kMaxMessage);
    // The read runs until the sender closes, hence eof is the normal ending, or until the buffer
    // holds 1 << 20 = 1048576 bytes; a longer message is cut there and fails to parse as JSON. The
    // captures keep the socket and the text alive meanwhile.
    boost::asio::async_read(*socket, *dyn, [self = shared_from_this(), socket, buffer, dyn](boost::system::error_code ec, std::size_t) {
      if (ec && ec != boost::asio::error::eof) return;
      // With exceptions off, bad JSON gives a discarded value, which is not an object and is
      // caught below.
      json message = json::parse(*buffer, nullptr, false);
      if (!message.is_object()) {
        log::warn("app_lib::shell", "malformed message on the single-instance socket");
        return;
      }
      SecondLaunch launch;
      // Entries that are not strings are skipped, and a missing field leaves its member empty, so
      // the handler still runs.
      if (auto it = message.find("args"); it != message.end() && it->is_array())
        for (auto& a : *it)
          if (a.is_string()) launch.args.push_back(a.get<std::string>());
      if (auto it = message.find("cwd"); it != message.end() && it->is_string()) launch.cwd = it->get<std::string>();
      self->handler(std::move(launch));
    });
  }
};

void SingleInstance::listen(boost::asio::io_context& io, std::function<void(SecondLaunch)> handler) {
  // Does nothing for a forwarded launch, or on a second call, when the descriptor has already been
  // given away.
  if (role_ != Role::primary || listen_fd_ < 0) return;
  server_ = std::make_shared<Server>(io);
  server_->handler = std::move(handler);
  server_->acceptor.assign(boost::asio::local::stream_protocol(), listen_fd_);
  listen_fd_ = -1;  // the acceptor owns it now
  server_->accept();
}

SingleInstance::~SingleInstance() {
  if (server_) {
    boost::system::error_code ec;
    server_->acceptor.close(ec);
  }
  if (listen_fd_ >= 0) ::close(listen_fd_);
  // A forwarded launch must leave the path alone: the socket there belongs to the running program.
  if (role_ != Role::primary) return;
  // Only our own socket goes: a later launch may already have replaced it with its own.
  auto lock = BindLock::take(path_);
  struct stat st {};
  // The lock keeps a new launch from replacing the file between the comparison and the unlink.
  // Without the lock the file stays, and the next acquire() replaces it.
  if (lock && ::lstat(path_.c_str(), &st) == 0 && std::pair{st.st_dev, st.st_ino} == socket_id_) ::unlink(path_.c_str());
}

}  // namespace dorv::shell
