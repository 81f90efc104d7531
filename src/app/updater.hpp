#pragma once
// The self-updater: asks the update endpoint for its release manifest, and downloads, verifies and
// installs a newer release of the program folder.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/updater_install.hpp"
#include "app/updater_manifest.hpp"
#include "app/updater_signature.hpp"
#include "app/updater_version.hpp"
#include "core/result.hpp"
#include "core/runtime.hpp"

namespace dorv::host {
class App;
}

namespace dorv::app::updater {

struct UpdaterOptions {
  std::string endpoint;
  std::string public_key;  // the public-key file in base64
  std::string current_version;
  std::string target = platform_key();
  std::filesystem::path install_dir;
  std::string program_file;
  // The whole download is held in memory until it is installed.
  std::uint64_t max_download_bytes = 512ull << 20;
  std::uint64_t max_manifest_bytes = 1ull << 20;
  UnpackLimits unpack_limits;
  // Connecting and the answer's head; the body has no time limit.
  std::chrono::milliseconds timeout{30'000};
};

// Where updates come from and where they go, in place of the configuration's endpoint and key and
// of the running program's folder: registered as a service (tests point it at their own host).
struct UpdateSite {
  std::optional<std::string> endpoint;
  std::optional<std::string> public_key;
  std::optional<std::filesystem::path> install_dir;
  std::optional<std::string> program_file;
  std::optional<std::uint64_t> max_download_bytes;
};

// The options of this program: the configuration, the folder the running program lives in, and
// whatever an UpdateSite service replaces.
Result<UpdaterOptions> updater_options(const host::App& app);

struct Update {
  std::string version;
  std::string current_version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  PlatformEntry download;
};

struct DownloadCallbacks {
  // Once per received piece: its length, and the length the server announced, if it did.
  std::function<void(std::uint64_t piece, std::optional<std::uint64_t> total)> on_piece;
  // Once the whole download has arrived, before the signature is tested.
  std::function<void()> on_downloaded;
};

// Endpoints and downloads go over https; plain http only to this machine's own loopback address.
Status check_transport(std::string_view url);

class Updater {
 public:
  // Fails when the endpoint, the key or the running version is unusable.
  static Result<Updater> build(UpdaterOptions options);

  const UpdaterOptions& options() const { return options_; }

  // A newer release than the running one, or nullopt.
  Task<Result<std::optional<Update>>> check() const;

  // Downloads the release, tests its signature against the configured key and only then swaps the
  // new folder in; `held` is the lock of the installation folder.
  Task<Status> download_and_install(const Update& update, const DownloadCallbacks& callbacks, Runtime& runtime,
                                    const InstallLock& held) const;

 private:
  Updater(UpdaterOptions options, PublicKey key, Version current)
      : options_(std::move(options)), key_(key), current_(std::move(current)) {}
  Task<Result<std::string>> download(const Update& update, const DownloadCallbacks& callbacks) const;

  UpdaterOptions options_;
  PublicKey key_;
  Version current_;
};

}  // namespace dorv::app::updater
