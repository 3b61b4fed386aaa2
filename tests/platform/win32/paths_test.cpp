// Program path texts are the native paths in code page 936, whatever the system's ANSI code page.
#include "platform/paths.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/drive_paths.h"
#include "platform/files.h"
#include "tests/platform/win32/win32_support.h"

namespace {

using namespace common::literals;

// NativePath turns program text in code page 936 into UTF-16, and ProgramPath goes the other way
// while also turning forward slashes into backslashes.
TEST(PathsTest, NativePathsAreTheTextInUtf16) {
  EXPECT_EQ(platform::NativePath("D:\\Games\\地下城\\ImagePacks2"_gbk).native(),
            std::wstring(L"D:\\Games\\地下城\\ImagePacks2"));
  EXPECT_EQ(platform::NativePath("皮肤图片\\0.png"_gbk).native(), std::wstring(L"皮肤图片\\0.png"));
  EXPECT_EQ(platform::ProgramPath(std::filesystem::path(L"C:/Games/地下城")),
            "C:\\Games\\地下城"_gbk);
  // Characters outside the code page become "?", one per UTF-16 unit, so the emoji, a surrogate
  // pair, gives two.
  EXPECT_EQ(platform::ProgramPath(std::filesystem::path(L"C:\\a\u00e9\U0001F600")),
            "C:\\a\xA8\xA6??");
}

TEST(PathsTest, FoldersOfTheSystem) {
  EXPECT_EQ(platform::NativePath(platform::RunDirectory()).native(), win32_test::BinaryFolder());
  wchar_t current[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, current);
  EXPECT_EQ(platform::NativePath(platform::CurrentDirectory()).native(), std::wstring(current));
  const common::Text desktop = platform::DesktopFolder();
  EXPECT_FALSE(desktop.empty());
  // The desktop folder comes back without a trailing backslash.
  EXPECT_NE(desktop.back(), '\\');
  EXPECT_TRUE(platform::FolderExists(desktop)) << desktop;
}

TEST(PathsTest, RelativePathsStartAtTheCurrentFolder) {
  // Changes the process's current folder, and the previous one is put back at the end of the test.
  win32_test::TempDir dir(L"velmora-当前");
  wchar_t previous[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, previous);
  ASSERT_TRUE(SetCurrentDirectoryW(dir.path().c_str()));
  ASSERT_TRUE(CreateDirectoryW(L"皮肤图片", nullptr));
  win32_test::WriteFile(L"皮肤图片\\版本.txt", "1.0");
  // The relative path is resolved against the current folder set just above.
  EXPECT_EQ(platform::ReadFileBytes("皮肤图片\\版本.txt"_gbk), "1.0");
  EXPECT_EQ(platform::CurrentDirectory(), dir.Text());
  SetCurrentDirectoryW(previous);
}

// A folder that the chooser gives is already on its drive: it comes back as it is.
TEST(PathsTest, ChosenFoldersAreAlreadyDrivePaths) {
  EXPECT_EQ(platform::DrivePathOf(std::filesystem::path(L"D:\\Games\\地下城\\ImagePacks2")),
            "D:\\Games\\地下城\\ImagePacks2"_gbk);
  EXPECT_EQ(platform::DrivePathOf(std::filesystem::path(L"C:/Games")), "C:\\Games");
  // An empty path and empty text both give empty text.
  EXPECT_EQ(platform::DrivePathOf(std::filesystem::path()), "");
  EXPECT_EQ(platform::DrivePathOf("E:\\皮肤"_gbk), "E:\\皮肤"_gbk);
  EXPECT_EQ(platform::DrivePathOf(common::Text()), "");
}

}  // namespace
