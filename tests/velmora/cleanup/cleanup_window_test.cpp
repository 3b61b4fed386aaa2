// The cleanup window as the player sees it: layout, caption, path box, the game check, the
// menus of the package list, the buttons and the two scans.
#include "velmora/cleanup/cleanup_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "tests/velmora/cleanup/cleanup_fixture.h"
#include "ui/dialogs.h"
#include "ui/skin.h"
#include "ui/testing.h"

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

// A row whose colour is kTheme is compared with the window's theme colour, read only after the
// window has loaded. A row whose colour is kAny skips the colour check entirely.
constexpr ui::Colour kTheme = 0xFFFFFFFFu;  // in the table: "the window's theme colour"
constexpr ui::Colour kAny = 0xFFFFFFFEu;    // in the table: no colour to check

// An empty subclass, so every test here runs on the cleanup fixture and is reported under
// CleanupWindowTest.
class CleanupWindowTest : public CleanupFixture {};

// These are the element classes the layout table can ask for. IsKind maps each one to a
// dynamic_cast, so a subclass of the named class also matches.
enum class Kind { List, Button, EditBox, Picture, Progress };

// This is true when the element's dynamic type is the named class or derives from it. The return
// after the switch is reached only for a value outside the enum.
bool IsKind(ui::Element* element, Kind kind) {
  switch (kind) {
    case Kind::List:
      return dynamic_cast<ui::List*>(element) != nullptr;
    case Kind::Button:
      return dynamic_cast<ui::Button*>(element) != nullptr;
    case Kind::EditBox:
      return dynamic_cast<ui::EditBox*>(element) != nullptr;
    case Kind::Picture:
      return dynamic_cast<ui::Picture*>(element) != nullptr;
    case Kind::Progress:
      return dynamic_cast<ui::ProgressBar*>(element) != nullptr;
  }
  return false;
}

// Only buttons and edit boxes are asked for a text colour. Any other element yields kAny, so a row
// naming a real colour for a list or picture could never match.
ui::Colour ColourOf(ui::Element* element) {
  if (auto* button = dynamic_cast<ui::Button*>(element)) return button->TextColour();
  if (auto* box = dynamic_cast<ui::EditBox*>(element)) return box->TextColour();
  return kAny;
}

// This gives empty text for anything that is neither a button nor an edit box, whatever the
// toolkit would report. That is why the list, picture and progress rows expect "".
Text TextOf(ui::Element* element) {
  if (dynamic_cast<ui::Button*>(element) == nullptr &&
      dynamic_cast<ui::EditBox*>(element) == nullptr) {
    return {};
  }
  return ui::testing::TextOf(*element);
}

