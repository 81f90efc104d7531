// Test runs only (the program starts it when DORV_TEST_CONTROL names a socket): a GUI test
// connects to the socket and drives the pages with one JSON request per line, one JSON answer per
// line: evaluate a script in a window's page, emit events, open a window, query one, take a
// screenshot, wait until a window's page says it is ready.
#include <gio/gunixsocketaddress.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "core/log.hpp"
#include "shell/gtk/gtk_display.hpp"
#include "shell/gtk/gtk_shell_impl.hpp"
#include "shell/gtk/gtk_window.hpp"
#include "shell/gtk/test_control.hpp"

namespace dorv::shell::gtk {
namespace {

// Runs a request loop over a Unix socket from the GTK main loop. SocketControl accepts connections
// from the same user and hands each to a Connection, which reads a line, dispatches on its `op`
// and writes an answer that carries the request's id. Scripts, screenshots and readiness waits
// finish in later callbacks, so answers can come back in another order than the requests.
// Readiness lives in a PageReadiness attached to a page's content manager: watch_page puts it
// there, the page's messages change it, and wait_loaded reads it or queues on it.
#define TRY_ANSWER(expr)                                 \
  if (auto st_ = (expr); !st_) return answer(fail(st_.error()))


using Answer = std::function<void(Result<ordered_json>)>;

// Whether the document shown in one web view has said it is ready, and who waits for that. The
// load event is not enough: the page's modules may still be running when it fires.
struct PageReadiness {
  bool ready = false;
  // Jobs queued by wait_loaded. Each runs once, with true when the page reports ready or with
  // false from the destructor. A new document resets `ready` but leaves the queue alone, so a wait
  // that spans a reload is answered by the next document.
  std::vector<std::function<void(bool ready)>> waiting;
  ~PageReadiness() {
    // Whoever still waits when the content manager goes away is told so here; without this the
    // driver would wait for an answer that nobody sends.
    for (auto& job : waiting) job(false);
  }
};
constexpr const char* kReadinessKey = "dorv-page-readiness";

// The bridge script posts "document" when a new top document starts and "ready" from pageReady;
// other text is ignored. `data` belongs to the content manager that emits the signal, so this
// handler must not free it.
void on_test_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
  auto* readiness = static_cast<PageReadiness*>(data);
  GCharPtr text(jsc_value_to_string(webkit_javascript_result_get_js_value(result)));
  std::string message = text ? text.get() : "";
  if (message == "document") {
    readiness->ready = false;
  } else if (message == "ready") {
    readiness->ready = true;
    // The queue is moved out before it runs, so a job that queues a new wait changes the member
    // and not the vector being looped over. The clear leaves the moved-from member in a known
    // empty state.
    auto jobs = std::move(readiness->waiting);
    readiness->waiting.clear();
    for (auto& job : jobs) job(true);
  }
}

// A value handed to a C callback as its user data: boxed once, taken back once by the callback
// (or by the source's destroy notify).
template <class T>
gpointer box(T value) {
  return new T(std::move(value));
}
template <class T>
std::unique_ptr<T> unbox(gpointer data) {
  // The box is deleted when the returned pointer leaves scope, so the early error returns in the
  // callbacks need no cleanup of their own.
  return std::unique_ptr<T>(static_cast<T*>(data));
}
template <class T>
void drop_box(gpointer data) {
  // The temporary from unbox dies at once and takes the box with it. Timers use this as their
  // destroy notify, because a callback that runs repeatedly must leave its box alone between
  // ticks.
  unbox<T>(data);
}

// Undefined has no JSON form and becomes null. The same goes for values that JavaScriptCore cannot
// serialise and for text that does not parse: the parser is told not to throw and returns a
// discarded value instead.
ordered_json to_json_value(JSCValue* value) {
  if (!value || jsc_value_is_undefined(value)) return nullptr;
  GCharPtr text(jsc_value_to_json(value, 0));
  ordered_json out = text ? ordered_json::parse(text.get(), nullptr, false) : ordered_json(nullptr);
  return out.is_discarded() ? ordered_json(nullptr) : out;
}

// Kept alive only by its own work: the pointer boxed into the outstanding read and the `self` held
// by answers not yet given. Once the peer has closed and the last answer is dropped, the object
// goes. The shell is held by reference and must outlive it.
class Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(GtkShell& shell, GSocketConnection* connection)
      : shell_(shell), connection_(GObjectPtr<GSocketConnection>::ref(connection)) {
    input_ = GObjectPtr<GDataInputStream>(
        g_data_input_stream_new(g_io_stream_get_input_stream(G_IO_STREAM(connection))));
  }

