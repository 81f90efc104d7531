// check_for_update and install_update against a stand-in update host on 127.0.0.1.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <random>

#include "app/command_groups.hpp"
#include "app/updater.hpp"
#include "core/log.hpp"
#include "peers/update_release.hpp"
#include "peers/web_service.hpp"
#include "support/test_support.hpp"

namespace dorv::app {
namespace {

namespace fs = std::filesystem;
using testing::ArchiveMember;
using testing::Reply;
using testing::SigningKey;

constexpr const char* kManifestPath = "/latest.json";
constexpr const char* kArchivePath = "/releases/dorv-linux.tar.gz";

// Binary mode keeps the bytes as they are. A file that cannot be opened reads as empty text, so a
// missing program file fails a comparison instead of throwing.
std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The order in which a folder is listed is unspecified, so the names are sorted before they are
// compared.
std::vector<std::string> folder_names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Cuts `data` into pieces of `size` bytes (the last one shorter).
std::vector<std::string> cut(const std::string& data, std::size_t size) {
  // For example, 5000 bytes cut by 400 give twelve full pieces and a last one of 200. Empty data
  // gives no pieces, and a size of 0 would never end.
  std::vector<std::string> pieces;
  for (std::size_t at = 0; at < data.size(); at += size) pieces.push_back(data.substr(at, size));
  return pieces;
}

// Gives each test a real program folder on disk, a web host with routes that the test sets, and a
// signing key of its own whose public half goes into the updater's settings.
class UpdateCommands : public ::testing::Test {
 protected:
  testing::FakeApp f;
  testing::WebServiceStandIn host;
  SigningKey key = SigningKey::generate();
  // The program folder is the only entry of its parent, so a staging or backup folder left beside
  // it is noticed by listing the parent.
  fs::path installed = f.dir.path() / "opt" / "dorv";
  std::shared_ptr<updater::UpdateSite> site = std::make_shared<updater::UpdateSite>();
  std::string archive = testing::make_release("dorv", {{"dorv", "new program", ArchiveMember::file, 0755},
                                                      {"share/notes.txt", "1.2.0"}});

  void SetUp() override {
    fs::create_directories(installed);
    std::ofstream(installed / "dorv") << "old program";
    // The marker declares the folder to be the program's own. Without it an install is refused
    // before anything is downloaded.
    std::ofstream(installed / updater::kReleaseMarker) << testing::release_marker({"dorv"});
    site->endpoint = host.base_url() + kManifestPath;
    site->public_key = key.public_key_base64();
    site->install_dir = installed;
    site->program_file = "dorv";
    // The service is the same object the fixture holds, so a test can still change a setting after
    // the commands are registered.
    f.app->service_registry().manage<updater::UpdateSite>(site);
    register_update_commands(*f.dispatcher);
  }

