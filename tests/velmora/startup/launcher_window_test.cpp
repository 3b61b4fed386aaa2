// The launcher: its place on the screen, its picture and cursor, its menu "界面", and what the
// three menu items do with the program's other windows.
#include "tests/velmora/startup/startup_fixture.h"
#include "ui/layout.h"

namespace startup_test {
namespace {

using velmora::LauncherWindow;

// PlaceOnScreen takes the screen width minus 200 and the screen height minus 850: 1920 x 1080
// gives (1720, 230). Nothing is clamped, so a screen lower than 850 gives a negative y, as in 768
// - 850 = -82.
TEST(LauncherPlace, IsTwoHundredLeftOfTheRightEdgeAndEightHundredFiftyAboveTheBottom) {
  struct PlaceCase {
    ui::Size screen;
    ui::Point place;
  };
  const PlaceCase cases[] = {
      {{1920, 1080}, {1720, 230}},
      {{2560, 1440}, {2360, 590}},
      {{1366, 768}, {1166, -82}},  // a low screen: partly above the top edge
      {{800, 600}, {600, -250}},
  };
  for (const PlaceCase& c : cases) {
    EXPECT_EQ(LauncherWindow::PlaceOnScreen(c.screen), c.place) << c.screen;
  }
}

// Builds a launcher without a StartUp behind it, so the menu items only record what they would do.
class Launcher : public StartUpFixture {
 protected:
  // The launcher alone; its items are recorded.
  std::unique_ptr<LauncherWindow> LoadAlone() {
    // The three actions are given in menu order: show the script window, show the cleanup window,
    // exit. Exit pushes code 0 into endCodes_ instead of ending the test binary.
    return std::make_unique<LauncherWindow>(LauncherWindow::Actions{
        [this] { chosen_.push_back("script"); },
        [this] { chosen_.push_back("cleanup"); },
        [this] { endCodes_.push_back(0); },
    });
  }
  // Names of the show-window actions that ran, in the order they ran.
  std::vector<std::string> chosen_;

