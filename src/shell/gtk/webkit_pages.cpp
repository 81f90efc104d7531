// The page scheme, the bridge between pages and back end, and the shell operations pages may call.
#include <libsoup/soup.h>

#include <cmath>

#include "core/encoding.hpp"
#include "core/log.hpp"
#include "core/startup_trace.hpp"
#include "shell/gtk/gtk_internal.hpp"
#include "shell/navigation.hpp"
#include "shell/page_message.hpp"

namespace dorv::shell::gtk {
namespace {

// Serves the embedded pages and answers their calls. on_scheme_request turns a page address into
// an asset with its headers, and bridge_script gives the top document a frozen `window.__dorv`
// whose `invoke` posts a keyed JSON message. on_script_message checks page, shape and key, then
// runs a granted shell operation or passes the command to the shell's handler. Either way the
// answer goes through a PendingReply, which sends once and may be used from another thread. Events
// travel the other way: delivery_script calls `deliver` with ids the page registered.
// register_page_scheme and install_bridge connect these parts to WebKit.
constexpr const char* kHandlerName = "dorv";

// Null is refused, and both tests must hold. The prefix test alone would also match an address
// whose host merely continues the text of the origin.
bool is_our_page(const char* uri) {
  return uri && std::string_view(uri).starts_with(kPageOrigin) && is_allowed_navigation(uri, kPageOrigin);
}

// Invalid UTF-8 is replaced, because the default handler would throw. The compact form adds no
// line breaks.
std::string dump_safe(const ordered_json& value) {
  return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

bool same_key(std::string_view a, std::string_view b) {
  // Constant time in the key's length: the page must not learn it byte by byte.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // OR gathers the differing bits of all positions, so one mismatch anywhere leaves `diff` nonzero
  // and later equal bytes cannot clear it. For 'a' against 'c', 0x61 ^ 0x63 gives 0x02.
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// ---------------------------------------------------------------------------------------------
// The scheme

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* shell = static_cast<GtkShell*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // Each path through this handler finishes the request exactly once, here with an error. WebKit
  // would otherwise leave the load pending.
  if (!is_our_page(uri)) {
    g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "unknown page host");
    webkit_uri_scheme_request_finish_error(request, error);
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  auto served = shell->options().assets.serve(path ? path : "/");
  if (!served) {
    log::error("app_lib::shell", "cannot serve page {}: {}", path ? path : "/", served.error());
    g_autoptr(GError) error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, served.error().c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    return;
  }
  // The size must be read before the next line moves the body away.
  auto size = static_cast<gint64>(served->body.size());
  auto* body = new std::string(std::move(served->body));
  // The bytes point into the heap string without copying it, and the free function deletes that
  // string when the last reference goes. The stream holds such a reference, so WebKit can go on
  // reading after this function has returned.
  g_autoptr(GBytes) bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                                       [](gpointer p) { delete static_cast<std::string*>(p); }, body);
  g_autoptr(GInputStream) stream = g_memory_input_stream_new_from_bytes(bytes);
  g_autoptr(WebKitURISchemeResponse) response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  std::string type = served->mime_type;
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", content_security_policy().c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  // Text types get an explicit charset so that the engine need not guess one: "text/html" becomes
  // "text/html; charset=utf-8", while "image/png" stays as it is.
  soup_message_headers_append(headers, "Content-Type",
                              type.starts_with("text/") ? (type + "; charset=utf-8").c_str() : type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
}

// ---------------------------------------------------------------------------------------------
// Replies to the page

// One pending page call. Lives until its reply has been handed to WebKit on the main thread.
class PendingReply : public std::enable_shared_from_this<PendingReply> {
 public:
  // WebKit only lends the reply and the context for the duration of the signal. Taking references
  // lets a command answer after on_script_message has returned.
  PendingReply(GtkShell& shell, WebKitScriptMessageReply* reply, JSCContext* context)
      : shell_(shell), reply_(webkit_script_message_reply_ref(reply)), context_(GObjectPtr<JSCContext>::ref(context)) {}

  ~PendingReply() {
    // Runs where the last holder lets go; WebKit objects are main-thread only.
    auto release = [reply = reply_, context = context_]() mutable { webkit_script_message_reply_unref(reply); };
    if (shell_.on_main_thread())
      release();
    else
      (void)shell_.post_to_main(std::move(release));
  }

  void send(Result<ordered_json> result) {
    // The exchange is atomic, so when two threads answer, the first wins and the other is ignored.
    // on_script_message relies on this too: its "not found" reply has no effect if a handler has
    // already answered.
    if (sent_.exchange(true)) return;
    send_frame(reply_frame(std::move(result)));
  }

  void send_text(Result<JsonText> result) {
    if (sent_.exchange(true)) return;
    send_frame(reply_frame(std::move(result)));
  }

 private:
  void send_frame(std::string frame) {
    // The job holds a shared pointer to this object, so neither the reply nor the context can go
    // away before the main thread has used them. The value is created inside the job because the
    // JavaScript context belongs to that thread.
    auto job = [self = shared_from_this(), text = std::move(frame)] {
      g_autoptr(JSCValue) value = jsc_value_new_string(self->context_.get(), text.c_str());
      webkit_script_message_reply_return_value(self->reply_, value);
    };
    if (shell_.on_main_thread())
      job();
    else
      (void)shell_.post_to_main(std::move(job));
  }

  GtkShell& shell_;
  WebKitScriptMessageReply* reply_;
  GObjectPtr<JSCContext> context_;
  std::atomic<bool> sent_{false};
};

// ---------------------------------------------------------------------------------------------
// Shell operations

ordered_json position_json(PhysicalPosition p) { return {{"x", p.x}, {"y", p.y}}; }
ordered_json size_json(PhysicalSize s) { return {{"width", s.width}, {"height", s.height}}; }
// No monitor becomes null, which the page must expect. The work area is nested with its own
// position and size, in the same shape as the outer fields.
ordered_json monitor_json(const std::optional<Monitor>& m) {
  if (!m) return nullptr;
  return {{"name", m->name},
          {"position", position_json(m->position)},
          {"size", size_json(m->size)},
          {"scaleFactor", m->scale_factor},
          {"workArea", {{"position", position_json(m->work_position)}, {"size", size_json(m->work_size)}}}};
}

// A missing key and an explicit null are the same error, and a value of the wrong type gives a
// different one. Arguments that are not an object have no keys, so they end up as missing.
template <class T>
Result<T> field(const json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return fail(std::string("missing required key ") + key);
  try {
    return it->get<T>();
  } catch (const json::exception&) {
    return fail(std::string("invalid value for key ") + key);
  }
}

// A value of the wrong type counts as absent, so the caller's default applies: `"multiple": "yes"`
// read as bool gives nullopt, and value_or(false) makes it false. Use `field` where such a call
// should be refused.
template <class T>
std::optional<T> optional_field(const json& args, const char* key) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return std::nullopt;
  try {
    return it->get<T>();
  } catch (const json::exception&) {
    return std::nullopt;
  }
}

Result<ordered_json> event_operation(GtkShell& shell, const std::string& caller, const std::string& op, const json& args) {
  if (op == "listen") {
    auto event = TRY(field<std::string>(args, "event"));
    auto handler = TRY(field<std::uint64_t>(args, "handler"));
    if (!is_valid_event_name(event)) return fail("invalid event name `" + event + "`");
    // Handler ids come from a counter that starts at 1 in each document, so two windows can use
    // the same id. The caller's label goes with it to keep their listeners apart.
    shell.router().add(caller, handler, event, optional_field<std::string>(args, "target"));
    return ordered_json(nullptr);
  }
  if (op == "unlisten") {
    auto handler = TRY(field<std::uint64_t>(args, "handler"));
    shell.router().remove(caller, handler);
    return ordered_json(nullptr);
  }
  ordered_json payload = nullptr;
  // An absent payload stays null. The value is copied through text because the router side takes
  // `ordered_json`, a different type from the parsed arguments.
  if (auto it = args.find("payload"); it != args.end()) payload = ordered_json::parse(it->dump());
  auto event = TRY(field<std::string>(args, "event"));
  if (op == "emit") {
    TRY(shell.emit(event, payload));
    return ordered_json(nullptr);
  }
  // Whatever is not listen, unlisten or emit arrives here and is treated as a targeted emit. A new
  // event operation needs its own branch above this line.
  auto target = TRY(field<std::string>(args, "target"));
  TRY(shell.emit_to(target, event, payload));
  return ordered_json(nullptr);
}

// One operation on an existing window, as the page called it.
struct WindowCall {
  GtkWindowImpl& w;
  const json& args;
  // A page size or position in physical pixels: logical unless the call says `physical`.
  double scaled(double v) const {
    // With a scale factor of 2, a width of 400 becomes 800, but stays 400 if the call sets
    // `physical`. If the scale factor cannot be read, 1.0 leaves the value unchanged.
    bool physical = optional_field<bool>(args, "physical").value_or(false);
    return physical ? v : v * w.scale_factor().value_or(1.0);
  }
};

using WindowOperation = Result<ordered_json> (*)(WindowCall&);

Result<ordered_json> window_state_bit(GtkWindowImpl& w, GdkWindowState bit) {
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.gtk_window()));
  // A widget that is not realised has no GDK window yet; its state is then empty and the bit reads
  // as false.
  GdkWindowState state = gdk ? gdk_window_get_state(gdk) : GdkWindowState{};
  return ordered_json((state & bit) != 0);
}

