// Unpacking a release archive and swapping it in for the installed program folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <random>

#include "app/updater_install.hpp"
#include "peers/update_release.hpp"
#include "support/test_support.hpp"

namespace dorv::app::updater {
namespace {

namespace fs = std::filesystem;
using testing::ArchiveMember;
using testing::make_tar_gz;

// The span only points into `s`, so the string must outlive it. A temporary will do inside one
// call, as in `bytes(make_tar_gz(...))`, because it lives until the whole expression is done.
std::span<const std::uint8_t> bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Missing parent folders are made first, since an ofstream creates the file but not the way to it.
// The stream is a temporary, so the content is flushed and the file closed before the function
// returns.
void write_file(const fs::path& p, const std::string& content) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

// Every file and link under `root` with its contents (a link shows "-> target").
std::map<std::string, std::string> snapshot(const fs::path& root) {
  std::map<std::string, std::string> out;
  // The iterator lists links to folders but does not walk into them, so a link cannot bring files
  // from elsewhere into the map.
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    std::string rel = e.path().lexically_relative(root).string();
    // Links have to be tested first: is_regular_file() follows a link, so `share/current` would
    // otherwise show the text of readme.txt and not its target.
    if (e.is_symlink()) {
      out[rel] = "-> " + fs::read_symlink(e.path()).string();
    } else if (e.is_regular_file()) {
      std::ifstream in(e.path(), std::ios::binary);
      out[rel] = std::string(std::istreambuf_iterator<char>(in), {});
    } else {
      // The trailing slash keeps a folder apart from an empty file of the same name and makes
      // empty folders count in a comparison.
      out[rel + "/"] = "";
    }
  }
  return out;
}

// Files as snapshot() shows them once written: with the folders on their way.
std::map<std::string, std::string> with_folders(const std::map<std::string, std::string>& files) {
  auto out = files;
  // Walks up from each name: `share/mine/a.txt` adds `share/mine/`, then `share/`, and stops when
  // the parent is empty. Names must be relative, because the parent of `/` is `/` again and the
  // loop would not end.
  for (const auto& [name, content] : files)
    for (fs::path p = fs::path(name).parent_path(); !p.empty(); p = p.parent_path()) out[p.string() + "/"] = "";
  return out;
}

// `dest` is built from `tmp`, so `tmp` has to stay declared before it. The folder sits one level
// below the temporary one, which leaves room to notice an entry that climbs out of it.
class UpdaterUnpack : public ::testing::Test {
 protected:
  testing::TempDir tmp;
  fs::path dest = tmp.path() / "out";
  void SetUp() override { fs::create_directory(dest); }
};

// The archive has no entry for `dorv/share/`, so unpacking has to create that folder itself, and
// the leading `./` must vanish from the name. The two links name the same file differently: the
// symlink's target counts from its own folder, the hard link's from the archive's root.
TEST_F(UpdaterUnpack, UnpacksFilesFoldersAndLinksInside) {
  std::string archive = make_tar_gz({
      {"dorv/", "", ArchiveMember::folder, 0755},
      {"dorv/dorv", "#!/bin/sh\n", ArchiveMember::file, 04755},
      {"./dorv/share/readme.txt", "hello", ArchiveMember::file, 0644},
      {"dorv/share/current", "readme.txt", ArchiveMember::symlink},
      {"dorv/share/same.txt", "dorv/share/readme.txt", ArchiveMember::hardlink},
  });
  auto unpacked = unpack_archive(bytes(archive), dest);
  ASSERT_TRUE(unpacked) << unpacked.error();
  EXPECT_EQ(snapshot(dest), (std::map<std::string, std::string>{{"dorv/", ""},
                                                                {"dorv/dorv", "#!/bin/sh\n"},
                                                                {"dorv/share/", ""},
                                                                {"dorv/share/readme.txt", "hello"},
                                                                {"dorv/share/current", "-> readme.txt"},
                                                                {"dorv/share/same.txt", "hello"}}));
  struct stat st {};
  ASSERT_EQ(::stat((dest / "dorv/dorv").c_str(), &st), 0);
  // The mode 04755 is 0755 plus the set-user-id bit 04000. The owner's execute bit must survive,
  // or the program could not be started, while the 04000 part goes.
  EXPECT_TRUE(st.st_mode & S_IXUSR);
  EXPECT_FALSE(st.st_mode & S_ISUID) << "set-id bits from an archive are dropped";
}

// Paths are judged by where they end up. In `dorv/../../evil` the first `..` cancels `dorv` and
// the second leaves `dest`. The symlink in `dorv/` needs two steps up to escape, but the hard link
// only one, since its target counts from the root; its error also names the target and not the
// link.
TEST_F(UpdaterUnpack, RefusesEntriesLeadingOutside) {
  struct Case {
    const char* name;
    std::vector<ArchiveMember> members;
    const char* error;
  };
  const Case cases[] = {
      {"absolute path", {{"/tmp/evil", "x"}}, "The update archive was refused: the entry `/tmp/evil` has an absolute path"},
      {"parent folder", {{"dorv/../../evil", "x"}}, "The update archive was refused: the entry `dorv/../../evil` leads out of the folder"},
      {"absolute link", {{"dorv/l", "/etc/passwd", ArchiveMember::symlink}},
       "The update archive was refused: the link `\"dorv/l\"` points outside the folder"},
      {"escaping link", {{"dorv/l", "../../etc", ArchiveMember::symlink}},
       "The update archive was refused: the link `\"dorv/l\"` points outside the folder"},
      {"hard link out", {{"dorv/h", "../etc/passwd", ArchiveMember::hardlink}},
       "The update archive was refused: the entry `../etc/passwd` leads out of the folder"},
  };
  for (const auto& c : cases) {
    auto s = unpack_archive(bytes(make_tar_gz(c.members)), dest);
    ASSERT_FALSE(s) << c.name;
    EXPECT_EQ(s.error(), c.error) << c.name;
  }
  // `dest` is `out` in the temporary folder, so `dorv/../../evil` would land beside it as `evil`.
  // These two checks look at the places the first two cases aim for, in case a file was written
  // before the refusal.
  EXPECT_FALSE(fs::exists(tmp.path() / "evil"));
  EXPECT_FALSE(fs::exists("/tmp/evil"));
}

TEST_F(UpdaterUnpack, RefusesBrokenAndOversizedArchives) {
  std::string noise(4096, '\0');
  // The seed is fixed and the generator's sequence is set by the standard, so the noise is the
  // same on every run.
  std::mt19937 rng(7);
  for (char& c : noise) c = static_cast<char>(rng());
  // Incompressible contents, so that cutting the archive in half cuts into a file's data.
  std::string good = make_tar_gz({{"dorv/dorv", noise}, {"dorv/b", "b"}});
  // `good` holds 4096 + 1 bytes in two entries. A limit of 4000 bytes is passed by the first file
  // alone, with 10 entries allowed; in the last case 1 << 20 bytes leave ample room, so only the
  // second entry can break the limit of 1.
  struct Case {
    const char* name;
    std::string archive;
    UnpackLimits limits;
    const char* error_start;
  };
  const Case cases[] = {
      {"not an archive", "this is no archive at all", {}, "The update archive could not be unpacked: "},
      {"empty input", "", {}, "The update archive could not be unpacked: "},
      {"truncated", good.substr(0, good.size() / 2), {}, "The update archive could not be unpacked: "},
      {"empty archive", make_tar_gz({}), {}, "The update archive was refused: it is empty"},
      {"too large", good, {.max_bytes = 4000, .max_entries = 10}, "The update archive was refused: it unpacks to more than 4000 bytes"},
      {"too many entries", good, {.max_bytes = 1 << 20, .max_entries = 1}, "The update archive was refused: it holds more than 1 entries"},
  };
  for (const auto& c : cases) {
    // A damaged archive may fail after part of it was written, so each case starts with an empty
    // folder.
    fs::remove_all(dest);
    fs::create_directory(dest);
    auto s = unpack_archive(bytes(c.archive), dest, c.limits);
    ASSERT_FALSE(s) << c.name;
    EXPECT_TRUE(s.error().starts_with(c.error_start)) << c.name << ": " << s.error();
  }
}

// The program folder is `opt/dorv` in the temporary folder and the only thing in `opt`.
// expect_no_leftovers() relies on that, so a test that puts something else beside it must expect
// it to be gone after the install.
class UpdaterInstall : public ::testing::Test {
 protected:
  testing::TempDir tmp;
  fs::path installed = tmp.path() / "opt" / "dorv";
  InstallTarget target{installed, "dorv", {}};
  // The marker lists the two other files but not itself. It makes the folder count as the
  // program's own; without it an install would be refused because of the folder, and the tests of
  // bad archives would see the wrong error.
  std::map<std::string, std::string> old_files{{"dorv", "old program"},
                                               {"old.txt", "old"},
                                               {kReleaseMarker, testing::release_marker({"dorv", "old.txt"})}};

