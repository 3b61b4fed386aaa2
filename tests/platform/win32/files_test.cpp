// The directory search with its archive-attribute rule, the dates of files in local time, and
// the file actions, over FindFirstFileW and the wide file functions. Windows semantics hold:
// names are case-insensitive, and "*.npk" also matches through the short names.
#include "platform/files.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/win32/archive_rule.h"
#include "tests/platform/win32/win32_support.h"

namespace {

using namespace common::literals;
using common::Text;

std::vector<Text> Sorted(std::vector<Text> names) {
  std::sort(names.begin(), names.end());
  return names;
}

// The names of the folder that match the pattern, in the order the search gives them.
std::vector<Text> ListedNames(const Text& pattern) {
  std::vector<Text> names;
  for (const auto& entry : platform::ListEntries(pattern)) names.push_back(entry.name);
  return names;
}

DWORD AttributesOf(const std::wstring& path) { return GetFileAttributesW(path.c_str()); }

TEST(FindEntriesTest, MatchesLikeWindows) {
  win32_test::TempDir dir(L"velmora-find");
  for (const wchar_t* name : {L"a.npk", L"B.NPK", L"新建.npk", L"x.NpkNpk", L"c.txt", L"_a_"}) {
    win32_test::WriteFile(dir / name, "data");
  }
  ASSERT_TRUE(CreateDirectoryW((dir / L"folder.npk").c_str(), nullptr));
  const Text folder = dir.Text() + "\\";
  // x.NpkNpk is found through its short name X~1.NPK.
  EXPECT_EQ(Sorted(platform::FindEntries(folder + "*.npk")),
            Sorted({"a.npk", "B.NPK", "新建.npk"_gbk, "x.NpkNpk"}));
  EXPECT_EQ(platform::FindEntries(folder + "*.npknpk"), std::vector<Text>{"x.NpkNpk"});
  EXPECT_EQ(platform::FindEntries(folder + "_a_"), std::vector<Text>{"_a_"});
  EXPECT_EQ(platform::FindEntries(folder + "A.npk"), std::vector<Text>{"a.npk"});
  EXPECT_TRUE(platform::FindEntries(folder + "missing.npk").empty());
  EXPECT_TRUE(platform::FindEntries(dir.Text() + "\\nofolder\\*.npk").empty());
  // ListEntries keeps folders and says which they are; "." and ".." never appear.
  const auto entries = platform::ListEntries(folder + "*");
  EXPECT_EQ(entries.size(), 7u);
  for (const auto& entry : entries) {
    EXPECT_NE(entry.name, ".");
    EXPECT_NE(entry.name, "..");
    EXPECT_EQ(entry.isFolder, entry.name == "folder.npk") << entry.name;
  }
}

TEST(FindEntriesTest, ArchiveRule) {
  struct Entry {
    bool archive;
    bool folder;
    bool dots;
  };
  struct Case {
    const char* what;
    std::vector<Entry> entries;  // in the search's order
    std::vector<bool> taken;
  };
  const std::vector<Case> cases = {
      {"all archived", {{true, false, false}, {true, false, false}}, {true, true}},
      {"first passed over", {{false, false, false}, {true, false, false}}, {false, true}},
      {"later ones taken without the attribute",
       {{false, false, false}, {true, false, false}, {false, false, false}},
       {false, true, true}},
      {"none archived", {{false, false, false}, {false, false, false}}, {false, false}},
      {"later folders not taken",
       {{true, false, false}, {true, true, false}, {false, true, false}},
       {true, false, false}},
      {"the first archived entry is taken even as a folder",
       {{true, true, false}, {false, false, false}},
       {true, true}},
      {"dots never taken",
       {{true, true, true}, {false, true, true}, {false, false, false}},
       {false, false, true}},
      {"a folder before the first archived entry is passed over",
       {{false, true, false}, {true, false, false}},
       {false, true}},
  };
  for (const auto& c : cases) {
    platform::win32::ArchiveRule rule;
    std::vector<bool> taken;
    for (const auto& e : c.entries) taken.push_back(rule.Take(e.archive, e.folder, e.dots));
    EXPECT_EQ(taken, c.taken) << c.what;
  }
}

// The same rule on the file system, where it can clear the attribute (Windows can; Wine reports
// the attribute on every file and keeps it).
TEST(FindEntriesTest, EntriesBeforeTheFirstArchivedOneArePassedOver) {
  win32_test::TempDir dir(L"velmora-archive");
  for (const wchar_t* name : {L"a.npk", L"b.npk", L"c.npk", L"d.npk"}) {
    win32_test::WriteFile(dir / name, "data");
  }
  const Text pattern = dir.Text() + "\\*.npk";
  const std::vector<Text> order = ListedNames(pattern);
  ASSERT_EQ(order.size(), 4u);
  // New files carry the archive attribute: everything is taken, in the search's order.
  EXPECT_EQ(platform::FindEntries(pattern), order);

  // The first two entries lose the attribute, and so does the last: the first two are passed
  // over, the last is taken all the same because an archived entry came before it.
  for (const std::size_t i : {0u, 1u, 3u}) {
    const std::wstring path = dir / platform::win32::ToWide(order[i]);
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL));
    if ((AttributesOf(path) & FILE_ATTRIBUTE_ARCHIVE) != 0) {
      GTEST_SKIP() << "this file system keeps the archive attribute of every file (Wine)";
    }
  }
  EXPECT_EQ(platform::FindEntries(pattern), (std::vector<Text>{order[2], order[3]}));

  // Without any archived entry nothing is taken.
  const std::wstring third = dir / platform::win32::ToWide(order[2]);
  ASSERT_TRUE(SetFileAttributesW(third.c_str(), FILE_ATTRIBUTE_NORMAL));
  EXPECT_TRUE(platform::FindEntries(pattern).empty());
  EXPECT_EQ(ListedNames(pattern), order);
}