// The table is built on first use and shared by all calls. Its lambdas capture nothing, so they
// convert to plain function pointers, and everything they need comes in through WindowCall. TRY
// leaves the lambda with the error; the comma form supplies null as the value of operations that
// return nothing.
const std::map<std::string, WindowOperation, std::less<>>& window_operations() {
  static const std::map<std::string, WindowOperation, std::less<>> table = {
      {"show", [](WindowCall& c) -> Result<ordered_json> { return TRY(c.w.show()), ordered_json(nullptr); }},
      {"hide", [](WindowCall& c) -> Result<ordered_json> { return TRY(c.w.hide()), ordered_json(nullptr); }},
      {"close", [](WindowCall& c) -> Result<ordered_json> { return TRY(c.w.close()), ordered_json(nullptr); }},
      {"center", [](WindowCall& c) -> Result<ordered_json> { return c.w.center(), ordered_json(nullptr); }},
      {"start_dragging", [](WindowCall& c) -> Result<ordered_json> { return c.w.start_dragging(), ordered_json(nullptr); }},
      {"set_size",
       [](WindowCall& c) -> Result<ordered_json> {
         double width = TRY(field<double>(c.args, "width")), height = TRY(field<double>(c.args, "height"));
         // Written as a negated conjunction so that NaN is refused too, since its comparisons are
         // false. The bound applies before scaling and keeps the rounded result well inside 32
         // bits: 999999 at scale 2 is 1999998.
         if (!(width > 0 && height > 0 && width < 1e6 && height < 1e6)) return fail("invalid window size");
         TRY(c.w.set_size({static_cast<std::uint32_t>(std::lround(c.scaled(width))),
                           static_cast<std::uint32_t>(std::lround(c.scaled(height)))}));
         return ordered_json(nullptr);
       }},
      {"set_position",
       [](WindowCall& c) -> Result<ordered_json> {
         double x = TRY(field<double>(c.args, "x")), y = TRY(field<double>(c.args, "y"));
         // Negative positions are valid, as a monitor can lie left of or above the origin, so only
         // the magnitude is limited. The conversion below is signed for the same reason.
         if (!(std::abs(x) < 1e6 && std::abs(y) < 1e6)) return fail("invalid window position");
         TRY(c.w.set_position({static_cast<std::int32_t>(std::lround(c.scaled(x))),
                               static_cast<std::int32_t>(std::lround(c.scaled(y)))}));
         return ordered_json(nullptr);
       }},
      {"set_ignore_cursor_events",
       [](WindowCall& c) -> Result<ordered_json> {
         TRY(c.w.set_ignore_cursor_events(TRY(field<bool>(c.args, "ignore"))));
         return ordered_json(nullptr);
       }},
      {"set_focusable",
       [](WindowCall& c) -> Result<ordered_json> {
         TRY(c.w.set_focusable(TRY(field<bool>(c.args, "focusable"))));
         return ordered_json(nullptr);
       }},
      {"inner_size", [](WindowCall& c) -> Result<ordered_json> { return size_json(TRY(c.w.inner_size())); }},
      {"outer_size", [](WindowCall& c) -> Result<ordered_json> { return size_json(TRY(c.w.outer_size())); }},
      {"outer_position", [](WindowCall& c) -> Result<ordered_json> { return position_json(TRY(c.w.outer_position())); }},
      {"inner_position", [](WindowCall& c) -> Result<ordered_json> { return position_json(TRY(c.w.outer_position())); }},
      {"scale_factor", [](WindowCall& c) -> Result<ordered_json> { return ordered_json(TRY(c.w.scale_factor())); }},
      {"is_visible", [](WindowCall& c) -> Result<ordered_json> { return ordered_json(TRY(c.w.is_visible())); }},
      {"current_monitor", [](WindowCall& c) -> Result<ordered_json> { return monitor_json(TRY(c.w.current_monitor())); }},
      {"is_focused", [](WindowCall& c) -> Result<ordered_json> { return ordered_json(c.w.is_focused()); }},
      {"title",
       [](WindowCall& c) -> Result<ordered_json> {
         // GTK returns null for a window that has no title, and a string must not be built from
         // null.
         const char* title = gtk_window_get_title(c.w.gtk_window());
         return ordered_json(title ? title : "");
       }},
      {"is_always_on_top", [](WindowCall& c) -> Result<ordered_json> { return ordered_json(c.w.spec().always_on_top); }},
      {"is_decorated",
       [](WindowCall& c) -> Result<ordered_json> {
         // This asks GTK for the current value, whereas the always-on-top and resizable entries
         // report what the window's spec holds.
         return ordered_json(static_cast<bool>(gtk_window_get_decorated(c.w.gtk_window())));
       }},
      {"is_resizable", [](WindowCall& c) -> Result<ordered_json> { return ordered_json(c.w.spec().resizable); }},
      {"is_closable", [](WindowCall&) -> Result<ordered_json> { return ordered_json(true); }},
      {"is_enabled", [](WindowCall&) -> Result<ordered_json> { return ordered_json(true); }},
      {"is_minimizable", [](WindowCall&) -> Result<ordered_json> { return ordered_json(true); }},
      {"is_maximizable", [](WindowCall&) -> Result<ordered_json> { return ordered_json(true); }},
      {"is_minimized", [](WindowCall& c) { return window_state_bit(c.w, GDK_WINDOW_STATE_ICONIFIED); }},
      {"is_maximized", [](WindowCall& c) { return window_state_bit(c.w, GDK_WINDOW_STATE_MAXIMIZED); }},
      {"is_fullscreen", [](WindowCall& c) { return window_state_bit(c.w, GDK_WINDOW_STATE_FULLSCREEN); }},
  };
  return table;
}

