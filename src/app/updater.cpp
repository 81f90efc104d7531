/*
 * Finds a newer release, fetches it and hands it to the installer. Options come from the
 * configuration and the running program's own path, with service overrides on top; `build` turns
 * them into an Updater only after the endpoint, key and version have been checked. `check` reads
 * the manifest and returns an Update, which the caller passes to `download_and_install`; that
 * downloads into memory, verifies the signature over those bytes and then installs them. The
 * caller takes the install lock beforehand and keeps it until the end.
 */
#include "app/updater.hpp"

#include <fmt/format.h>

#include <charconv>

#include "host/app.hpp"
#include "net/http_client.hpp"

namespace dorv::app::updater {
namespace fs = std::filesystem;
namespace {

bool loopback_host(std::string_view host) { return host == "127.0.0.1" || host == "::1" || host == "localhost"; }

std::optional<std::uint64_t> announced_length(const net::HttpResponse& response) {
  auto value = response.header("content-length");
  if (!value) return std::nullopt;
  std::uint64_t length = 0;
  auto [ptr, ec] = std::from_chars(value->data(), value->data() + value->size(), length);
  // The whole value must be a number: `120` gives 120, while `120 bytes` or a number too big for
  // 64 bits counts as no announced length.
  if (ec != std::errc{} || ptr != value->data() + value->size()) return std::nullopt;
  return length;
}

std::span<const std::uint8_t> as_bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace

// Applied to the endpoint when the Updater is built, and again to the download address, which
// comes from the manifest and may name another host.
Status check_transport(std::string_view url) {
  auto parts = net::check_url(url);
  if (!parts) return fail(parts.error());
  if (!parts->tls && !loopback_host(parts->host)) return fail(fmt::format("The update address must use https: {}", url));
  return ok();
}

Result<UpdaterOptions> updater_options(const host::App& app) {
  UpdaterOptions o;
  o.endpoint = app.config().update_endpoint;
  o.public_key = app.config().update_public_key;
  o.current_version = app.config().version;
  std::error_code ec;
  fs::path program = fs::read_symlink("/proc/self/exe", ec);
  // An unreadable link is no error yet: an UpdateSite may still supply the folder, and the test at
  // the end catches the case where neither did.
  if (!ec) {
    o.install_dir = program.parent_path();
    o.program_file = program.filename().string();
  }
  if (auto site = app.service<UpdateSite>()) {
    if (site->endpoint) o.endpoint = *site->endpoint;
    if (site->public_key) o.public_key = *site->public_key;
    if (site->install_dir) o.install_dir = *site->install_dir;
    if (site->program_file) o.program_file = *site->program_file;
    if (site->max_download_bytes) o.max_download_bytes = *site->max_download_bytes;
  }
  if (o.install_dir.empty()) return fail("The folder of the running program is unknown");
  return o;
}

Result<Updater> Updater::build(UpdaterOptions options) {
  if (options.endpoint.empty()) return fail("No update endpoint is configured");
  TRY(check_transport(options.endpoint));
  auto key = decode_public_key(options.public_key);
  if (!key) return fail(fmt::format("The updater's public key is unusable: {}", key.error()));
  auto current = parse_version(options.current_version);
  if (!current) return fail(fmt::format("The running version is unusable: {}", current.error()));
  return Updater(std::move(options), *key, std::move(*current));
}

Task<Result<std::optional<Update>>> Updater::check() const {
  net::HttpRequest request;
  request.url = options_.endpoint;
  request.timeout = options_.timeout;
  request.idle_timeout = options_.timeout;
  CO_TRY(auto response, co_await net::send(std::move(request)));
  // "Nothing new" may also be said with an empty answer.
  if (response.status() == 204) co_return std::optional<Update>{};
  if (!response.success())
    co_return fail(fmt::format("The update endpoint answered with status: {}", response.status()));

  std::string body;
  for (;;) {
    CO_TRY(auto piece, co_await response.next_piece());
    if (!piece) break;
    body += *piece;
    if (body.size() > options_.max_manifest_bytes)
      co_return fail(fmt::format("The release manifest is larger than {} bytes", options_.max_manifest_bytes));
  }
  CO_TRY(auto manifest, parse_manifest(body));
  // Strictly newer: a manifest that names the running version itself means no update. The platform
  // entry is looked up only afterwards, so a failure to find one is reported only for a newer
  // release.
  if (!(current_ < manifest.version)) co_return std::optional<Update>{};

  CO_TRY(auto entry, platform_entry(manifest, options_.target));
  co_return std::optional<Update>(Update{manifest.version_text, options_.current_version, manifest.notes,
                                         manifest.pub_date, std::move(entry)});
}

Task<Result<std::string>> Updater::download(const Update& update, const DownloadCallbacks& callbacks) const {
  CO_CHECK(check_transport(update.download.url));
  const std::uint64_t limit = options_.max_download_bytes;
  auto too_large = [&] { return fmt::format("The update is larger than the limit of {} bytes", limit); };

  net::HttpRequest request;
  request.url = update.download.url;
  request.timeout = options_.timeout;
  // A host that stops sending must not hold the install lock for ever.
  request.idle_timeout = options_.timeout;
  CO_TRY(auto response, co_await net::send(std::move(request)));
  if (!response.success()) co_return fail(fmt::format("Download request failed with status: {}", response.status()));

  std::optional<std::uint64_t> total = announced_length(response);
  // Refused before the buffer is reserved, so a huge announced length cannot cause a huge
  // allocation.
  if (total && *total > limit) co_return fail(too_large());
  std::string data;
  data.reserve(total.value_or(0));
  for (;;) {
    auto piece = co_await response.next_piece();
    if (!piece) co_return fail(fmt::format("The download failed: {}", piece.error()));
    if (!*piece) break;
    // Counted before appending, since the announced length may be absent or too low. With a limit
    // of 10 and 8 bytes held, a piece of 2 fits and one of 3 is refused.
    if (data.size() + (*piece)->size() > limit) co_return fail(too_large());
    data += **piece;
    if (callbacks.on_piece) callbacks.on_piece((*piece)->size(), total);
  }
  // A body that ends early is reported here as a short download, not later as a bad signature.
  if (total && data.size() != *total)
    co_return fail(fmt::format("The download ended after {} of {} bytes", data.size(), *total));
  co_return data;
}

Task<Status> Updater::download_and_install(const Update& update, const DownloadCallbacks& callbacks,
                                           Runtime& runtime, const InstallLock& held) const {
  // Before the download: nobody should wait for a release that cannot be installed.
  CO_CHECK(check_program_folder(options_.install_dir));
  CO_TRY(auto data, co_await download(update, callbacks));
  if (callbacks.on_downloaded) callbacks.on_downloaded();

  auto signature = decode_signature(update.download.signature);
  if (!signature) co_return fail(fmt::format("The update's signature is unusable: {}", signature.error()));
  CO_CHECK(verify_signature(key_, as_bytes(data), *signature));

  InstallTarget target{options_.install_dir, options_.program_file, options_.unpack_limits};
  // The lambda captures locals and parameters by reference, so it must be awaited here: returning
  // sooner would leave it with references into a destroyed frame.
  co_return co_await runtime.run_blocking([&] { return install_release(as_bytes(data), target, held); });
}

}  // namespace dorv::app::updater
