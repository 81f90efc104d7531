#pragma once
// The three dialog windows: sign-in, permissions and update. A dialog that its page closes by a
// close command just goes; one closed any other way (its close button) ends the program.
#include <atomic>
#include <memory>

#include "core/result.hpp"
#include "core/runtime.hpp"
#include "host/app.hpp"
#include "shell/shell.hpp"

namespace dorv::windows {

enum class DialogKind { auth, permissions, update };

// One managed type per dialog, so that no two dialogs ever share a flag. True while a close asked
// for by a close command is under way.
template <DialogKind Kind>
struct DialogCloseFlag {
  std::atomic<bool> closing_by_command{false};
};
using AuthCloseFlag = DialogCloseFlag<DialogKind::auth>;
using PermissionsCloseFlag = DialogCloseFlag<DialogKind::permissions>;
using UpdateCloseFlag = DialogCloseFlag<DialogKind::update>;

const char* dialog_label(DialogKind kind);
shell::WindowSpec dialog_window_spec(DialogKind kind);

// The window's close request: one that no close command announced ends the process with status 0
// at once; one that a close command announced resets the flag and lets the window close.
void on_dialog_close_requested(shell::Shell& shell, std::atomic<bool>& closing_by_command,
                               const shell::WindowEvent& event);

// An existing sign-in or permissions window is shown and focused, an existing update window left
// as it is. A new one is built, and finished on the main thread: background, flag, close handler,
// then shown (the update window stays hidden until show_update_window).
Task<Status> open_dialog_window(host::App& app, DialogKind kind);
void show_update_window(host::App& app);
// Never fails: a missing window or a flag not managed yet is skipped.
void close_dialog_window(host::App& app, DialogKind kind);

}  // namespace dorv::windows
