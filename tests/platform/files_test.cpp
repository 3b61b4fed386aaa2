// Directory search, file dates and file actions on real folders.
#include "platform/files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "tests/support/support.h"

namespace {

namespace fs = std::filesystem;
using common::Utf8ToGbkText;

// Takes its argument by value and returns it sorted, so the caller's vector is untouched.
std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// Names in the folder, as the tests see it: every entry, native UTF-8.
std::set<std::string> NamesIn(const fs::path& folder) {
  // A std::set keeps the names sorted, so whole folders can be compared in one step.
  // directory_iterator leaves out "." and "..", and it throws if the folder does not exist.
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// A package folder as the game leaves it, with the traps of a scan:
//   ABC.NPK, b.npk, x.npknpk, _A_, noext, 地下城.npk (files)
//   link.npk -> ABC.NPK, dangling.npk -> nowhere, sub.npk/ (a folder), folder/ (a folder)
class SearchTest : public ::testing::Test {
 protected:
  // Each file holds its own name as content. The two folders and the dangling link carry
  // package-like names, so a search must skip them by kind and not by name.
  void SetUp() override {
    for (const char* name : {"ABC.NPK", "b.npk", "x.npknpk", "_A_", "noext", "地下城.npk"}) {
      support::WriteFile(dir_ / name, name);
    }
    // The link targets are relative, so they resolve inside the same folder: link.npk reaches
    // ABC.NPK.
    fs::create_symlink("ABC.NPK", dir_ / "link.npk");
    fs::create_symlink("nowhere", dir_ / "dangling.npk");
    fs::create_directories(dir_ / "sub.npk");
    fs::create_directories(dir_ / "folder");
  }

  // Builds a Windows-style pattern in GBK: the folder's text, a backslash, then the last part
  // converted from UTF-8.
  common::Text Pattern(const std::string& last) const {
    return dir_.Text() + "\\" + Utf8ToGbkText(last);
  }

  // FindEntries gives GBK names in listing order, so they are converted back to UTF-8 and sorted
  // to compare with the sorted expected lists.
  std::vector<std::string> Found(const std::string& last) const {
    std::vector<std::string> names;
    for (const common::Text& name : platform::FindEntries(Pattern(last))) {
      names.push_back(common::GbkToUtf8(name));
    }
    return Sorted(names);
  }

  support::TempDir dir_{"velmora-search"};
};

// One row of the wildcard table: a label that also names the generated test, a UTF-8 pattern, and
// the names expected in sorted order.
struct PatternCase {
  const char* label;
  const char* pattern;
  std::vector<std::string> expected;  // sorted, UTF-8
};

class FindEntriesTest : public SearchTest, public ::testing::WithParamInterface<PatternCase> {};

TEST_P(FindEntriesTest, MatchesWindowsWildcardsOnFilesOnly) {
  EXPECT_EQ(Found(GetParam().pattern), GetParam().expected);
}

// Matching ignores case, and a name without wildcards matches a single name. "?" takes exactly one
// character, including a Chinese one that is two bytes in GBK. "*.*" also takes names without a
// dot. No pattern ever returns dangling.npk, sub.npk or folder.
INSTANTIATE_TEST_SUITE_P(
    Patterns, FindEntriesTest,
    ::testing::Values(
        PatternCase{"packages", "*.npk", {"ABC.NPK", "b.npk", "link.npk", "地下城.npk"}},
        PatternCase{"upper_case_pattern", "*.NPK", {"ABC.NPK", "b.npk", "link.npk", "地下城.npk"}},
        PatternCase{"longer_extension_only", "*.npknpk", {"x.npknpk"}},
        PatternCase{"no_wildcard_is_one_name", "_a_", {"_A_"}},
        PatternCase{"no_wildcard_exact_case", "b.npk", {"b.npk"}},
        PatternCase{"question_mark_is_one_char", "?.npk", {"b.npk"}},
        PatternCase{"question_mark_inside", "a?c.npk", {"ABC.NPK"}},
        PatternCase{"question_mark_takes_a_chinese_char", "?下城.npk", {"地下城.npk"}},
        PatternCase{"question_mark_needs_a_char", "b.npk?", {}},
        PatternCase{"chinese_prefix", "地*", {"地下城.npk"}},
        PatternCase{"star",
                    "*",
                    {"ABC.NPK", "_A_", "b.npk", "link.npk", "noext", "x.npknpk", "地下城.npk"}},
        PatternCase{"star_dot_star_takes_names_without_dot",
                    "*.*",
                    {"ABC.NPK", "_A_", "b.npk", "link.npk", "noext", "x.npknpk", "地下城.npk"}},
        PatternCase{
            "two_stars", "*n*k*", {"ABC.NPK", "b.npk", "link.npk", "x.npknpk", "地下城.npk"}},
        PatternCase{"folder_name_is_no_file", "folder", {}},
        PatternCase{"nothing_matches", "*.txt", {}}),
    [](const ::testing::TestParamInfo<PatternCase>& info) { return info.param.label; });

TEST_F(SearchTest, KeepsTheOrderOfTheListing) {
  std::vector<common::Text> listed;  // what the folder listing gives, filtered like the search
  for (const auto& entry : fs::directory_iterator(dir_.path())) {
    std::string extension = entry.path().extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (entry.is_regular_file() && extension == ".npk") {
      listed.push_back(Utf8ToGbkText(entry.path().filename().string()));
    }
  }
  // The four are ABC.NPK, b.npk, link.npk and 地下城.npk; comparing whole vectors then checks the
  // order, not just the contents.
  ASSERT_EQ(listed.size(), 4u);
  EXPECT_EQ(platform::FindEntries(Pattern("*.npk")), listed);
}

// Unlike FindEntries, ListEntries keeps folders, marking them with isFolder, and keeps the
// dangling link among the other entries.
TEST_F(SearchTest, ListEntriesKeepsFoldersAndMarksThem) {
  std::vector<std::string> folders;
  std::vector<std::string> others;
  for (const platform::DirEntry& entry : platform::ListEntries(Pattern("*"))) {
    (entry.isFolder ? folders : others).push_back(common::GbkToUtf8(entry.name));
  }
  EXPECT_EQ(Sorted(folders), (std::vector<std::string>{"folder", "sub.npk"}));
  EXPECT_EQ(Sorted(others),
            (std::vector<std::string>{"ABC.NPK", "_A_", "b.npk", "dangling.npk", "link.npk",
                                      "noext", "x.npknpk", "地下城.npk"}));
}

// The folder part of the pattern matches on disk regardless of case, with backslashes or slashes
// alike, and the name found keeps its case on disk, SPRITE.NPK.
TEST_F(SearchTest, FolderPartIsMappedLikeAnyPath) {
  support::WriteFile(dir_ / "Game/ImagePacks2/SPRITE.NPK", "s");
  const common::Text pattern = dir_.Text() + "\\game\\imagepacks2\\*.npk";
  EXPECT_EQ(platform::FindEntries(pattern), (std::vector<common::Text>{"SPRITE.NPK"}));
  EXPECT_EQ(platform::FindEntries(dir_.Text() + "/game/imagepacks2/*.npk"),
            (std::vector<common::Text>{"SPRITE.NPK"}));

  // Through a drive of the prefix.
  support::WinePrefix prefix;
  // Drive D of the prefix points at the Game folder, so "D:\ImagePacks2" reaches the same file; Q
  // is not mapped and finds nothing.
  prefix.MapDrive('d', dir_.path() / "Game");
  EXPECT_EQ(platform::FindEntries("D:\\ImagePacks2\\*.npk"),
            (std::vector<common::Text>{"SPRITE.NPK"}));
  EXPECT_TRUE(platform::FindEntries("Q:\\ImagePacks2\\*.npk").empty());
}

// The current folder belongs to the whole process. The checks below are EXPECTs, which do not end
// the test, so the old folder is always put back at the end.
TEST_F(SearchTest, RelativePatternSearchesTheCurrentFolder) {
  const fs::path previous = fs::current_path();
  fs::current_path(dir_.path());
  EXPECT_EQ(platform::FindEntries("*.npknpk"), (std::vector<common::Text>{"x.npknpk"}));
  // "FOLDER" matches "folder" regardless of case, and ".." then leads back up, so the pattern
  // names _A_ in the temporary folder.
  EXPECT_EQ(platform::FindEntries("FOLDER\\..\\_a_"), (std::vector<common::Text>{"_A_"}));
  fs::current_path(previous);
}

TEST_F(SearchTest, NothingForMissingFoldersAndEmptyNames) {
  // The patterns are a missing folder, a file used as a folder, an empty last part twice, and
  // empty text. Both search functions give an empty result for each.
  for (const common::Text& pattern : {Pattern("missing\\*.npk"), Pattern("ABC.NPK\\*"),
                                      Pattern("folder\\"), dir_.Text() + "\\", common::Text()}) {
    SCOPED_TRACE(pattern);
    EXPECT_TRUE(platform::FindEntries(pattern).empty());
    EXPECT_TRUE(platform::ListEntries(pattern).empty());
  }
}

// The first name is not valid UTF-8 and the second has a character outside GBK. Both still count:
// the four packages plus these two make 6.
TEST_F(SearchTest, NamesThatDoNotConvertAreHarmless) {
  support::WriteFile(dir_ / "bad\xff\xfe.npk", "bad");        // not UTF-8
  support::WriteFile(dir_ / "emoji\U0001F600.npk", "emoji");  // outside GBK
  const std::vector<common::Text> found = platform::FindEntries(Pattern("*.npk"));
  EXPECT_EQ(found.size(), 6u);
  // The name outside GBK comes back in this replaced form.
  EXPECT_NE(std::find(found.begin(), found.end(), "emoji??.npk"), found.end());
  for (const common::Text& name : found) {
    // Each name found, replaced or not, is given back to ModifiedDateText, and the result must
    // never be empty.
    EXPECT_FALSE(platform::ModifiedDateText(dir_.Text() + "\\" + name).empty());
  }
}

// --- Dates ---

TEST_F(SearchTest, ModifiedDateTextOfFilesAndPatterns) {
  // The arguments are year, month and day, with optional hour and minute.
  support::SetModifiedTime(dir_ / "ABC.NPK", 2013, 3, 15);
  support::SetModifiedTime(dir_ / "folder", 2009, 12, 31, 23, 59);
  support::SetModifiedTime(dir_ / "x.npknpk", 2020, 1, 2, 0, 1);
  using namespace common::literals;
  struct Case {
    common::Text path;
    common::Text expected;
  };
  // A name is found regardless of case, through a doubled separator, and through a link to its
  // file; a pattern takes its first match. Anything not found, including an empty path or an empty
  // last part, gives the fixed text "100年1月1日". Day and month are not padded: 2020年1月2日.
  const Case cases[] = {
      {Pattern("ABC.NPK"), "2013年3月15日"_gbk},
      {Pattern("abc.npk"), "2013年3月15日"_gbk},           // the list shows lower case
      {dir_.Text() + "\\\\abc.npk", "2013年3月15日"_gbk},  // doubled separator
      {Pattern("link.npk"), "2013年3月15日"_gbk},          // the link's file
      {Pattern("folder"), "2009年12月31日"_gbk},
      {Pattern("x.npknpk"), "2020年1月2日"_gbk},
      {Pattern("*.npknpk"), "2020年1月2日"_gbk},  // first match of a pattern
      {Pattern("a?c.npk"), "2013年3月15日"_gbk},
      {Pattern("missing.npk"), "100年1月1日"_gbk},
      {Pattern("*.txt"), "100年1月1日"_gbk},
      {Pattern("folder\\"), "100年1月1日"_gbk},
      {Pattern("missing\\abc.npk"), "100年1月1日"_gbk},
      {"", "100年1月1日"_gbk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(platform::ModifiedDateText(c.path), c.expected);
  }
}

// The date is looked up again on each call, so a file removed after it was found gets the missing
// date.
TEST_F(SearchTest, DateOfAFileThatWentAwayIsTheMissingDate) {
  const std::vector<common::Text> names = platform::FindEntries(Pattern("b.npk"));
  ASSERT_EQ(names, (std::vector<common::Text>{"b.npk"}));
  fs::remove(dir_ / "b.npk");
  using namespace common::literals;
  EXPECT_EQ(platform::ModifiedDateText(Pattern("b.npk")), "100年1月1日"_gbk);
}

// --- File actions ---

class FileActionTest : public ::testing::Test {
 protected:
  // Paths are given with backslashes and converted from UTF-8 to GBK, as the program would pass
  // them.
  common::Text At(const std::string& relative) const {
    return dir_.Text() + "\\" + Utf8ToGbkText(relative);
  }
  // Gives "<missing>" for an unreadable file, so an absent file never compares equal to an empty
  // one.
  std::string Content(const std::string& relative) const {
    return support::ReadFile(dir_ / relative).value_or("<missing>");
  }
  support::TempDir dir_{"velmora-files"};
};

// Names match regardless of case, a link to a file counts as a file, and a trailing backslash
// still names the folder. An empty path is neither a file nor a folder.
TEST_F(FileActionTest, ExistenceOfFilesAndFolders) {
  support::WriteFile(dir_ / "Data/File.TXT", "x");
  fs::create_symlink("Data/File.TXT", dir_ / "link");
  struct Case {
    const char* path;
    bool file;
    bool folder;
  };
  for (const Case& c : {Case{"Data\\File.TXT", true, false}, Case{"data\\file.txt", true, false},
                        Case{"link", true, false}, Case{"Data", false, true},
                        Case{"DATA\\", false, true}, Case{"Data\\none", false, false}}) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(platform::FileExists(At(c.path)), c.file);
    EXPECT_EQ(platform::FolderExists(At(c.path)), c.folder);
  }
  EXPECT_FALSE(platform::FileExists(""));
  EXPECT_FALSE(platform::FolderExists(""));
}

TEST_F(FileActionTest, WriteAndReadBytes) {
  // The length is given because the literal holds a NUL. The CR LF, the NUL and the 0xff byte must
  // all come back unchanged.
  const std::string bytes("line\r\n\0\xff end", 12);
  ASSERT_TRUE(platform::WriteFileBytes(At("地下城.txt"), bytes));
  EXPECT_EQ(Content("地下城.txt"), bytes);
  EXPECT_EQ(platform::ReadFileBytes(At("地下城.TXT")), bytes);

  // Replacing keeps the existing name (and its case) and leaves no temporary file behind.
  support::WriteFile(dir_ / "Notes.TXT", "old");
  // notes.txt finds Notes.TXT and writes under that name, and the listing then shows no third,
  // temporary name.
  ASSERT_TRUE(platform::WriteFileBytes(At("notes.txt"), "new"));
  EXPECT_EQ(Content("Notes.TXT"), "new");
  EXPECT_EQ(NamesIn(dir_.path()), (std::set<std::string>{"Notes.TXT", "地下城.txt"}));

  // An empty file reads back as an empty string, not as a failure.
  ASSERT_TRUE(platform::WriteFileBytes(At("empty"), ""));
  EXPECT_EQ(platform::ReadFileBytes(At("empty")), std::string());
}

// Writing fails for a missing parent folder, for a folder, and for an empty path; reading fails
// for a missing file, a folder and an empty path. The final listing shows that no failed write
// left a file behind.
TEST_F(FileActionTest, WriteAndReadFailures) {
  fs::create_directories(dir_ / "folder");
  EXPECT_FALSE(platform::WriteFileBytes(At("missing\\a.txt"), "x"));
  EXPECT_FALSE(platform::WriteFileBytes(At("folder"), "x"));
  EXPECT_FALSE(platform::WriteFileBytes("", "x"));
  EXPECT_EQ(platform::ReadFileBytes(At("missing.txt")), std::nullopt);
  EXPECT_EQ(platform::ReadFileBytes(At("folder")), std::nullopt);
  EXPECT_EQ(platform::ReadFileBytes(""), std::nullopt);
  EXPECT_EQ(NamesIn(dir_.path()), (std::set<std::string>{"folder"}));
}

// The name is matched regardless of case. A second delete finds nothing and fails, and a folder is
// never removed, content included.
TEST_F(FileActionTest, DeleteRemovesFilesOnly) {
  support::WriteFile(dir_ / "ABC.NPK", "x");
  support::WriteFile(dir_ / "folder/inner", "x");
  EXPECT_TRUE(platform::DeleteFileAt(At("abc.npk")));
  EXPECT_FALSE(fs::exists(dir_ / "ABC.NPK"));
  EXPECT_FALSE(platform::DeleteFileAt(At("abc.npk")));  // nothing left to remove
  EXPECT_FALSE(platform::DeleteFileAt(At("folder")));
  EXPECT_TRUE(fs::exists(dir_ / "folder/inner"));
  EXPECT_FALSE(platform::DeleteFileAt(""));
}

TEST_F(FileActionTest, CopyCreatesOrReplacesTheTarget) {
  support::WriteFile(dir_ / "src/ABC.NPK", "package");
  support::SetModifiedTime(dir_ / "src/ABC.NPK", 2013, 3, 15);
  fs::create_directories(dir_ / "desk");

  // Nothing is in desk yet, so the target is created under the name as written, lower case. The
  // source stays, and its modification date goes with the copy.
  ASSERT_TRUE(platform::CopyFileReplacing(At("src\\abc.npk"), At("desk\\abc.npk")));
  EXPECT_EQ(Content("desk/abc.npk"), "package");
  EXPECT_EQ(Content("src/ABC.NPK"), "package");
  using namespace common::literals;
  EXPECT_EQ(platform::ModifiedDateText(At("desk\\abc.npk")), "2013年3月15日"_gbk);  // kept

  support::WriteFile(dir_ / "src/ABC.NPK", "newer package");
  // This time the target exists as abc.npk and is replaced under that name; the listing still
  // holds just that one entry.
  ASSERT_TRUE(platform::CopyFileReplacing(At("src\\ABC.NPK"), At("desk\\ABC.NPK")));
  EXPECT_EQ(Content("desk/abc.npk"), "newer package");  // replaced under its own name
  EXPECT_EQ(NamesIn(dir_.path() / "desk"), (std::set<std::string>{"abc.npk"}));
}

TEST_F(FileActionTest, FailedCopyLeavesTheTargetAsItWas) {
  support::WriteFile(dir_ / "desk/abc.npk", "keep me");
  fs::create_directories(dir_ / "desk/folder.npk");
  fs::create_directories(dir_ / "srcdir");
  struct Case {
    const char* label;
    common::Text source;
    common::Text target;
  };
  // After every failing case, the target's content and desk's listing are checked, so a failed
  // copy may leave neither a changed target nor a temporary file behind.
  const Case cases[] = {
      {"missing source", At("src\\none.npk"), At("desk\\abc.npk")},
      {"source is a folder", At("srcdir"), At("desk\\abc.npk")},
      // A file that fails to read after the copy has begun (reading address 0 of memory).
      {"read error midway", "\\proc\\self\\mem", At("desk\\abc.npk")},
      {"target is a folder", At("desk\\abc.npk"), At("desk\\folder.npk")},
      {"target folder missing", At("desk\\abc.npk"), At("nowhere\\abc.npk")},
      {"empty source", "", At("desk\\abc.npk")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    EXPECT_FALSE(platform::CopyFileReplacing(c.source, c.target));
    EXPECT_EQ(Content("desk/abc.npk"), "keep me");
    EXPECT_EQ(NamesIn(dir_.path() / "desk"), (std::set<std::string>{"abc.npk", "folder.npk"}));
  }
}

// A copy that a file size limit kills midway leaves its temporary file; the next file written
// into that folder takes it away. A temporary file of a process that still runs stays.
TEST_F(FileActionTest, TemporaryFileOfAKilledCopyGoesWithTheNextWrite) {
  // 1 << 20 is 1,048,576 bytes, sixteen times the 65,536-byte limit set in the child.
  support::WriteFile(dir_ / "src/big.npk", std::string(1 << 20, 'b'));
  support::WriteFile(dir_ / "src/small.npk", "small");
  fs::create_directories(dir_ / "desk");
  // The name carries the id of this test's parent process, which is still running, so the cleanup
  // after the next copy must keep this file.
  const std::string running = ".velmora-" + std::to_string(::getppid()) + "-0-1.tmp";
  support::WriteFile(dir_ / "desk" / running, "another process is writing this");

  const pid_t child = ::fork();
  if (child == 0) {
    // Soft and hard limit are both 64 KiB. Writing past it raises SIGXFSZ, whose default action
    // ends the child midway through the copy.
    const struct rlimit limit = {64 * 1024, 64 * 1024};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // _exit ends the child without running the test framework's exit handlers; the check below
    // expects the child to be killed before it gets there.
    platform::CopyFileReplacing(At("src\\big.npk"), At("desk\\big.npk"));
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
  std::set<std::string> left = NamesIn(dir_.path() / "desk");
  // The two names are the running process's file and the killed copy's temporary file. big.npk
  // never appeared, so the copy wrote under a temporary name first.
  ASSERT_EQ(left.size(), 2u);  // the killed copy's temporary file is there
  EXPECT_FALSE(fs::exists(dir_ / "desk/big.npk"));

  // This copy into desk clears the killed copy's temporary file but keeps the running process's
  // file.
  ASSERT_TRUE(platform::CopyFileReplacing(At("src\\small.npk"), At("desk\\small.npk")));
  EXPECT_EQ(NamesIn(dir_.path() / "desk"), (std::set<std::string>{running, "small.npk"}));
}

// A read-only file is not replaced by a copy, as the system's copy refuses; not even for root.
TEST_F(FileActionTest, CopyDoesNotReplaceAReadOnlyFile) {
  support::WriteFile(dir_ / "src/abc.npk", "new");
  support::WriteFile(dir_ / "desk/abc.npk", "read-only");
  // The file becomes 0440, with no write bit for anyone.
  fs::permissions(dir_ / "desk/abc.npk", fs::perms::owner_read | fs::perms::group_read);
  EXPECT_FALSE(platform::CopyFileReplacing(At("src\\abc.npk"), At("desk\\abc.npk")));
  EXPECT_EQ(Content("desk/abc.npk"), "read-only");
  EXPECT_EQ(NamesIn(dir_.path() / "desk"), (std::set<std::string>{"abc.npk"}));
}

// The source is matched regardless of case and then leaves src. A target that exists in another
// case makes the move fail with both files unchanged, as do a missing source and a missing target
// folder.
TEST_F(FileActionTest, MoveNeverReplaces) {
  support::WriteFile(dir_ / "src/ABC.NPK", "package");
  support::WriteFile(dir_ / "src/other.npk", "other");
  support::WriteFile(dir_ / "desk/Other.NPK", "already there");

  ASSERT_TRUE(platform::MoveFileNoReplace(At("src\\abc.npk"), At("desk\\abc.npk")));
  EXPECT_EQ(Content("desk/abc.npk"), "package");
  EXPECT_FALSE(fs::exists(dir_ / "src/ABC.NPK"));

  // The target exists (in another case): both files stay as they are.
  EXPECT_FALSE(platform::MoveFileNoReplace(At("src\\other.npk"), At("desk\\other.npk")));
  EXPECT_EQ(Content("src/other.npk"), "other");
  EXPECT_EQ(Content("desk/Other.NPK"), "already there");

  EXPECT_FALSE(platform::MoveFileNoReplace(At("src\\gone.npk"), At("desk\\gone.npk")));
  EXPECT_FALSE(platform::MoveFileNoReplace(At("src\\other.npk"), At("nowhere\\other.npk")));
  EXPECT_EQ(Content("src/other.npk"), "other");
  EXPECT_EQ(NamesIn(dir_.path() / "desk"), (std::set<std::string>{"Other.NPK", "abc.npk"}));
}

TEST_F(FileActionTest, MoveAcrossFileSystems) {
  // /dev/shm is a tmpfs on Linux; the fixture folder lives in /tmp.
  support::TempDir other("velmora-move", "/dev/shm");
  // Equal st_dev values mean both folders are on one file system, and then there is nothing to
  // test, so the test is skipped; it is also skipped when either folder cannot be made or
  // inspected.
  struct stat here {};
  struct stat there {};
  if (other.path().empty() || ::stat(dir_.path().c_str(), &here) != 0 ||
      ::stat(other.path().c_str(), &there) != 0 || here.st_dev == there.st_dev) {
    GTEST_SKIP() << "no second file system to move to";
  }
  support::WriteFile(dir_ / "ABC.NPK", "package");
  support::SetModifiedTime(dir_ / "ABC.NPK", 2013, 3, 15);
  support::WriteFile(other / "taken.npk", "taken");
  support::WriteFile(dir_ / "taken.npk", "mine");
  const common::Text there_text = other.Text();

  // Across file systems the move still removes the source and keeps its modification date; onto a
  // taken name it fails and leaves both files alone.
  ASSERT_TRUE(platform::MoveFileNoReplace(At("abc.npk"), there_text + "\\abc.npk"));
  EXPECT_FALSE(fs::exists(dir_ / "ABC.NPK"));
  EXPECT_EQ(support::ReadFile(other / "abc.npk"), "package");
  using namespace common::literals;
  EXPECT_EQ(platform::ModifiedDateText(there_text + "\\abc.npk"), "2013年3月15日"_gbk);

  EXPECT_FALSE(platform::MoveFileNoReplace(At("taken.npk"), there_text + "\\taken.npk"));
  EXPECT_EQ(Content("taken.npk"), "mine");
  EXPECT_EQ(support::ReadFile(other / "taken.npk"), "taken");
  EXPECT_EQ(NamesIn(other.path()), (std::set<std::string>{"abc.npk", "taken.npk"}));
}

}  // namespace
