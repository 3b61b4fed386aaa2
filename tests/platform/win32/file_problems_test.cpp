// File actions on native paths and the reasons they give when Windows refuses them.
#include "platform/file_problems.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/files.h"
#include "tests/platform/win32/win32_support.h"

namespace {

using platform::FileProblem;

// A handle that another program would hold on a file: it shares reading and writing but not
// deleting, as a game that reads its packages does.
class HeldFile {
 public:
  explicit HeldFile(const std::wstring& path)
      : handle_(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {
    EXPECT_NE(handle_, INVALID_HANDLE_VALUE) << "cannot hold the file";
  }
  ~HeldFile() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

 private:
  HANDLE handle_;
};

bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

TEST(FileProblemsTest, RemovingSaysWhyAFileStays) {
  win32_test::TempDir dir;
  const std::wstring free = dir / L"한글.npk";  // no GBK form: only its native path names it
  const std::wstring held = dir / L"sprite_held.npk";
  const std::wstring readOnly = dir / L"sprite_ro.npk";
  win32_test::WriteFile(free, "a");
  win32_test::WriteFile(held, "b");
  win32_test::WriteFile(readOnly, "c");
  ASSERT_TRUE(SetFileAttributesW(readOnly.c_str(), FILE_ATTRIBUTE_READONLY));
  HeldFile holder(held);

  EXPECT_FALSE(platform::FileInUse(free));
  EXPECT_TRUE(platform::FileInUse(held));
  EXPECT_FALSE(platform::FileInUse(dir / L"missing.npk"));

  struct Case {
    std::wstring path;
    FileProblem problem;
    bool stays;
  } const cases[] = {
      {free, FileProblem::None, false},
      {held, FileProblem::InUse, true},
      {readOnly, FileProblem::NoPermission, true},
      {dir / L"missing.npk", FileProblem::NotFound, false},
      {dir / L"no folder\\x.npk", FileProblem::NotFound, false},
      {dir.path(), FileProblem::Other, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::RemoveFileWithReason(c.path), c.problem)
        << platform::win32::FromWide(c.path);
    EXPECT_EQ(Exists(c.path), c.stays) << platform::win32::FromWide(c.path);
  }
}

TEST(FileProblemsTest, CopyAndMoveOnNativePathsAndWhyTheyFail) {
  win32_test::TempDir dir;
  win32_test::TempDir other;
  const std::wstring name = dir / L"한글.npk";
  win32_test::WriteFile(name, "data");

  // A name without a GBK form is copied and moved through its native path.
  ASSERT_TRUE(platform::CopyFileReplacing(std::filesystem::path(name),
                                          std::filesystem::path(other / L"한글.npk")));
  EXPECT_TRUE(Exists(name));
  EXPECT_TRUE(Exists(other / L"한글.npk"));
  ASSERT_TRUE(platform::MoveFileNoReplace(std::filesystem::path(name),
                                          std::filesystem::path(dir / L"移.npk")));
  EXPECT_FALSE(Exists(name));
  EXPECT_TRUE(Exists(dir / L"移.npk"));

  const std::wstring held = dir / L"held.npk";
  win32_test::WriteFile(held, "h");
  HeldFile holder(held);
  EXPECT_FALSE(platform::MoveFileNoReplace(std::filesystem::path(held),
                                           std::filesystem::path(other / L"held.npk")));
  EXPECT_TRUE(Exists(held));

  EXPECT_EQ(platform::WhyFailed(held, other / L"held.npk", true), FileProblem::InUse);
  // A copy leaves its source alone: a held source is read all the same.
  EXPECT_EQ(platform::WhyFailed(held, other / L"held.npk", false), FileProblem::Other);
  EXPECT_EQ(platform::WhyFailed(dir / L"gone.npk", other / L"gone.npk", true),
            FileProblem::NotFound);
  // Replacing a copy that another program holds.
  HeldFile targetHolder(other / L"한글.npk");
  EXPECT_EQ(platform::WhyFailed(dir / L"移.npk", other / L"한글.npk", false), FileProblem::InUse);
}

}  // namespace