// Compares the loaded window with a table. Each row holds an accessor, the expected class,
// geometry (x, y, width, height), text, text colour, tip and visibility, and all of them are
// checked per element.
TEST_F(CleanupWindowTest, LayoutOfTheWindow) {
  CleanupWindow* w = LoadWindow();
  ASSERT_NE(w, nullptr);
  struct Row {
    const char* element;
    // The lambdas capture w by reference, so each accessor is called only inside the loop, after
    // the load has been asserted.
    std::function<ui::Element*()> get;
    Kind kind;
    int x, y, width, height;
    Text text;
    ui::Colour colour;
    Text tip;
    bool visible;
  };
  const std::vector<Row> layout = {
      {"package list", [&] { return w->PackageList(); }, Kind::List, 9, 70, 700, 309, "", kAny, "",
       true},
      {"browse", [&] { return w->BrowseButton(); }, Kind::Button, 600, 38, 90, 22, "浏览目录"_gbk,
       kTheme, "", true},
      {"contact", [&] { return w->ContactButton(); }, Kind::Button, 630, 387, 71, 22,
       "联系作者"_gbk, 0xFF0000, "联系作者"_gbk, true},
      {"unofficial cleanup", [&] { return w->PackageScanButton(); }, Kind::Button, 12, 387, 100, 22,
       "非官方文件清理"_gbk, 0x0000FF, "清理非官方文件"_gbk, true},
      {"cross-server cleanup", [&] { return w->CrossServerButton(); }, Kind::Button, 124, 387, 100,
       22, "跨服跳跃清理"_gbk, 0x0000FF, "清理任何服"_gbk, true},
      {"path box", [&] { return w->PathBox(); }, Kind::EditBox, 195, 39, 390, 20,
       PackageFolderText(), kAny, "", true},
      {"mascot", [&] { return w->Mascot(); }, Kind::Picture, 60, 34, 90, 30, "", kAny, "", true},
      {"scan progress", [&] { return w->ScanProgress(); }, Kind::Progress, 236, 385, 370, 24, "",
       kAny, "", false},
  };
  // The theme colour is taken from the live window, so kTheme rows do not depend on a fixed value.
  const ui::Colour theme = w->Window()->ThemeColour();
  for (const Row& row : layout) {
    SCOPED_TRACE(row.element);
    ui::Element* element = row.get();
    ASSERT_NE(element, nullptr);
    // Looking the element up by its Id in the window proves the accessor returns the very element
    // placed in the window.
    EXPECT_EQ(ui::testing::FindById(*w->Window(), element->Id()), element);
    EXPECT_TRUE(IsKind(element, row.kind));
    EXPECT_EQ(element->Geometry(), (ui::Rect{row.x, row.y, row.width, row.height}));
    EXPECT_EQ(TextOf(element), row.text);
    if (row.colour != kAny) {
      EXPECT_EQ(ColourOf(element), row.colour == kTheme ? theme : row.colour);
    }
    EXPECT_EQ(element->Tip(), row.tip);
    // The scan progress bar is the only hidden element at load; the cross-server test shows it
    // appearing during a scan and hidden again after.
    EXPECT_EQ(element->IsVisible(), row.visible);
  }

  ui::SkinWindow* window = w->Window();
  // The same 718 by 420 size is checked again on the screenshot below.
  EXPECT_EQ(window->Geometry().GetSize(), (ui::Size{718, 420}));
  // Both pictures come from the files MakeDataFolder copies from the build;
  // MissingPicturesLeaveTheElementsWithout checks the opposite.
  EXPECT_TRUE(window->HasSkinPicture());
  EXPECT_TRUE(w->Mascot()->HasPicture());
  EXPECT_EQ(window->CaptionFlags(), 102);
  EXPECT_EQ(window->CaptionTip(4), "关闭"_gbk);
  EXPECT_EQ(window->CaptionTip(64), "换肤"_gbk);
  EXPECT_EQ(window->CaptionTip(32), "菜单"_gbk);
  EXPECT_EQ(window->WindowSetting(), 6);
  EXPECT_TRUE(window->HasCustomCursor());
  EXPECT_TRUE(window->IsVisible());

  ui::List* list = w->PackageList();
  // This is an ASSERT because the loop below reads columns 1 to 3 unconditionally.
  ASSERT_EQ(list->ColumnCount(), 3);
  const std::vector<std::tuple<Text, int, bool>> columns = {
      {" 当前显示非官方文件名称："_gbk, 380, false},
      {" 智能-ImagePacks2文件列表-名称核对"_gbk, 210, false},
      {"文件修改时间"_gbk, 100, true},
  };
  // The list numbers its columns from 1 while the vector counts from 0, hence columns[c - 1].
  for (int c = 1; c <= 3; ++c) {
    EXPECT_EQ(list->ColumnTitle(c), std::get<0>(columns[c - 1]));
    EXPECT_EQ(list->ColumnWidth(c), std::get<1>(columns[c - 1]));
    EXPECT_EQ(list->ColumnCentred(c), std::get<2>(columns[c - 1]));
  }

  // Each menu is paired with its holder name and its items, exactly as Items() reports them, "-"
  // entries included and in order.
  const std::vector<std::tuple<ui::PopupMenu*, Text, std::vector<Text>>> menus = {
      {w->SkinMenu(), "lumo", {"自定义皮肤"_gbk}},
      {w->MainMenu(), "rask", {"关于"_gbk}},
      {w->FileMenu(),
       "pelq",
       {"复制文件名称"_gbk, "-", "复文件至桌面"_gbk, "移文件至桌面"_gbk, "-", "清空文件列表"_gbk,
        "-", "逐个文件清理"_gbk, "-", "清理全部文件"_gbk}},
      {w->PathMenu(), "路径"_gbk, {"正式服路径"_gbk, "-", "体验服路径"_gbk}},
  };
  for (const auto& [menu, holder, items] : menus) {
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->Holder(), holder);
    EXPECT_EQ(menu->Items(), items) << holder;
  }
  // No dialog is expected, because the fixture's registry names a game folder and no game process
  // runs.
  EXPECT_TRUE(Shown().empty()) << "nothing is asked when the game does not run";
}

