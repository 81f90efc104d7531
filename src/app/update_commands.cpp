// check_for_update, install_update and the events "update:progress" and "update:ready".
#include "app/command_groups.hpp"
#include "host/dispatcher.hpp"
#include "app/updater.hpp"
#include "app/updater_progress.hpp"
#include "core/log.hpp"
#include "shell/emit.hpp"

namespace dorv::app {
namespace {

using updater::Update;
using updater::Updater;

// Made anew for each command, so a bad endpoint, key or version shows up as that command's error
// and not at start-up.
Result<Updater> build_updater(const host::App& app) {
  auto options = updater::updater_options(app);
  if (!options) return fail(options.error());
  return Updater::build(std::move(*options));
}

// A text as the log shows it: quoted, with its escapes.
std::string quoted(const std::string& text) { return dump_json(json(text)); }

Task<Result<ordered_json>> check_for_update(host::Call& call) {
  CO_TRY(auto updater, build_updater(call.app()));
  CO_TRY(auto update, co_await updater.check());

  // Both replies carry the same three keys, with null for a missing version or body, so the caller
  // can read them without testing for their presence.
  ordered_json reply = ordered_json::object();
  if (!update) {
    reply["available"] = false;
    reply["version"] = nullptr;
    reply["body"] = nullptr;
    co_return reply;
  }
  const Update& u = *update;
  log::info("app_lib", "🩺 check_for_update: raw update.version={} current_version={} body={}", quoted(u.version),
            quoted(u.current_version), u.notes ? quoted(*u.notes) : "null");
  reply["available"] = true;
  reply["version"] = u.version;
  reply["body"] = u.notes ? ordered_json(*u.notes) : ordered_json(nullptr);
  co_return reply;
}

// Asks the endpoint again instead of taking a release from the caller: what gets installed is what
// this check finds, which may differ from what an earlier check_for_update reported.
Task<Result<ordered_json>> install_update(host::Call& call) {
  CO_TRY(auto updater, build_updater(call.app()));
  // Held until the end, so that a second install cannot interleave with this one on the folder.
  CO_TRY(auto lock, updater::InstallLock::acquire(updater.options().install_dir));
  CO_TRY(auto update, co_await updater.check());
  if (!update) co_return fail("No update available");

  shell::Shell& shell = call.app().shell();
  updater::DownloadProgress progress;
  updater::DownloadCallbacks callbacks;
  // The callbacks capture locals of this coroutine by reference; these stay valid because the
  // download is awaited below, before the frame ends.
  callbacks.on_piece = [&](std::uint64_t piece, std::optional<std::uint64_t> total) {
    json payload;
    payload["percent"] = progress.add(piece, total);
    dorv::shell::emit_or_log(shell, "update:progress", ordered_json(payload));
  };
  // Sent before the signature is tested and the folders are swapped, so it is the command's own
  // reply that tells whether the update was installed.
  callbacks.on_downloaded = [&] { dorv::shell::emit_or_log(shell, "update:ready", ordered_json(nullptr)); };

  CO_CHECK(co_await updater.download_and_install(*update, callbacks, call.app().runtime(), lock));
  log::info("app_lib::updater", "update {} installed; it runs from the next start", update->version);
  co_return ordered_json(nullptr);
}

}  // namespace

void register_update_commands(host::Dispatcher& d) {
  d.add_async("check_for_update", check_for_update);
  d.add_async("install_update", install_update);
}

}  // namespace dorv::app
