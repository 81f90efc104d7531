// Replies to page calls, handed to WebKit on the main thread whichever thread answers.
#include "shell/gtk/gtk_shell_impl.hpp"
#include "shell/gtk/page_calls.hpp"
#include "shell/page_message.hpp"
#include "shell/reply_bodies.hpp"

namespace dorv::shell::gtk {

PendingReply::PendingReply(GtkShell& shell, std::string window, WebKitScriptMessageReply* reply, JSCContext* context)
    : shell_(shell), window_(std::move(window)), reply_(ScriptReplyPtr::ref(reply)), context_(GObjectPtr<JSCContext>::ref(context)) {}

PendingReply::~PendingReply() {
  // Runs where the last holder lets go; WebKit objects are main-thread only. Once the loop has
  // ended the post fails and they go here, with no main loop left to run beside them.
  if (shell_.on_main_thread()) return;
  auto release = [reply = std::move(reply_), context = std::move(context_)]() mutable {
    reply.reset();
    context.reset();
  };
  (void)shell_.post_to_main(std::move(release));
}

void PendingReply::send(Result<ordered_json> result) {
  if (sent_.exchange(true)) return;
  send_frame(reply_frame(std::move(result)));
}

void PendingReply::send_text(Result<JsonText> result) {
  if (sent_.exchange(true)) return;
  if (result && result->text.size() >= kFetchedReplySize) {
    // The page fetches the value itself; the message carries its name.
    std::string name = shell_.reply_bodies().keep(window_, std::move(result->text));
    send_frame(R"({"ok":true,"body":")" + name + R"("})");
    return;
  }
  send_frame(reply_frame(std::move(result)));
}

void PendingReply::send_frame(std::string frame) {
  auto job = [self = shared_from_this(), text = std::move(frame)] {
    GObjectPtr<JSCValue> value(jsc_value_new_string(self->context_.get(), text.c_str()));
    webkit_script_message_reply_return_value(self->reply_.get(), value.get());
  };
  if (shell_.on_main_thread())
    job();
  else
    (void)shell_.post_to_main(std::move(job));  // after the loop: no page is left to answer
}

}  // namespace dorv::shell::gtk