  void read_next() {
    // One read is outstanding at a time, since the next starts only after handle has returned.
    // handle does not wait for the answer, so a slow `eval` does not hold up the requests behind
    // it.
    g_data_input_stream_read_line_async(
        input_.get(), G_PRIORITY_DEFAULT, nullptr,
        +[](GObject*, GAsyncResult* result, gpointer data) {
          auto self = unbox<std::shared_ptr<Connection>>(data);
          gsize length = 0;
          // The finish call returns null at the end of the stream and on a read error alike. In
          // both cases no new read is queued and the boxed reference is released.
          GCharPtr line(g_data_input_stream_read_line_finish((*self)->input_.get(), result, &length, nullptr));
          if (!line) return;  // closed
          (*self)->handle(std::string(line.get(), length));
          (*self)->read_next();
        },
        box(shared_from_this()));
  }

 private:
  void write(const ordered_json& answer) {
    // The compact form keeps the answer on one line, as line breaks inside strings are escaped,
    // and the reader relies on that. Invalid UTF-8 is replaced, because the default handler would
    // throw.
    std::string line = answer.dump(-1, ' ', false, ordered_json::error_handler_t::replace) + "\n";
    GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(connection_.get()));
    g_output_stream_write_all(out, line.data(), line.size(), nullptr, nullptr, nullptr);
  }

  void handle(const std::string& text) {
    json request = json::parse(text, nullptr, false);
    auto self = shared_from_this();
    ordered_json id = request.is_object() && request.contains("id") ? ordered_json::parse(request["id"].dump()) : nullptr;
    // The answer owns a copy of the id and a reference to the connection, so it can be called long
    // after this function has returned. For example, `{"id":7}` without an `op` yields id 7, ok
    // false and the error "malformed request".
    Answer answer = [self, id](Result<ordered_json> r) {
      ordered_json out;
      out["id"] = id;
      out["ok"] = r.has_value();
      if (r)
        out["value"] = std::move(*r);
      else
        out["error"] = r.error();
      self->write(out);
    };
    if (!request.is_object() || !request.contains("op")) return answer(fail("malformed request"));
    try {
      dispatch(request, std::move(answer));
    } catch (const std::exception& e) {
      answer(fail(e.what()));
    }
  }

  void dispatch(const json& r, Answer answer) {
    std::string op = r.at("op").get<std::string>();
    if (op == "wait_loaded") return wait_loaded(r.at("window").get<std::string>(), std::move(answer), 0);
    if (op == "eval") return eval(r.at("window").get<std::string>(), r.at("js").get<std::string>(), std::move(answer));
    if (op == "run_script") {
      // Not waited for: the script may block its page (an alert) or end the process (a restart).
      auto w = shell_.gtk_window(r.at("window").get<std::string>());
      if (!w) return answer(fail("no window"));
      w->run_script(r.at("js").get<std::string>());
      return answer(ordered_json(nullptr));
    }
    if (op == "emit") {
      // The payload goes through text because `json` and `ordered_json` are different types. A
      // request without a payload emits null.
      TRY_ANSWER(shell_.emit(r.at("event").get<std::string>(), ordered_json::parse(r.value("payload", json()).dump())));
      return answer(ordered_json(nullptr));
    }
    if (op == "emit_to") {
      TRY_ANSWER(shell_.emit_to(r.at("target").get<std::string>(), r.at("event").get<std::string>(),
                                ordered_json::parse(r.value("payload", json()).dump())));
      return answer(ordered_json(nullptr));
    }
    if (op == "open_window") {
      WindowSpec spec;
      spec.label = r.at("label").get<std::string>();
      spec.url = r.value("url", std::string("index.html"));
      spec.visible = r.value("visible", true);
      spec.width = r.value("width", 400.0);
      spec.height = r.value("height", 300.0);
      if (r.contains("x")) spec.position = LogicalPosition{r.at("x").get<double>(), r.at("y").get<double>()};
      auto built = shell_.build_window(spec);
      if (!built) return answer(fail(built.error()));
      return answer(ordered_json(nullptr));
    }
    if (op == "window") return describe_window(r.at("label").get<std::string>(), std::move(answer));
    if (op == "screenshot") return screenshot(r.at("window").get<std::string>(), r.at("path").get<std::string>(), std::move(answer));
    if (op == "pid") return answer(ordered_json(static_cast<long>(::getpid())));
    // Tells one program image from the next (a restart keeps the process id).
    if (op == "instance") return answer(ordered_json(shell_.started().time_since_epoch().count()));
    if (op == "dialogs") return answer(list_dialogs());
    if (op == "answer_dialog") return answer_dialog(r.value("accept", true), r.value("path", std::string()), std::move(answer));
    answer(fail("unknown op " + op));
  }

  // The open native dialogs (alert, confirm, file chooser), newest last.
  static std::vector<GtkWidget*> dialogs() {
    std::vector<GtkWidget*> out;
    // The list is ours to free, but the widgets in it are only lent, so callers use the result at
    // once and do not keep it.
    GListPtr all(gtk_window_list_toplevels());
    for (GList* l = all.get(); l; l = l->next)
      if (GTK_IS_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) out.push_back(GTK_WIDGET(l->data));
    return out;
  }

  static ordered_json list_dialogs() {
    ordered_json out = ordered_json::array();
    for (GtkWidget* d : dialogs()) {
      ordered_json entry;
      entry["title"] = gtk_window_get_title(GTK_WINDOW(d)) ? gtk_window_get_title(GTK_WINDOW(d)) : "";
      if (GTK_IS_MESSAGE_DIALOG(d)) {
        entry["kind"] = "message";
        GCharPtr text;
        // g_object_get hands out a copy of the string, which is why it is received in an owning
        // pointer.
        g_object_get(d, "text", text.out(), nullptr);
        entry["text"] = text ? text.get() : "";
      } else if (GTK_IS_FILE_CHOOSER(d)) {
        entry["kind"] = "file";
      } else {
        entry["kind"] = "other";
      }
      out.push_back(std::move(entry));
    }
    return out;
  }

  // Answers the newest dialog as a user would: OK or Cancel, a file chooser with a chosen file.
  void answer_dialog(bool accept, const std::string& path, Answer answer) {
    auto open = dialogs();
    if (open.empty()) return answer(fail("no dialog is open"));
    GtkWidget* d = open.back();
    if (GTK_IS_FILE_CHOOSER(d) && accept && !path.empty()) {
      // The chooser selects a file only once it has loaded its folder: answer when it has.
      gtk_file_chooser_select_filename(GTK_FILE_CHOOSER(d), path.c_str());
      struct Wait {
        // The reference keeps the widget's memory valid while the timer still polls it, even if
        // the dialog is closed in the meantime.
        GObjectPtr<GtkWidget> dialog;
        std::string path;
        int ticks = 0;
      };
      g_timeout_add_full(
          G_PRIORITY_DEFAULT, 10,
          +[](gpointer data) -> gboolean {
            auto* w = static_cast<Wait*>(data);
            GCharPtr chosen(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(w->dialog.get())));
            bool ready = chosen && w->path == chosen.get();
            // Polls every 10 ms and stops at the 500th tick, after about 5 seconds. The response
            // is sent then too, with whatever the chooser has selected. If the path matches on the
            // third poll, two ticks have been counted and the dialog is accepted at about 30 ms.
            if (!ready && ++w->ticks < 500) return G_SOURCE_CONTINUE;
            gtk_dialog_response(GTK_DIALOG(w->dialog.get()), GTK_RESPONSE_ACCEPT);
            return G_SOURCE_REMOVE;
          },
          box(Wait{GObjectPtr<GtkWidget>::ref(d), path}), drop_box<Wait>);
    } else if (GTK_IS_FILE_CHOOSER(d)) {
      gtk_dialog_response(GTK_DIALOG(d), accept ? GTK_RESPONSE_ACCEPT : GTK_RESPONSE_CANCEL);
    } else {
      // The response ids differ by dialog: open_file_dialog gives its open button ACCEPT, while
      // the alert and confirm boxes of run_script_dialog use the stock OK button. Sending the
      // wrong one would count as a refusal.
      gtk_dialog_response(GTK_DIALOG(d), accept ? GTK_RESPONSE_OK : GTK_RESPONSE_CANCEL);
    }
    answer(ordered_json(nullptr));
  }

  void wait_loaded(const std::string& label, Answer answer, int tries) {
    auto w = shell_.gtk_window(label);
    if (!w) {
      // The window may not be built yet; look again shortly, for up to a minute.
      if (tries > 3000) return answer(fail("no window " + label));
      auto self = shared_from_this();
      // Each retry is a new one-shot timer with a higher `tries`. The count starts at 0 and fails
      // at 3001, so a window that never appears costs 3001 waits of 20 ms, about 60 seconds.
      std::function<void()> job = [self, label, answer, tries] { self->wait_loaded(label, answer, tries + 1); };
      g_timeout_add_full(
          G_PRIORITY_DEFAULT, 20,
          +[](gpointer data) {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
          },
          box(std::move(job)), drop_box<std::function<void()>>);
      return;
    }
    // The readiness is found through the view's content manager. It is there only if watch_page
    // ran for that manager, so a window without a view and one that is not watched both end in the
    // "no page" answer.
    auto* readiness = w->view() ? static_cast<PageReadiness*>(g_object_get_data(
                                      G_OBJECT(webkit_web_view_get_user_content_manager(w->view())), kReadinessKey))
                                : nullptr;
    if (!readiness) return answer(fail("window " + label + " has no page"));
    auto started = shell_.started();
    auto done = [answer, started, label](bool ready) {
      if (!ready) return answer(fail("window " + label + " closed before its page was ready"));
      // The time is taken when the answer is made, not when the page became ready. A page that was
      // ready before the request therefore reports the later moment.
      auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
      answer(ordered_json{{"sinceShellStartMs", ms}});
    };
    if (readiness->ready)
      done(true);
    else
      readiness->waiting.push_back(std::move(done));
  }

  void eval(const std::string& label, const std::string& js, Answer answer) {
    auto w = shell_.gtk_window(label);
    if (!w || !w->view()) return answer(fail("no window " + label));
    using Pending = std::pair<Answer, std::shared_ptr<GtkWindowImpl>>;
    // WebKit treats the text as the body of an async function: the script must `return` its value,
    // and a returned promise is awaited before the callback runs. The window is boxed along with
    // the answer so that its object lives until then.
    webkit_web_view_call_async_javascript_function(
        w->view(), js.c_str(), static_cast<gssize>(js.size()), nullptr, nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          auto p = unbox<Pending>(data);
          GErrorPtr error;
          GObjectPtr<JSCValue> value(
              webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
          if (!value) return p->first(fail(error ? error->message : "script failed"));
          p->first(to_json_value(value.get()));
        },
        box(Pending(std::move(answer), w)));
  }

  void describe_window(const std::string& label, Answer answer) {
    auto w = shell_.window(label);
    if (!w) return answer(fail("no window " + label));
    ordered_json out;
    // Values the window cannot supply do not fail the request: visibility falls back to false and
    // the scale factor to 0, while position, sizes, `xid` and monitor are left out.
    out["visible"] = w->is_visible().value_or(false);
    if (auto p = w->outer_position()) out["position"] = {{"x", p->x}, {"y", p->y}};
    if (auto s = w->inner_size()) out["innerSize"] = {{"width", s->width}, {"height", s->height}};
    if (auto s = w->outer_size()) out["outerSize"] = {{"width", s->width}, {"height", s->height}};
    out["scaleFactor"] = w->scale_factor().value_or(0);
    // The X window, for the tests that read what the window manager was told.
    if (auto gw = shell_.gtk_window(label); gw && gw->alive())
      if (unsigned long xid = x11_window_id(GTK_WIDGET(gw->gtk_window()))) out["xid"] = xid;
    // Two tests are needed: the first says that the query worked, the second that the window is on
    // a monitor at all.
    if (auto m = w->current_monitor(); m && *m)
      out["monitor"] = {{"width", (*m)->size.width}, {"height", (*m)->size.height},
                        {"workWidth", (*m)->work_size.width}, {"workHeight", (*m)->work_size.height}};
    answer(std::move(out));
  }

  void screenshot(const std::string& label, const std::string& path, Answer answer) {
    auto w = shell_.gtk_window(label);
    if (!w || !w->view()) return answer(fail("no window " + label));
    using Pending = std::tuple<Answer, std::string, std::shared_ptr<GtkWindowImpl>>;
    webkit_web_view_get_snapshot(
        w->view(), WEBKIT_SNAPSHOT_REGION_FULL_DOCUMENT, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          auto p = unbox<Pending>(data);
          GErrorPtr error;
          Handle<cairo_surface_t, cairo_surface_destroy> surface(
              webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
          if (!surface) return std::get<0>(*p)(fail(error ? error->message : "snapshot failed"));
          auto rc = cairo_surface_write_to_png(surface.get(), std::get<1>(*p).c_str());
          // The size must be read before the surface is released below. It is reported to the
          // driver only if the PNG was written.
          int width = cairo_image_surface_get_width(surface.get()), height = cairo_image_surface_get_height(surface.get());
          surface.reset();
          if (rc != CAIRO_STATUS_SUCCESS) return std::get<0>(*p)(fail(cairo_status_to_string(rc)));
          std::get<0>(*p)(ordered_json{{"width", width}, {"height", height}});
        },
        box(Pending(std::move(answer), path, w)));
  }