// The caption is "  Velmora " followed by the version file's text, kept as read up to the first
// NUL byte. A trailing CR LF stays in the caption, and a missing file leaves only the prefix.
TEST_F(CleanupWindowTest, CaptionCarriesTheVersionAsRead) {
  struct Case {
    std::optional<std::string> file;
    Text caption;
  };
  const std::vector<Case> cases = {
      {"1.0\r\n", "  Velmora 1.0\r\n"},
      {"2.5", "  Velmora 2.5"},
      {std::string("1.1\0tail", 8), "  Velmora 1.1"},
      {std::nullopt, "  Velmora "},
  };
  for (const Case& c : cases) {
    // The file is removed first so the nullopt case really finds no file; remove does nothing when
    // the file is already gone.
    std::filesystem::remove(Data() / "版本.txt");
    if (c.file) support::WriteFile(Data() / "版本.txt", *c.file);
    CleanupWindow* w = LoadWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->Window()->Title(), c.caption);
    // Unloading between cases makes the next LoadWindow read the version file again.
    loaded_.reset();
  }
}

// Deleting the three build files leaves the window, the mascot and the cursor without their
// pictures, and no dialog reports the loss.
TEST_F(CleanupWindowTest, MissingPicturesLeaveTheElementsWithout) {
  for (const char* file : {"0.png", "Tamsel启动.png", "01.cur"})
    std::filesystem::remove(Data() / file);
  CleanupWindow* w = LoadWindow();
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(w->Window()->HasSkinPicture());
  EXPECT_FALSE(w->Mascot()->HasPicture());
  EXPECT_FALSE(w->Window()->HasCustomCursor());
  EXPECT_TRUE(Shown().empty());
}

// VELMORA_GAMES is set for the expandable case: "%VELMORA_GAMES%\Game" must expand to
// "D:\Games\Game" before "\ImagePacks2" is appended.
TEST_F(CleanupWindowTest, PathBoxFromTheRegistry) {
  support::ScopedEnv games("VELMORA_GAMES", "D:\\Games");
  struct Case {
    const char* what;
    std::vector<support::RegEntry> registry;
    Text pathBox;
  };
  // Forward slashes come back as backslashes. A value that is not text, or a key other than the
  // one read, leaves only the "\ImagePacks2" suffix.
  const std::vector<Case> cases = {
      {"backslashes",
       {{"Software\\Tencent\\DNF", "Path", support::RegSz("D:\\Games\\地下城")}},
       "D:\\Games\\地下城\\ImagePacks2"_gbk},
      {"forward slashes",
       {{"Software\\Tencent\\DNF", "Path", support::RegSz("D:/Games/Game")}},
       "D:\\Games\\Game\\ImagePacks2"},
      {"expandable",
       {{"Software\\Tencent\\DNF", "Path", support::RegExpandSz("%VELMORA_GAMES%\\Game")}},
       "D:\\Games\\Game\\ImagePacks2"},
      {"not text", {{"Software\\Tencent\\DNF", "Path", "dword:00000001"}}, "\\ImagePacks2"},
      {"missing",
       {{"Software\\Tencent\\DNFTest", "Path", support::RegSz("D:\\Test")}},
       "\\ImagePacks2"},
  };
  for (const Case& c : cases) {
    prefix_.WriteRegistry(c.registry);
    CleanupWindow* w = LoadWindow();
    ASSERT_NE(w, nullptr) << c.what;
    EXPECT_EQ(w->PathBox()->GetText(), c.pathBox) << c.what;
    loaded_.reset();
  }
  EXPECT_TRUE(Shown().empty()) << "a missing value is not reported";
}