  // Builds a release manifest with an entry for this platform and one for another whose address
  // leads nowhere, so picking the wrong entry would fail. Without notes the key is left out, not
  // set to null.
  json manifest(const std::string& version, const std::string& signature,
                std::optional<std::string> notes = "Faster answers") const {
    json m = {{"version", version},
              {"pub_date", "2026-12-01T10:00:00Z"},
              {"platforms",
               {{updater::platform_key(), {{"url", host.base_url() + kArchivePath}, {"signature", signature}}},
                {"darwin-aarch64", {{"url", "https://elsewhere.invalid/x"}, {"signature", "x"}}}}}};
    if (notes) m["notes"] = *notes;
    return m;
  }
  // A newer release whose archive is signed with the test's key.
  void offer(const std::string& version = "1.2.0", std::optional<std::string> notes = "Faster answers") {
    // The signature covers exactly the bytes served below; a test that serves other bytes has to
    // sign those instead.
    host.route("GET", kManifestPath, Reply::json_reply(200, manifest(version, key.sign_base64(archive), notes)));
    host.route("GET", kArchivePath, Reply{.headers = {{"Content-Type", "application/gzip"}}, .body = archive});
  }
  // The percentages in the order sent, repeats included, so callers can check both the order and
  // the single values.
  std::vector<std::uint32_t> percents() const {
    std::vector<std::uint32_t> out;
    for (const auto& e : f.shell.events_named("update:progress")) out.push_back(e.payload.at("percent").get<std::uint32_t>());
    return out;
  }
  // The update events in the order emitted: "progress", "ready".
  std::vector<std::string> event_kinds() const {
    // Full event names are returned, prefix included, and other events are left out.
    std::vector<std::string> out;
    for (const auto& e : f.shell.events())
      if (e.event.starts_with("update:")) out.push_back(e.event);
    return out;
  }
  // Checks three things: the program's content, the names inside its folder, and the names beside
  // it. The last catches temporary folders that a failed install did not clear away.
  void expect_old_folder_untouched() {
    EXPECT_EQ(read_file(installed / "dorv"), "old program");
    EXPECT_EQ(folder_names(installed), (std::vector<std::string>{".dorv-release", "dorv"}));
    EXPECT_EQ(folder_names(installed.parent_path()), std::vector<std::string>{"dorv"});
  }
};

TEST_F(UpdateCommands, NothingNewerMeansNoUpdate) {
  struct Case {
    const char* name;
    Reply manifest;
  };
  // The running version is 1.1.2. By semantic versioning, build metadata does not count, so
  // "1.1.2+7" is equal, and a pre-release such as "1.1.2-rc.1" ranks below its release. A 204
  // reply has no manifest at all and is treated as no update, not as an error.
  const Case cases[] = {
      {"older version", Reply::json_reply(200, manifest("1.0.9", "sig"))},
      {"same version", Reply::json_reply(200, manifest("1.1.2", "sig"))},
      {"same version with build metadata", Reply::json_reply(200, manifest("1.1.2+7", "sig"))},
      {"pre-release of the running version", Reply::json_reply(200, manifest("1.1.2-rc.1", "sig"))},
      {"no content", Reply{.status = 204}},
  };
  for (const auto& c : cases) {
    host.route("GET", kManifestPath, c.manifest);
    auto check = f.call("check_for_update");
    ASSERT_TRUE(check.result) << c.name << ": " << check.result.error();
    EXPECT_EQ(dump_json(*check.result), R"({"available":false,"version":null,"body":null})") << c.name;
    // With nothing newer the two commands differ: the check succeeds with "available" false, the
    // install fails.
    auto install = f.call("install_update");
    ASSERT_FALSE(install.result) << c.name;
    EXPECT_EQ(install.result.error(), "No update available") << c.name;
  }
  EXPECT_TRUE(f.shell.events().empty());
  // The manifest alone settles the matter, so the archive is not requested.
  EXPECT_TRUE(host.received(kArchivePath).empty());
  expect_old_folder_untouched();
}

TEST_F(UpdateCommands, NewerVersionIsOffered) {
  fs::path log_file = f.dir.path() / "logs" / "dorv.log";
  ASSERT_TRUE(log::configure({.to_stdout = false, .file = log_file}));
  // A destructor does the reset, so it also happens when an ASSERT leaves the test early.
  struct ResetLog {
    ~ResetLog() { log::reset(); }
  } reset_log;
  host.route("GET", kManifestPath, Reply::json_reply(200, manifest("1.1.2", "sig")));
  ASSERT_TRUE(f.call("check_for_update").result);
  EXPECT_EQ(read_file(log_file).find("check_for_update"), std::string::npos) << "logged only when newer";

  // The line break and the quotes in the notes must be escaped in the reply and in the log, where
  // the entry would otherwise spread over two lines.
  offer("1.2.0", "Line one\n\"quoted\"");
  auto first = f.call("check_for_update");
  ASSERT_TRUE(first.result) << first.result.error();
  EXPECT_EQ(dump_json(*first.result), R"({"available":true,"version":"1.2.0","body":"Line one\n\"quoted\""})");
  EXPECT_NE(read_file(log_file).find(
                R"(🩺 check_for_update: raw update.version="1.2.0" current_version="1.1.2" body="Line one\n\"quoted\"")"),
            std::string::npos)
      << read_file(log_file);

  offer("1.2.0");
  auto check = f.call("check_for_update");
  ASSERT_TRUE(check.result) << check.result.error();
  EXPECT_EQ(dump_json(*check.result), R"({"available":true,"version":"1.2.0","body":"Faster answers"})");

