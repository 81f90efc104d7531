#pragma once
// The native dialogs pages open: the file-open dialog, and a page's alert and confirm.
#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "core/json_decode.hpp"
#include "core/result.hpp"

namespace dorv::shell::gtk {

class GtkShell;
class GtkWindowImpl;
class PendingReply;

// Replies null when cancelled, a path, or a list of paths with `multiple`. Fails, without a
// dialog, on arguments it cannot read.
Status open_file_dialog(GtkShell& shell, const std::string& caller, const CallArgs& args,
                        std::shared_ptr<PendingReply> reply);
// Alert and confirm as native dialogs.
gboolean run_script_dialog(GtkWindowImpl& window, WebKitScriptDialog* dialog);

}  // namespace dorv::shell::gtk