TEST(FindEntriesTest, FoldersAfterTheFirstArchivedEntryAreNotTaken) {
  win32_test::TempDir dir(L"velmora-folders");
  win32_test::WriteFile(dir / L"a.npk", "data");
  ASSERT_TRUE(CreateDirectoryW((dir / L"b.npk").c_str(), nullptr));
  win32_test::WriteFile(dir / L"c.npk", "data");
  std::vector<Text> files;
  for (const auto& name : ListedNames(dir.Text() + "\\*.npk")) {
    if (name != "b.npk") files.push_back(name);
  }
  EXPECT_EQ(platform::FindEntries(dir.Text() + "\\*.npk"), files);
}

// Sets a file's time of last change to noon of a day in local time.
void SetLocalDate(const std::wstring& path, WORD year, WORD month, WORD day) {
  SYSTEMTIME local{};
  local.wYear = year;
  local.wMonth = month;
  local.wDay = day;
  local.wHour = 12;
  SYSTEMTIME utc{};
  FILETIME time{};
  ASSERT_TRUE(TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc));
  ASSERT_TRUE(SystemTimeToFileTime(&utc, &time));
  const HANDLE file = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  const BOOL set = SetFileTime(file, nullptr, nullptr, &time);
  CloseHandle(file);
  ASSERT_TRUE(set);
}

TEST(ModifiedDateTest, LocalDateOfTheLastChange) {
  win32_test::TempDir dir(L"velmora-date");
  win32_test::WriteFile(dir / L"a.npk", "data");
  win32_test::WriteFile(dir / L"新建.npk", "data");
  SetLocalDate(dir / L"a.npk", 2013, 3, 15);
  SetLocalDate(dir / L"新建.npk", 2024, 12, 1);
  const Text folder = dir.Text();
  struct Case {
    const char* what;
    Text path;
    Text expected;
  };
  const std::vector<Case> cases = {
      {"plain name", folder + "\\a.npk", "2013年3月15日"_gbk},
      {"name in another case", folder + "\\A.NPK", "2013年3月15日"_gbk},
      {"doubled separator", folder + "\\\\a.npk", "2013年3月15日"_gbk},
      {"Chinese name", folder + "\\新建.npk"_gbk, "2024年12月1日"_gbk},
      {"missing file", folder + "\\gone.npk", "100年1月1日"_gbk},
      {"missing folder", folder + "\\nothing\\a.npk", "100年1月1日"_gbk},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::ModifiedDateText(c.path), c.expected) << c.what;
  }
}