#undef TRY_ANSWER

  GtkShell& shell_;
  GObjectPtr<GSocketConnection> connection_;
  GObjectPtr<GDataInputStream> input_;
};

class SocketControl final : public TestControl {
 public:
  // The handler is connected before the service starts, so no connection can arrive without one.
  SocketControl(GtkShell& shell, GObjectPtr<GSocketService> service) : shell_(shell), service_(std::move(service)) {
    g_signal_connect(service_.get(), "incoming", G_CALLBACK(on_incoming), this);
    g_socket_service_start(service_.get());
  }
  ~SocketControl() override {
    // The signal carries a raw `this`, and the service may have other holders, so the handler goes
    // first; otherwise a late connection could reach a destroyed object.
    g_signal_handlers_disconnect_by_data(service_.get(), this);
    g_socket_service_stop(service_.get());
  }

 private:
  static gboolean on_incoming(GSocketService*, GSocketConnection* connection, GObject*, gpointer data) {
    auto* self = static_cast<SocketControl*>(data);
    GObjectPtr<GCredentials> credentials(g_socket_get_credentials(g_socket_connection_get_socket(connection), nullptr));
    // The kernel supplies the peer's user id. If the credentials cannot be read, the connection is
    // dropped just as for another user.
    bool ours = credentials && g_credentials_get_unix_user(credentials.get(), nullptr) == ::getuid();
    if (!ours) return TRUE;  // dropped: closes the connection
    // The read starts here and not in the constructor, because shared_from_this works only once a
    // shared_ptr owns the object. When this statement ends, the pending read is what keeps the
    // connection alive.
    std::make_shared<Connection>(self->shell_, connection)->read_next();
    return TRUE;
  }