// Loading is refused while a process with the game's exact name runs, in any letter case. A
// process whose name merely contains it is ignored.
TEST_F(CleanupWindowTest, RunningGameStopsTheWindow) {
  struct Case {
    std::string process;
    bool refused;
  };
  // Only the game's exact name counts, in any case; another name that holds it does not.
  const std::vector<Case> cases = {{"DNF.exe", true}, {"dnf.exe", true}, {"xDNF.exe", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.process);
    ui::testing::ClearShown();
    std::unique_ptr<support::FakeProcess> game = support::StartFakeProcess(c.process);
    ASSERT_TRUE(game->running());
    // A process that must not block goes through LoadWindow, like a normal load, and is unloaded
    // before the next case.
    if (!c.refused) {
      EXPECT_NE(LoadWindow(), nullptr);
      loaded_.reset();
      continue;
    }
    // The refused case calls Load directly, because LoadWindow would wait for the process to end
    // and retry. Counting windows before and after shows that the refused load leaves none behind.
    const std::size_t windowsBefore = ui::SkinWindow::All().size();
    std::unique_ptr<CleanupWindow> w = CleanupWindow::Load();
    // The process is stopped straight after the load, before any ASSERT below could end the case
    // early.
    game->Stop();
    EXPECT_EQ(w, nullptr);
    ASSERT_EQ(Shown().size(), 1u);
    EXPECT_EQ(Shown()[0].kind, DialogKind::MessageBox);
    EXPECT_EQ(Shown()[0].text, "游戏正在进行,清理功能无法使用！"_gbk);
    EXPECT_EQ(Shown()[0].title, "Nivra提示："_gbk);
    // The refusal is a single message box with this text and title, using button set 0.
    EXPECT_EQ(Shown()[0].buttonSet, 0);
    EXPECT_EQ(ui::SkinWindow::All().size(), windowsBefore) << "the window must be gone";
  }
}

// Right-clicking a row opens the file menu and keeps or moves the selection; clicking below the
// rows or in an empty list opens the path menu. Never are both open.
TEST_F(CleanupWindowTest, RightClickOpensExactlyOneMenu) {
  struct Case {
    const char* what;
    int rows;
    std::vector<int> selected;  // before the click
    int clicked;                // 0: below the last row
    bool fileMenu;
    std::optional<std::vector<int>> selectedAfter;  // nothing: the list's own affair
  };
  const std::vector<Case> cases = {
      {"selected row", 3, {2}, 2, true, std::vector<int>{2}},
      {"one of several selected rows", 4, {1, 3}, 3, true, std::vector<int>{1, 3}},
      {"unselected row is selected first", 3, {1}, 3, true, std::vector<int>{3}},
      {"below the last row", 3, {2}, 0, false, std::nullopt},
      {"empty list", 0, {}, 0, false, std::vector<int>{}},
  };
  CleanupWindow* w = LoadWindow();
  ASSERT_NE(w, nullptr);
  ui::List* list = w->PackageList();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    list->RemoveAll();
    std::vector<std::vector<Text>> rows;
    for (int i = 1; i <= c.rows; ++i) rows.push_back({"p" + std::to_string(i) + ".npk", "x", "y"});
    list->AppendRows(rows);
    // For {1, 3}, each row is made current and then selected, so row 3 ends current and both rows
    // stay selected.
    for (int row : c.selected) {
      list->SetCurrentRow(row);
      list->SetSelected(row, true);
    }
    // Closing both menus and clearing LastOpened keeps the previous case's menu from satisfying
    // this case's checks.
    w->FileMenu()->Close();
    w->PathMenu()->Close();
    ui::PopupMenu::ClearLastOpened();

    ui::testing::RightClickRow(*list, c.clicked);

    ui::PopupMenu* expected = c.fileMenu ? w->FileMenu() : w->PathMenu();
    ui::PopupMenu* other = c.fileMenu ? w->PathMenu() : w->FileMenu();
    EXPECT_EQ(ui::PopupMenu::LastOpened(), expected);
    EXPECT_TRUE(expected->IsOpen());
    EXPECT_FALSE(other->IsOpen());
    if (c.selectedAfter) {
      EXPECT_EQ(list->SelectedRows(), *c.selectedAfter);
    }
  }
  // Both menus are closed so neither stays open after the test.
  w->FileMenu()->Close();
  w->PathMenu()->Close();
}

