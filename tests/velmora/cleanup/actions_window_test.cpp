// The actions of the cleanup window on real files: the file menu, the path menu, dropped files,
// the skin change and the About box.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "tests/velmora/cleanup/cleanup_fixture.h"
#include "ui/dialogs.h"
#include "ui/skin.h"
#include "ui/testing.h"
#include "velmora/cleanup/cleanup_window.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using common::Text;
using namespace common::literals;
using testing::CleanupFixture;
using testing::RunQueued;
using ui::testing::DialogAnswer;
using ui::testing::DialogKind;
using ui::testing::ShownDialog;

// Fixture for the cleanup window tests: it loads the window once for each test and adds helpers
// that build list rows backed by real package files, read the name column back, select rows and
// choose menu items, so each test can compare the list with the disk.
class ActionsTest : public CleanupFixture {
 protected:
  void SetUp() override {
    CleanupFixture::SetUp();
    // ASSERT_NE in SetUp ends the test before its body runs, so no test body ever uses a null
    // window.
    window_ = LoadWindow();
    ASSERT_NE(window_, nullptr);
  }

  ui::List* List() { return window_->PackageList(); }

  // Files p01.npk .. pNN.npk in the package folder and one row for each, in order.
  void MakeRows(int count) {
    // Clearing first lets a test call MakeRows again inside a loop of cases and start from exactly
    // count rows.
    List()->RemoveAll();
    std::vector<std::vector<Text>> rows;
    for (int i = 1; i <= count; ++i) {
      const std::string name = Name(i);
      PutPackage(name, "bytes of " + name);
      // Column 1 holds the file name that the window's actions join to the path box folder; the
      // other two cells are fixed text, so tests can check that a row's cells move together.
      rows.push_back({name, " 未能分析文件"_gbk, "2024年1月1日"_gbk});
    }
    List()->AppendRows(rows);
  }
  // Pads to two digits, so 5 gives "p05.npk" and 10 gives "p10.npk", which keeps rows and names in
  // the same order for counts up to 99.
  static std::string Name(int i) { return (i < 10 ? "p0" : "p") + std::to_string(i) + ".npk"; }

  // Rows are numbered from 1, and only column 1 (the name) is collected, in list order.
  std::vector<Text> Rows() {
    std::vector<Text> names;
    for (int row = 1; row <= List()->Count(); ++row) names.push_back(List()->Cell(row, 1));
    return names;
  }

  // Each row becomes current before it is selected, so after the loop the last row given is the
  // current row and all given rows are selected.
  void Select(const std::vector<int>& rows) {
    for (int row : rows) {
      List()->SetCurrentRow(row);
      List()->SetSelected(row, true);
    }
  }

  void Choose(ui::PopupMenu* menu, const Text& item) { ui::testing::ChooseItem(*menu, item); }

  // Checks the fixture's package folder directly, not the folder in the path box; tests that
  // change the path box rely on this difference.
  bool InFolder(const std::string& name) const { return fs::exists(Packages() / name); }

  CleanupWindow* window_ = nullptr;
};

