/*
 * Sends get_settings and save_settings through a fake app and compares the replies, the settings
 * file and the log. Loading is lenient: a member of the wrong type takes its default while the
 * others stand, but a missing top-level member or a wrong overall shape gives up the whole record.
 * Saving is strict: one problem refuses the record and nothing is stored. The JSON record and the
 * struct built by the custom helpers describe the same settings, so they must change together.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/kv_store.hpp"
#include "app/settings.hpp"
#include "core/log.hpp"
#include "support/test_support.hpp"

namespace dorv::app {
namespace {

namespace fs = std::filesystem;

class SettingsTest : public ::testing::Test {
 protected:
  void SetUp() override { f.register_all(); }

  fs::path settings_file() const { return f.app->paths().data_dir / kSettingsFile; }

  // The folder is created first because an output stream does not create missing folders. The
  // stream is a temporary, so it is flushed and closed at the end of its statement, before a
  // command reads the file. Call this before the first get_settings, since the store stays in
  // memory once it is open.
  void write_file(const std::string& text) {
    fs::create_directories(f.app->paths().data_dir);
    std::ofstream(settings_file()) << text;
  }

  // Reads the file itself and not the app's memory. Parsing throws on a missing or broken file,
  // which fails the calling test.
  json read_file() const {
    std::ifstream in(settings_file());
    return json::parse(in);
  }

  // Uses EXPECT because a fatal ASSERT cannot be used in a function that returns a value. A failed
  // call gives null, so the caller's own comparison fails as well. The ordered type keeps the
  // members in the order the command sent them.
  ordered_json get_settings() {
    auto reply = f.call("get_settings");
    EXPECT_TRUE(reply.result.has_value()) << reply.result.error();
    return reply.result.value_or(nullptr);
  }

  testing::FakeApp f;
};

// A record with every member away from its default.
json custom_record() {
  // The day count is the largest 32-bit unsigned value, 4294967295, and must be accepted; the
  // cases below show that one more is refused. The shortcuts object names three of the thirteen
  // accelerators, one of them empty, so the record also covers a partial object.
  return json{{"audioSource", "mic"},
              {"qualityMode", "whatever-the-page-sends"},
              {"alwaysOnTop", false},
              {"autoDeleteDays", 4294967295u},
              {"enableNotifications", false},
              {"hasSeenTutorial", true},
              {"shortcuts", {{"listen", "Alt+L"}, {"opacityUp", ""}, {"suggestion4", "Super+F4"}}}};
}

// The struct that custom_record must decode to. The ten accelerators not set here keep the
// defaults that AppSettings starts with.
AppSettings custom_settings() {
  AppSettings s;
  s.audio_source = "mic";
  s.quality_mode = "whatever-the-page-sends";
  s.always_on_top = false;
  s.auto_delete_days = 4294967295u;
  s.enable_notifications = false;
  s.has_seen_tutorial = true;
  s.shortcuts.listen = "Alt+L";
  s.shortcuts.opacity_up = "";
  s.shortcuts.suggestion4 = "Super+F4";
  return s;
}

TEST_F(SettingsTest, DefaultRecordInDeclaredOrder) {
  auto got = get_settings();
  // Comparing the dumped text checks the order of the members along with their names and values.
  EXPECT_EQ(got.dump(),
            R"({"audioSource":"system","qualityMode":"balanced","alwaysOnTop":true,"autoDeleteDays":30,)"
            R"("enableNotifications":true,"hasSeenTutorial":false,"shortcuts":{"listen":"CommandOrControl+Shift+L",)"
            R"("answer":"CommandOrControl+Shift+I","panel":"CommandOrControl+Shift+P","notes":"CommandOrControl+Shift+N",)"
            R"("context":"CommandOrControl+Shift+V","hide":"CommandOrControl+Shift+H","opacity":"CommandOrControl+Shift+O",)"
            R"("opacityUp":"CommandOrControl+Shift+Up","opacityDown":"CommandOrControl+Shift+Down",)"
            R"("suggestion1":"CommandOrControl+1","suggestion2":"CommandOrControl+2","suggestion3":"CommandOrControl+3",)"
            R"("suggestion4":"CommandOrControl+4"}})");
  EXPECT_FALSE(fs::exists(settings_file())) << "reading never writes";
}

// One stored file, the settings it must load as and the problems it must log. An empty list of
// problems is a check too: the log must then stay empty.
struct LoadCase {
  const char* name;
  std::string file;  // the whole file; empty: no file
  std::function<AppSettings()> expected;
  std::vector<std::string> logged;  // the problem of each line logged, once a run
};
// GoogleTest finds this overload by argument lookup and prints the case name in failure messages
// instead of the bytes of the object.
void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }

AppSettings defaults() { return AppSettings{}; }

// Wraps a record under the settings key, as the file holds it. The value need not be an object, so
// the cases also pass text and arrays.
std::string stored(const json& settings) { return json{{"settings", settings}}.dump(); }

// Replaces the member or adds it if absent. The record is taken by value, so calls can be nested
// to change several members, as ThreeBadMembers does, without touching the caller's copy.
json with(json record, const std::string& key, json value) {
  record[key] = std::move(value);
  return record;
}

// Works on its own copy as well; erasing a key that is absent changes nothing.
json without(json record, const std::string& key) {
  record.erase(key);
  return record;
}

// The custom record with one change.
std::function<AppSettings()> custom_but(std::function<void(AppSettings&)> change) {
  // The change is captured by copy because the returned function outlives this call. Each call
  // starts from a fresh record, so evaluating it twice in one test gives the same settings.
  return [change] {
    auto s = custom_settings();
    change(s);
    return s;
  };
}

// Counts matches that do not overlap, continuing behind each one: a newline in "a\nb\n" is found
// twice. The part must not be empty, as the search would then never move forward.
std::size_t count_of(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// Runs one LoadCase per test, with the log sent to a file that the test can read back.
class SettingsLoad : public SettingsTest, public ::testing::WithParamInterface<LoadCase> {
 protected:
  void SetUp() override {
    // The base must run first, since it registers the commands.
    SettingsTest::SetUp();
    log::Config config;
    // With standard output off, the file in the test's temporary folder is the one place to look
    // for lines.
    config.to_stdout = false;
    config.file = f.dir.path() / "test.log";
    ASSERT_TRUE(log::configure(config));
  }
  // The log configuration is global to the process, so it is reset to keep one case from writing
  // into the next one's file.
  void TearDown() override { log::reset(); }

  // Reads everything logged so far. A log file that does not exist gives empty text, which counts
  // as no lines.
  std::string log_text() const {
    std::ifstream in(f.dir.path() / "test.log");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
};

TEST_P(SettingsLoad, GivesEachStoredMemberOrItsDefault) {
  const auto& c = GetParam();
  // The NoFile case leaves the file absent instead of writing an empty one.
  if (!c.file.empty()) write_file(c.file);
  // Every window asks; a bad value is logged at the first reading only.
  EXPECT_EQ(get_settings(), settings_to_json(c.expected()));
  EXPECT_EQ(get_settings(), settings_to_json(c.expected()));
  auto log = log_text();
  // Counts the lines of both readings together. ThreeBadMembers must give three lines and not six,
  // and a line that no case expects would raise the count as well.
  EXPECT_EQ(count_of(log, "\n"), c.logged.size()) << log;
  for (const auto& problem : c.logged)
    EXPECT_EQ(count_of(log, "[WARN][app_lib::settings] Stored settings: " + problem + "; the default stands\n"), 1u)
        << problem << "\n" << log;
  // Compared byte for byte, so even a rewrite with equal content in another layout would fail.
  if (!c.file.empty()) {
    std::ifstream in(settings_file());
    std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(after, c.file) << "a bad file is not repaired";
  }
}

// The cases run from unusable files, through missing and mistyped members, to the array form.
// Broken JSON, a file that is not an object and a missing settings key load the defaults silently,
// while a settings value of the wrong shape also logs its problem.
INSTANTIATE_TEST_SUITE_P(
    Cases, SettingsLoad,
    ::testing::Values(
        LoadCase{"NoFile", "", defaults, {}},
        LoadCase{"BrokenJson", R"({"settings": {"audioSource": "mic",)", defaults, {}},
        LoadCase{"FileNotAnObject", R"([1, 2, 3])", defaults, {}},
        LoadCase{"NoSettingsKey", R"({"other": {"audioSource": "mic"}})", defaults, {}},
        LoadCase{"SettingsNotAnObject", stored("mic"), defaults, {"invalid type: string, expected struct AppSettings"}},
        // The stored shortcuts object lacks ten members: they take their defaults.
        LoadCase{"StoredWithPartialShortcuts", stored(custom_record()), custom_settings, {}},
        LoadCase{"ExtraKeysIgnored", stored(with(custom_record(), "theme", "dark")), custom_settings, {}},
        LoadCase{"MissingShortcutsIsNoMerge", stored(without(custom_record(), "shortcuts")), defaults,
                 {"missing field `shortcuts`"}},
        LoadCase{"MissingScalarIsNoMerge", stored(without(custom_record(), "hasSeenTutorial")), defaults,
                 {"missing field `hasSeenTutorial`"}},
        LoadCase{"DaysAsFraction", R"({"settings":{"audioSource":"mic","qualityMode":"fast","alwaysOnTop":false,)"
                                   R"("autoDeleteDays":30.0,"enableNotifications":false,"hasSeenTutorial":true,"shortcuts":{}}})",
                 [] {
                   // The day count is left at its default, 30, which equals the stored 30.0. The
                   // settings alone would not show that the fraction was refused; the logged
                   // problem does.
                   AppSettings s;
                   s.audio_source = "mic";
                   s.quality_mode = "fast";
                   s.always_on_top = false;
                   s.enable_notifications = false;
                   s.has_seen_tutorial = true;
                   return s;
                 },
                 {"`autoDeleteDays`: invalid type: floating point number, expected an integer"}},
        LoadCase{"DaysWithExponent", R"({"settings":{"audioSource":"mic","qualityMode":"fast","alwaysOnTop":true,)"
                                     R"("autoDeleteDays":3e1,"enableNotifications":true,"hasSeenTutorial":true,"shortcuts":{}}})",
                 [] {
                   // An exponent makes 3e1 a floating point number in JSON although its value is
                   // 30, so it is refused like 30.0. The two flags stored as true match their
                   // defaults and need no line here.
                   AppSettings s;
                   s.audio_source = "mic";
                   s.quality_mode = "fast";
                   s.has_seen_tutorial = true;
                   return s;
                 },
                 {"`autoDeleteDays`: invalid type: floating point number, expected an integer"}},
        LoadCase{"DaysNegative", stored(with(custom_record(), "autoDeleteDays", -1)),
                 custom_but([](AppSettings& s) { s.auto_delete_days = 30; }),
                 {"`autoDeleteDays`: invalid value: integer `-1`, expected a non-negative integer"}},
        LoadCase{"DaysTooLarge", stored(with(custom_record(), "autoDeleteDays", 4294967296LL)),
                 custom_but([](AppSettings& s) { s.auto_delete_days = 30; }),
                 {"`autoDeleteDays`: invalid value: integer `4294967296`, out of range"}},
        LoadCase{"DaysAsText", stored(with(custom_record(), "autoDeleteDays", "7")),
                 custom_but([](AppSettings& s) { s.auto_delete_days = 30; }),
                 {"`autoDeleteDays`: invalid type: string, expected an integer"}},
        LoadCase{"FlagAsText", stored(with(custom_record(), "alwaysOnTop", "false")),
                 custom_but([](AppSettings& s) { s.always_on_top = true; }),
                 {"`alwaysOnTop`: invalid type: string, expected a boolean"}},
        LoadCase{"FlagAsNumber", stored(with(custom_record(), "hasSeenTutorial", 1)),
                 custom_but([](AppSettings& s) { s.has_seen_tutorial = false; }),
                 {"`hasSeenTutorial`: invalid type: number, expected a boolean"}},
        LoadCase{"FlagAsObject", stored(with(custom_record(), "enableNotifications", json{{"on", false}})),
                 custom_but([](AppSettings& s) { s.enable_notifications = true; }),
                 {"`enableNotifications`: invalid type: object, expected a boolean"}},
        LoadCase{"SourceAsNumber", stored(with(custom_record(), "audioSource", 1)),
                 custom_but([](AppSettings& s) { s.audio_source = "system"; }),
                 {"`audioSource`: invalid type: number, expected a string"}},
        LoadCase{"SourceNull", stored(with(custom_record(), "qualityMode", nullptr)),
                 custom_but([](AppSettings& s) { s.quality_mode = "balanced"; }),
                 {"`qualityMode`: invalid type: null, expected a string"}},
        LoadCase{"ThreeBadMembers",
                 stored(with(with(with(custom_record(), "alwaysOnTop", json::object()), "audioSource", nullptr),
                             "autoDeleteDays", "30")),
                 custom_but([](AppSettings& s) {
                   // Decoding goes on after a bad member: all three take their defaults and each
                   // is logged, while the quality mode, the tutorial flag and the shortcuts keep
                   // their stored values.
                   s.always_on_top = true;
                   s.audio_source = "system";
                   s.auto_delete_days = 30;
                 }),
                 {"`audioSource`: invalid type: null, expected a string",
                  "`alwaysOnTop`: invalid type: object, expected a boolean",
                  "`autoDeleteDays`: invalid type: string, expected an integer"}},
        LoadCase{"AcceleratorNull", stored(with(custom_record(), "shortcuts", {{"listen", nullptr}, {"hide", "Alt+H"}})),
                 custom_but([](AppSettings& s) {
                   // The case replaces the whole shortcuts object, so the custom accelerators are
                   // gone and the defaults are the starting point. The null costs listen alone;
                   // hide beside it is still read. The problem names both levels, first shortcuts
                   // and then listen.
                   s.shortcuts = default_shortcuts();
                   s.shortcuts.hide = "Alt+H";
                 }),
                 {"`shortcuts`: `listen`: invalid type: null, expected a string"}},
        LoadCase{"AcceleratorAsNumberInArray", stored(with(custom_record(), "shortcuts", json::array({"Alt+1", 2}))),
                 custom_but([](AppSettings& s) {
                   // In an array the place decides the accelerator: the first is listen, which
                   // takes Alt+1, and the second is answer, where the number 2 is refused and the
                   // default stands.
                   s.shortcuts = default_shortcuts();
                   s.shortcuts.listen = "Alt+1";
                 }),
                 {"`shortcuts`: `answer`: invalid type: number, expected a string"}},
        LoadCase{"ShortcutsNull", stored(with(custom_record(), "shortcuts", nullptr)),
                 custom_but([](AppSettings& s) { s.shortcuts = default_shortcuts(); }),
                 {"`shortcuts`: invalid type: null, expected struct Shortcuts"}},
        LoadCase{"EmptyAcceleratorKept", stored(with(custom_record(), "shortcuts", {{"hide", ""}})),
                 [] {
                   // Empty text is a value in its own right and not a missing one, so it must not
                   // be replaced by the default, and nothing is logged.
                   auto s = custom_settings();
                   s.shortcuts = default_shortcuts();
                   s.shortcuts.hide = "";
                   return s;
                 },
                 {}},
        LoadCase{"ArrayForm", stored(json::array({"mic", "fast", false, 7, false, true, json::object()})),
                 [] {
                   // A record may also be an array, read by position in the declared order. Here 7
                   // is the fourth element and becomes the day count, and the empty object in
                   // seventh place leaves all shortcuts at their defaults.
                   AppSettings s;
                   s.audio_source = "mic";
                   s.quality_mode = "fast";
                   s.always_on_top = false;
                   s.auto_delete_days = 7;
                   s.enable_notifications = false;
                   s.has_seen_tutorial = true;
                   return s;
                 },
                 {}},
        LoadCase{"ArrayFormWithBadMember", stored(json::array({"mic", "fast", "no", 7, false, true, json::object()})),
                 [] {
                   // The text "no" in third place leaves alwaysOnTop at its default, true. The
                   // elements behind it keep their places, so 7 is still read as the day count.
                   AppSettings s;
                   s.audio_source = "mic";
                   s.quality_mode = "fast";
                   s.auto_delete_days = 7;
                   s.enable_notifications = false;
                   s.has_seen_tutorial = true;
                   return s;
                 },
                 {"`alwaysOnTop`: invalid type: string, expected a boolean"}},
        LoadCase{"ArrayFormShort", stored(json::array({"mic", "fast", false, 7, false, true})), defaults,
                 {"invalid length 6, expected struct AppSettings with 7 elements"}},
        LoadCase{"ArrayFormLong", stored(json::array({"mic", "fast", false, 7, false, true, json::object(), 1})),
                 defaults, {"invalid length 8, expected struct AppSettings with 7 elements"}},
        LoadCase{"ShortcutsArrayPartial",
                 stored(with(custom_record(), "shortcuts", json::array({"Alt+1", "Alt+2"}))),
                 [] {
                   // A shortcuts array may be short: two elements set listen and answer and the
                   // other eleven take their defaults. The outer array has no such freedom, as six
                   // or eight elements instead of seven lose the whole record. More than thirteen
                   // shortcuts lose the shortcuts but not the rest.
                   auto s = custom_settings();
                   s.shortcuts = default_shortcuts();
                   s.shortcuts.listen = "Alt+1";
                   s.shortcuts.answer = "Alt+2";
                   return s;
                 },
                 {}},
        LoadCase{"ShortcutsArrayTooLong",
                 stored(with(custom_record(), "shortcuts", json::array({"a", "b", "c", "d", "e", "f", "g", "h", "i",
                                                                        "j", "k", "l", "m", "n"}))),
                 custom_but([](AppSettings& s) { s.shortcuts = default_shortcuts(); }),
                 {"`shortcuts`: invalid length 14, expected struct Shortcuts with at most 13 elements"}}),
    [](const auto& info) { return std::string(info.param.name); });

// A save that must be refused. The payload is the full argument object of the command, including
// the settings key, so that a case can leave the key out.
struct SaveCase {
  const char* name;
  json payload;
  std::string error;  // the whole error text
};
void PrintTo(const SaveCase& c, std::ostream* os) { *os << c.name; }

// Prefix of a refused argument. The problem behind it is worded as in the load cases, so changing
// a decoder message affects both suites.
const std::string kFrame = "invalid args `settings` for command `save_settings`: ";

class SettingsSaveRefused : public SettingsTest, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(SettingsSaveRefused, NamesTheProblemAndStoresNothing) {
  const auto& c = GetParam();
  auto reply = f.call("save_settings", c.payload);
  // Tells a command that never replied from one that replied with an error.
  ASSERT_TRUE(reply.answered);
  ASSERT_FALSE(reply.result.has_value());
  EXPECT_EQ(reply.result.error(), c.error);
  // No file may appear, and the reading after it must still give the defaults: the valid members
  // of a refused record are not kept either, neither on disk nor in memory.
  EXPECT_FALSE(fs::exists(settings_file()));
  EXPECT_EQ(get_settings(), settings_to_json(AppSettings{}));
}

// Builds the refusals that need their own payload and then adds one for each required member. Most
// take the valid custom record with a single change, so the error can come from that change alone.
std::vector<SaveCase> save_refusals() {
  std::vector<SaveCase> cases{
      {"NoArgument", json::object(),
       "invalid args `settings` for command `save_settings`: command save_settings missing required key settings"},
      {"NotAnObject", {{"settings", "mic"}}, kFrame + "invalid type: string, expected struct AppSettings"},
      {"Null", {{"settings", nullptr}}, kFrame + "invalid type: null, expected struct AppSettings"},
      {"ShortArray", {{"settings", json::array({"mic", "fast", false, 7, false, true})}},
       kFrame + "invalid length 6, expected struct AppSettings with 7 elements"},
      {"DaysFraction", {{"settings", with(custom_record(), "autoDeleteDays", 30.0)}},
       kFrame + "`autoDeleteDays`: invalid type: floating point number, expected an integer"},
      {"DaysNegative", {{"settings", with(custom_record(), "autoDeleteDays", -1)}},
       kFrame + "`autoDeleteDays`: invalid value: integer `-1`, expected a non-negative integer"},
      {"DaysTooLarge", {{"settings", with(custom_record(), "autoDeleteDays", 4294967296LL)}},
       kFrame + "`autoDeleteDays`: invalid value: integer `4294967296`, out of range"},
      {"FlagAsText", {{"settings", with(custom_record(), "enableNotifications", "yes")}},
       kFrame + "`enableNotifications`: invalid type: string, expected a boolean"},
      {"SourceAsNumber", {{"settings", with(custom_record(), "qualityMode", 2)}},
       kFrame + "`qualityMode`: invalid type: number, expected a string"},
      {"ShortcutsNull", {{"settings", with(custom_record(), "shortcuts", nullptr)}},
       kFrame + "`shortcuts`: invalid type: null, expected struct Shortcuts"},
      {"AcceleratorNull", {{"settings", with(custom_record(), "shortcuts", {{"notes", nullptr}})}},
       kFrame + "`shortcuts`: `notes`: invalid type: null, expected a string"},
      {"ShortcutsTooLong",
       {{"settings", with(custom_record(), "shortcuts", json::array({"a", "b", "c", "d", "e", "f", "g", "h", "i", "j",
                                                                     "k", "l", "m", "n"}))}},
       kFrame + "`shortcuts`: invalid length 14, expected struct Shortcuts with at most 13 elements"},
  };
  // Each of the seven members is left out in turn. The same text serves as the key and as the test
  // name, and as a literal it outlives the case that points to it.
  for (const char* member : {"audioSource", "qualityMode", "alwaysOnTop", "autoDeleteDays", "enableNotifications",
                             "hasSeenTutorial", "shortcuts"})
    cases.push_back({member, {{"settings", without(custom_record(), member)}},
                     kFrame + "missing field `" + member + "`"});
  return cases;
}

// The case names become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, SettingsSaveRefused, ::testing::ValuesIn(save_refusals()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsTest, SaveThenGetReturnsTheRecordAndTheFileHoldsOnlyIt) {
  // The theme member is unknown: it does not make the save fail, but it must be absent from what
  // is stored.
  auto argument = with(custom_record(), "theme", "dark");
  auto reply = f.call("save_settings", {{"settings", argument}});
  ASSERT_TRUE(reply.result.has_value()) << reply.result.error();
  EXPECT_EQ(*reply.result, nullptr);

  EXPECT_EQ(get_settings(), settings_to_json(custom_settings()));
  auto file = read_file();
  ASSERT_EQ(file.size(), 1u);
  // The ordered record is converted to plain json so that both sides have the same type. The
  // argument named three accelerators, yet the file holds all thirteen with the defaults filled
  // in.
  EXPECT_EQ(file["settings"], json(settings_to_json(custom_settings()))) << "all 7 members and all 13 accelerators";
  EXPECT_EQ(file["settings"]["shortcuts"].size(), 13u);
  // The file is readable and writable for its owner and closed to group and others.
  EXPECT_EQ(fs::status(settings_file()).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

  // A later run reads what this one wrote.
  testing::FakeApp next;
  // The first app would answer from the store it holds in memory, so a second app with a folder of
  // its own has to read the copied file.
  next.register_all();
  fs::create_directories(next.app->paths().data_dir);
  fs::copy_file(settings_file(), next.app->paths().data_dir / kSettingsFile);
  EXPECT_EQ(next.call("get_settings").result.value(), settings_to_json(custom_settings()));
}

TEST_F(SettingsTest, ArrayArgumentIsAccepted) {
  // Uses the array form for the record and for its shortcuts. Zero is the lowest day count and is
  // accepted; the one accelerator given is listen, and answer is filled from the defaults.
  auto reply = f.call("save_settings", {{"settings", json::array({"mic", "precise", true, 0, true, false,
                                                                  json::array({"Alt+L"})})}});
  ASSERT_TRUE(reply.result.has_value()) << reply.result.error();
  auto got = get_settings();
  EXPECT_EQ(got["qualityMode"], "precise");
  EXPECT_EQ(got["autoDeleteDays"], 0);
  EXPECT_EQ(got["shortcuts"]["listen"], "Alt+L");
  EXPECT_EQ(got["shortcuts"]["answer"], "CommandOrControl+Shift+I");
}

TEST_F(SettingsTest, FailedSaveLeavesTheStoreAsItWas) {
  // Stores a known record first, so that the later reading can tell the old value from the
  // rejected one.
  ASSERT_TRUE(f.call("save_settings", {{"settings", custom_record()}}).result.has_value());
  // A folder where the file should be: the new file cannot take its place.
  fs::remove(settings_file());
  fs::create_directories(settings_file() / "inside");

  auto changed = with(custom_record(), "audioSource", "system");
  auto reply = f.call("save_settings", {{"settings", changed}});
  ASSERT_FALSE(reply.result.has_value());
  EXPECT_NE(reply.result.error().find("failed to write"), std::string::npos) << reply.result.error();
  // The new value must be undone in memory when the write fails: the reading gives mic, although
  // the refused save asked for system.
  EXPECT_EQ(get_settings(), settings_to_json(custom_settings())) << "the rejected value is not kept";
  for (const auto& entry : fs::directory_iterator(f.app->paths().data_dir))
    EXPECT_EQ(entry.path().filename(), kSettingsFile) << "no temporary file is left behind";
}

TEST_F(SettingsTest, UnopenableStoreFailsBothCommands) {
  // The data folder is a file: the save cannot create it.
  fs::create_directories(f.app->paths().data_dir.parent_path());
  // The parent folder must exist for this file to be created. From here on, the data folder's path
  // names a plain file.
  std::ofstream(f.app->paths().data_dir) << "not a folder";
  auto reply = f.call("save_settings", {{"settings", custom_record()}});
  ASSERT_FALSE(reply.result.has_value());
  EXPECT_NE(reply.result.error().find("failed to create the folder"), std::string::npos) << reply.result.error();
  // The reading still answers, with the defaults; the save is the one that reports the error.
  EXPECT_EQ(get_settings(), settings_to_json(AppSettings{}));
}

}  // namespace
}  // namespace dorv::app
