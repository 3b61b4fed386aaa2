// File I/O over Win32 handles: positional writes and reads, exclusive creation, the read-only
// attribute standing for a mode without write permission, renames that do or do not replace,
// removals, folders and listings, on paths with Chinese names.
#include "platform/file_io.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/platform/win32/win32_support.h"

namespace {

namespace fs = std::filesystem;
using platform::File;
using platform::NodeKind;

// Reads the whole file through File::Read, appending each chunk until Read returns zero or less;
// the eleven-byte file written below takes reads of 7, 4 and then 0.
std::string Content(const fs::path& path) {
  File file = File::OpenForReading(path);
  std::string bytes;
  char buffer[7];  // small, so that reading goes on over several calls
  for (std::int64_t got; (got = file.Read(buffer, sizeof buffer)) > 0;) {
    bytes.append(buffer, static_cast<std::size_t>(got));
  }
  return bytes;
}

// GetFileAttributesW returns INVALID_FILE_ATTRIBUTES, with every bit set, for a path it cannot
// reach, so a missing path also reads as read-only here.
bool ReadOnly(const fs::path& path) {
  return (GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_READONLY) != 0;
}

TEST(FileIoTest, WritesAndReadsAtPositions) {
  win32_test::TempDir dir(L"velmora-io");
  const fs::path path = fs::path(dir.path()) / L"包.part";
  File file = File::CreateNew(path);
  ASSERT_TRUE(file.IsOpen());
  // The first handle is still open, yet the second CreateNew on the same path must fail because
  // the name exists.
  EXPECT_FALSE(File::CreateNew(path).IsOpen()) << "creation is exclusive";
  // Pieces arrive out of order; the file grows as needed.
  EXPECT_TRUE(file.WriteAt(6, "world", 5));
  // WriteAt leaves the handle's position alone, so the Append below still writes at 0 and
  // overwrites "he", giving the "HEllo world" read back after Close.
  EXPECT_TRUE(file.WriteAt(0, "hello ", 6));
  EXPECT_TRUE(file.Append("HE", 2));  // Append starts at this handle's own position, 0
  EXPECT_TRUE(file.Flush());

  // A reader follows the file while the writer still has it open.
  File reader = File::OpenForReading(path);
  ASSERT_TRUE(reader.IsOpen());
  char buffer[16] = {};
  // The buffer holds 16 bytes, but only 11 - 6 = 5 remain past offset 6, so ReadAt returns the
  // short count.
  EXPECT_EQ(reader.ReadAt(6, buffer, sizeof buffer), 5);
  EXPECT_EQ(std::string(buffer, 5), "world");
  EXPECT_EQ(reader.ReadAt(11, buffer, sizeof buffer), 0) << "the end reads as 0";
  EXPECT_TRUE(file.Close());
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(Content(path), "HEllo world");

  EXPECT_FALSE(File::OpenForReading(dir.path()).IsOpen()) << "a folder is not a file";
  EXPECT_FALSE(File::OpenForReading(fs::path(dir.path()) / L"none").IsOpen());
  // Size 11 is the length of "HEllo world": the Append overwrote bytes and did not add any.
  const auto info = platform::Inspect(path);
  EXPECT_EQ(info.kind, NodeKind::File);
  EXPECT_EQ(info.size, 11);
  EXPECT_FALSE(info.mode.has_value()) << "Windows has no permission bits";
}

TEST(FileIoTest, ModeWithoutWritePermissionIsTheReadOnlyAttribute) {
  win32_test::TempDir dir(L"velmora-mode");
  const fs::path path = fs::path(dir.path()) / L"UpDate.exe";
  // The mode 0444 has no write bit, yet the creating handle can still write; the read-only
  // attribute is checked only after Close.
  File file = File::CreateNew(path, 0444);
  ASSERT_TRUE(file.IsOpen());
  EXPECT_TRUE(file.Append("new", 3)) << "the creating handle may write";
  EXPECT_TRUE(file.Close());
  EXPECT_TRUE(ReadOnly(path));
  // 0644 has the owner's write bit and clears the attribute; 0555 has none and sets it again.
  EXPECT_TRUE(platform::SetMode(path, 0644));
  EXPECT_FALSE(ReadOnly(path));
  EXPECT_TRUE(platform::SetMode(path, 0555));
  EXPECT_TRUE(ReadOnly(path));
  EXPECT_TRUE(platform::SetMode(dir.path(), 0555)) << "folders keep their attributes";
}

TEST(FileIoTest, RenamesReplaceReadOnlyFilesOrRefuse) {
  win32_test::TempDir dir(L"velmora-rename");
  const fs::path folder = dir.path();
  win32_test::WriteFile(folder / L"old.txt", "old");
  win32_test::WriteFile(folder / L"new.txt", "new");
  win32_test::WriteFile(folder / L"other.txt", "other");
  // The target is made read-only so that RenameReplacing below must replace it even so.
  ASSERT_TRUE(platform::SetMode(folder / L"old.txt", 0444));

  // The target exists, so the rename is refused and neither file's content moves.
  EXPECT_FALSE(platform::RenameNoReplace(folder / L"other.txt", folder / L"old.txt"));
  EXPECT_EQ(Content(folder / L"old.txt"), "old");
  EXPECT_EQ(Content(folder / L"other.txt"), "other");

  EXPECT_TRUE(platform::RenameReplacing(folder / L"new.txt", folder / L"old.txt"));
  EXPECT_EQ(Content(folder / L"old.txt"), "new");
  EXPECT_FALSE(platform::Exists(folder / L"new.txt"));

  EXPECT_TRUE(platform::RenameNoReplace(folder / L"other.txt", folder / L"新.txt"));
  EXPECT_EQ(Content(folder / L"新.txt"), "other");
  // A missing source fails and leaves the existing target untouched.
  EXPECT_FALSE(platform::RenameReplacing(folder / L"none.txt", folder / L"新.txt"));
  EXPECT_EQ(Content(folder / L"新.txt"), "other");
}

TEST(FileIoTest, FoldersRemovalsAndListings) {
  win32_test::TempDir dir(L"velmora-tree");
  const fs::path root = fs::path(dir.path()) / L"皮肤图片";
  EXPECT_TRUE(platform::MakeFolders(root / L"a" / L"b"));
  // A folder that already exists counts as success, while a file at the same path in the next call
  // does not.
  EXPECT_TRUE(platform::MakeFolder(root / L"a"));  // exists already: fine
  win32_test::WriteFile(root / L"a" / L"b" / L"x.png", "x");
  EXPECT_FALSE(platform::MakeFolder(root / L"a" / L"b" / L"x.png")) << "a file is in the way";
  win32_test::WriteFile(root / L"版本.txt", "1.0");
  ASSERT_TRUE(platform::SetMode(root / L"版本.txt", 0444));

  const auto listing = platform::ListFolder(root);
  ASSERT_TRUE(listing.has_value());
  std::vector<std::pair<std::wstring, NodeKind>> entries;
  // The listing order is not fixed, so entries are sorted first; only direct children appear, so
  // "b" and "x.png" inside "a" are absent.
  for (const auto& entry : *listing) entries.emplace_back(entry.name.wstring(), entry.kind);
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ(entries, (std::vector<std::pair<std::wstring, NodeKind>>{
                         {L"a", NodeKind::Folder}, {L"版本.txt", NodeKind::File}}));
  EXPECT_FALSE(platform::ListFolder(root / L"none").has_value());
  // A path to a file lists as nullopt, like a missing folder, while an empty folder below lists as
  // an empty vector.
  EXPECT_EQ(platform::ListFolder(root / L"a" / L"b" / L"x.png"), std::nullopt);
  ASSERT_TRUE(platform::MakeFolder(root / L"empty"));
  EXPECT_EQ(platform::ListFolder(root / L"empty")->size(), 0u);

  EXPECT_TRUE(platform::IsFolder(root / L"a"));
  EXPECT_EQ(platform::Inspect(root / L"none").kind, NodeKind::Missing);
  EXPECT_FALSE(platform::RemoveFolder(root / L"a")) << "not empty";
  EXPECT_TRUE(platform::RemoveFolder(root / L"empty"));
  EXPECT_TRUE(platform::RemoveFile(root / L"版本.txt")) << "read-only files go as on Unix";
  EXPECT_FALSE(platform::RemoveFile(root / L"版本.txt"));
  EXPECT_TRUE(platform::FlushFolder(root));
  // RemoveTree must also delete a read-only file deep in the tree, and it reports success on a
  // root that is already gone.
  ASSERT_TRUE(platform::SetMode(root / L"a" / L"b" / L"x.png", 0444));
  EXPECT_TRUE(platform::RemoveTree(root));
  EXPECT_FALSE(platform::Exists(root));
  EXPECT_TRUE(platform::RemoveTree(root)) << "nothing left is what was asked";
}

}  // namespace