  GtkShell& shell_;
  GObjectPtr<GSocketService> service_;
};

}  // namespace

// A socket file left by an earlier run would make the bind fail, so it is removed first. Failure
// is logged and gives null; on success the returned object must be kept, since destroying it stops
// the service.
std::unique_ptr<TestControl> TestControl::start(GtkShell& shell, const std::filesystem::path& socket) {
  ::unlink(socket.c_str());
  GObjectPtr<GSocketService> service(g_socket_service_new());
  GObjectPtr<GSocketAddress> address(g_unix_socket_address_new(socket.c_str()));
  GErrorPtr error;
  // The bind creates the socket file, and this mask strips the rights of group and others: 0777
  // becomes 0700. The mask applies to the whole process, so it is put back right after the bind.
  mode_t old = ::umask(0077);
  gboolean added = g_socket_listener_add_address(G_SOCKET_LISTENER(service.get()), address.get(), G_SOCKET_TYPE_STREAM,
                                                 G_SOCKET_PROTOCOL_DEFAULT, nullptr, nullptr, error.out());
  ::umask(old);
  if (!added) {
    log::error("app_lib::shell", "test control socket {}: {}", socket.string(), error ? error->message : "failed");
    return nullptr;
  }
  return std::make_unique<SocketControl>(shell, std::move(service));
}

