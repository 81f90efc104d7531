// The libsecret store against a real Secret Service: a private session bus and keyring daemon of
// the test's own, with their files in a temp folder, stopped by their process ids at the end.
#include "platform/linux/libsecret_store.hpp"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace dorv::platform::linux_impl {
namespace {

// Starts a program with its stdout on a pipe (read end returned) and its stdin on another
// (write end returned).
pid_t start(std::vector<std::string> argv, int* out_fd, int* in_fd, const std::string& data_home) {
  int out[2], in[2];
  if (::pipe(out) != 0 || ::pipe(in) != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::close(in[1]);
    ::close(out[0]);
    ::setenv("XDG_DATA_HOME", data_home.c_str(), 1);
    ::setenv("HOME", data_home.c_str(), 1);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  *out_fd = out[0];
  *in_fd = in[1];
  return pid;
}

std::string read_line(int fd) {
  std::string line;
  char c;
  while (::read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

// Waits until `name` has an owner on the session bus; false when the limit passed first.
bool wait_for_bus_name(const char* name, guint limit_seconds) {
  GMainContext* context = g_main_context_new();
  g_main_context_push_thread_default(context);
  bool owned = false, expired = false;
  guint watch = g_bus_watch_name(
      G_BUS_TYPE_SESSION, name, G_BUS_NAME_WATCHER_FLAGS_NONE,
      +[](GDBusConnection*, const gchar*, const gchar*, gpointer data) { *static_cast<bool*>(data) = true; }, nullptr,
      &owned, nullptr);
  GSource* timer = g_timeout_source_new_seconds(limit_seconds);
  g_source_set_callback(
      timer, +[](gpointer data) -> gboolean {
        *static_cast<bool*>(data) = true;
        return G_SOURCE_REMOVE;
      },
      &expired, nullptr);
  g_source_attach(timer, context);
  while (!owned && !expired) g_main_context_iteration(context, TRUE);
  g_source_destroy(timer);
  g_source_unref(timer);
  g_bus_unwatch_name(watch);
  g_main_context_pop_thread_default(context);
  g_main_context_unref(context);
  return owned;
}

class SecretService : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new dorv::testing::TempDir();
    std::string home = dir_->path().string();
    int out, in;
    bus_ = start({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, &out, &in, home);
    std::string address = read_line(out);
    if (address.empty()) return;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    keyring_ = start({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"}, &out, &in, home);
    // A password on stdin creates and unlocks the login keyring, the default collection.
    (void)!::write(in, "dorv-test", 9);
    ::close(in);
    // Until the keyring owns its name, a call would have the bus start a second keyring of its
    // own, which never unlocks, and the call would wait for its prompt.
    (void)wait_for_bus_name("org.freedesktop.secrets", 30);
  }
  static void TearDownTestSuite() {
    for (pid_t pid : {keyring_, bus_}) {
      if (pid > 0) {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
      }
    }
    delete dir_;
  }
  void SetUp() override {
    auto probe = store.read({"dorv-test", "probe"});
    if (!probe) GTEST_SKIP() << "no secret service: " << probe.error();
  }

  static inline dorv::testing::TempDir* dir_ = nullptr;
  static inline pid_t bus_ = -1, keyring_ = -1;
  LibsecretStore store;
  SecretItem item{"dorv-app", "session-token"};
};

TEST_F(SecretService, MissingItemReadsAsNoneAndRemovesFine) {
  ASSERT_TRUE(store.remove(item));
  auto read = store.read(item);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, std::nullopt);
  EXPECT_TRUE(store.remove(item));
}

TEST_F(SecretService, WriteReplaceReadRemove) {
  ASSERT_TRUE(store.write(item, "first"));
  ASSERT_TRUE(store.write(item, "second"));  // the same item, replaced
  EXPECT_EQ(store.read(item).value(), "second");
  EXPECT_EQ(store.read({"dorv-app", "other-account"}).value(), std::nullopt);
  ASSERT_TRUE(store.remove(item));
  EXPECT_EQ(store.read(item).value(), std::nullopt);
}

TEST_F(SecretService, BytesComeBackAsTheyWent) {
  const std::string bytes = std::string("tok\xff\x00z", 6);
  ASSERT_TRUE(store.write(item, bytes));
  EXPECT_EQ(store.read(item).value(), bytes);
  ASSERT_TRUE(store.write(item, ""));
  EXPECT_EQ(store.read(item).value(), "");
  ASSERT_TRUE(store.remove(item));
}

}  // namespace
}  // namespace dorv::platform::linux_impl
