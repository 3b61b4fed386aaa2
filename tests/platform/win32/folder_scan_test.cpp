// The folder scan of the Win32 back end under Wine: the system's search answers the wildcard
// (ignoring case, folders not taken) and the date of a name in any case.
#include "platform/folder_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "tests/platform/win32/win32_support.h"

namespace {

using namespace common::literals;

std::vector<common::Text> Sorted(std::vector<common::Text> names) {
  std::sort(names.begin(), names.end());
  return names;
}

TEST(FolderScanTest, FindsAndDatesThroughTheSystemsSearch) {
  win32_test::TempDir dir(L"velmora-scan");
  for (const wchar_t* name : {L"a.npk", L"B.NPK", L"测试.npk", L"note.txt"}) {
    win32_test::WriteFile(dir / name, "x");
  }
  ASSERT_TRUE(CreateDirectoryW((dir / L"folder.npk").c_str(), nullptr));
  // The last change of "B.NPK": 2013-03-15 12:00 local time.
  SYSTEMTIME local{2013, 3, 0, 15, 12, 0, 0, 0};
  SYSTEMTIME utc{};
  FILETIME written{};
  ASSERT_TRUE(TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc));
  ASSERT_TRUE(SystemTimeToFileTime(&utc, &written));
  const HANDLE file = CreateFileW((dir / L"B.NPK").c_str(), FILE_WRITE_ATTRIBUTES, 0, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &written));
  CloseHandle(file);

  const platform::FolderScan scan(dir.Text());
  EXPECT_EQ(Sorted(scan.Find("*.NPK")), Sorted({"a.npk", "B.NPK", "测试.npk"_gbk}));
  std::vector<common::Text> lower;
  for (std::string_view name : scan.FindLowerCase("*.npk")) lower.emplace_back(name);
  EXPECT_EQ(Sorted(lower), Sorted({"a.npk", "b.npk", "测试.npk"_gbk}));
  EXPECT_EQ(scan.ModifiedDateText("b.npk"), "2013年3月15日"_gbk);
  EXPECT_EQ(scan.ModifiedDateText("B.NPK"), "2013年3月15日"_gbk);
  EXPECT_EQ(scan.ModifiedDateText("missing.npk"), "100年1月1日"_gbk);
  // A file removed after the scan began has no date any more.
  ASSERT_TRUE(DeleteFileW((dir / L"B.NPK").c_str()));
  EXPECT_EQ(scan.ModifiedDateText("b.npk"), "100年1月1日"_gbk);
}

// Positions of the matches keep each file's own name on disk: a name with no GBK form is listed
// with "?" and still dated and named as the file system holds it.
TEST(FolderScanTest, MatchesKeepTheNamesOnDisk) {
  win32_test::TempDir dir(L"velmora-scan");
  for (const wchar_t* name : {L"한글.npk", L"Sprite.NPK", L"note.txt"}) {
    win32_test::WriteFile(dir / name, "x");
  }
  ASSERT_TRUE(CreateDirectoryW((dir / L"folder.npk").c_str(), nullptr));
  const platform::FolderScan scan(dir.Text());
  const std::vector<std::size_t> positions = scan.Match("*.npk");
  std::vector<common::Text> lower;
  std::vector<std::wstring> native;
  for (const std::size_t entry : positions) {
    lower.emplace_back(scan.LowerCaseName(entry));
    native.push_back(scan.NativeName(entry).native());
    EXPECT_EQ(scan.ModifiedDateTextOf(entry), scan.ModifiedDateText("sprite.npk"));
  }
  std::vector<common::Text> found;
  for (std::string_view name : scan.FindLowerCase("*.npk")) found.emplace_back(name);
  EXPECT_EQ(Sorted(lower), Sorted(found)) << "Match finds what FindLowerCase finds";
  EXPECT_EQ(Sorted(lower), Sorted({"??.npk", "sprite.npk"}));
  std::sort(native.begin(), native.end());
  EXPECT_EQ(native, (std::vector<std::wstring>{L"Sprite.NPK", L"한글.npk"}));
  EXPECT_NE(scan.ModifiedDateText("sprite.npk"), "100年1月1日"_gbk);
  // Looked at when asked: a file removed since has no date.
  for (const std::size_t entry : positions) {
    ASSERT_TRUE(DeleteFileW((dir / scan.NativeName(entry).native()).c_str()));
    EXPECT_EQ(scan.ModifiedDateTextOf(entry), "100年1月1日"_gbk);
  }
  EXPECT_EQ(scan.LowerCaseName(positions.size() + 5), "");
  EXPECT_EQ(scan.ModifiedDateTextOf(positions.size() + 5), "100年1月1日"_gbk);
}

TEST(FolderScanTest, AMissingFolderListsNothing) {
  win32_test::TempDir dir(L"velmora-scan");
  const platform::FolderScan scan(dir.Text() + "\\missing");
  EXPECT_TRUE(scan.Find("*").empty());
  EXPECT_TRUE(scan.FindLowerCase("*").empty());
  EXPECT_EQ(scan.ModifiedDateText("a.npk"), "100年1月1日"_gbk);
}

}  // namespace
