// The bridge: the script every page gets, the page calls it posts (checked, then handed to the
// command handler or run as a shell operation), and the events delivered back to the page.
#include "core/encoding.hpp"
#include "core/log.hpp"
#include "core/startup_trace.hpp"
#include "shell/gtk/bridge.hpp"
#include "shell/gtk/gtk_handles.hpp"
#include "shell/gtk/gtk_shell_impl.hpp"
#include "shell/gtk/gtk_window.hpp"
#include "shell/gtk/page_calls.hpp"
#include "shell/gtk/page_scheme.hpp"
#include "shell/gtk/test_control.hpp"
#include "shell/page_message.hpp"
#include "shell/reply_bodies.hpp"

namespace dorv::shell::gtk {
namespace {

// The signal connected in install_bridge spells this name again after its "::", so the two have to
// change together; otherwise page calls would reach no handler.
constexpr const char* kHandlerName = "dorv";

// The function of bridge.js, embedded at build time.
constexpr const char* kBridgeFunction =
#include "shell/gtk/bridge_script.inc"
    ;

bool same_key(std::string_view a, std::string_view b) {
  // Constant time in the key's length: the page must not learn it byte by byte.
  if (a.size() != b.size()) return false;
  // Each differing bit is gathered here rather than ending the loop: "ab" against "ac" leaves 0x62
  // ^ 0x63 = 1, and only equal keys leave 0.
  unsigned char diff = 0;
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// Handed to the signal as its user data and freed with the connection. It owns neither pointer, so
// the shell and the window have to outlive the handler.
struct BridgeTarget {
  GtkShell* shell;
  GtkWindowImpl* window;
};

// The checked call, or the refusal to reply with.
Result<Invocation> read_call(GtkShell& shell, GtkWindowImpl& window, JSCValue* value) {
  // Only the top document of our own pages reaches the back end; a frame has no key.
  if (!window.view() || !is_our_page(webkit_web_view_get_uri(window.view())))
    return fail("Command refused: the calling page is not one of ours");
  // The type is checked first because the conversion below would turn a number or an object into
  // text as well.
  if (!jsc_value_is_string(value)) return fail("Command refused: malformed call");
  GCharPtr text(jsc_value_to_string(value));
  json message = TRY(parse_page_message(text ? text.get() : ""));
  if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) return fail(kMalformedCall);
  auto key = message.find("key");
  // A missing key, one that is not a string and a wrong one get the same answer. The log names the
  // window but not the key that was sent.
  if (key == message.end() || !key->is_string() || !same_key(key->get<std::string>(), shell.options().bridge_key)) {
    log::warn("app_lib::shell", "refused a page call with a wrong bridge key in window '{}'", window.label());
    return fail("Command refused: invalid bridge key");
  }

  Invocation inv;
  inv.command = message["cmd"].get<std::string>();
  // The label comes from the window that received the message, not from the message, so a page
  // cannot speak for another window when permissions are looked up.
  inv.window = window.label();
  // A string under "bytes" wins over "payload": "AQI=" arrives as the two bytes 1 and 2. A "bytes"
  // of another type is ignored and the payload is used.
  if (auto bytes = message.find("bytes"); bytes != message.end() && bytes->is_string()) {
    auto decoded = base64_decode(bytes->get<std::string>());
    if (!decoded) return fail("Command refused: malformed bytes payload");
    inv.payload = std::vector<std::uint8_t>(decoded->begin(), decoded->end());
  } else {
    auto payload = message.find("payload");
    inv.payload = payload == message.end() ? json::object() : *payload;
  }
  return inv;
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* raw_reply,
                           gpointer data) {
  auto* target = static_cast<BridgeTarget*>(data);
  GtkShell& shell = *target->shell;
  GtkWindowImpl& window = *target->window;
  // Made before the call is read, so that a refusal can be answered too. It is shared because the
  // answer may come after this function has returned.
  auto reply = std::make_shared<PendingReply>(shell, window.label(), raw_reply, jsc_value_get_context(value));

  auto call = read_call(shell, window, value);
  if (!call) {
    reply->send(fail(std::move(call).error()));
    return TRUE;
  }
  Invocation inv = std::move(*call);
  // Names of shell operations are taken first, so the command handler does not see them, even when
  // the window lacks the permission.
  if (auto op = parse_shell_operation(inv.command)) {
    if (!is_granted(shell.options().permissions, window.label(), *op)) {
      reply->send(fail(inv.command + " not allowed for window `" + window.label() + "`"));
      return TRUE;
    }
    // Bytes, or JSON that is not an object such as [1,2], count as no arguments, so the operation
    // can rely on getting an object.
    const json& args = std::holds_alternative<json>(inv.payload) ? std::get<json>(inv.payload) : json::object();
    run_shell_operation(shell, window.label(), inv.command, *op, args.is_object() ? args : json::object(), reply);
    return TRUE;
  }

  // Copied because the call is moved into the handler before the "not found" text needs the name.
  std::string command = inv.command;
  inv.reply = [reply](Result<ordered_json> r) { reply->send(std::move(r)); };
  inv.reply_text = [reply](Result<JsonText> r) { reply->send_text(std::move(r)); };
  // This is a copy taken under the shell's lock, which is released again before the call; a
  // handler that asks the shell for a window takes that same lock.
  auto handler = shell.command_handler();
  if (!handler || !handler(std::move(inv))) reply->send(fail("Command " + command + " not found"));
  return TRUE;
}

std::string bridge_script(const GtkShell& shell, const std::string& label) {
  json settings = {{"key", shell.options().bridge_key},
                   {"label", label},
                   {"testHooks", shell.options().test_control_socket.has_value()},
                   {"trace", startup_trace::enabled()},
                   {"replyPath", kReplyPath}};
  return std::string(kBridgeFunction) + "(" + settings.dump(-1, ' ', true, json::error_handler_t::replace) + ");";
}

// Start-up traces: the page's ready signal, then the first time its view is drawn after it.
void watch_startup(GtkWindowImpl& window, WebKitUserContentManager* content) {
  webkit_user_content_manager_register_script_message_handler(content, "dorvTrace");
  g_signal_connect(content, "script-message-received::dorvTrace",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue*, gpointer data) {
                     auto* w = static_cast<GtkWindowImpl*>(data);
                     startup_trace::mark("page-ready:" + w->label());
                     if (!w->view()) return;
                     struct Paint {
                       std::string label;
                       gulong id = 0;
                     };
                     auto* paint = new Paint{w->label()};
                     // The id is known only once the signal is connected, so it is stored
                     // afterwards for the handler to disconnect itself with. The Paint is freed
                     // with the connection, also when the view goes away undrawn.
                     paint->id = g_signal_connect_data(
                         w->view(), "draw",
                         G_CALLBACK(+[](GtkWidget* view, cairo_t*, gpointer data) -> gboolean {
                           auto* p = static_cast<Paint*>(data);
                           startup_trace::mark("first-paint:" + p->label);
                           // Disconnecting gives up the Paint, so its label is read before this
                           // and p is not used after it.
                           g_signal_handler_disconnect(view, p->id);
                           return FALSE;
                         }),
                         paint, [](gpointer data, GClosure*) { delete static_cast<Paint*>(data); }, G_CONNECT_AFTER);
                   }),
                   &window);
}