  void SetUp() override { write_folder(old_files); }
  // The folder is emptied first, so a test that calls this again for another case does not keep
  // files of the one before. remove_all() also accepts a folder that is not there.
  void write_folder(const std::map<std::string, std::string>& files) {
    fs::remove_all(installed);
    fs::create_directories(installed);
    for (const auto& [name, content] : files) write_file(installed / name, content);
  }
  // Only the installed folder is left beside it: no staging or parked copies.
  void expect_no_leftovers() {
    std::vector<std::string> names;
    // The iterator skips only `.` and `..`, so hidden names such as `.dorv.update-0123` are seen
    // as well.
    for (const auto& e : fs::directory_iterator(installed.parent_path())) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"dorv"});
  }
  // The lock is a local, so it is held during the whole install and given up on return; that lets
  // a test call this several times. A lock that cannot be had is returned as the install's own
  // failure.
  Status install(const std::string& archive) {
    auto lock = InstallLock::acquire(installed);
    if (!lock) return fail(lock.error());
    return install_release(bytes(archive), target, *lock);
  }
};

// The name `dorv-1.2.0` is dropped and its contents become the installed folder. `old.txt` must be
// gone afterwards, because the folder is replaced and not merged.
TEST_F(UpdaterInstall, ReplacesTheFolderWithTheArchivesTopFolder) {
  auto s = install(testing::make_release("dorv-1.2.0", {{"dorv", "new program", ArchiveMember::file, 0755},
                                                        {"new.txt", "new"}}));
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(snapshot(installed), (std::map<std::string, std::string>{
                                     {"dorv", "new program"},
                                     {"new.txt", "new"},
                                     {kReleaseMarker, testing::release_marker({"dorv", "new.txt"})}}));
  expect_no_leftovers();
  EXPECT_TRUE(check_program_folder(installed)) << "the next update may replace it again";
}