Result<ordered_json> window_operation(GtkShell& shell, const std::string& caller, const std::string& op, const json& args) {
  // Without a label the call acts on the calling window. The operations down to cursor_position do
  // not use the label and work even if no such window exists.
  std::string label = optional_field<std::string>(args, "label").value_or(caller);
  if (op == "get_all_windows") {
    ordered_json labels = ordered_json::array();
    for (auto& l : shell.window_labels()) labels.push_back(l);
    return labels;
  }
  if (op == "primary_monitor") return monitor_json(shell.primary_monitor());
  if (op == "available_monitors") {
    ordered_json out = ordered_json::array();
    GdkDisplay* display = gdk_display_get_default();
    // Without a display the loop does not run and the page gets an empty list, not an error.
    for (int i = 0; display && i < gdk_display_get_n_monitors(display); ++i) {
      GdkMonitor* m = gdk_display_get_monitor(display, i);
      GdkRectangle g;
      gdk_monitor_get_geometry(m, &g);
      int s = gdk_monitor_get_scale_factor(m);
      // GDK reports geometry in logical units, and the page is given physical ones: a monitor 1920
      // wide with scale 2 is reported as 3840. Position is multiplied by the same factor.
      out.push_back({{"position", {{"x", g.x * s}, {"y", g.y * s}}},
                     {"size", {{"width", g.width * s}, {"height", g.height * s}}},
                     {"scaleFactor", s}});
    }
    return out;
  }
  if (op == "cursor_position") {
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    // A missing display, seat or pointer device all arrive here as null, because each step above
    // passes the null on.
    if (!pointer) return fail("no pointer");
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    return position_json({x, y});
  }

  auto w = shell.gtk_window(label);
  // The object can outlive its GTK window, so finding it is not enough; the operations below reach
  // into the native window. This test comes before the table lookup, so an unknown operation on a
  // missing window reports the window.
  if (!w || !w->alive()) return fail("window not found");
  auto it = window_operations().find(op);
  if (it == window_operations().end()) return fail("plugin:window|" + op + " is not supported by this shell");
  WindowCall call{*w, args};
  return it->second(call);
}