// The folder chooser opens at the path box text. A chosen folder replaces the box text; cancelling
// empties the box.
TEST_F(CleanupWindowTest, BrowseFillsThePathBox) {
  CleanupWindow* w = LoadWindow();
  ASSERT_NE(w, nullptr);
  struct Case {
    std::optional<Text> chosen;
    Text pathBox;
  };
  const std::vector<Case> cases = {
      {"D:\\Games\\地下城\\ImagePacks2"_gbk, "D:\\Games\\地下城\\ImagePacks2"_gbk},
      {std::nullopt, ""},  // cancelled: the path box empties
  };
  for (const Case& c : cases) {
    // The box is reset each case so the chooser's starting folder is the same every time.
    w->PathBox()->SetText(PackageFolderText());
    // Answer also forgets earlier dialogs, so Shown()[0] is this click's chooser; a nullopt folder
    // answers as a cancel.
    Answer([&](const ShownDialog&) { return DialogAnswer{0, c.chosen}; });
    EXPECT_TRUE(ui::testing::Click(*w->BrowseButton()));
    // at(0) is used before the size check so an empty list fails through an exception instead of
    // reading past the end.
    EXPECT_EQ(Shown().at(0).folder, PackageFolderText()) << "the chooser opens at the path box";
    EXPECT_EQ(w->PathBox()->GetText(), c.pathBox);
    ASSERT_EQ(Shown().size(), 1u);
    EXPECT_EQ(Shown()[0].kind, DialogKind::FolderChooser);
    EXPECT_EQ(Shown()[0].owner, w->Window());
    EXPECT_EQ(Shown()[0].title,
              "               【浏览游戏目录】\r\n      选择『地下城与勇士\\ImagePacks2』目录"_gbk);
  }
}

// A native folder chosen inside a mapped drive comes back under that drive letter. The drive root
// keeps its trailing backslash, as in "D:\", and anything outside the other drives falls under Z:.
TEST_F(CleanupWindowTest, AFolderChosenOnADriveOfThePrefixComesBackAsThatDrivesPath) {
  CleanupWindow* w = LoadWindow();
  ASSERT_NE(w, nullptr);
  support::TempDir games{"velmora-drive-d"};
  prefix_.MapDrive('d', games.path());
  fs::create_directories(games / "Games" / "地下城" / "ImagePacks2");
  struct Case {
    fs::path chosen;  // as the toolkit's chooser gives it: a native folder
    Text pathBox;
  };
  const std::vector<Case> cases = {
      {games / "Games" / "地下城" / "ImagePacks2", "D:\\Games\\地下城\\ImagePacks2"_gbk},
      {games.path(), "D:\\"},
      {prefix_.driveC() / "Games", "C:\\Games"},
      // Outside every other drive, the root drive Z: holds it.
      {fs::path("/usr/share"), "Z:\\usr\\share"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.chosen.string());
    Answer([&](const ShownDialog&) { return DialogAnswer{0, platform::ProgramPath(c.chosen)}; });
    EXPECT_TRUE(ui::testing::Click(*w->BrowseButton()));
    EXPECT_EQ(w->PathBox()->GetText(), c.pathBox);
  }
}