// With no top folder the entries lie at the archive's root. The marker also has to list `share/`,
// though it was not given as a member, and the link `share/latest`, or the check at the end would
// take them for additions.
TEST_F(UpdaterInstall, ArchiveWithoutTopFolderIsTheFolderItself) {
  auto s = install(testing::make_release(
      "", {{"dorv", "new program"}, {"share/x", "x"}, {"share/latest", "x", ArchiveMember::symlink}}));
  ASSERT_TRUE(s) << s.error();
  EXPECT_EQ(snapshot(installed),
            (std::map<std::string, std::string>{
                {"dorv", "new program"},
                {"share/", ""},
                {"share/x", "x"},
                {"share/latest", "-> x"},
                {kReleaseMarker, testing::release_marker({"dorv", "share/", "share/latest", "share/x"})}}));
  expect_no_leftovers();
  EXPECT_TRUE(check_program_folder(installed)) << "a link the release brought is the program's own too";
}

TEST_F(UpdaterInstall, FailureLeavesTheOldFolderUntouched) {
  struct Case {
    const char* name;
    std::string archive;
    const char* error_start;
  };
  // A std::string, so that the cases below can join it to a literal.
  const std::string marker = std::string(kReleaseMarker);
  // The cases on markers use make_tar_gz(), because make_release() adds a fitting marker itself.
  // List and contents must agree both ways: `extra` is there but not listed, `lib/` is listed but
  // not there. The corrupt archive is cut to 60 bytes, so its stream ends early.
  const Case cases[] = {
      {"no program inside", testing::make_release("dorv", {{"readme", "x"}}),
       "The update archive was refused: it does not hold the program `dorv`"},
      {"corrupt archive", testing::make_release("dorv", {{"dorv", std::string(50'000, 'z')}}).substr(0, 60),
       "The update archive could not be unpacked"},
      {"entry leading out", make_tar_gz({{"dorv/dorv", "p"}, {"dorv/../../../x", "x"}}), "The update archive was refused"},
      {"release without its marker", make_tar_gz({{"dorv/dorv", "new program"}}),
       "The update archive was refused: it holds no .dorv-release file"},
      {"marker that leaves a file out",
       make_tar_gz({{"dorv/dorv", "p"}, {"dorv/extra", "e"}, {"dorv/" + marker, testing::release_marker({"dorv"})}}),
       "The update archive was refused: its .dorv-release file does not list `extra`"},
      {"marker that lists a file the release lacks",
       make_tar_gz({{"dorv/dorv", "p"}, {"dorv/" + marker, testing::release_marker({"dorv", "lib/"})}}),
       "The update archive was refused: it lacks `lib/`, which its .dorv-release file lists"},
      {"marker of another kind", make_tar_gz({{"dorv/dorv", "p"}, {"dorv/" + marker, "dorv\n"}}),
       "The update archive was refused: its .dorv-release file is not a release's"},
  };
  for (const auto& c : cases) {
    auto s = install(c.archive);
    ASSERT_FALSE(s) << c.name;
    EXPECT_TRUE(s.error().starts_with(c.error_start)) << c.name << ": " << s.error();
    // `old_files` can be compared as it stands because its files all lie at the top, so no folder
    // entries are missing from it.
    EXPECT_EQ(snapshot(installed), old_files) << c.name;
    expect_no_leftovers();
  }
}

// The program copied into a folder of other things (~/.local/bin, /usr/local/bin): replacing the
// folder would take the other things with it.
TEST_F(UpdaterInstall, RefusesAFolderThatIsNotTheProgramsOwn) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> files;
    const char* reason;
  };
  const std::string marker = kReleaseMarker;
  // Where a whole folder was added, the error names the folder and not what is inside:
  // `share/mine/` and not `share/mine/a.txt`. The listed `share/` does not cover what lies below
  // it.
  const Case cases[] = {
      {"a shared folder of programs", {{"dorv", "old program"}, {"other-tool", "x"}, {"notes.txt", "mine"}},
       "(it holds no .dorv-release file)"},
      {"the program's folder with a file added",
       {{"dorv", "old program"}, {"todo.txt", "mine"}, {marker, testing::release_marker({"dorv"})}},
       "(it holds `todo.txt`, which no release brought)"},
      {"a file added in a folder of the release",
       {{"dorv", "old program"}, {"share/x", "x"}, {"share/mine/a.txt", "mine"},
        {marker, testing::release_marker({"dorv", "share/", "share/x"})}},
       "(it holds `share/mine/`, which no release brought)"},
      {"a marker of another kind", {{"dorv", "old program"}, {marker, "dorv\n"}},
       "(its .dorv-release file is not a release's)"},
  };
  // This release is sound, so a refusal can only come from the folder it would replace.
  const std::string release = testing::make_release("dorv", {{"dorv", "new program"}});
  for (const auto& c : cases) {
    write_folder(c.files);
    auto s = install(release);
    ASSERT_FALSE(s) << c.name;
    // The message shows the path with links resolved, so the expected text needs canonical() too;
    // the temporary folder may itself be reached through a link.
    EXPECT_EQ(s.error(), "The update was not installed: the folder " + fs::canonical(installed).string() +
                             " is not the program's own " + c.reason +
                             ". An update replaces the whole folder, so it installs only into a folder unpacked "
                             "from a release archive, with nothing added")
        << c.name;
    // with_folders() is needed here because one case has nested files, and snapshot() lists
    // `share/` and `share/mine/` as entries of their own.
    EXPECT_EQ(snapshot(installed), with_folders(c.files)) << c.name;
    expect_no_leftovers();
  }
}

// Runs on the folder of the real build, whose path is compiled in as DORV_PROGRAM. A build step
// that puts another file there without listing it in the marker makes this fail.
TEST(ProgramFolder, TheBuiltProgramFolderIsTheProgramsOwn) {
  fs::path folder = fs::path(DORV_PROGRAM).parent_path();
  auto s = check_program_folder(folder);
  EXPECT_TRUE(s) << s.error();
}

// The leftover lies beside the installed folder, where expect_no_leftovers() looks, and a later
// successful install has to clear it away.
TEST_F(UpdaterInstall, RemovesLeftoversOfAnInterruptedInstall) {
  write_file(installed.parent_path() / ".dorv.update-0123/dorv/dorv", "half");
  ASSERT_TRUE(install(testing::make_release("", {{"dorv", "new program"}})));
  expect_no_leftovers();
}

TEST_F(UpdaterInstall, MissingFolderIsReported) {
  fs::remove_all(installed);
  EXPECT_TRUE(InstallLock::acquire(installed).error().starts_with("The installation folder"));
}

// Both attempts come from the same process, so the lock must also hold between two owners within
// one program, not just between programs.
TEST_F(UpdaterInstall, SecondInstallIsRefusedWhileTheFirstHoldsTheFolder) {
  auto first = InstallLock::acquire(installed);
  ASSERT_TRUE(first);
  auto second = InstallLock::acquire(installed);
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "An update is already being installed");
  { InstallLock released = std::move(*first); }
  // The lock was moved into a variable of the inner block and given up at its closing brace.
  // `first` still exists here, so a moved-from lock must no longer hold the folder.
  EXPECT_TRUE(InstallLock::acquire(installed));
}

}  // namespace
}  // namespace dorv::app::updater