  // A normal start: equal versions, so the cleanup window opens beside the launcher.
  void StartNormally() {
    // The local version and the text between the page's markers are both "1.0", so the gate lets
    // the start go on to the cleanup window.
    WriteLocalVersion("1.0");
    ServePage(PageResponse("版本前1.0版本后"_gbk));
    RunStartUp();
    ASSERT_NE(startUp_->Cleanup(), nullptr);
    ASSERT_NE(startUp_->Launcher(), nullptr);
  }
};

// The complete case runs first because the files removed for the second case stay gone for the
// rest of the test.
TEST_F(Launcher, WindowShowsTheMascotAtItsPlaceWithTheMenu) {
  struct ArtCase {
    const char* name;
    bool withArt;
  };
  const ui::Size screen = ui::ScreenSize();
  for (const ArtCase c : {ArtCase{"data folder complete", true}, ArtCase{"no pictures", false}}) {
    if (!c.withArt) {
      // These are the test's copies in its working folder, so the build's data folder keeps its
      // pictures.
      std::filesystem::remove(dataDir() / "Tamsel.png");
      std::filesystem::remove(dataDir() / "01.cur");
    }
    auto launcher = LoadAlone();
    ui::SkinWindow* window = launcher->Window();
    EXPECT_TRUE(window->IsVisible()) << c.name;
    // The window keeps the 98 x 49 size of Tamsel.png even when the picture is missing.
    EXPECT_EQ(window->Geometry().GetSize(), (ui::Size{98, 49})) << c.name;
    EXPECT_EQ(window->Geometry().TopLeft(), LauncherWindow::PlaceOnScreen(screen)) << c.name;
    EXPECT_EQ(window->CaptionFlags(), 0) << c.name;
    EXPECT_EQ(window->HasSkinPicture(), c.withArt) << c.name;
    EXPECT_EQ(window->HasCustomCursor(), c.withArt) << c.name;
    // Only the low 24 bits, the colour without its top byte, must be white.
    EXPECT_EQ(window->BackgroundColour() & 0xFFFFFFu, 0xFFFFFFu) << c.name;
    ui::PopupMenu* menu = launcher->Menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->Holder(), "界面"_gbk);
    // The "-" entries are separators between the three items.
    EXPECT_EQ(menu->Items(), (std::vector<common::Text>{"显示脚本界面"_gbk, "-", "显示清理界面"_gbk,
                                                        "-", "退出所有程序"_gbk}))
        << c.name;
    if (c.withArt) {
      SaveShot(*window, "launcher_window.png");
    }
  }
}

TEST_F(Launcher, RightPressOpensTheMenuAndLeftDragMovesTheWindow) {
  auto launcher = LoadAlone();
  ui::SkinWindow* window = launcher->Window();
  window->Move({300, 200});
  Settle();

  // The press point is relative to the window, so the menu opens at the window's top left (300,
  // 200) plus (40, 30).
  ui::testing::RightPressAt(*window, {40, 30});
  EXPECT_EQ(ui::testing::OpenMenu(), launcher->Menu());
  EXPECT_EQ(launcher->Menu()->LastPosition(), (ui::Point{300 + 40, 200 + 30}));
  launcher->Menu()->Close();
  Settle();

  const ui::Point start = window->Geometry().TopLeft();
  // Dragging from (50, 40) by (-120, 35) moves the window by exactly that offset.
  ui::testing::DragBy(*window, {50, 40}, {-120, 35});
  EXPECT_EQ(window->Geometry().TopLeft(), (start + ui::Point{-120, 35}));
  EXPECT_TRUE(endCodes_.empty()) << "a press ended the program";
  EXPECT_TRUE(chosen_.empty()) << "a press chose a menu item";
}

TEST_F(Launcher, ClosingTheCleanupWindowHidesItAndTheMenuShowsItWithItsRows) {
  StartNormally();
  velmora::CleanupWindow* cleanup = startUp_->Cleanup();
  ui::List* list = cleanup->PackageList();
  // The list's rows are replaced with two known rows, so they can be checked after the window has
  // been hidden and shown again.
  list->RemoveAll();
  list->AppendRows({{"sprite_a.npk", "标签一"_gbk, "2024年1月2日"_gbk},
                    {"sprite_b.npk", "标签二"_gbk, "2024年3月4日"_gbk}});
  // Rows count from 1, so this selects the sprite_b row.
  list->SetSelected(2, true);
  SaveShot(*cleanup->Window(), "cleanup_with_skin.png");

  // The close button hides the cleanup window; the same object must survive for the menu to show
  // it again.
  ASSERT_TRUE(ui::testing::PressCaptionButton(*cleanup->Window(), ui::kCaptionClose));
  Settle();
  EXPECT_FALSE(cleanup->Window()->IsVisible());
  EXPECT_EQ(startUp_->Cleanup(), cleanup) << "closing destroyed the window";
  EXPECT_TRUE(endCodes_.empty()) << "closing the cleanup window ended the program";
  EXPECT_TRUE(startUp_->Launcher()->Window()->IsVisible());

  ui::testing::ChooseItem(*startUp_->Launcher()->Menu(), "显示清理界面"_gbk);
  ASSERT_EQ(startUp_->Cleanup(), cleanup);
  EXPECT_TRUE(cleanup->Window()->IsVisible());
  ASSERT_EQ(list->Count(), 2);
  // Cell takes a row and a column, both counted from 1; rows, cells and the selection all survive
  // the hide.
  EXPECT_EQ(list->Cell(1, 1), "sprite_a.npk");
  EXPECT_EQ(list->Cell(2, 2), "标签二"_gbk);
  EXPECT_EQ(list->Cell(2, 3), "2024年3月4日"_gbk);
  EXPECT_EQ(list->SelectedRows(), std::vector<int>{2});
}

TEST_F(Launcher, ShowCleanupWindowWithoutOneDoesNothing) {
  // The cleanup window is gone when it destroyed itself at start (the game ran): the program's
  // owner of the windows has none to show.
  velmora::StartUp::Options options;
  options.endProgram = [this](int code) { endCodes_.push_back(code); };
  // The StartUp is built but never run, so it owns no cleanup window. The launcher's script and
  // exit actions are left empty.
  startUp_ = std::make_unique<velmora::StartUp>(options);
  auto launcher = std::make_unique<LauncherWindow>(
      LauncherWindow::Actions{{}, [this] { startUp_->ShowCleanupWindow(); }, {}});
  ASSERT_EQ(startUp_->Cleanup(), nullptr);
  ui::testing::ChooseItem(*launcher->Menu(), "显示清理界面"_gbk);
  EXPECT_EQ(startUp_->Cleanup(), nullptr);
  // Choosing the item opens nothing: the launcher stays the only visible window.
  EXPECT_EQ(ui::testing::VisibleWindows(), std::vector<ui::SkinWindow*>{launcher->Window()});
  EXPECT_TRUE(endCodes_.empty());
}

TEST_F(Launcher, ExitEndsTheProgramWithTheScriptWindowOpen) {
  StartNormally();
  ui::PopupMenu* menu = startUp_->Launcher()->Menu();
  ui::testing::ChooseItem(*menu, "显示脚本界面"_gbk);
  velmora::ScriptWindow* script = startUp_->Script();
  ASSERT_NE(script, nullptr);
  EXPECT_TRUE(script->Window()->IsVisible());
  SaveShot(*script->Window(), "script_with_skin.png");
  // Asking again brings the same window forward instead of a second one.
  ui::testing::ChooseItem(*menu, "显示脚本界面"_gbk);
  EXPECT_EQ(startUp_->Script(), script);

  // Exit closes the script window and every other window and menu, then reports end code 0 once.
  ui::testing::ChooseItem(*menu, "退出所有程序"_gbk);
  EXPECT_EQ(endCodes_, std::vector<int>{0});
  EXPECT_TRUE(startUp_->Ended());
  EXPECT_EQ(startUp_->Script(), nullptr);
  EXPECT_TRUE(ui::testing::VisibleWindows().empty())
      << "a window stayed open after the program ended";
  EXPECT_EQ(ui::testing::VisibleTopLevelCount(), 0) << "a menu or dialog stayed open";
}

TEST_F(Launcher, TheScriptWindowOpensBesideTheCleanupWindowNotOnIt) {
  StartNormally();
  const ui::Rect cleanup = startUp_->Cleanup()->Window()->Geometry();
  ui::testing::ChooseItem(*startUp_->Launcher()->Menu(), "显示脚本界面"_gbk);
  velmora::ScriptWindow* script = startUp_->Script();
  ASSERT_NE(script, nullptr);
  const ui::Rect placed = script->Window()->Geometry();
  // The script window's place is the one PlaceBeside computes from the cleanup window's rectangle,
  // the script window's size and the screen.
  EXPECT_EQ(placed.TopLeft(), ui::PlaceBeside(cleanup, placed.GetSize(), ui::ScreenSize()));
  EXPECT_NE(placed.TopLeft(), cleanup.TopLeft()) << "the script window covers the cleanup window";
}

}  // namespace
}  // namespace startup_test