// The granted dialog operation: a native file-open dialog. Replies null when cancelled, a path,
// or a list of paths with `multiple`.
void open_file_dialog(GtkShell& shell, const std::string& caller, const json& args,
                      std::shared_ptr<PendingReply> reply) {
  bool directory = optional_field<bool>(args, "directory").value_or(false);
  bool multiple = optional_field<bool>(args, "multiple").value_or(false);
  std::string title = optional_field<std::string>(args, "title").value_or(directory ? "Open Folder" : "Open File");
  auto parent = shell.gtk_window(caller);
  // The dialog opens without a parent if the calling window has gone, rather than failing the
  // call.
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      title.c_str(), parent && parent->alive() ? parent->gtk_window() : nullptr,
      directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
      GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  // The result is sent as file names, which exist only for local files, so remote locations are
  // kept out of the choice.
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (auto path = optional_field<std::string>(args, "defaultPath")) {
    // A folder is opened, and anything else is preselected as a file inside its folder. Passing a
    // folder as the file name would select it in its parent instead.
    if (g_file_test(path->c_str(), G_FILE_TEST_IS_DIR))
      gtk_file_chooser_set_current_folder(chooser, path->c_str());
    else
      gtk_file_chooser_set_filename(chooser, path->c_str());
  }
  if (auto it = args.find("filters"); it != args.end() && it->is_array()) {
    for (const auto& f : *it) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, f.value("name", std::string("Files")).c_str());
      // Extensions come without the dot: "png" becomes the pattern "*.png". Entries that are not
      // strings are skipped.
      for (const auto& ext : f.value("extensions", json::array()))
        if (ext.is_string()) gtk_file_filter_add_pattern(filter, ("*." + ext.get<std::string>()).c_str());
      gtk_file_chooser_add_filter(chooser, filter);
    }
  }
  struct Pending {
    std::shared_ptr<PendingReply> reply;
    bool multiple;
  };
  // The signal's closure owns this from here on and deletes it through the notify below, so the
  // response handler only borrows it.
  auto* pending = new Pending{std::move(reply), multiple};
  g_signal_connect_data(
      dialog, "response",
      G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
        auto* p = static_cast<Pending*>(data);
        ordered_json result = nullptr;
        // Any other response, including closing the dialog by its window button, leaves the result
        // null, which tells the page that the user cancelled.
        if (response == GTK_RESPONSE_ACCEPT) {
          // Both the list and each name in it belong to the caller: the names are freed as they
          // are copied, the list after the loop.
          GSList* files = gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d));
          ordered_json paths = ordered_json::array();
          for (GSList* f = files; f; f = f->next) {
            paths.push_back(static_cast<char*>(f->data));
            g_free(f->data);
          }
          g_slist_free(files);
          // With `multiple` the page gets an array even for one file, so it need not tell two
          // shapes apart; without it, the single path is sent as a plain string.
          if (p->multiple)
            result = paths;
          else if (!paths.empty())
            result = paths.front();
        }
        p->reply->send(std::move(result));
        // Destroying the dialog drops the signal handler, and its closure then deletes `pending`.
        // Nothing from it is used after this.
        gtk_widget_destroy(GTK_WIDGET(d));
      }),
      pending, [](gpointer data, GClosure*) { delete static_cast<Pending*>(data); }, GConnectFlags{});
  // The dialog is shown, not run, so this returns at once and the page's promise stays open until
  // the response handler replies.
  gtk_widget_show(dialog);
}

