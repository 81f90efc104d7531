/*
 * Exercises the hand-over between launches of the program on one Unix socket, partly with
 * SingleInstance objects inside the test and partly with a probe program run as real processes.
 * The probe takes the socket path, a record file and then the launch arguments. A primary must be
 * up before the next launch starts, so its start waits for a ".ready" file beside the record.
 * Later launches should exit with 0, and their arguments then show up in the primary's record, one
 * line for each launch. Since another process writes that record, the tests poll it before they
 * compare.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <optional>
#include <thread>

#include "shell/single_instance.hpp"
#include "support/test_support.hpp"

namespace dorv::shell {
namespace {

using namespace std::chrono_literals;

// DORV_PROBES must be a string literal, as the compiler joins the two pieces.
const char* probe() { return DORV_PROBES "/si_probe"; }

// The first argument is the path of the program to run. If execv fails, the child leaves through
// _exit, so that it neither goes on as a second copy of the test run nor runs its exit handlers.
pid_t start(const std::vector<std::string>& args) {
  pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

// Polls 500 times with 10 ms between, so about 5 s at most. Gives the exit code, or -1 if a signal
// ended the child. In every case the child has been reaped on return, so its pid must not be
// waited for again.
int wait_exit(pid_t pid) {
  int status = 0;
  for (int i = 0; i < 500; ++i) {
    if (::waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(10ms);
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return -2;  // still running after 5 s
}

// A file that does not exist reads as an empty text, which lets the tests poll a record before it
// is written.
std::string read(const std::filesystem::path& p) {
  std::ifstream in(p);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Gives up with false after about 5 s.
bool wait_for_file(const std::filesystem::path& p) {
  for (int i = 0; i < 500; ++i) {
    if (std::filesystem::exists(p)) return true;
    std::this_thread::sleep_for(10ms);
  }
  return false;
}

// Holds the temporary directory, the socket path in it and the pids of the primaries. Other
// launches are not listed here, as wait_exit reaps them.
class SingleInstanceTest : public ::testing::Test {
 protected:
  // The body runs before the members are destroyed, so the primaries are gone by the time `dir`
  // is.
  ~SingleInstanceTest() override {
    for (pid_t p : running) {
      ::kill(p, SIGKILL);
      ::waitpid(p, nullptr, 0);
    }
  }
  // The pid is noted before the wait, so the destructor also ends a primary that never became
  // ready.
  pid_t start_primary(const std::string& record) {
    pid_t pid = start({probe(), socket.string(), record});
    running.push_back(pid);
    EXPECT_TRUE(wait_for_file(record + ".ready"));
    return pid;
  }
  // A socket at the path that nobody serves, as a crashed program leaves it.
  void leave_stale_socket() {
    // bind creates the socket file and close does not remove it. As listen is never called, a
    // connect to the path is refused. The path has to fit into sun_path, which strcpy does not
    // check.
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, socket.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ::close(fd);
  }
  // `socket` is built from `dir`, so `dir` has to be declared first.
  dorv::testing::TempDir dir;
  std::filesystem::path socket = dir.path() / single_instance_socket_name("com.dorv.app");
  std::vector<pid_t> running;
};

TEST(SingleInstanceName, DotsAndDashesBecomeUnderscores) {
  EXPECT_EQ(single_instance_socket_name("com.dorv.app"), "com_dorv_app_si.sock");
  EXPECT_EQ(single_instance_socket_name("a-b.c"), "a_b_c_si.sock");
}

TEST_F(SingleInstanceTest, SecondLaunchHandsOverItsArgumentsAndExitsZero) {
  std::string record = (dir.path() / "record").string();
  start_primary(record);
  struct stat st {};
  ASSERT_EQ(::stat(socket.c_str(), &st), 0);
  // The mask keeps the permission bits of group and others, which must all be off.
  EXPECT_EQ(st.st_mode & 077, 0u);  // only we may connect
  // The launch arguments begin after the record path. "unused" fills the record's place for a
  // launch that should hand over instead of serving.
  EXPECT_EQ(wait_exit(start({probe(), socket.string(), dir.path() / "unused", "dorv://auth?token=abc", "--x"})), 0);
  EXPECT_EQ(wait_exit(start({probe(), socket.string(), dir.path() / "unused", "second"})), 0);
  // Waits up to 2 s for the text of the last launch; once it is there, the line before it is
  // complete.
  for (int i = 0; i < 200 && read(record).find("second") == std::string::npos; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(read(record), "dorv://auth?token=abc --x | /\nsecond | /\n");
}

// Threads of one process stand in for the launches here, and none of them may fail: one becomes
// the primary and the others must find it.
TEST_F(SingleInstanceTest, LaunchesAtTheSameMomentMakeOnePrimary) {
  constexpr int kLaunches = 8;
  for (int round = 0; round < 40; ++round) {
    // The results stay alive until the primaries are counted, since a primary that ended early
    // could make way for a second one. They go at the end of the round, so the next round starts
    // without a primary.
    std::vector<std::optional<Result<std::unique_ptr<SingleInstance>>>> results(kLaunches);
    std::atomic<int> waiting{kLaunches};
    std::vector<std::thread> launches;
    for (int i = 0; i < kLaunches; ++i)
      launches.emplace_back([&, i] {
        // All start together, as a double click on a slow machine does.
        waiting.fetch_sub(1);
        while (waiting.load() > 0) std::this_thread::yield();
        // Each thread fills only its own slot, so the vector needs no lock.
        results[i].emplace(SingleInstance::acquire(socket, {{"launch"}, "/"}));
      });
    for (auto& t : launches) t.join();
    int primaries = 0;
    for (auto& r : results) {
      ASSERT_TRUE(*r) << "round " << round << ": " << r->error();
      if ((**r)->role() == SingleInstance::Role::primary) ++primaries;
    }
    ASSERT_EQ(primaries, 1) << "round " << round;
  }
}

TEST_F(SingleInstanceTest, APrimaryEndingLeavesTheSocketOfItsSuccessorInPlace) {
  auto first = SingleInstance::acquire(socket, {{}, "/"});
  ASSERT_TRUE(first);
  // The first primary stops listening and a new launch takes the path over before it is gone.
  std::filesystem::remove(socket);
  // With the file gone the path looks free, so this launch binds a new socket there while the
  // first object is still alive.
  auto successor = SingleInstance::acquire(socket, {{}, "/"});
  ASSERT_TRUE(successor);
  ASSERT_EQ((*successor)->role(), SingleInstance::Role::primary);
  // Destroys the first primary. It must not remove the file by path alone, as the path now belongs
  // to the successor.
  first->reset();
  EXPECT_TRUE(std::filesystem::exists(socket));
  // The file being there is not enough; a further launch shows that the successor still answers on
  // it.
  auto later = SingleInstance::acquire(socket, {{"later"}, "/"});
  ASSERT_TRUE(later);
  EXPECT_EQ((*later)->role(), SingleInstance::Role::forwarded);
}

// The leftover file would make a plain bind fail, so the launch has to notice that nobody answers
// and replace it.
TEST_F(SingleInstanceTest, StaleSocketIsReplaced) {
  leave_stale_socket();
  std::string record = (dir.path() / "record").string();
  start_primary(record);
  EXPECT_EQ(wait_exit(start({probe(), socket.string(), dir.path() / "unused", "after-stale"})), 0);
  for (int i = 0; i < 200 && read(record).empty(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(read(record), "after-stale | /\n");
}

TEST_F(SingleInstanceTest, SocketOwnedByAnotherUserIsNotTrusted) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to make a socket of another uid";
  // A listener of "another user": its socket file belongs to nobody.
  std::string foreign_record = (dir.path() / "foreign").string();
  start_primary(foreign_record);
  // Only the file changes its owner; the process behind it goes on listening. A connect would
  // still succeed, so the owner of the file has to be what turns the next launch away.
  ASSERT_EQ(::chown(socket.c_str(), 65534, 65534), 0);
  std::string record = (dir.path() / "record").string();
  // The new launch must not hand its arguments to the foreign listener; it takes the path over.
  start_primary(record);
  EXPECT_EQ(wait_exit(start({probe(), socket.string(), dir.path() / "unused", "to-us"})), 0);
  for (int i = 0; i < 200 && read(record).empty(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(read(record), "to-us | /\n");
  EXPECT_EQ(read(foreign_record), "");
}

TEST_F(SingleInstanceTest, ListenerIgnoresPeersOfAnotherUid) {
  if (::getuid() != 0) GTEST_SKIP() << "needs root to connect as another uid";
  std::string record = (dir.path() / "record").string();
  start_primary(record);
  // Opens the socket and its directory to all users, so that the connect succeeds and the refusal
  // has to come from the listener.
  ASSERT_EQ(::chmod(socket.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  pid_t intruder = ::fork();
  if (intruder == 0) {
    // The group goes first, because after setuid the process may no longer change it. The exit
    // codes 3 and 4 tell a failed change of user from a failed connect.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, socket.c_str());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) ::_exit(4);
    // A well-formed message, so that only the uid of its sender can be the reason to ignore it.
    // The size sent leaves out the closing zero.
    const char msg[] = R"({"args":["intruder"],"cwd":"/"})";
    // The listener may already have hung up on us: no SIGPIPE.
    (void)!::send(fd, msg, sizeof msg - 1, MSG_NOSIGNAL);
    ::close(fd);
    ::_exit(0);
  }
  EXPECT_EQ(wait_exit(intruder), 0);
  EXPECT_EQ(wait_exit(start({probe(), socket.string(), dir.path() / "unused", "friend"})), 0);
  for (int i = 0; i < 200 && read(record).empty(); ++i) std::this_thread::sleep_for(10ms);
  // Leaves time for a late line of the other user's message to appear, which the comparison would
  // then catch.
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(read(record), "friend | /\n");
}

// A text that is not JSON must leave no line in the record and must not stop the listener, which
// the next launch proves.
TEST_F(SingleInstanceTest, MalformedMessageIsIgnored) {
  std::string record = (dir.path() / "record").string();
  start_primary(record);
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, socket.c_str());
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  (void)!::write(fd, "{not json", 9);
  ::close(fd);
  EXPECT_EQ(wait_exit(start({probe(), socket.string(), dir.path() / "unused", "after"})), 0);
  for (int i = 0; i < 200 && read(record).empty(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(read(record), "after | /\n");
}

}  // namespace
}  // namespace dorv::shell
