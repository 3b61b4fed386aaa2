// File I/O of the download and the install on a real file system: exclusive creation, writes at
// positions, renames that do or do not replace, folders and modes, links, and the folder listing.
#include "platform/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/support.h"

namespace {

namespace fs = std::filesystem;

// Each test works inside its own temporary folder, and At builds paths under it; a name may hold
// slashes, as "a/b/c" does further down.
class FileIoTest : public ::testing::Test {
 protected:
  fs::path At(const std::string& name) const { return dir_.path() / name; }
  support::TempDir dir_{"velmora-file-io"};
};

// The three taken names are a regular file, a folder and a symbolic link whose target does not
// exist. CreateNew must fail on all three, so it neither opens existing names nor follows the
// dangling link to create "nowhere".
TEST_F(FileIoTest, CreateNewRefusesAnyNameThatIsTaken) {
  support::WriteFile(At("file"), "old");
  fs::create_directory(At("folder"));
  fs::create_symlink(At("nowhere"), At("dangling"));
  for (const char* taken : {"file", "folder", "dangling"}) {
    SCOPED_TRACE(taken);
    EXPECT_FALSE(platform::File::CreateNew(At(taken)).IsOpen());
  }
  // A refused create must also leave the existing file's content alone, so "old" is still there.
  EXPECT_EQ(support::ReadFile(At("file")).value_or(""), "old");
  EXPECT_FALSE(fs::exists(At("nowhere"))) << "the link was followed";
  EXPECT_TRUE(platform::File::CreateNew(At("new")).IsOpen());
}

TEST_F(FileIoTest, WritesAtPositionsInAnyOrderAndReadsThemBack) {
  // The second argument is the new file's mode; the earlier CreateNew calls leave it out.
  platform::File file = platform::File::CreateNew(At("pieces"), 0600);
  ASSERT_TRUE(file.IsOpen());
  // Writing at 6 before anything is at 0 leaves a gap that the next write fills, giving 11 bytes:
  // "hello " at 0 to 5 and "world" at 6 to 10.
  EXPECT_TRUE(file.WriteAt(6, "world", 5));
  EXPECT_TRUE(file.WriteAt(0, "hello ", 6));
  // A negative position is refused.
  EXPECT_FALSE(file.WriteAt(-1, "x", 1));
  EXPECT_TRUE(file.Flush());
  EXPECT_TRUE(file.Close());
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(support::ReadFile(At("pieces")).value_or(""), "hello world");

  platform::File reader = platform::File::OpenForReading(At("pieces"));
  ASSERT_TRUE(reader.IsOpen());
  char buffer[16] = {};
  // ReadAt does not move the reading position. The next Read still starts at 0 and takes 8 of the
  // 11 bytes, then the last 3 ("rld"), then 0 at the end.
  EXPECT_EQ(reader.ReadAt(6, buffer, 5), 5);
  EXPECT_EQ(std::string(buffer, 5), "world");
  EXPECT_EQ(reader.Read(buffer, 8), 8);
  EXPECT_EQ(std::string(buffer, 8), "hello wo");
  EXPECT_EQ(reader.Read(buffer, 8), 3);
  EXPECT_EQ(reader.Read(buffer, 8), 0);
  EXPECT_FALSE(platform::File::OpenForReading(dir_.path()).IsOpen()) << "a folder is no file";
  EXPECT_FALSE(platform::File::OpenForReading(At("missing")).IsOpen());
}

// Each Append lands after the bytes written before it, with no position given.
TEST_F(FileIoTest, AppendWritesOneAfterTheOther) {
  platform::File file = platform::File::CreateNew(At("log"));
  ASSERT_TRUE(file.Append("ab", 2));
  ASSERT_TRUE(file.Append("cd", 2));
  ASSERT_TRUE(file.Close());
  EXPECT_EQ(support::ReadFile(At("log")).value_or(""), "abcd");
}

// Each case says whether the replacing or the non-replacing rename is used, whether "to" already
// exists, and whether the rename should succeed. Only a non-replacing rename over an existing file
// is refused.
TEST_F(FileIoTest, RenamesReplacingOrNot) {
  struct Case {
    const char* name;
    bool replacing;
    bool targetExists;
    bool renamed;
  };
  const Case cases[] = {
      {"replacing over a file", true, true, true},
      {"replacing onto a free name", true, false, true},
      {"not replacing over a file", false, true, false},
      {"not replacing onto a free name", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Earlier cases may leave "to" behind, so it is cleared. "from" is rewritten because a
    // successful rename takes it away.
    fs::remove(At("to"));
    support::WriteFile(At("from"), "new");
    if (c.targetExists) support::WriteFile(At("to"), "old");
    const bool renamed = c.replacing ? platform::RenameReplacing(At("from"), At("to"))
                                     : platform::RenameNoReplace(At("from"), At("to"));
    EXPECT_EQ(renamed, c.renamed);
    EXPECT_EQ(support::ReadFile(At("to")).value_or(""), c.renamed ? "new" : "old");
    EXPECT_EQ(fs::exists(At("from")), !c.renamed) << "a refused rename leaves the source";
  }
}

TEST_F(FileIoTest, FoldersGetTheirModeWhateverTheMask) {
  // A mask of 077 would strip the group and other bits from 0755, so a result of 0755 shows that
  // MakeFolder sets the mode despite the mask. The mask belongs to the whole process and is put
  // back right after.
  const mode_t previous = ::umask(077);
  EXPECT_TRUE(platform::MakeFolder(At("shared"), 0755));
  EXPECT_TRUE(platform::MakeFolder(At("shared"), 0700)) << "an existing folder is fine";
  EXPECT_TRUE(platform::MakeFolders(At("a/b/c"), 0700));
  ::umask(previous);
  // mode holds only the permission bits, since a folder compares equal to plain 0755. The second
  // MakeFolder call, with 0700, did not change it.
  EXPECT_EQ(platform::Inspect(At("shared")).mode, 0755u) << "the existing folder kept its mode";
  EXPECT_TRUE(platform::IsFolder(At("a/b/c")));

  support::WriteFile(At("file"), "x");
  EXPECT_FALSE(platform::MakeFolder(At("file"))) << "a file in the way";
  EXPECT_TRUE(platform::SetMode(At("file"), 0444));
  EXPECT_EQ(platform::Inspect(At("file")).mode, 0444u);
  EXPECT_TRUE(platform::RemoveFile(At("file"))) << "a read-only file is removed all the same";

  // RemoveFolder removes only empty folders. RemoveTree takes a/b/c with it, and it also returns
  // true for a name that never existed.
  EXPECT_FALSE(platform::RemoveFolder(At("a"))) << "not empty";
  EXPECT_TRUE(platform::RemoveTree(At("a")));
  EXPECT_FALSE(platform::Exists(At("a")));
  EXPECT_TRUE(platform::RemoveTree(At("never there")));
  EXPECT_TRUE(platform::FlushFolder(dir_.path()));
}

TEST_F(FileIoTest, InspectSeesLinksAsAskedAndSizes) {
  support::WriteFile(At("file"), "12345");
  fs::create_symlink(At("file"), At("link"));
  fs::create_symlink(At("nowhere"), At("dangling"));
  struct Case {
    const char* name;
    bool follow;
    platform::NodeKind kind;
    bool link;
  };
  // With follow set, a link reports what it points to, and a dangling one reports Missing. Without
  // follow it reports Other. In both cases link marks the name itself as a link.
  const Case cases[] = {
      {"file", true, platform::NodeKind::File, false},
      {"link", true, platform::NodeKind::File, true},
      {"link", false, platform::NodeKind::Other, true},
      {"dangling", true, platform::NodeKind::Missing, true},
      {"dangling", false, platform::NodeKind::Other, true},
      {"missing", true, platform::NodeKind::Missing, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.follow ? " followed" : " not followed"));
    const platform::NodeInfo info = platform::Inspect(At(c.name), c.follow);
    EXPECT_EQ(info.kind, c.kind);
    EXPECT_EQ(info.link, c.link);
  }
  // The one-argument call reports the 5 bytes of the file behind the link.
  EXPECT_EQ(platform::Inspect(At("link")).size, 5);
  // Exists looks at the name itself, so a dangling link counts as existing.
  EXPECT_TRUE(platform::Exists(At("dangling")));
  EXPECT_FALSE(platform::Exists(At("missing")));
}

TEST_F(FileIoTest, ListFolderGivesNamesAndKindsWithoutDots) {
  support::WriteFile(At("a.npk"), "x");
  fs::create_directory(At("sub"));
  fs::create_symlink(At("sub"), At("to-sub"));
  support::WriteFile(At("更新.txt"), "x");
  const auto entries = platform::ListFolder(dir_.path());
  ASSERT_TRUE(entries.has_value());
  std::vector<std::pair<std::string, platform::NodeKind>> seen;
  for (const platform::FolderEntry& entry : *entries)
    seen.emplace_back(entry.name.string(), entry.kind);
  // The order of the listing is not fixed, so the pairs are sorted before they are compared.
  std::sort(seen.begin(), seen.end());
  const std::vector<std::pair<std::string, platform::NodeKind>> expected = {
      {"a.npk", platform::NodeKind::File},
      {"sub", platform::NodeKind::Folder},
      {"to-sub", platform::NodeKind::Folder},  // a link counts as what it points to
      {"更新.txt", platform::NodeKind::File},
  };
  EXPECT_EQ(seen, expected);
  // A missing folder and a path that names a file both give no listing at all, rather than an
  // empty one.
  EXPECT_FALSE(platform::ListFolder(At("missing")).has_value());
  EXPECT_FALSE(platform::ListFolder(At("a.npk")).has_value());
}

}  // namespace