// Runs a granted shell operation; the dialog replies later, everything else at once.
void run_shell_operation(GtkShell& shell, const std::string& caller, const ShellOperation& op, const json& args,
                         std::shared_ptr<PendingReply> reply) {
  auto& o = shell.options();
  Result<ordered_json> result = fail("");
  try {
    if (op.part == "event") {
      result = event_operation(shell, caller, op.operation, args);
    } else if (op.part == "window") {
      result = window_operation(shell, caller, op.operation, args);
    } else if (op.part == "app" && op.operation == "version") {
      result = ordered_json(o.application_version);
    } else if (op.part == "app" && op.operation == "name") {
      result = ordered_json(o.application_name);
    } else if (op.part == "app" && op.operation == "identifier") {
      result = ordered_json(o.identifier);
    } else if (op.part == "app" && op.operation == "app_shell_version") {
      // These functions report the library loaded at run time, not the headers the program was
      // built with.
      result = ordered_json(std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) +
                            "." + std::to_string(webkit_get_micro_version()));
    } else if (op.part == "dialog" && op.operation == "open") {
      // The reply now belongs to the dialog and the local pointer is empty, so this branch must
      // return before the common send at the end.
      open_file_dialog(shell, caller, args, std::move(reply));
      return;
    } else if (op.part == "process" && op.operation == "restart") {
      shell.restart();
    } else {
      result = fail("plugin:" + op.part + "|" + op.operation + " is not supported by this shell");
    }
  } catch (const std::exception& e) {
    // A throw from an event or window operation becomes an error reply here and does not unwind
    // into the C code that emitted the signal.
    result = fail(std::string("plugin:") + op.part + "|" + op.operation + " failed: " + e.what());
  }
  reply->send(std::move(result));
}

// ---------------------------------------------------------------------------------------------
// The bridge

