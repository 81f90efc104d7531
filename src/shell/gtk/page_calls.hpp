#pragma once
// One page call on its way through the bridge: its reply, and the shell operations a page may run
// without the back end's command table (shell_operations.cpp, window_operations.cpp, page_reply.cpp).
#include <atomic>
#include <memory>
#include <string>

#include "core/glib_handle.hpp"
#include "core/json_decode.hpp"
#include "shell/gtk/gtk_handles.hpp"
#include "shell/permissions.hpp"

namespace dorv::shell::gtk {

class GtkShell;

// One pending page call. Lives until its reply has been handed to WebKit on the main thread.
class PendingReply : public std::enable_shared_from_this<PendingReply> {
 public:
  // `window`: the label of the calling window, the only one that may fetch a large reply.
  PendingReply(GtkShell& shell, std::string window, WebKitScriptMessageReply* reply, JSCContext* context);
  ~PendingReply();
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;

  // The first reply wins; later ones are dropped.
  void send(Result<ordered_json> result);
  void send_text(Result<JsonText> result);

 private:
  void send_frame(std::string frame);

  GtkShell& shell_;
  std::string window_;
  ScriptReplyPtr reply_;
  GObjectPtr<JSCContext> context_;
  std::atomic<bool> sent_{false};
};

// Runs a granted shell operation (`command` is its full name, "plugin:window|set_size"); the file
// dialog replies later, everything else at once.
void run_shell_operation(GtkShell& shell, const std::string& caller, const std::string& command, const ShellOperation& op,
                         const json& args, std::shared_ptr<PendingReply> reply);

// window_operations.cpp: one "plugin:window|..." operation.
Result<ordered_json> window_operation(GtkShell& shell, const std::string& caller, const ShellOperation& op,
                                      const CallArgs& args);

}  // namespace dorv::shell::gtk