TEST_F(CleanupWindowTest, ContactOpensTheAddressInTheBrowser) {
  CleanupWindow* w = LoadWindow();
  ASSERT_NE(w, nullptr);
  // A stand-in for the web browser takes the addresses handed to it.
  std::vector<Text> urls;
  // The opener captures the local urls vector by reference, so it is cleared right after the
  // click, before that vector goes out of scope.
  ui::testing::SetUrlOpener([&](const Text& url) { urls.push_back(url); });
  EXPECT_TRUE(ui::testing::Click(*w->ContactButton()));
  ui::testing::SetUrlOpener(nullptr);
  ASSERT_EQ(urls.size(), 1u);
  EXPECT_TRUE(common::StartsWith(urls[0], "https://"));
  EXPECT_EQ(urls[0], CleanupWindow::ContactAddress());
  EXPECT_TRUE(Shown().empty());
}

// With hide-on-close set, the close button only hides the window and its rows survive a later
// Show. Otherwise the window closes. Either way it is no longer visible.
TEST_F(CleanupWindowTest, ClosingHidesOrCloses) {
  for (bool hide : {true, false}) {
    SCOPED_TRACE(hide);
    CleanupWindow* w = LoadWindow();
    ASSERT_NE(w, nullptr);
    w->SetHideOnClose(hide);
    w->PackageList()->AppendRows({{"a.npk", "x", "y"}, {"b.npk", "x", "y"}});
    ASSERT_TRUE(ui::testing::PressCaptionButton(*w->Window(), ui::kCaptionClose));
    // Visibility is checked only after queued work has run, as with menu choices.
    RunQueued();
    EXPECT_FALSE(w->Window()->IsVisible());
    if (hide) {
      // The launcher shows it again, with its rows.
      w->Window()->Show();
      EXPECT_EQ(w->PackageList()->Count(), 2);
      EXPECT_EQ(w->PackageList()->Cell(2, 1), "b.npk");
    }
    loaded_.reset();
  }
}

// A drop made while the scan's report is open is held until the scan ends. Then the drop copies
// new.npk into the package folder and the list shows that one row instead of the scan's row.
TEST_F(CleanupWindowTest, DropDuringAScanWaitsForTheScan) {
  PutPackage("mod.npk");
  support::TempDir downloads{"velmora-drop"};
  support::WriteFile(downloads / "new.npk", "new");
  CleanupWindow* w = LoadWindow();
  ASSERT_NE(w, nullptr);
  bool dropped = false;
  int rowsWhenTheScanReported = -1;
  // The answerer runs for every dialog, but only the first one, the scan's report, makes the drop.
  Answer([&](const ShownDialog& d) {
    if (!dropped) {
      // While the scan's report is up, the player drops a package.
      dropped = true;
      rowsWhenTheScanReported = w->PackageList()->Count();
      w->Window()->DropFiles({downloads.Text() + "\\new.npk"});
      RunQueued();
      // The drop has not run inside the scan: the scan's rows stand, nothing else was asked.
      EXPECT_TRUE(w->Busy());
      EXPECT_EQ(w->PackageList()->Count(), 1);
      EXPECT_EQ(w->PackageList()->Cell(1, 1), "mod.npk");
      EXPECT_EQ(Shown().size(), 1u);
      EXPECT_FALSE(std::filesystem::exists(Packages() / "new.npk"));
    }
    (void)d;
    return DialogAnswer{};
  });
  EXPECT_TRUE(ui::testing::Click(*w->PackageScanButton()));
  // Running queued work after the click lets the held drop go ahead and show its own result, the
  // second dialog.
  RunQueued();
  EXPECT_EQ(rowsWhenTheScanReported, 1);
  ASSERT_EQ(Shown().size(), 2u);
  EXPECT_TRUE(common::StartsWith(Shown()[0].text, "                 成功搜索到：1个"_gbk));
  EXPECT_EQ(Shown()[1].text, "恭喜你！成功增加：1个,失败：0个"_gbk);
  ASSERT_EQ(w->PackageList()->Count(), 1);
  EXPECT_EQ(w->PackageList()->Cell(1, 1), "new.npk");
  EXPECT_TRUE(std::filesystem::exists(Packages() / "new.npk"));
}