  // Missing notes are reported as JSON null in the reply and as null in the log, not as empty
  // text.
  offer("1.1.3", std::nullopt);  // a release without notes
  check = f.call("check_for_update");
  ASSERT_TRUE(check.result) << check.result.error();
  EXPECT_EQ(dump_json(*check.result), R"({"available":true,"version":"1.1.3","body":null})");
  EXPECT_NE(read_file(log_file).find(R"(update.version="1.1.3" current_version="1.1.2" body=null)"), std::string::npos);
  EXPECT_TRUE(host.received(kArchivePath).empty()) << "a check downloads nothing";
  expect_old_folder_untouched();
}

TEST_F(UpdateCommands, InstallReplacesTheProgramFolder) {
  offer();
  auto install = f.call("install_update");
  ASSERT_TRUE(install.result) << install.result.error();
  EXPECT_EQ(*install.result, ordered_json(nullptr));
  EXPECT_EQ(read_file(installed / "dorv"), "new program");
  EXPECT_EQ(read_file(installed / "share/notes.txt"), "1.2.0");
  // After a successful swap neither the old folder nor a staging folder may remain beside the new
  // one.
  EXPECT_EQ(folder_names(installed.parent_path()), std::vector<std::string>{"dorv"});

  auto kinds = event_kinds();
  // At least one progress event and the closing "ready". The exact number of progress events
  // depends on how the body arrives.
  ASSERT_GE(kinds.size(), 2u);
  EXPECT_EQ(kinds.back(), "update:ready");
  EXPECT_EQ(percents().back(), 100u);
  // The ready event carries no data, so a page learns only that the download is complete.
  EXPECT_TRUE(f.shell.events_named("update:ready").front().payload.is_null());
  for (const auto& e : f.shell.events()) EXPECT_FALSE(e.target) << "update events go to every window";
}

TEST_F(UpdateCommands, AFolderSharedWithOtherFilesIsNeverReplaced) {
  // The program copied into a folder of other programs, as ~/.local/bin is.
  fs::remove(installed / updater::kReleaseMarker);
  // A foreign file next to the program: replacing the whole folder would delete it, which is what
  // the marker check prevents.
  std::ofstream(installed / "other-tool") << "someone else's";
  offer();
  auto install = f.call("install_update");
  ASSERT_FALSE(install.result);
  // The message names the folder and the missing marker file; only its beginning is compared.
  EXPECT_TRUE(install.result.error().starts_with("The update was not installed: the folder " + installed.string() +
                                                 " is not the program's own (it holds no .dorv-release file)"))
      << install.result.error();
  EXPECT_EQ(read_file(installed / "dorv"), "old program");
  EXPECT_EQ(read_file(installed / "other-tool"), "someone else's");
  EXPECT_EQ(folder_names(installed.parent_path()), std::vector<std::string>{"dorv"});
  EXPECT_TRUE(host.received(kArchivePath).empty()) << "refused before the download";
  EXPECT_TRUE(f.shell.events().empty());
}

TEST_F(UpdateCommands, ProgressFollowsTheAnnouncedLength) {
  // 10,000,000 bytes announced and sent as four pieces of 2,500,000, far enough apart that each
  // piece has been read whole before the next one leaves.
  std::string release = archive + std::string(10'000'000 - archive.size(), '\0');
  // The padded bytes are what is served, so the signature is made over them and not over the short
  // archive. The install must then accept the zero bytes that follow the archive.
  host.route("GET", kManifestPath, Reply::json_reply(200, manifest("1.2.0", key.sign_base64(release))));
  host.route("GET", kArchivePath,
             Reply{.pieces = cut(release, 2'500'000), .piece_delay = std::chrono::milliseconds(150),
                   .content_length = release.size()});
  auto install = f.call("install_update");
  ASSERT_TRUE(install.result) << install.result.error();
  EXPECT_EQ(*install.result, ordered_json(nullptr));

  // One piece is 2,500,000 of 10,000,000 bytes, so the total passes 25, 50, 75 and 100 percent.
  // The client may read a piece in several parts, so other values in between are allowed and only
  // the order and these four are required.
  auto seen = percents();
  ASSERT_FALSE(seen.empty());
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  for (std::uint32_t boundary : {25u, 50u, 75u, 100u})
    EXPECT_NE(std::find(seen.begin(), seen.end(), boundary), seen.end()) << boundary;
  EXPECT_EQ(seen.back(), 100u);
  EXPECT_EQ(event_kinds().back(), "update:ready");
  EXPECT_EQ(read_file(installed / "dorv"), "new program");
}

// The signature fits the bytes in every case, so the download and the signature check pass and
// only the reported percentages differ.
TEST_F(UpdateCommands, ProgressEdgeCases) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::optional<std::uint64_t> announced;
    std::vector<std::uint32_t> expected;
  };
  // Percentages are cut down, not rounded: 1 of 3 bytes gives 33. For 29 of 100 the result is 28,
  // because 29/100 times 100 in double precision comes to just under 29.
  const Case cases[] = {
      // The client may see a chunked body in more pieces than were sent: each one reports 0.
      {"no length announced", {std::string(1000, 'a'), std::string(1000, 'b'), std::string(500, 'c')}, std::nullopt, {0}},
      {"one of three", {"a", "bc"}, 3, {33, 100}},
      {"29 of 100", {std::string(29, 'a'), std::string(71, 'b')}, 100, {28, 100}},
  };
  for (const auto& c : cases) {
    f.shell.clear_events();
    std::string body;
    for (const auto& p : c.pieces) body += p;
    host.route("GET", kManifestPath, Reply::json_reply(200, manifest("1.2.0", key.sign_base64(body))));
    host.route("GET", kArchivePath,
               Reply{.pieces = c.pieces, .piece_delay = std::chrono::milliseconds(100), .content_length = c.announced});
    auto install = f.call("install_update");
    // The bytes are signed but are no archive: the install itself is refused afterwards.
    ASSERT_FALSE(install.result) << c.name;
    EXPECT_TRUE(install.result.error().starts_with("The update archive")) << c.name << ": " << install.result.error();
    auto seen = percents();
    // Without an announced length there is nothing to divide by, so each report is 0. The repeats
    // are folded into one value because their number is not fixed, only its minimum.
    if (!c.announced) {
      EXPECT_GE(seen.size(), c.pieces.size()) << c.name;
      seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
    }
    EXPECT_EQ(seen, c.expected) << c.name;
    // The ready event marks the end of the download, so it is sent even though the archive is
    // refused afterwards.
    EXPECT_EQ(event_kinds().back(), "update:ready") << c.name;
  }
  expect_old_folder_untouched();
}

