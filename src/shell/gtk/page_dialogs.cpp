// The native dialogs pages open: the file-open dialog of the granted dialog operation, and a
// page's alert and confirm.
#include "core/glib_handle.hpp"
#include "shell/gtk/gtk_shell_impl.hpp"
#include "shell/gtk/gtk_window.hpp"
#include "shell/gtk/page_calls.hpp"
#include "shell/gtk/page_dialogs.hpp"

namespace dorv::shell::gtk {
namespace {

// Anything but an array, such as the null that stands for absent filters, adds no filter. An entry
// with extensions ["png", "jpg"] becomes one filter with the patterns *.png and *.jpg; extensions
// that are not strings are passed over.
void add_filters(GtkFileChooser* chooser, const json& filters) {
  if (!filters.is_array()) return;
  for (const auto& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.value("name", std::string("Files")).c_str());
    for (const auto& ext : f.value("extensions", json::array()))
      if (ext.is_string()) gtk_file_filter_add_pattern(filter, ("*." + ext.get<std::string>()).c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating filter
  }
}

// What the dialog's response needs once it comes.
struct PendingDialog {
  std::shared_ptr<PendingReply> reply;
  bool multiple;
};

// Each response other than accept, closing the dialog included, leaves the result null, which is
// how the page learns of a cancel.
void on_file_dialog_response(GtkDialog* d, gint response, gpointer data) {
  auto* p = static_cast<PendingDialog*>(data);
  ordered_json result = nullptr;
  if (response == GTK_RESPONSE_ACCEPT) {
    GStringListPtr files(gtk_file_chooser_get_filenames(GTK_FILE_CHOOSER(d)));
    ordered_json paths = ordered_json::array();
    for (GSList* f = files.get(); f; f = f->next) paths.push_back(static_cast<char*>(f->data));
    // The shape follows the request, not the number of files: one chosen file /a/b.txt is sent as
    // ["/a/b.txt"] with multiple and as "/a/b.txt" without it.
    if (p->multiple)
      result = paths;
    else if (!paths.empty())
      result = paths.front();
  }
  p->reply->send(std::move(result));
  // Comes last: destroying the dialog drops its signal handler, and the PendingDialog behind p is
  // deleted with that handler.
  gtk_widget_destroy(GTK_WIDGET(d));
}

}  // namespace

// Returns as soon as the dialog is shown; the answer is sent later by on_file_dialog_response. On
// a failed argument nothing has been sent, so the caller must send the error itself.
Status open_file_dialog(GtkShell& shell, const std::string& caller, const CallArgs& args,
                        std::shared_ptr<PendingReply> reply) {
  bool directory = TRY(args.opt<bool>("directory")).value_or(false);
  bool multiple = TRY(args.opt<bool>("multiple")).value_or(false);
  std::string title = TRY(args.opt<std::string>("title")).value_or(directory ? "Open Folder" : "Open File");
  auto default_path = TRY(args.opt<std::string>("defaultPath"));
  auto filters = TRY(args.opt<json>("filters")).value_or(json());

  // The calling window may be gone by now; the dialog then opens without a parent.
  auto parent = shell.gtk_window(caller);
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      title.c_str(), parent && parent->alive() ? parent->gtk_window() : nullptr,
      directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN, "_Cancel",
      GTK_RESPONSE_CANCEL, "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (default_path) {
    // A folder is opened as it is; any other path is taken as a file, to be selected within its
    // folder.
    if (g_file_test(default_path->c_str(), G_FILE_TEST_IS_DIR))
      gtk_file_chooser_set_current_folder(chooser, default_path->c_str());
    else
      gtk_file_chooser_set_filename(chooser, default_path->c_str());
  }
  add_filters(chooser, filters);
  // The signal connection owns the PendingDialog, and through it a share of the reply, so the
  // reply stays alive as long as the dialog can still respond.
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(on_file_dialog_response), new PendingDialog{std::move(reply), multiple},
      [](gpointer data, GClosure*) { delete static_cast<PendingDialog*>(data); }, GConnectFlags{});
  gtk_widget_show(dialog);
  return ok();
}

gboolean run_script_dialog(GtkWindowImpl& window, WebKitScriptDialog* dialog) {
  auto type = webkit_script_dialog_get_dialog_type(dialog);
  // FALSE leaves the other kinds, such as prompt, to WebKit's own handling.
  if (type != WEBKIT_SCRIPT_DIALOG_ALERT && type != WEBKIT_SCRIPT_DIALOG_CONFIRM) return FALSE;
  bool confirm = type == WEBKIT_SCRIPT_DIALOG_CONFIRM;
  // The page's message goes in as an argument of "%s", so a percent sign in it is shown and not
  // read as a format.
  GtkWidget* box = gtk_message_dialog_new(window.alive() ? window.gtk_window() : nullptr,
                                          static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                          confirm ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO,
                                          confirm ? GTK_BUTTONS_OK_CANCEL : GTK_BUTTONS_OK, "%s",
                                          webkit_script_dialog_get_message(dialog));
  gtk_window_set_title(GTK_WINDOW(box), g_get_application_name() ? g_get_application_name() : "");
  gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);
  // Blocks here but runs a nested main loop, so timers and other main-thread jobs can run before
  // the user answers.
  gint response = gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  // Only OK confirms; Cancel and closing the box both count as no.
  if (confirm) webkit_script_dialog_confirm_set_confirmed(dialog, response == GTK_RESPONSE_OK);
  return TRUE;
}

}  // namespace dorv::shell::gtk