// The official list names official.npk and SPRITE.NPK, so Sprite.NPK is left out whatever its
// letter case. readme.txt is not listed. MOD.npk appears as "mod.npk", and mod(2).npk gets the
// same label as mod.npk from the check table.
TEST_F(CleanupWindowTest, PackageScanListsUnofficialPackages) {
  PutPackage("official.npk");
  PutPackage("Sprite.NPK");
  PutPackage("MOD.npk");
  PutPackage("mod(2).npk");
  PutPackage("readme.txt");
  support::SetModifiedTime(Packages() / "MOD.npk", 2013, 3, 15);
  CleanupWindow* w = LoadWindow();
  ASSERT_NE(w, nullptr);
  bool busyDuringReport = false;
  Answer([&](const ShownDialog&) {
    // This is recorded while the report is open: both scan buttons and the one-by-one cleanup item
    // must be disabled then.
    busyDuringReport = !w->PackageScanButton()->IsEnabled() &&
                       !w->CrossServerButton()->IsEnabled() &&
                       !w->FileMenu()->IsItemEnabled("逐个文件清理"_gbk);
    return DialogAnswer{};
  });
  EXPECT_TRUE(ui::testing::Click(*w->PackageScanButton()));

  ui::List* list = w->PackageList();
  ASSERT_EQ(list->Count(), 2);
  std::vector<Text> names = {list->Cell(1, 1), list->Cell(2, 1)};
  // The row order is not part of what is tested, so the names are sorted before comparing.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<Text>{"mod(2).npk", "mod.npk"}));
  const int mod = list->FindRow("mod.npk");
  EXPECT_EQ(list->Cell(mod, 2), "测试模型"_gbk);
  // The modification time set to 2013-03-15 shows as year, month and day without zero padding.
  EXPECT_EQ(list->Cell(mod, 3), "2013年3月15日"_gbk);
  EXPECT_EQ(list->Cell(list->FindRow("mod(2).npk"), 2), "测试模型"_gbk);

  ASSERT_EQ(Shown().size(), 1u);
  EXPECT_EQ(
      Shown()[0].text,
      "                 成功搜索到：2个非官方文件\r\n       现已支持模型文件逐个清理、清理全部模型文件更省事！"_gbk);
  EXPECT_EQ(Shown()[0].title, "Nivra提示："_gbk);
  EXPECT_EQ(Shown()[0].owner, w->Window());
  EXPECT_TRUE(busyDuringReport);
  // Once the report closes, the scan button and the menu item are enabled again.
  EXPECT_TRUE(w->PackageScanButton()->IsEnabled());
  EXPECT_TRUE(w->FileMenu()->IsItemEnabled("逐个文件清理"_gbk));
}

// Without the official list, the scan clears the rows already there (old.npk) and lists nothing,
// not even mod.npk, then reports that the list failed to load.
TEST_F(CleanupWindowTest, PackageScanWithoutOfficialListListsNothing) {
  PutPackage("official.npk");
  PutPackage("mod.npk");
  std::filesystem::remove(Data() / "数据列表.sjk");
  CleanupWindow* w = LoadWindow();
  ASSERT_NE(w, nullptr);
  w->PackageList()->AppendRows({{"old.npk", "x", "y"}});
  EXPECT_TRUE(ui::testing::Click(*w->PackageScanButton()));
  EXPECT_EQ(w->PackageList()->Count(), 0);
  ASSERT_EQ(Shown().size(), 1u);
  EXPECT_EQ(Shown()[0].text, "官方文件列表加载失败,无法分析非官方文件！"_gbk);
  EXPECT_EQ(Shown()[0].title, "Nivra提示："_gbk);
}