struct BridgeTarget {
  // Both pointers are borrowed. The shell and the window must outlive the signal handler that
  // install_bridge connects with this as its data.
  GtkShell* shell;
  GtkWindowImpl* window;
};

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* raw_reply,
                           gpointer data) {
  auto* target = static_cast<BridgeTarget*>(data);
  GtkShell& shell = *target->shell;
  GtkWindowImpl& window = *target->window;
  // Made before the first check so that refusals and results take the same way back. The JSON
  // context for the answer is taken from the value the page sent.
  auto reply = std::make_shared<PendingReply>(shell, raw_reply, jsc_value_get_context(value));

  // Only the top document of our own pages reaches the back end; a frame has no key.
  if (!window.view() || !is_our_page(webkit_web_view_get_uri(window.view()))) {
    reply->send(fail("Command refused: the calling page is not one of ours"));
    return TRUE;
  }
  if (!jsc_value_is_string(value)) {
    reply->send(fail("Command refused: malformed call"));
    return TRUE;
  }
  g_autofree char* text = jsc_value_to_string(value);
  auto parsed = parse_page_message(text ? text : "");
  if (!parsed) {
    reply->send(fail(std::move(parsed).error()));
    return TRUE;
  }
  json message = std::move(*parsed);
  // With `cmd` known to be a string, the reads of it further down cannot throw.
  if (!message.is_object() || !message.contains("cmd") || !message["cmd"].is_string()) {
    reply->send(fail(kMalformedCall));
    return TRUE;
  }
  auto key = message.find("key");
  // A missing key, one that is not a string and a wrong one get the same refusal. The check comes
  // before the payload is decoded, so a caller without the key causes no further work.
  if (key == message.end() || !key->is_string() || !same_key(key->get<std::string>(), shell.options().bridge_key)) {
    log::warn("app_lib::shell", "refused a page call with a wrong bridge key in window '{}'", window.label());
    reply->send(fail("Command refused: invalid bridge key"));
    return TRUE;
  }

  Invocation inv;
  inv.command = message["cmd"].get<std::string>();
  inv.window = window.label();
  // The bridge script sends binary arguments as base64 in `bytes` and everything else as JSON in
  // `payload`. If both are present, `bytes` wins. The bytes 1, 2, 3 arrive as "AQID" and reach the
  // command as a vector of three.
  if (auto bytes = message.find("bytes"); bytes != message.end() && bytes->is_string()) {
    auto decoded = base64_decode(bytes->get<std::string>());
    if (!decoded) {
      reply->send(fail("Command refused: malformed bytes payload"));
      return TRUE;
    }
    inv.payload = std::vector<std::uint8_t>(decoded->begin(), decoded->end());
  } else {
    auto payload = message.find("payload");
    // A call without a payload gets an empty object, so commands can look up keys without testing
    // for null first.
    inv.payload = payload == message.end() ? json::object() : *payload;
  }

  if (auto op = parse_shell_operation(inv.command)) {
    // The grant is looked up by the label of the window this handler was installed for, not by
    // anything the message says about its sender.
    if (!is_granted(shell.options().permissions, window.label(), *op)) {
      reply->send(fail(inv.command + " not allowed for window `" + window.label() + "`"));
      return TRUE;
    }
    // A binary payload carries no named arguments, so it counts as an empty object here, as does
    // JSON that is not an object below. Operations then report the missing key.
    const json& args = std::holds_alternative<json>(inv.payload) ? std::get<json>(inv.payload) : json::object();
    run_shell_operation(shell, window.label(), *op, args.is_object() ? args : json::object(), reply);
    return TRUE;
  }

  // Copied because the invocation is moved into the handler before the "not found" message needs
  // the name.
  std::string command = inv.command;
  // Both callbacks share the one PendingReply and keep it alive for as long as the handler holds
  // them, so a command may answer later and from another thread. Whichever is called first decides
  // the answer.
  inv.reply = [reply](Result<ordered_json> r) { reply->send(std::move(r)); };
  inv.reply_text = [reply](Result<JsonText> r) { reply->send_text(std::move(r)); };
  auto handler = shell.command_handler();
  // An unset handler and one that returns false are treated alike. Returning TRUE afterwards tells
  // WebKit that the message was taken, even though the answer may still be pending.
  if (!handler || !handler(std::move(inv))) reply->send(fail("Command " + command + " not found"));
  return TRUE;
}