// Call this once per content manager. The manager owns the readiness, and a second call would
// replace and delete the one that the first signal handler still points to.
void TestControl::watch_page(WebKitUserContentManager* content) {
  auto* readiness = new PageReadiness;
  g_object_set_data_full(G_OBJECT(content), kReadinessKey, readiness,
                         [](gpointer p) { delete static_cast<PageReadiness*>(p); });
  g_signal_connect(content, "script-message-received::dorvTest", G_CALLBACK(on_test_message), readiness);
  webkit_user_content_manager_register_script_message_handler(content, "dorvTest");
}

// The script stays silent in the top document. Its `direct` result is either "no handler", the
// parsed reply, or an object with `thrown`; the last `then` posts the outcome after success and
// failure alike.
const char* TestControl::frame_probe_script() {
  // In a frame, on request of the top page: try to reach the back end the ways a foreign frame
  // could, and post what happened back to the top page.
  return R"JS((function () {
  if (window.top === window) return;
  window.addEventListener("message", function (e) {
    if (e.data !== "dorv-probe:call") return;
    var outcome = { origin: self.origin, hasBridge: !!window.__dorv };
    try { outcome.parentBridge = !!window.parent.__dorv; } catch (err) { outcome.parentBridge = "blocked: " + err.name; }
    var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.dorv;
    if (!handler) { outcome.direct = "no handler"; e.source.postMessage({ dorvProbe: outcome }, "*"); return; }
    handler.postMessage(JSON.stringify({ key: "", cmd: "get_version", payload: {} })).then(function (reply) {
      outcome.direct = JSON.parse(reply);
    }, function (err) {
      outcome.direct = { thrown: String(err) };
    }).then(function () { e.source.postMessage({ dorvProbe: outcome }, "*"); });
  });
})();)JS";
}

}  // namespace dorv::shell::gtk