TEST(FileActionsTest, WriteReadCopyMoveDelete) {
  win32_test::TempDir dir(L"velmora-文件");
  const Text folder = dir.Text();
  const Text a = folder + "\\数据.txt"_gbk;
  const Text b = folder + "\\b.txt";
  const Text c = folder + "\\c.txt";

  ASSERT_TRUE(platform::WriteFileBytes(a, std::string("one\0two", 7)));
  EXPECT_EQ(platform::ReadFileBytes(a), std::string("one\0two", 7));
  EXPECT_TRUE(platform::FileExists(a));
  EXPECT_FALSE(platform::FolderExists(a));
  EXPECT_TRUE(platform::FolderExists(folder));
  EXPECT_FALSE(platform::FileExists(folder));
  EXPECT_FALSE(platform::ReadFileBytes(folder + "\\none.txt").has_value());

  // A copy replaces the target, but not a read-only one, as the system's own copy refuses it.
  win32_test::WriteFile(dir / L"b.txt", "old");
  ASSERT_TRUE(SetFileAttributesW((dir / L"b.txt").c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_FALSE(platform::CopyFileReplacing(a, b));
  EXPECT_EQ(platform::ReadFileBytes(b), "old");
  ASSERT_TRUE(SetFileAttributesW((dir / L"b.txt").c_str(), FILE_ATTRIBUTE_NORMAL));
  EXPECT_TRUE(platform::CopyFileReplacing(a, b));
  EXPECT_EQ(platform::ReadFileBytes(b), std::string("one\0two", 7));
  EXPECT_FALSE(platform::CopyFileReplacing(folder + "\\none.txt", c));
  EXPECT_FALSE(platform::FileExists(c));
  EXPECT_FALSE(platform::CopyFileReplacing(a, folder));

  // A move never replaces: both files stay as they were.
  ASSERT_TRUE(platform::WriteFileBytes(c, "third"));
  EXPECT_FALSE(platform::MoveFileNoReplace(a, c));
  EXPECT_EQ(platform::ReadFileBytes(c), "third");
  EXPECT_TRUE(platform::FileExists(a));
  const Text moved = folder + "\\moved.txt";
  EXPECT_TRUE(platform::MoveFileNoReplace(c, moved));
  EXPECT_FALSE(platform::FileExists(c));
  EXPECT_EQ(platform::ReadFileBytes(moved), "third");

  EXPECT_TRUE(platform::DeleteFileAt(moved));
  EXPECT_FALSE(platform::DeleteFileAt(moved));
  EXPECT_FALSE(platform::FileExists(moved));

  // A Windows name cannot hold a tab.
  EXPECT_FALSE(platform::WriteFileBytes(folder + "\\a\tb.npk", "x"));
  EXPECT_FALSE(platform::FileExists(folder + "\\a\tb.npk"));

  // Writing into a folder that does not exist fails and leaves nothing behind.
  EXPECT_FALSE(platform::WriteFileBytes(folder + "\\nothing\\x.txt", "x"));
  // Nothing temporary is left in the folder.
  EXPECT_EQ(Sorted(ListedNames(folder + "\\*")), Sorted({"b.txt", "数据.txt"_gbk}));
}

// A copy killed midway leaves its temporary file; the next write into the folder removes it,
// but not the one of a process that still runs.
TEST(FileActionsTest, TemporaryFileOfAnEndedProcessGoesWithTheNextWrite) {
  win32_test::TempDir dir(L"velmora-stale");
  // No process has this id (ids are multiples of 4 far below it).
  const std::wstring stale = L"a.npk.velmora-2147483645-0.tmp";
  const std::wstring running =
      L"b.npk.velmora-" + std::to_wstring(GetCurrentProcessId()) + L"-99.tmp";
  win32_test::WriteFile(dir / stale, "half");
  win32_test::WriteFile(dir / running, "mine");
  ASSERT_TRUE(platform::WriteFileBytes(dir.Text() + "\\c.txt", "new"));
  EXPECT_EQ(AttributesOf(dir / stale), INVALID_FILE_ATTRIBUTES);
  EXPECT_NE(AttributesOf(dir / running), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