std::string bridge_script(const GtkShell& shell, const std::string& label) {
  const auto& o = shell.options();
  // The order in the script matters. The test driver hears of a new document before any early
  // return, so `ready` is reset in any case. The guard on `__dorv` keeps a second run from
  // replacing the bridge. toBase64 works in blocks of 0x8000 because each byte becomes a function
  // argument and engines limit those: 70000 bytes take three blocks, of 32768, 32768 and 4464.
  // `deliver` catches errors per handler, so one that throws does not stop the rest.
  std::string s = R"JS((function () {
  var testHooks = @TEST@;
  // Test runs: each new document tells the test driver that it is not ready yet.
  var testChannel = testHooks && window.top === window && window.webkit && window.webkit.messageHandlers &&
                    window.webkit.messageHandlers.dorvTest;
  if (testChannel) testChannel.postMessage("document");
  var traceChannel = @TRACE@ && window.top === window && window.webkit && window.webkit.messageHandlers &&
                     window.webkit.messageHandlers.dorvTrace;
  if (window.top !== window || location.protocol !== "app:" || window.__dorv) return;
  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.dorv;
  if (!handler) return;
  var key = @KEY@, label = @LABEL@;
  var post = handler.postMessage.bind(handler);
  var handlers = new Map();
  var next = 1;
  function toBase64(bytes) {
    var s = "";
    for (var i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return btoa(s);
  }
  function invoke(cmd, payload) {
    var message = { key: key, cmd: String(cmd) };
    if (payload instanceof ArrayBuffer) message.bytes = toBase64(new Uint8Array(payload));
    else if (ArrayBuffer.isView(payload)) message.bytes = toBase64(new Uint8Array(payload.buffer, payload.byteOffset, payload.byteLength));
    else message.payload = payload === undefined ? {} : payload;
    var text;
    try { text = JSON.stringify(message); } catch (e) { return Promise.reject(String(e)); }
    return post(text).then(function (reply) {
      var r = JSON.parse(reply);
      if (r.ok) return r.value;
      throw r.error;
    }, function (e) { throw String(e && e.message || e); });
  }
  function pageReady() {
    if (testChannel) testChannel.postMessage("ready");
    if (traceChannel) traceChannel.postMessage("ready");
  }
  function registerHandler(fn) { var id = next++; handlers.set(id, fn); return id; }
  function unregisterHandler(id) { handlers.delete(id); }
  function deliver(ids, event, payload) {
    ids.forEach(function (id) {
      var fn = handlers.get(id);
      if (fn) try { fn(payload, event); } catch (e) { console.error(e); }
    });
  }
  Object.defineProperty(window, "__dorv", {
    value: Object.freeze({ label: label, testHooks: testHooks, invoke: invoke, registerHandler: registerHandler,
                           unregisterHandler: unregisterHandler, deliver: deliver, pageReady: pageReady }),
    writable: false, configurable: false, enumerable: false
  });
})();)JS";
  auto replace = [&s](std::string_view what, const std::string& with) {
    // Replaces the first occurrence only, and the placeholder must be there: for a missing one,
    // `find` gives npos and `replace` throws.
    s.replace(s.find(what), what.size(), with);
  };
  replace("@KEY@", json(o.bridge_key).dump());
  replace("@LABEL@", json(label).dump(-1, ' ', true, json::error_handler_t::replace));
  replace("@TEST@", o.test_control_socket ? "true" : "false");
  replace("@TRACE@", startup_trace::enabled() ? "true" : "false");
  return s;
}

// Start-up traces: the page's ready signal, then the first time its view is drawn after it.
void watch_startup(GtkWindowImpl& window, WebKitUserContentManager* content) {
  webkit_user_content_manager_register_script_message_handler(content, "dorvTrace");
  g_signal_connect(content, "script-message-received::dorvTrace",
                   G_CALLBACK(+[](WebKitUserContentManager*, JSCValue*, gpointer data) {
                     auto* w = static_cast<GtkWindowImpl*>(data);
                     startup_trace::mark("page-ready:" + w->label());
                     // The ready message can arrive when the view is already gone; the mark above
                     // is still recorded, but there is nothing left to watch for a draw.
                     if (!w->view()) return;
                     struct Paint {
                       std::string label;
                       gulong id = 0;
                     };
                     auto* paint = new Paint{w->label()};
                     // The id is known only once the connection is made, so it is stored
                     // afterwards; the handler needs it to remove itself. Connecting "after"
                     // places the mark behind the view's own drawing.
                     paint->id = g_signal_connect_data(
                         w->view(), "draw",
                         G_CALLBACK(+[](GtkWidget* view, cairo_t*, gpointer data) -> gboolean {
                           auto* p = static_cast<Paint*>(data);
                           startup_trace::mark("first-paint:" + p->label);
                           // One mark per ready signal is enough, so the handler removes itself on
                           // its first draw. This releases the closure that owns `p`, so `p` is
                           // not used after it.
                           g_signal_handler_disconnect(view, p->id);
                           return FALSE;
                         }),
                         paint, [](gpointer data, GClosure*) { delete static_cast<Paint*>(data); }, G_CONNECT_AFTER);
                   }),
                   &window);
}