// The archive served is intact each time and only the signature in the manifest changes, so a
// refusal can come from nothing but the signature check.
TEST_F(UpdateCommands, BadSignatureReplacesNothing) {
  SigningKey stranger = SigningKey::generate();
  std::string other_bytes = archive + "x";
  struct Case {
    const char* name;
    std::string signature;
    const char* error_start;
  };
  // A signature from a different key is told apart from one by the right key over different bytes,
  // and each has its own message. The second argument of sign_base64 selects the plain form, which
  // must be tested against the bytes as well.
  const Case cases[] = {
      {"another key", stranger.sign_base64(archive), "The update was signed with another key"},
      {"other bytes", key.sign_base64(other_bytes), "The update's signature does not match the configured public key"},
      {"plain form, other bytes", key.sign_base64(other_bytes, false),
       "The update's signature does not match the configured public key"},
      {"not a signature", "c29tZXRoaW5nIGVsc2U=", "The update's signature is unusable: invalid signature"},
  };
  for (const auto& c : cases) {
    f.shell.clear_events();
    host.route("GET", kManifestPath, Reply::json_reply(200, manifest("1.2.0", c.signature)));
    host.route("GET", kArchivePath, Reply{.body = archive});
    auto install = f.call("install_update");
    ASSERT_FALSE(install.result) << c.name;
    EXPECT_TRUE(install.result.error().starts_with(c.error_start)) << c.name << ": " << install.result.error();
    // "update:ready" came once the download was complete, before the signature was tested.
    EXPECT_EQ(event_kinds().back(), "update:ready") << c.name;
    EXPECT_EQ(f.shell.events_named("update:ready").size(), 1u) << c.name;
    expect_old_folder_untouched();
  }
}