// Each answer to the confirmation is tried on a fresh list of ten rows with rows 2, 5 and 9
// selected; only "是" removes those three files and rows, and every unselected file and row must
// survive in order.
TEST_F(ActionsTest, DeleteSelectedAsksAndDeletesExactlyTheSelected) {
  struct Case {
    const char* what;
    int answer;
    bool deletes;
  };
  const std::vector<Case> cases = {
      {"是", ui::kAnswerYes, true},
      {"否", ui::kAnswerNo, false},
      {"closed", ui::kAnswerCancel, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeRows(10);
    Select({2, 5, 9});
    // The same answer is given to any dialog; only the confirmation is expected, which the size
    // check below asserts.
    Answer([&](const ShownDialog&) { return DialogAnswer{c.answer, std::nullopt}; });
    Choose(window_->FileMenu(), "逐个文件清理"_gbk);

    ASSERT_EQ(Shown().size(), 1u);
    EXPECT_EQ(Shown()[0].text, "逐个文件清理,删除文件后无法恢复,确定删除吗？"_gbk);
    EXPECT_EQ(Shown()[0].title, "Nivra提示："_gbk);
    EXPECT_EQ(Shown()[0].buttonSet, 4);
    EXPECT_EQ(Shown()[0].owner, window_->Window());
    // Builds the expected names case by case: with "是" the list becomes p01, p03, p04, p06, p07,
    // p08, p10; otherwise all ten stay.
    std::vector<Text> expected;
    for (int i = 1; i <= 10; ++i) {
      const bool selected = i == 2 || i == 5 || i == 9;
      EXPECT_EQ(InFolder(Name(i)), !(selected && c.deletes)) << Name(i);
      if (!(selected && c.deletes)) expected.push_back(Name(i));
    }
    EXPECT_EQ(Rows(), expected);
  }
}

// The yes case comes last; the unlisted package checks that deleting everything touches only files
// that have a row, whatever the answer.
TEST_F(ActionsTest, DeleteAllEmptiesTheListAndOnlyTheListedFiles) {
  struct Case {
    int answer;
    bool deletes;
  };
  for (const Case& c : std::vector<Case>{
           {ui::kAnswerNo, false}, {ui::kAnswerCancel, false}, {ui::kAnswerYes, true}}) {
    SCOPED_TRACE(c.answer);
    MakeRows(4);
    PutPackage("unlisted.npk");
    Answer([&](const ShownDialog&) { return DialogAnswer{c.answer, std::nullopt}; });
    Choose(window_->FileMenu(), "清理全部文件"_gbk);
    ASSERT_EQ(Shown().size(), 1u);
    EXPECT_EQ(Shown()[0].text, "全部文件清理,删除文件后无法恢复,确定删除吗？"_gbk);
    EXPECT_EQ(Shown()[0].buttonSet, 4);
    EXPECT_EQ(List()->Count(), c.deletes ? 0 : 4);
    for (int i = 1; i <= 4; ++i) EXPECT_EQ(InFolder(Name(i)), !c.deletes);
    EXPECT_TRUE(InFolder("unlisted.npk"));
  }
}

// Every answer is yes, so each case shows which rows survive a deletion that fails for some files:
// a folder and a system file keep their rows, while a name with no file behind it loses its row.
TEST_F(ActionsTest, PackageThatCannotBeDeletedKeepsItsRow) {
  Answer([](const ShownDialog&) { return DialogAnswer{ui::kAnswerYes, std::nullopt}; });
  struct Case {
    const char* what;
    Text folder;  // empty: the package folder
    std::vector<Text> rows;
    std::vector<Text> kept;
  };
  // A directory with a package name cannot be removed as a file, so its row must stay.
  fs::create_directory(Packages() / "folder.npk");
  PutPackage("fine.npk");
  const std::vector<Case> cases = {
      // A folder of that name cannot go; a file that is already gone loses its row.
      {"folder and missing file", "", {"fine.npk", "folder.npk", "gone.npk"}, {"folder.npk"}},
      // /proc refuses every deletion, also for root.
      {"system folder", "\\proc\\self", {"comm", "none.npk"}, {"comm"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // An empty folder field stands for the package folder; the system case writes the path in
    // backslash form, the same form the path box holds for other folders.
    window_->PathBox()->SetText(c.folder.empty() ? PackageFolderText() : c.folder);
    List()->RemoveAll();
    std::vector<std::vector<Text>> rows;
    for (const Text& name : c.rows) rows.push_back({name, "x", "y"});
    List()->AppendRows(rows);
    Choose(window_->FileMenu(), "清理全部文件"_gbk);
    EXPECT_EQ(Rows(), c.kept);
  }
  // fine.npk is deleted by the first case only; the directory must still exist after both cases.
  EXPECT_FALSE(InFolder("fine.npk"));
  EXPECT_TRUE(fs::is_directory(Packages() / "folder.npk"));
}

// After rows 2 and 5 are deleted, the former row 3 moves up to row 2 and must carry both its
// selection and its other cells with it.
TEST_F(ActionsTest, RowThatStaysKeepsItsSelection) {
  MakeRows(5);
  fs::create_directory(Packages() / "folder.npk");
  List()->SetCell(3, 1, "folder.npk");  // row 3 names a folder, which no deletion removes
  Select({2, 3, 5});
  Answer([](const ShownDialog&) { return DialogAnswer{ui::kAnswerYes, std::nullopt}; });
  Choose(window_->FileMenu(), "逐个文件清理"_gbk);
  EXPECT_EQ(Rows(), (std::vector<Text>{Name(1), "folder.npk", Name(4)}));
  EXPECT_EQ(List()->SelectedRows(), std::vector<int>{2});
  EXPECT_EQ(List()->Cell(2, 2), " 未能分析文件"_gbk);
  EXPECT_FALSE(InFolder(Name(2)));
  EXPECT_FALSE(InFolder(Name(5)));
  // Row 3 was renamed, so the deletion looked for folder.npk, never p03.npk.
  EXPECT_TRUE(InFolder(Name(3)));  // not selected by name: its file was never touched
}

// With an empty path box every file menu action must leave the list, the folder and the desktop as
// they were.
TEST_F(ActionsTest, EmptiedPathBoxTouchesNoFile) {
  // A cancelled folder choice empties the path box; the rows of the last scan must not then
  // name files in the root folder.
  MakeRows(2);
  window_->PathBox()->SetText("");
  Answer([](const ShownDialog&) { return DialogAnswer{ui::kAnswerYes, std::nullopt}; });
  Select({1});
  for (const Text& item :
       {"移文件至桌面"_gbk, "复文件至桌面"_gbk, "逐个文件清理"_gbk, "清理全部文件"_gbk}) {
    Choose(window_->FileMenu(), item);
  }
  EXPECT_EQ(Rows(), (std::vector<Text>{Name(1), Name(2)}));
  EXPECT_TRUE(InFolder(Name(1)));
  EXPECT_FALSE(fs::exists(home_.desktop() / Name(1)));
}

TEST_F(ActionsTest, FileInReadOnlyFolderKeepsItsRow) {
  // Root ignores directory permissions, so the read-only folder would not stop the deletion.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  MakeRows(3);
  Select({1, 3});
  // Without write permission on the folder no file in it can be unlinked, even though the files
  // themselves stay writable.
  fs::permissions(Packages(), fs::perms::owner_read | fs::perms::owner_exec);
  Answer([](const ShownDialog&) { return DialogAnswer{ui::kAnswerYes, std::nullopt}; });
  Choose(window_->FileMenu(), "逐个文件清理"_gbk);
  // Write permission is restored right after the action and before any expectation, so the fixture
  // can still clean the folder if an expectation fails.
  fs::permissions(Packages(), fs::perms::owner_all);
  EXPECT_EQ(Rows(), (std::vector<Text>{Name(1), Name(2), Name(3)}));
  for (int i = 1; i <= 3; ++i) EXPECT_TRUE(InFolder(Name(i)));
}

// The scanned rows name files of the package folder, but the deletion must join each name to the
// folder now in the path box: only the copy in the other folder goes.
TEST_F(ActionsTest, DeletionUsesThePathBoxAsItStandsNow) {
  MakeRows(2);
  support::TempDir other{"velmora-other"};
  support::WriteFile(other / Name(1), "other");
  window_->PathBox()->SetText(other.Text());
  Answer([](const ShownDialog&) { return DialogAnswer{ui::kAnswerYes, std::nullopt}; });
  Choose(window_->FileMenu(), "清理全部文件"_gbk);
  EXPECT_FALSE(fs::exists(other / Name(1)));
  EXPECT_TRUE(InFolder(Name(1)));  // the scanned folder keeps its files
  EXPECT_TRUE(InFolder(Name(2)));
  EXPECT_EQ(List()->Count(), 0);
}

// Each case puts one package in row 2 between two fixed rows and runs copy or move on it; the
// flags give whether the row and the source file stay and whether the desktop ends up holding the
// package's bytes.
TEST_F(ActionsTest, CopyAndMoveToTheDesktop) {
  const fs::path desktop = home_.desktop();
  struct Case {
    const char* what;
    Text item;
    std::string name;
    // A file of that name on the desktop; copy and move must both replace it with the package's
    // bytes.
    std::optional<std::string> onDesktop;  // a file already there
    // A directory of that name blocks the move, which is the only case expected to report a
    // failure.
    bool desktopFolderInTheWay;            // a folder of that name on the desktop
    bool rowKept;
    bool sourceKept;
    bool placed;
  };
  const std::vector<Case> cases = {
      {"copy", "复文件至桌面"_gbk, "c.npk", std::nullopt, false, true, true, true},
      {"copy again replaces", "复文件至桌面"_gbk, "c.npk", "older copy", false, true, true, true},
      {"move", "移文件至桌面"_gbk, "m.npk", std::nullopt, false, false, false, true},
      {"move onto a file of that name", "移文件至桌面"_gbk, "n.npk", "older", false, false, false,
       true},
      {"move that cannot place the file", "移文件至桌面"_gbk, "f.npk", std::nullopt, true, true,
       true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The desktop keeps files from earlier cases, but the dialog list is cleared so each case
    // counts only its own messages.
    ui::testing::ClearShown();
    PutPackage(c.name, "package " + c.name);
    if (c.onDesktop) support::WriteFile(desktop / c.name, *c.onDesktop);
    // create_directories makes the blocking directory before the move tries to put a file there.
    if (c.desktopFolderInTheWay) fs::create_directories(desktop / c.name);
    List()->RemoveAll();
    List()->AppendRows({{"first.npk", "x", "y"}, {c.name, "x", "y"}, {"last.npk", "x", "y"}});
    Select({2});
    Choose(window_->FileMenu(), c.item);
    const std::vector<Text> kept = {"first.npk", c.name, "last.npk"};
    const std::vector<Text> moved = {"first.npk", "last.npk"};
    EXPECT_EQ(Rows(), c.rowKept ? kept : moved);
    EXPECT_EQ(InFolder(c.name), c.sourceKept);
    if (c.placed) {
      EXPECT_EQ(support::ReadFile(desktop / c.name), "package " + c.name);
      EXPECT_TRUE(Shown().empty()) << "a copy or move that worked is silent";
    } else {
      // On failure the desktop still holds the directory, and the source keeps its original bytes.
      EXPECT_TRUE(fs::is_directory(desktop / c.name));
      EXPECT_EQ(support::ReadFile(Packages() / c.name), "package " + c.name);
      // One message says what went wrong.
      ASSERT_EQ(Shown().size(), 1u);
      EXPECT_EQ(Shown()[0].text, "1个文件未能移动：\r\n其他原因：1个"_gbk);
      EXPECT_EQ(Shown()[0].title, "Nivra提示："_gbk);
    }
  }
}

// Answering with whatever default the box reports stands for pressing Enter; since that default is
// 否, neither deletion may remove a row or a file.
TEST_F(ActionsTest, BothDeletionsAskWithNoAsTheDefault) {
  for (const Text& item : {"逐个文件清理"_gbk, "清理全部文件"_gbk}) {
    MakeRows(2);
    Select({1});
    // Enter (the default button) answers; the box keeps its buttons 是 and 否.
    Answer([](const ShownDialog& shown) {
      return DialogAnswer{shown.defaultButton, std::nullopt};
    });
    Choose(window_->FileMenu(), item);
    ASSERT_EQ(Shown().size(), 1u);
    EXPECT_EQ(Shown()[0].buttonSet, 4);
    EXPECT_EQ(Shown()[0].defaultButton, ui::kAnswerNo);
    EXPECT_EQ(Rows(), (std::vector<Text>{Name(1), Name(2)}));
    EXPECT_TRUE(InFolder(Name(1)));
  }
}

// Holds a lock on a file, as a program that has it open for its own use would.
class HeldFile {
 public:
  explicit HeldFile(const fs::path& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    // LOCK_NB makes a failed lock return at once instead of blocking the test; held_ stays false
    // if either open or flock fails.
    held_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
  }
  ~HeldFile() {
    // Closing the descriptor also drops the flock, so the file is free again when the object goes
    // out of scope.
    if (fd_ >= 0) ::close(fd_);
  }
  // Copying is disabled so two objects never close the same descriptor.
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;
  bool Held() const { return held_; }

 private:
  int fd_;
  bool held_ = false;
};

// Of four rows, p02 is locked and p04 is removed beforehand; deleting all must remove p01 and p03,
// keep p02's row and file, drop p04's row, and then report both failures with a count for each
// reason.
TEST_F(ActionsTest, DeletionReportsTheFilesItCouldNotDeleteAndWhy) {
  MakeRows(4);
  HeldFile inUse(Packages() / Name(2));
  // Without the lock the expected in-use reason could not appear, so the test stops here.
  ASSERT_TRUE(inUse.Held());
  fs::remove(Packages() / Name(4));  // gone before the deletion
  Answer([](const ShownDialog&) { return DialogAnswer{ui::kAnswerYes, std::nullopt}; });
  Choose(window_->FileMenu(), "清理全部文件"_gbk);

  // The file in use keeps its row and stays on disk; the missing one loses its row.
  EXPECT_EQ(Rows(), std::vector<Text>{Name(2)});
  EXPECT_TRUE(InFolder(Name(2)));
  EXPECT_FALSE(InFolder(Name(1)));
  EXPECT_FALSE(InFolder(Name(3)));
  ASSERT_EQ(Shown().size(), 2u);
  EXPECT_EQ(Shown()[0].text, "全部文件清理,删除文件后无法恢复,确定删除吗？"_gbk);
  EXPECT_EQ(Shown()[1].kind, DialogKind::MessageBox);
  EXPECT_EQ(Shown()[1].title, "Nivra提示："_gbk);
  // Button set 0, unlike the 4 of the yes/no confirmation.
  EXPECT_EQ(Shown()[1].buttonSet, 0);
  EXPECT_EQ(Shown()[1].owner, window_->Window());
  EXPECT_EQ(Shown()[1].text,
            "2个文件未能删除：\r\n文件正被其他程序使用：1个\r\n文件不存在：1个"_gbk);

  // A deletion that handles every file says nothing more.
  MakeRows(1);
  Select({1});
  Answer([](const ShownDialog&) { return DialogAnswer{ui::kAnswerYes, std::nullopt}; });
  Choose(window_->FileMenu(), "逐个文件清理"_gbk);
  EXPECT_EQ(Shown().size(), 1u);
  EXPECT_FALSE(InFolder(Name(1)));
}

// The three file names cannot be written in GBK, so their list names collapse to question marks
// and cannot be told apart; the test checks that copy, move and delete still reach each row's own
// file, and that a row is refused when the folder changes.
TEST_F(ActionsTest, RowsActOnTheFilesTheyWereMadeFromAlsoWithoutAGbkName) {
  // Two names that GBK cannot hold read the same in the list: "??.npk".
  const std::string first = "\xED\x95\x9C\xEA\xB8\x80.npk";   // 한글.npk
  const std::string second = "\xED\x95\x9C\xEA\xB5\xAD.npk";  // 한국.npk
  const std::string third = "\xEC\x9D\xB4.npk";               // 이.npk
  for (const std::string& name : {first, second, third}) PutPackage(name, "bytes of " + name);
  // official.npk is present but the scan must skip it, so three rows are expected for four files.
  PutPackage("official.npk");
  const fs::path desktop = home_.desktop();

  ui::testing::Click(*window_->PackageScanButton());
  ASSERT_EQ(List()->Count(), 3);
  for (int row = 1; row <= 3; ++row) {
    EXPECT_TRUE(List()->Cell(row, 1) == "??.npk" || List()->Cell(row, 1) == "?.npk") << row;
    // The date cell must come from the row's own file rather than be that fixed text.
    EXPECT_NE(List()->Cell(row, 3), "100年1月1日"_gbk) << "the date of its own file";
  }
  // Finds the row of a given file by copying each row to the desktop and seeing which name
  // arrives; it empties the desktop after every try, deselects the row and returns 0 if no row
  // matches.
  auto rowOf = [&](const std::string& name) {
    // The listing order is the file system's: find each file's row by trying the copy.
    for (int row = 1; row <= List()->Count(); ++row) {
      List()->SetCurrentRow(row);
      List()->SetSelected(row, true);
      // A default answer is enough, since a copy that works shows no dialog, as the next check
      // asserts.
      Answer([](const ShownDialog&) { return DialogAnswer{}; });
      Choose(window_->FileMenu(), "复文件至桌面"_gbk);
      EXPECT_TRUE(Shown().empty()) << "the copy failed";
      const bool found = fs::exists(desktop / name);
      for (const auto& entry : fs::directory_iterator(desktop)) fs::remove(entry.path());
      List()->SetSelected(row, false);
      if (found) return row;
    }
    return 0;
  };

  // Copy: the desktop gets the file under its own name.
  const int firstRow = rowOf(first);
  ASSERT_NE(firstRow, 0);
  // rowOf left the desktop empty and the row deselected, so the real copy is repeated here.
  List()->SetCurrentRow(firstRow);
  List()->SetSelected(firstRow, true);
  Choose(window_->FileMenu(), "复文件至桌面"_gbk);
  EXPECT_EQ(support::ReadFile(desktop / first), "bytes of " + first);
  EXPECT_TRUE(InFolder(first));
  List()->SetSelected(firstRow, false);

  // Move: the file leaves the folder for the desktop, and its row goes.
  const int secondRow = rowOf(second);
  ASSERT_NE(secondRow, 0);
  List()->SetCurrentRow(secondRow);
  List()->SetSelected(secondRow, true);
  Choose(window_->FileMenu(), "移文件至桌面"_gbk);
  EXPECT_EQ(support::ReadFile(desktop / second), "bytes of " + second);
  EXPECT_FALSE(InFolder(second));
  // The moved row is gone, leaving the rows of first and third.
  EXPECT_EQ(List()->Count(), 2);
  EXPECT_TRUE(Shown().empty());

  // Delete: the files are gone from the disk, not only from the list.
  Answer([](const ShownDialog&) { return DialogAnswer{ui::kAnswerYes, std::nullopt}; });
  // The confirmation is answered yes; first and third are deleted from the folder, while second is
  // already on the desktop.
  Choose(window_->FileMenu(), "清理全部文件"_gbk);
  EXPECT_EQ(List()->Count(), 0);
  EXPECT_FALSE(InFolder(first));
  EXPECT_FALSE(InFolder(third));
  EXPECT_EQ(Shown().size(), 1u) << "only the confirmation";
  ui::testing::Click(*window_->PackageScanButton());
  // A rescan reads the folder again, so a count of 0 shows the files left the disk and not only
  // the list.
  EXPECT_EQ(List()->Count(), 0) << "a deleted file came back at the next scan";

  // A row whose file is not in the path box's folder, and whose name names no file there.
  PutPackage(third, "again");
  ui::testing::Click(*window_->PackageScanButton());
  ASSERT_EQ(List()->Count(), 1);
  support::TempDir other{"velmora-other"};
  // The new folder has no such file, and the row's name is made of question marks, so no file can
  // be found for the row in that folder.
  window_->PathBox()->SetText(other.Text());
  List()->SetCurrentRow(1);
  List()->SetSelected(1, true);
  Answer([](const ShownDialog&) { return DialogAnswer{ui::kAnswerYes, std::nullopt}; });
  Choose(window_->FileMenu(), "逐个文件清理"_gbk);
  EXPECT_TRUE(InFolder(third));
  ASSERT_EQ(Shown().size(), 2u);
  // The second dialog reports the name the window could not match to a file; the first is the
  // confirmation.
  EXPECT_EQ(Shown()[1].text, "1个文件未能删除：\r\n文件名含有无法识别的字符：1个"_gbk);
}

TEST_F(ActionsTest, CopyNameAndClearTheList) {
  PutPackage("ABC.NPK");
  PutPackage("official.npk");
  EXPECT_TRUE(ui::testing::Click(*window_->PackageScanButton()));
  // The scan lists the package under a lowercase name and skips official.npk.
  ASSERT_EQ(Rows(), std::vector<Text>{"abc.npk"});
  Select({1});
  Choose(window_->FileMenu(), "复制文件名称"_gbk);
  EXPECT_EQ(ui::ClipboardText(), "abc.npk");

  Choose(window_->FileMenu(), "清空文件列表"_gbk);
  EXPECT_EQ(List()->Count(), 0);
  // Clearing the list removes rows only; the next scan lists the file again.
  EXPECT_TRUE(InFolder("ABC.NPK"));
  EXPECT_TRUE(ui::testing::Click(*window_->PackageScanButton()));
  EXPECT_EQ(Rows(), std::vector<Text>{"abc.npk"});
}

// Each case writes a registry state, picks a path menu item and checks the path box: the item's
// Path value with slashes turned into backslashes, followed by "\ImagePacks2", or only that suffix
// when the value is missing.
TEST_F(ActionsTest, PathMenuReadsTheServerFolders) {
  struct Case {
    const char* what;
    std::vector<support::RegEntry> registry;
    Text item;
    Text pathBox;
  };
  const std::vector<support::RegEntry> both = {
      {"Software\\Tencent\\DNF", "Path", support::RegSz("D:/Games/Game")},
      {"Software\\Tencent\\DNFTest", "Path", support::RegSz("E:\\体验服/Game")},
  };
  const std::vector<Case> cases = {
      {"live", both, "正式服路径"_gbk, "D:\\Games\\Game\\ImagePacks2"},
      {"test", both, "体验服路径"_gbk, "E:\\体验服\\Game\\ImagePacks2"_gbk},
      {"no test value", {both[0]}, "体验服路径"_gbk, "\\ImagePacks2"},
      {"no live value", {both[1]}, "正式服路径"_gbk, "\\ImagePacks2"},
  };
  // The row put here must outlast every case, since a path menu choice changes only the path box.
  List()->AppendRows({{"keep.npk", "x", "y"}});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    prefix_.WriteRegistry(c.registry);
    // The box is filled first, so a missing value shows that the text is replaced and not left as
    // it was.
    window_->PathBox()->SetText("before");
    Choose(window_->PathMenu(), c.item);
    EXPECT_EQ(window_->PathBox()->GetText(), c.pathBox);
  }
  EXPECT_EQ(Rows(), std::vector<Text>{"keep.npk"});
  EXPECT_TRUE(Shown().empty());
}

// FileMenu()->Choose queues the choice instead of running it; the window is destroyed before the
// queue runs, and the queued handler must then show nothing and delete nothing.
TEST_F(ActionsTest, ChoiceStillQueuedWhenTheWindowGoesDoesNothing) {
  MakeRows(2);
  Select({1});
  Answer([](const ShownDialog&) { return DialogAnswer{ui::kAnswerYes, std::nullopt}; });
  window_->FileMenu()->Choose("清理全部文件"_gbk);
  loaded_.reset();
  // Cleared along with the window so nothing in the test uses the freed pointer.
  window_ = nullptr;
  RunQueued();
  EXPECT_TRUE(Shown().empty());
  EXPECT_TRUE(InFolder(Name(1)));
  EXPECT_TRUE(InFolder(Name(2)));
}

// Adds a source folder for dropped files and a helper that drops them and runs the queued work,
// since the window handles drops through the queue.
class DropTest : public ActionsTest {
 protected:
  support::TempDir source_{"velmora-drop"};
  Text Source(const std::string& name) {
    // Builds the path as the window receives it: the source folder text, a backslash and the GBK
    // form of the name.
    return source_.Text() + "\\" + common::Utf8ToGbkText(name);
  }
  void Drop(const std::vector<Text>& paths) {
    window_->Window()->DropFiles(paths);
    RunQueued();
  }
  // Keeps the shown dialogs of one kind, in the order they appeared.
  std::vector<ShownDialog> Of(DialogKind kind) {
    std::vector<ShownDialog> out;
    for (const ShownDialog& d : Shown()) {
      if (d.kind == kind) out.push_back(d);
    }
    return out;
  }
};

// Each case drops files on a list that holds old.npk; the expected rows never contain it, so a
// drop replaces the list with exactly the packages it added, and every case ends with a single
// report counting added and failed files.
TEST_F(DropTest, DroppedFilesAreCopiedAndListed) {
  struct Case {
    const char* what;
    std::vector<std::string> files;     // dropped, in order (made in the source folder)
    std::vector<std::string> inFolder;  // already in the package folder, with other bytes
    int replaceAnswer;
    // Points the path box at a subfolder that does not exist, so copying into it fails.
    bool folderMissing;  // the path box names no folder
    std::vector<Text> rows;
    int refusals;
    Text report;
  };
  const std::vector<Case> cases = {
      {"one package with capitals",
       {"A.NPK"},
       {},
       0,
       false,
       {"A.NPK"},
       0,
       "恭喜你！成功增加：1个,失败：0个"_gbk},
      {"two packages and a text",
       {"x.npk", "notes.txt", "角色.npk"},
       {},
       0,
       false,
       {"x.npk", "角色.npk"_gbk},
       1,
       "恭喜你！成功增加：2个,失败：1个"_gbk},
      {"only a text", {"notes.txt"}, {}, 0, false, {}, 1, "恭喜你！成功增加：0个,失败：1个"_gbk},
      {"replace accepted",
       {"dup.npk"},
       {"dup.npk"},
       ui::kAnswerYes,
       false,
       {"dup.npk"},
       0,
       "恭喜你！成功增加：1个,失败：0个"_gbk},
      {"replace declined",
       {"dup.npk"},
       {"dup.npk"},
       ui::kAnswerNo,
       false,
       {},
       0,
       "恭喜你！成功增加：0个,失败：1个"_gbk},
      {"copy fails", {"y.npk"}, {}, 0, true, {}, 0, "恭喜你！成功增加：0个,失败：1个"_gbk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    window_->PathBox()->SetText(c.folderMissing ? PackageFolderText() + "\\missing"
                                                : PackageFolderText());
    List()->RemoveAll();
    List()->AppendRows({{"old.npk", "x", "y"}});
    std::vector<Text> paths;
    for (const std::string& file : c.files) {
      support::WriteFile(source_ / file, "dropped " + file);
      paths.push_back(Source(file));
    }
    for (const std::string& file : c.inFolder) PutPackage(file, "present");
    // Only the replace question gets the case's answer; every other dialog gets 0.
    Answer([&](const ShownDialog& d) {
      return DialogAnswer{d.kind == DialogKind::ReplaceQuestion ? c.replaceAnswer : 0,
                          std::nullopt};
    });
    Drop(paths);

    EXPECT_EQ(Rows(), c.rows);
    for (int row = 1; row <= List()->Count(); ++row) {
      // Dropped rows use a second cell padded with eight spaces, unlike the one space of MakeRows.
      EXPECT_EQ(List()->Cell(row, 2), "        未能分析文件"_gbk);
      EXPECT_EQ(List()->Cell(row, 3),
                platform::ModifiedDateText(PackageFolderText() + "\\" + List()->Cell(row, 1)));
      EXPECT_NE(List()->Cell(row, 3), "100年1月1日"_gbk);
    }
    // Every listed package must have been copied with its dropped bytes under the listed name.
    for (const Text& name : c.rows) {
      EXPECT_EQ(support::ReadFile(platform::NativePath(PackageFolderText() + "\\" + name)),
                "dropped " + common::GbkToUtf8(name));
    }
    for (const std::string& file : c.inFolder) {
      // When the replace is declined, the file already in the folder keeps its own bytes.
      if (c.replaceAnswer != ui::kAnswerYes) {
        EXPECT_EQ(support::ReadFile(Packages() / file), "present");
      }
      EXPECT_EQ(Of(DialogKind::ReplaceQuestion).size(), 1u);
    }
    // Each dropped file that is not a package gives one refusal box with fixed title and text; for
    // instance, the case with two packages and a text expects exactly one.
    const std::vector<ShownDialog> refusals = Of(DialogKind::SystemBox);
    ASSERT_EQ(static_cast<int>(refusals.size()), c.refusals);
    for (const ShownDialog& refusal : refusals) {
      EXPECT_EQ(refusal.title, "信息："_gbk);
      EXPECT_EQ(refusal.text, "非NPK文件无法加入,请再选择正确的文件！"_gbk);
    }
    const std::vector<ShownDialog> boxes = Of(DialogKind::MessageBox);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, c.report);
    EXPECT_EQ(boxes[0].title, "提示："_gbk);
    EXPECT_EQ(Shown().back().kind, DialogKind::MessageBox) << "the report comes last";
    // Removing the copies keeps a later case from finding a same-named file and asking to replace
    // it.
    for (const std::string& file : c.files) fs::remove(Packages() / file);
  }
}

TEST_F(DropTest, RealDragAndDropOfFiles) {
  support::WriteFile(source_ / "Real.NPK", "dropped Real.NPK");
  EXPECT_TRUE(window_->Window()->AcceptsDrops());
  // Goes through the window's real drop path with a program path instead of calling DropFiles; the
  // name keeps its capitals in the list and the folder.
  ui::testing::DropFilesOn(*window_->Window(), {platform::ProgramPath(source_ / "Real.NPK")});
  RunQueued();
  EXPECT_EQ(Rows(), std::vector<Text>{"Real.NPK"});
  EXPECT_EQ(support::ReadFile(Packages() / "Real.NPK"), "dropped Real.NPK");
}

// The run folder's skin picture is the build's own: each skin test puts it back.
class SkinTest : public ActionsTest {
 protected:
  void SetUp() override {
    ActionsTest::SetUp();
    stored_ = platform::NativePath(platform::RunDirectory() + "\\皮肤图片\\0.png"_gbk);
    folderExisted_ = fs::exists(stored_.parent_path());
    before_ = support::ReadFile(stored_);
  }
  void TearDown() override {
    if (before_) {
      // Put back in one step: other tests copy the build's data folder meanwhile.
      EXPECT_TRUE(platform::WriteFileBytes(platform::ProgramPath(stored_), *before_));
    } else {
      fs::remove(stored_);
      // The folder is removed only if this test created it.
      if (!folderExisted_) fs::remove(stored_.parent_path());
    }
    ActionsTest::TearDown();
  }

  // A solid picture in JPEG form.
  static std::string Jpeg(ui::Colour colour) {
    // 718 by 420 pixels, 301560 in all, each given the colour with its top byte set to 0xFF.
    ui::testing::Picture picture{718, 420,
                                 std::vector<ui::Colour>(718 * 420, colour | 0xFF000000u)};
    return ui::testing::EncodePicture(picture, "JPG");
  }

  // A place of the window that no element covers (between the path box and the list).
  ui::Colour WindowPixel() {
    // Queued work runs first so the grab shows the window after any pending change.
    RunQueued();
    return ui::testing::Grab(*window_->Window()).At(450, 64);
  }

  support::TempDir source_{"velmora-skin"};
  fs::path stored_;
  bool folderExisted_ = false;
  std::optional<std::string> before_;
};

// Cancelling, choosing a file that is no picture and choosing a file that does not exist must each
// show the file dialog once and leave the stored file, the skin, the theme colour and the window's
// pixels as they were.
TEST_F(SkinTest, ChoiceThatGivesNoPictureChangesNothing) {
  support::WriteFile(source_.path() / "broken.png", "this is no picture");
  struct Case {
    const char* what;
    std::optional<Text> chosen;
  };
  const std::vector<Case> cases = {
      {"cancelled", std::nullopt},
      // Storing it would leave every later start without a skin.
      {"not a picture", source_.Text() + "\\broken.png"},
      {"unreadable", source_.Text() + "\\missing.png"},
  };
  const ui::Colour pixel = WindowPixel();
  const ui::Colour theme = window_->Window()->ThemeColour();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A nullopt path stands for a cancelled dialog; otherwise it is the chosen file.
    Answer([&](const ShownDialog&) { return DialogAnswer{0, c.chosen}; });
    Choose(window_->SkinMenu(), "自定义皮肤"_gbk);
    ASSERT_EQ(Shown().size(), 1u);
    EXPECT_EQ(Shown()[0].kind, DialogKind::FileDialog);
    // The file filter is checked through the dialog's title field.
    EXPECT_EQ(Shown()[0].title, "图像文件JPG,PNG|*.jpg;*.png"_gbk);
    EXPECT_EQ(support::ReadFile(stored_), before_);
    EXPECT_TRUE(window_->Window()->HasSkinPicture());
    EXPECT_EQ(window_->Window()->ThemeColour(), theme);
    EXPECT_EQ(WindowPixel(), pixel);
  }
}

// Weighs the low byte 299, the middle byte 587 and the third byte 114 out of 1000; three bytes of
// 250 each give 250000 / 1000 = 250, and a colour of zeros gives 0.
int Luminance(ui::Colour colour) {
  return (299 * static_cast<int>(colour & 0xFF) + 587 * static_cast<int>((colour >> 8) & 0xFF) +
          114 * static_cast<int>((colour >> 16) & 0xFF)) /
         1000;
}

// A dark red and a near-white skin are each chosen in turn; the JPEG bytes must be stored
// unchanged in the run folder, the working data copy must stay as it was, and the window must take
// its look from the new picture at once.
TEST_F(SkinTest, ChosenJpegIsStoredUnchangedAndShownAtOnce) {
  fs::create_directories(stored_.parent_path());
  const std::optional<std::string> workingSkin = support::ReadFile(Data() / "0.png");
  for (const ui::Colour colour : {ui::Rgb(200, 20, 30), ui::Rgb(250, 250, 250)}) {
    SCOPED_TRACE(colour);
    const std::string jpeg = Jpeg(colour);
    support::WriteFile(source_.path() / "皮肤.jpg", jpeg);
    Answer([&](const ShownDialog&) {
      return DialogAnswer{0, source_.Text() + "\\" + "皮肤.jpg"_gbk};
    });
    Choose(window_->SkinMenu(), "自定义皮肤"_gbk);

    // Stored byte for byte beside the program, not in the current folder.
    EXPECT_EQ(support::ReadFile(stored_), jpeg);
    EXPECT_EQ(support::ReadFile(Data() / "0.png"), workingSkin);
    const ui::Colour pixel = WindowPixel();
    // JPEG compression is lossy, so each channel may differ from the chosen colour by up to 40.
    EXPECT_NEAR(ui::Red(pixel), ui::Red(colour), 40);
    EXPECT_NEAR(ui::Green(pixel), ui::Green(colour), 40);
    EXPECT_NEAR(ui::Blue(pixel), ui::Blue(colour), 40);
    // The theme colour comes from the new picture, and the elements drawn in it follow.
    const ui::Colour theme = window_->Window()->ThemeColour();
    EXPECT_NEAR(ui::Red(theme), ui::Red(colour), 12);
    EXPECT_NEAR(ui::Green(theme), ui::Green(colour), 12);
    EXPECT_EQ(window_->BrowseButton()->TextColour(), theme);
    // The path stays readable on its white box, also on a pale skin.
    EXPECT_LE(Luminance(window_->PathBox()->TextColour()), 150);
  }
}

// Each caption button is pressed with all four menus closed and the last-opened record cleared, so
// exactly the expected menu, or none for close, must be open afterwards.
TEST_F(ActionsTest, CaptionButtonsOpenOnlyTheirOwnMenu) {
  struct Case {
    int flag;
    ui::PopupMenu* opened;
  };
  const std::vector<Case> cases = {
      {ui::kCaptionMenu, window_->MainMenu()},
      {ui::kCaptionSkin, window_->SkinMenu()},
      {ui::kCaptionClose, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flag);
    for (ui::PopupMenu* menu :
         {window_->MainMenu(), window_->SkinMenu(), window_->FileMenu(), window_->PathMenu()}) {
      menu->Close();
    }
    ui::PopupMenu::ClearLastOpened();
    ui::testing::PressCaptionButton(*window_->Window(), c.flag);
    RunQueued();
    EXPECT_EQ(ui::PopupMenu::LastOpened(), c.opened);
    for (ui::PopupMenu* menu :
         {window_->MainMenu(), window_->SkinMenu(), window_->FileMenu(), window_->PathMenu()}) {
      EXPECT_EQ(menu->IsOpen(), menu == c.opened);
    }
  }
  // Holds because the close button was the last case pressed.
  EXPECT_FALSE(window_->Window()->IsVisible()) << "the close button closes the window";
}

// The About box is a plain message with button set 0 and three CRLF-separated lines; only the last
// line's text is fixed, the first two only have to be non-empty.
TEST_F(ActionsTest, AboutBox) {
  Choose(window_->MainMenu(), "关于"_gbk);
  ASSERT_EQ(Shown().size(), 1u);
  EXPECT_EQ(Shown()[0].kind, DialogKind::MessageBox);
  EXPECT_EQ(Shown()[0].owner, window_->Window());
  EXPECT_EQ(Shown()[0].title, "Nivra提示："_gbk);
  EXPECT_EQ(Shown()[0].buttonSet, 0);
  const std::vector<Text> lines = common::Split(Shown()[0].text, "\r\n");
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_FALSE(lines[0].empty());
  EXPECT_FALSE(lines[1].empty());
  EXPECT_EQ(lines[2], "本软件采用Ex_DUI模块制作界面。"_gbk);
}

}  // namespace
}  // namespace velmora