// Scripts run at document start, ahead of the page's own, which is why pages can count on the
// bridge being there. The null lists mean no address is filtered. The manager keeps its own
// reference, so ours is dropped.
void add_script(WebKitUserContentManager* content, const std::string& source, WebKitUserContentInjectedFrames frames) {
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), frames, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

}  // namespace

void register_page_scheme(GtkShell& shell, WebKitWebContext* context) {
  // The shell is passed as a plain pointer without a destroy notify, so it must outlive the
  // context's requests.
  webkit_web_context_register_uri_scheme(context, kPageScheme, on_scheme_request, &shell, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  // Marked secure so that the pages are not treated as insecure content, and enabled for CORS so
  // that requests to this scheme can follow those rules.
  webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme);
}

void install_bridge(GtkShell& shell, GtkWindowImpl& window, WebKitUserContentManager* content) {
  // Only the top frame gets this script, because it contains the bridge key. The probe below goes
  // into all frames, but returns at once in the top one.
  add_script(content, bridge_script(shell, window.label()), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME);
  if (shell.options().test_control_socket) {
    add_script(content, TestControl::frame_probe_script(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES);
    TestControl::watch_page(content);
  }
  if (startup_trace::enabled()) watch_startup(window, content);
  // The null world name selects the default script world, the one the page's own scripts run in.
  // The handler name must match the detail in the signal name below and the `messageHandlers`
  // entry that the bridge script looks up.
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName, nullptr);
  auto* target = new BridgeTarget{&shell, &window};
  g_signal_connect_data(content, "script-message-with-reply-received::dorv", G_CALLBACK(on_script_message), target,
                        [](gpointer data, GClosure*) { delete static_cast<BridgeTarget*>(data); }, GConnectFlags{});
}

Result<std::string> page_address(std::string_view url) {
  if (url.find("://") != std::string_view::npos) {
    if (is_our_page(std::string(url).c_str())) return std::string(url);
    return fail("a window shows only the embedded pages, not " + std::string(url.substr(0, url.find("://") + 3)) + "...");
  }
  while (url.starts_with('/')) url.remove_prefix(1);
  // Leading slashes are stripped first so that exactly one separates origin and path: "index.html"
  // and "//index.html" give the same address.
  return std::string(kPageOrigin) + "/" + std::string(url);
}

// The first test makes the call do nothing in a document without the bridge. JSON text is valid as
// script literals, so ids 1 and 4, the event "saved" and the payload {"n":2} give
// `deliver([1,4],"saved",{"n":2})`.
std::string delivery_script(const std::vector<std::uint64_t>& ids, std::string_view event, const ordered_json& payload) {
  return "window.__dorv && window.__dorv.deliver(" + json(ids).dump() + "," + json(std::string(event)).dump() + "," +
         dump_safe(payload) + ");";
}

gboolean run_script_dialog(GtkWindowImpl& window, WebKitScriptDialog* dialog) {
  auto type = webkit_script_dialog_get_dialog_type(dialog);
  // FALSE leaves other kinds, such as prompts, to WebKit's own handling.
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
  bool confirm = type == WEBKIT_SCRIPT_DIALOG_CONFIRM;
  // The message is page text and goes in through "%s"; used as the format itself, a percent sign
  // in it would be read as a conversion.
  GtkWidget* box = gtk_message_dialog_new(window.alive() ? window.gtk_window() : nullptr,
                                          static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                          confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
                                          confirm ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s",
                                          webkit_script_dialog_get_message(dialog));
  gtk_window_set_title(GTK_WINDOW(box), g_get_application_name() ? g_get_application_name() : "");
  gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);
  // This runs a nested main loop until the user responds, so the page's script stays blocked while
  // other main-thread work goes on. That lets the test driver find the box and answer it from
  // within this call.
  gint response = gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  // Only the OK button confirms. Cancel and closing the box both come back to the script as false.
  if (confirm) webkit_script_dialog_confirm_set_confirmed(dialog, response == GTK_RESPONSE_OK);
  return TRUE;
}

}  // namespace dorv::shell::gtk