TEST_F(UpdateCommands, ManifestFaultsReachThePage) {
  // A normal manifest with only this platform's entry removed. The entry for the other platform
  // stays, so it must not be used as a substitute.
  json no_platform = manifest("1.2.0", "sig");
  no_platform["platforms"].erase(updater::platform_key());
  struct Case {
    const char* name;
    Reply manifest;
    std::string error;
  };
  // The last row serves 2,097,152 blanks, twice the limit of 1,048,576 bytes, so the size is
  // reported and not the missing JSON.
  const Case cases[] = {
      {"not JSON", Reply::text(200, "<html>oops</html>"), "Invalid release manifest: not a JSON document"},
      {"no version", Reply::json_reply(200, {{"platforms", json::object()}}),
       "Invalid release manifest: the manifest has no `version` text"},
      {"missing platform", Reply::json_reply(200, no_platform),
       "The release manifest has no entry for the platform `" + updater::platform_key() + "`"},
      {"server error", Reply::text(500, "down"), "The update endpoint answered with status: 500"},
      {"not found", Reply::text(404, ""), "The update endpoint answered with status: 404"},
      {"oversized", Reply::text(200, std::string(2 << 20, ' ')), "The release manifest is larger than 1048576 bytes"},
  };
  for (const auto& c : cases) {
    host.route("GET", kManifestPath, c.manifest);
    // Both commands read the manifest in the same way, so each fault must give both of them the
    // same full message.
    for (const char* command : {"check_for_update", "install_update"}) {
      auto r = f.call(command);
      ASSERT_FALSE(r.result) << c.name << " " << command;
      EXPECT_EQ(r.result.error(), c.error) << c.name << " " << command;
    }
  }
  EXPECT_TRUE(f.shell.events().empty());
  expect_old_folder_untouched();
}

TEST_F(UpdateCommands, DownloadFaultsReplaceNothing) {
  struct Case {
    const char* name;
    Reply archive_reply;
    std::string error_start;
    bool ready;  // whether the download got far enough for "update:ready"
  };
  // The two broken bodies fail in different ways: the first announces the full length but ends
  // after 40 bytes, the second is a chunked body that stops without its end. Neither may pass for
  // a complete download.
  std::vector<Case> cases = {
      {"not found", Reply::text(404, "no such release"), "Download request failed with status: 404", false},
      {"server error", Reply::text(500, ""), "Download request failed with status: 500", false},
      {"unavailable", Reply::text(503, ""), "Download request failed with status: 503", false},
      {"truncated", Reply{.pieces = {archive.substr(0, 40)}, .content_length = archive.size()}, "The download failed: ", false},
      {"cut chunked body", Reply{.pieces = {archive.substr(0, 40)}, .cut = true}, "The download failed: ", false},
  };
  for (const auto& c : cases) {
    f.shell.clear_events();
    host.route("GET", kManifestPath, Reply::json_reply(200, manifest("1.2.0", key.sign_base64(archive))));
    host.route("GET", kArchivePath, c.archive_reply);
    auto install = f.call("install_update");
    ASSERT_FALSE(install.result) << c.name;
    EXPECT_TRUE(install.result.error().starts_with(c.error_start)) << c.name << ": " << install.result.error();
    EXPECT_EQ(f.shell.events_named("update:ready").size(), c.ready ? 1u : 0u) << c.name;
    expect_old_folder_untouched();
  }
}

TEST_F(UpdateCommands, DownloadHasASizeLimit) {
  // Set after the commands were registered, which works because they read the shared settings when
  // they are called.
  site->max_download_bytes = 1000;
  std::string big(5000, 'z');
  // The limit must hold with and without an announced length. In pieces of 400 bytes the running
  // total passes 1000 at the third piece (1200), so the limit has to be checked while the data
  // arrives.
  for (bool announced : {true, false}) {
    f.shell.clear_events();
    host.route("GET", kManifestPath, Reply::json_reply(200, manifest("1.2.0", key.sign_base64(big))));
    host.route("GET", kArchivePath,
               announced ? Reply{.body = big} : Reply{.pieces = cut(big, 400)});
    auto install = f.call("install_update");
    ASSERT_FALSE(install.result) << announced;
    EXPECT_EQ(install.result.error(), "The update is larger than the limit of 1000 bytes") << announced;
    EXPECT_TRUE(f.shell.events_named("update:ready").empty());
  }
  expect_old_folder_untouched();
}