// The cross-server scan lists official(1).npk, 角色.npk, x.npknpk and _a_, but not plain.npk. The
// progress bar is visible at 100 while the report is open and hidden once it closes.
TEST_F(CleanupWindowTest, CrossServerScanShowsProgressUntilTheReportCloses) {
  PutPackage("official(1).npk");
  PutPackage("角色.npk");
  PutPackage("plain.npk");
  PutPackage("x.npknpk");
  PutPackage("_a_");
  CleanupWindow* w = LoadWindow();
  ASSERT_NE(w, nullptr);
  bool progressShown = false;
  double position = 0;
  Answer([&](const ShownDialog&) {
    progressShown = w->ScanProgress()->IsVisible();
    position = w->ScanProgress()->Position();
    return DialogAnswer{};
  });
  // Running the scan twice shows that the second scan replaces the rows instead of adding to them
  // (still four names) and shows the progress bar again.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    ui::testing::ClearShown();
    EXPECT_TRUE(ui::testing::Click(*w->CrossServerButton()));
    std::vector<Text> names;
    for (int row = 1; row <= w->PackageList()->Count(); ++row)
      names.push_back(w->PackageList()->Cell(row, 1));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<Text>{"_a_", "official(1).npk", "x.npknpk", "角色.npk"_gbk}));
    ASSERT_EQ(Shown().size(), 1u);
    EXPECT_TRUE(
        common::StartsWith(Shown()[0].text, "                 成功搜索到：4个非官方文件"_gbk));
    EXPECT_TRUE(progressShown);
    EXPECT_DOUBLE_EQ(position, 100.0);
    EXPECT_FALSE(w->ScanProgress()->IsVisible());
  }
}

// Five rows with row 2 selected are drawn offscreen. The picture must decode at the window's size
// and is written beside the build folder for a person to look at.
TEST_F(CleanupWindowTest, ScreenshotWithRows) {
  CleanupWindow* w = LoadWindow();
  ASSERT_NE(w, nullptr);
  std::vector<std::vector<Text>> rows = {
      {"mod_character_fire.npk", "火焰角色外观模型"_gbk, "2024年5月3日"_gbk},
      {"sprite_effect(2).npk", "技能特效替换"_gbk, "2023年11月21日"_gbk},
      {"界面美化.npk"_gbk, " 未能分析文件"_gbk, "2025年1月9日"_gbk},
      {"_a_", " 未能分析文件"_gbk, "2022年7月30日"_gbk},
      {"weapon_glow.npknpk", "武器发光"_gbk, "2024年12月1日"_gbk},
  };
  w->PackageList()->AppendRows(rows);
  w->PackageList()->SetCurrentRow(2);
  w->PackageList()->SetSelected(2, true);
  // Queued work runs first so the selection and the rows are in the grabbed picture.
  RunQueued();
  const std::string png = ui::testing::GrabPng(*w->Window());
  const std::optional<ui::testing::Picture> shot = ui::testing::DecodePicture(png);
  ASSERT_TRUE(shot.has_value());
  EXPECT_EQ(shot->GetSize(), (ui::Size{718, 420}));
  const std::filesystem::path file =
      std::filesystem::path(VELMORA_BIN_DIR).parent_path() / "cleanup_window.png";
  support::WriteFile(file, png);
}

// A list longer than its place, with the widest dates: a picture to look at for the scroll bars
// and the date column.
TEST_F(CleanupWindowTest, ScreenshotOfAFullList) {
  // Forty long rows overflow the list, and the picture is only checked to be non-empty before it
  // is written out.
  CleanupWindow* w = LoadWindow();
  ASSERT_NE(w, nullptr);
  std::vector<std::vector<Text>> rows;
  for (int i = 1; i <= 40; ++i) {
    rows.push_back({"mod_" + std::to_string(i) + "_very_long_package_name_of_a_player_mod.npk",
                    "技能特效替换"_gbk, "2022年12月31日"_gbk});
  }
  w->PackageList()->AppendRows(rows);
  w->PackageList()->SetCurrentRow(40);  // scrolled to the last row
  RunQueued();
  const std::string png = ui::testing::GrabPng(*w->Window());
  EXPECT_FALSE(png.empty());
  support::WriteFile(std::filesystem::path(VELMORA_BIN_DIR).parent_path() / "cleanup_full_list.png",
                     png);
}

}  // namespace
}  // namespace velmora