void add_script(WebKitUserContentManager* content, const std::string& source, WebKitUserContentInjectedFrames frames) {
  // At document start the script runs ahead of the page's own scripts, which therefore find it in
  // place. The manager keeps its own reference, so this one may end here.
  UserScriptPtr script(
      webkit_user_script_new(source.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr));
  webkit_user_content_manager_add_script(content, script.get());
}

}  // namespace

// Has to run before the page loads, since added scripts only reach documents loaded afterwards.
void install_bridge(GtkShell& shell, GtkWindowImpl& window, WebKitUserContentManager* content) {
  add_script(content, bridge_script(shell, window.label()), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME);
  if (shell.options().test_control_socket) {
    add_script(content, TestControl::frame_probe_script(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES);
    TestControl::watch_page(content);
  }
  if (startup_trace::enabled()) watch_startup(window, content);
  webkit_user_content_manager_register_script_message_handler(content, "dorvReady");
  g_signal_connect(content, "script-message-received::dorvReady",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue*, gpointer data) {
                     static_cast<GtkWindowImpl*>(data)->page_said_ready();
                   }),
                   &window);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName, nullptr);
  auto* target = new BridgeTarget{&shell, &window};
  g_signal_connect_data(content, "script-message-with-reply-received::dorv", G_CALLBACK(on_script_message), target,
                        [](gpointer data, GClosure*) { delete static_cast<BridgeTarget*>(data); }, GConnectFlags{});
}

// For ids 3 and 7, event "tick" and payload {"n":1} this gives window.__dorv &&
// window.__dorv.deliver([3,7],"tick",{"n":1}); and a page without the bridge object skips the
// call.
std::string delivery_script(const std::vector<std::uint64_t>& ids, std::string_view event, const ordered_json& payload) {
  return "window.__dorv && window.__dorv.deliver(" + json(ids).dump() + "," + json(std::string(event)).dump() + "," +
         payload.dump(-1, ' ', false, ordered_json::error_handler_t::replace) + ");";
}

}  // namespace dorv::shell::gtk