TEST_F(UpdateCommands, SecondInstallIsRefusedWhileTheFirstRuns) {
  host.route("GET", kManifestPath, Reply::json_reply(200, manifest("1.2.0", key.sign_base64(archive))));
  // Cutting by a third plus one byte gives at most three pieces. The delays between them keep the
  // first install busy while the second is attempted.
  host.route("GET", kArchivePath,
             Reply{.pieces = cut(archive, archive.size() / 3 + 1), .piece_delay = std::chrono::milliseconds(200),
                   .content_length = archive.size()});
  std::mutex mutex;
  std::optional<Result<ordered_json>> first;
  // Invoked directly with a reply callback, so the test goes on while the install runs. The reply
  // may come from another thread, hence the mutex around the result.
  f.shell.invoke(shell::Invocation{"install_update", json::object(), "main", [&](Result<ordered_json> r) {
                                     std::lock_guard lock(mutex);
                                     first = std::move(r);
                                   }});
  // A request for the archive proves that the first install is under way; without this wait the
  // second call could get in first.
  ASSERT_TRUE(host.wait_for(kArchivePath, 1));
  auto second = f.call("install_update");
  ASSERT_FALSE(second.result);
  EXPECT_EQ(second.result.error(), "An update is already being installed");

  // This wait comes before the lock is taken: the callback needs the same mutex, and holding it
  // here would block the reply being waited for.
  f.runtime.wait_idle();
  std::lock_guard lock(mutex);
  ASSERT_TRUE(first && *first) << (first ? first->error() : "no reply");
  EXPECT_EQ(read_file(installed / "dorv"), "new program");
  // Just one download took place, so the refused call did not start its own.
  EXPECT_EQ(host.received(kArchivePath).size(), 1u);
}

TEST_F(UpdateCommands, RefusesUnsafeOrMissingSettings) {
  struct Case {
    const char* name;
    std::function<void()> change;
    std::string error_start;
  };
  // The address rule is applied twice, to the configured endpoint and to the download address
  // inside the manifest. The last row therefore keeps a valid endpoint and changes only the
  // manifest.
  const Case cases[] = {
      {"http endpoint elsewhere", [&] { site->endpoint = "http://updates.example.com/latest.json"; },
       "The update address must use https: http://updates.example.com/latest.json"},
      {"no endpoint", [&] { site->endpoint = ""; }, "No update endpoint is configured"},
      {"bad key", [&] { site->public_key = "bm8ga2V5"; }, "The updater's public key is unusable: invalid public key"},
      {"http download elsewhere",
       [&] {
         json m = manifest("1.2.0", key.sign_base64(archive));
         m["platforms"][updater::platform_key()]["url"] = "http://downloads.example.com/dorv.tar.gz";
         host.route("GET", kManifestPath, Reply::json_reply(200, m));
       },
       "The update address must use https: http://downloads.example.com/dorv.tar.gz"},
  };
  for (const auto& c : cases) {
    // The settings are copied and put back after each case, so one change does not carry over into
    // the next.
    auto saved = *site;
    // The normal offer is set up before the change, because the last case replaces the manifest
    // route and would otherwise be overwritten.
    offer();
    c.change();
    auto install = f.call("install_update");
    ASSERT_FALSE(install.result) << c.name;
    EXPECT_TRUE(install.result.error().starts_with(c.error_start)) << c.name << ": " << install.result.error();
    *site = saved;
  }
  expect_old_folder_untouched();
}

TEST_F(UpdateCommands, UnreachableEndpointIsAnError) {
  // Plain http is let through for this local address: the error comes from the attempt to connect,
  // not from the rule that asks for https.
  site->endpoint = "http://127.0.0.1:1/latest.json";
  auto check = f.call("check_for_update");
  ASSERT_FALSE(check.result);
  EXPECT_TRUE(check.result.error().starts_with("error sending request for url")) << check.result.error();
}

// Checks the settings built into the application instead of the test's own, so a broken endpoint
// or key is found without contacting any server.
TEST(UpdateConfiguration, EndpointAndKeyAreUsable) {
  auto config = host::build_app_context();
  ASSERT_TRUE(config);
  EXPECT_TRUE(config->update_endpoint.starts_with("https://")) << config->update_endpoint;
  EXPECT_TRUE(config->update_endpoint.ends_with("/latest.json")) << config->update_endpoint;
  // The exact length catches a key text that has lost or gained characters; decoding it then shows
  // that the updater can read it.
  EXPECT_EQ(config->update_public_key.size(), 152u);
  EXPECT_TRUE(updater::decode_public_key(config->update_public_key));
}

}  // namespace
}  // namespace dorv::app
