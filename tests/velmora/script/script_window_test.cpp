// The script window offscreen: what the user sees and gets after each button.

#include "velmora/script/script_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/text.h"
#include "tests/support/support.h"
#include "ui/app.h"
#include "ui/dialogs.h"
#include "ui/skin.h"
#include "ui/testing.h"
#include "velmora/script/script_gen.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;
using namespace common::literals;
using ui::testing::DialogAnswer;
using ui::testing::DialogKind;
using ui::testing::ShownDialog;

// Runs queued UI work, such as the deferred destruction of closed windows that the Exists checks
// depend on.
void Settle() { ui::testing::RunPending(); }

// True while the window still exists.
bool Exists(const ui::SkinWindow* window) {
  // All() lists the live skin windows; a closed window stays in it until pending work runs.
  const std::vector<ui::SkinWindow*> all = ui::SkinWindow::All();
  return std::find(all.begin(), all.end(), window) != all.end();
}

// Indices into Buttons(), in layout order: choose folder, generate, copy, clear.
enum { kChoose = 0, kGenerate, kCopy, kClear };

// A working folder with the build's skin picture, a drive D: holding texture folders, and the
// script window open on it.
class ScriptWindowTest : public ::testing::Test {
 protected:
  // Copies the build's skin picture into a scratch working folder and makes that folder current
  // before the window opens. The error code keeps a failed copy from throwing.
  void SetUp() override {
    previousDir_ = fs::current_path();
    std::error_code error;
    fs::create_directories(work_ / "皮肤图片");
    fs::copy_file(fs::path(VELMORA_BIN_DIR) / "皮肤图片" / "0.png", work_ / "皮肤图片" / "0.png",
                  error);
    fs::current_path(work_.path());
    prefix_.MapDrive('d', drive_.path());
    ui::testing::EnsureApplication();
    // The application must exist before Open creates the window; window_ is the window the slot
    // now holds.
    slot_.Open();
    window_ = slot_.Current();
    ASSERT_NE(window_, nullptr);
  }

  // The window is closed and settled while the working folder still exists. The old current folder
  // is restored so the scratch folder is no longer current when its TempDir is removed.
  void TearDown() override {
    slot_.Close();
    Settle();
    fs::current_path(previousDir_);
  }

  void MakeFolder(const std::string& relative) { fs::create_directories(drive_ / relative); }
  ui::Button* ButtonAt(int index) { return window_->Buttons()[index]; }
  void Click(int index) { ui::testing::Click(*ButtonAt(index)); }

  // A texture folder with Chinese names, three packages and a few images.
  void MakeTextureFolder() {
    MakeFolder("贴图/sprite_character_gunner_effect.NPK/shot0000.img");
    MakeFolder("贴图/sprite_character_gunner_effect.NPK/shot0001.img");
    MakeFolder("贴图/sprite_map_乢乗.NPK/背景_0.img");
    MakeFolder("贴图/empty_package.npk");
    support::WriteFile(drive_ / "贴图" / "说明.txt", "not a package");
  }

  // The slot holds the open script window; Current() becomes null once that window is closed.
  ScriptWindowSlot slot_;
  support::TempDir work_{"velmora-script-window"};
  support::WinePrefix prefix_;
  support::TempDir drive_{"velmora-script-d"};
  ScriptWindow* window_ = nullptr;
  fs::path previousDir_;
};

TEST_F(ScriptWindowTest, BuiltAsLaidOut) {
  ui::SkinWindow* window = window_->Window();
  EXPECT_TRUE(window->IsVisible());
  EXPECT_EQ(window->Geometry().GetSize(), (ui::Size{492, 497}));
  EXPECT_TRUE(window->HasSkinPicture());
  EXPECT_EQ(window->CaptionFlags(), 6);
  EXPECT_EQ(window->CaptionTip(ui::kCaptionClose), "关闭"_gbk);
  EXPECT_EQ(window->WindowSetting(), 6);
  EXPECT_EQ(window->Title(), " Quorvelv1.1");

  ui::EditBox* folderBox = window_->FolderBox();
  EXPECT_EQ(folderBox->Geometry(), (ui::Rect{9, 33, 375, 24}));
  EXPECT_EQ(folderBox->GetText(), "");
  EXPECT_EQ(folderBox->BorderStyle(), 4);

  ui::TextView* view = window_->ScriptView();
  EXPECT_EQ(view->Geometry(), (ui::Rect{9, 62, 474, 392}));
  EXPECT_EQ(view->GetText(), "");
  EXPECT_EQ(view->TextColour(), ui::Rgb(128, 128, 128));
  EXPECT_EQ(view->FontFamily(), "微软雅黑"_gbk);
  EXPECT_TRUE(view->Wraps());
  // Read-only: a key typed into it changes nothing.
  ui::testing::TypeKeys(*view, "a");
  EXPECT_EQ(view->GetText(), "");

  struct Expected {
    const char* text;
    ui::Rect place;
  } const buttons[] = {
      {"选择贴图路径", {389, 33, 92, 22}},
      {"生成代码", {41, 460, 104, 22}},
      {"复制代码", {186, 460, 104, 22}},
      {"清空代码", {336, 460, 104, 22}},
  };
  // Widget ids grow in creation order, so the folder box, the view and the four buttons were made
  // in that sequence.
  int previousId = view->Id();
  EXPECT_LT(folderBox->Id(), view->Id());
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(buttons[i].text);
    ui::Button* button = ButtonAt(i);
    EXPECT_EQ(button->GetText(), common::Utf8ToGbkText(buttons[i].text));
    EXPECT_EQ(button->Geometry(), buttons[i].place);
    EXPECT_EQ(button->TextColour(), ui::Rgb(0, 0, 255));
    EXPECT_TRUE(button->IsEnabled());
    EXPECT_GT(button->Id(), previousId);  // created in the order of the layout
    previousId = button->Id();
  }
}

// The box is set to other text before each click, so the test can see that a cancelled chooser, or
// one giving no file-system path, empties it rather than leaving it.
TEST_F(ScriptWindowTest, FolderChooserFillsOrEmptiesTheFolderBox) {
  struct Case {
    const char* what;
    std::optional<common::Text> answer;
    common::Text folderBox;
  } const cases[] = {
      {"chosen folder", "D:\\贴图"_gbk, "D:\\贴图"_gbk},
      {"drive root", "D:\\", "D:\\"},
      {"cancelled", std::nullopt, ""},
      {"no file-system path", common::Text(), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    window_->FolderBox()->SetText("D:\\before");
    ui::testing::ScopedAnswerer answerer([&c](const ShownDialog&) {
      // The answer's optional text is the chosen folder; nullopt is the cancelled case.
      return DialogAnswer{0, c.answer};
    });
    Click(kChoose);
    EXPECT_EQ(window_->FolderBox()->GetText(), c.folderBox);
    // The chooser is a folder dialog owned by the script window, with this title, shown once per
    // click.
    ASSERT_EQ(ui::testing::Shown().size(), 1u);
    const ShownDialog& shown = ui::testing::Shown().front();
    EXPECT_EQ(shown.kind, DialogKind::FolderChooser);
    EXPECT_EQ(shown.title, "请选择贴图文件夹！"_gbk);
    EXPECT_EQ(shown.owner, window_->Window());
  }
}

TEST_F(ScriptWindowTest, GenerateShowsTheScriptOfTheFolderBoxOnce) {
  MakeTextureFolder();
  const common::Text folder = "D:\\贴图"_gbk;
  window_->FolderBox()->SetText(folder);
  Click(kGenerate);
  // The window's buffer must equal GenerateScriptText of the box text, and the view shows that
  // text unchanged.
  const common::Text expected = GenerateScriptText(folder);
  ASSERT_NE(expected.find("LAUNCH  sprite/map/乢乗/背景_0.img\r\n"_gbk), std::string::npos);
  EXPECT_EQ(window_->Buffer(), expected);
  EXPECT_EQ(window_->ScriptView()->GetText(), expected);

  // A second press gives the same script, not the script twice.
  Click(kGenerate);
  EXPECT_EQ(window_->Buffer(), expected);
  EXPECT_EQ(window_->ScriptView()->GetText(), expected);
  // Three packages: the text file beside them is not listed.
  EXPECT_EQ(window_->PackageFolders().size(), 3u);
  for (ui::Button* button : window_->Buttons()) EXPECT_TRUE(button->IsEnabled());
}

TEST_F(ScriptWindowTest, TypedFolderIsUsedLikeAChosenOne) {
  MakeFolder("tex/abc_def/x.img");
  window_->FolderBox()->SetText("d:\\TEX");
  Click(kGenerate);
  // The box text is used as typed, in its own letter case, both for listing and in the TEX path.
  EXPECT_TRUE(common::EndsWith(window_->Buffer(),
                               "OPEN   ImagePacks2\\abc_def\r\nLAUNCH  abc/def/x.img\r\n"
                               "TEX     N|ALL|32|d:\\TEX\\abc_def\\x.img\\\r\nCLOSE\r\n\r\n"))
      << window_->Buffer();
}

TEST_F(ScriptWindowTest, WhileGeneratingTheButtonsAreOffAndTheViewKeepsItsOldText) {
  MakeTextureFolder();
  window_->FolderBox()->SetText("D:\\贴图"_gbk);
  Click(kGenerate);
  // This first generation gives the script expected at the end. The second one, of D:\\other,
  // leaves a different old script in the view.
  const common::Text script = window_->Buffer();

  // Start from an old script of another folder, then generate again; a timer looks at the
  // window from inside the generator's first event pump and tries every button.
  MakeFolder("other/p.npk/i.img");
  window_->FolderBox()->SetText("D:\\other");
  Click(kGenerate);
  const common::Text oldScript = window_->Buffer();
  window_->FolderBox()->SetText("D:\\贴图"_gbk);

  bool looked = false;
  std::vector<bool> enabled;
  common::Text viewDuring;
  // The posted work runs inside the generator's pump. There the buttons must be disabled and the
  // four clicks must do nothing.
  ui::PostToUi([&] {
    looked = true;
    for (ui::Button* button : window_->Buttons()) enabled.push_back(button->IsEnabled());
    viewDuring = window_->ScriptView()->GetText();
    for (int i = 0; i < 4; ++i) Click(i);  // ignored: no nested run, copy or clear
  });
  // The answerer would record a copy's message box, so an empty Shown() afterwards proves the copy
  // click was ignored.
  ui::testing::ScopedAnswerer answerer([](const ShownDialog&) { return DialogAnswer{}; });
  // The pump lets events through at most every 15 ms; let that time pass first.
  ui::testing::ManualClock clock;
  clock.Advance(std::chrono::milliseconds(20));
  Click(kGenerate);
  Settle();
  ASSERT_TRUE(looked);
  EXPECT_EQ(enabled, std::vector<bool>(4, false));
  EXPECT_EQ(viewDuring, oldScript);
  EXPECT_TRUE(ui::testing::Shown().empty());
  // After the run, the buffer and the view hold the full script and every button is enabled again.
  EXPECT_EQ(window_->Buffer(), script);
  EXPECT_EQ(window_->ScriptView()->GetText(), script);
  for (ui::Button* button : window_->Buttons()) EXPECT_TRUE(button->IsEnabled());
}

TEST_F(ScriptWindowTest, TextTypedDuringAGenerationReachesTheLaterTexLines) {
  MakeFolder("tex/p.npk/one.img");
  MakeFolder("tex/p.npk/two.img");
  window_->FolderBox()->SetText("D:\\tex");
  ui::PostToUi([&] { window_->FolderBox()->SetText("E:\\贴图"_gbk); });
  ui::testing::ManualClock clock;
  // Advancing the clock past the pump's interval lets the posted change run at the first pump.
  clock.Advance(std::chrono::milliseconds(20));
  Click(kGenerate);
  const common::Text& script = window_->Buffer();
  // The package folder was listed under D:, the first image's TEX line was written before the
  // typing, the second one after it.
  EXPECT_NE(script.find("OPEN   ImagePacks2\\p.npk\r\n"), std::string::npos) << script;
  EXPECT_NE(script.find("N|ALL|32|D:\\tex\\p.npk\\"), std::string::npos) << script;
  EXPECT_NE(script.find("N|ALL|32|E:\\贴图\\p.npk\\"_gbk), std::string::npos) << script;
}

TEST_F(ScriptWindowTest, CopyPutsTheBufferOnTheClipboardAndAlwaysSaysSo) {
  ui::testing::ScopedAnswerer answerer([](const ShownDialog&) { return DialogAnswer{}; });
  // SetClipboardText reports whether a clipboard is available, and the clipboard checks below run
  // only when it is.
  const bool clipboard = ui::SetClipboardText("stale text");

  // Before any generation: an empty text, and still the message.
  Click(kCopy);
  ASSERT_EQ(ui::testing::Shown().size(), 1u);
  const ShownDialog& shown = ui::testing::Shown().front();
  EXPECT_EQ(shown.kind, DialogKind::MessageBox);
  EXPECT_EQ(shown.text, "复制代码成功！"_gbk);
  EXPECT_EQ(shown.title, "恭喜！"_gbk);
  EXPECT_EQ(shown.buttonSet, 0);
  EXPECT_EQ(shown.owner, window_->Window());
  if (clipboard) {
    EXPECT_EQ(ui::ClipboardText(), "");
  }

  MakeTextureFolder();
  window_->FolderBox()->SetText("D:\\贴图"_gbk);
  Click(kGenerate);
  // Clears the dialog record so only the second copy's message is counted.
  ui::testing::ClearShown();
  Click(kCopy);
  EXPECT_EQ(ui::testing::Shown().size(), 1u);
  if (!clipboard) GTEST_SKIP() << "no clipboard on this platform";
  EXPECT_EQ(ui::ClipboardText(), window_->Buffer());
}

TEST_F(ScriptWindowTest, ClearEmptiesTheScriptAndKeepsTheFolder) {
  MakeTextureFolder();
  window_->FolderBox()->SetText("D:\\贴图"_gbk);
  Click(kGenerate);
  const common::Text script = window_->Buffer();
  const std::vector<common::Text> packages = window_->PackageFolders();
  const std::vector<common::Text> images = window_->ImageFolders();

  // Clearing touches only the buffer and the view. The folder box and both folder lists keep their
  // values, and a later generation rebuilds the same script.
  Click(kClear);
  EXPECT_EQ(window_->Buffer(), "");
  EXPECT_EQ(window_->ScriptView()->GetText(), "");
  EXPECT_EQ(window_->FolderBox()->GetText(), "D:\\贴图"_gbk);
  EXPECT_EQ(window_->PackageFolders(), packages);
  EXPECT_EQ(window_->ImageFolders(), images);

  ui::testing::ScopedAnswerer answerer([](const ShownDialog&) { return DialogAnswer{}; });
  // Copying after clearing puts empty text on the clipboard.
  if (ui::SetClipboardText("stale text")) {
    Click(kCopy);
    EXPECT_EQ(ui::ClipboardText(), "");
  }
  Click(kGenerate);
  EXPECT_EQ(window_->Buffer(), script);
}

TEST_F(ScriptWindowTest, OtherEventsChangeNothing) {
  MakeTextureFolder();
  window_->FolderBox()->SetText("D:\\贴图"_gbk);
  Click(kGenerate);
  const common::Text script = window_->Buffer();
  window_->FolderBox()->SetText("D:\\elsewhere");  // a generation now would give the header only

  // The box was changed and this answerer returns a folder. A stray generation, folder choice or
  // copy would therefore show in the buffer, the box or the dialog record.
  ui::testing::ScopedAnswerer answerer([](const ShownDialog&) {
    return DialogAnswer{0, common::Text("D:\\chosen")};
  });
  ui::SkinWindow* window = window_->Window();
  struct Case {
    const char* what;
    int id;
    int code;
  } const cases[] = {
      {"caption press on 生成代码", ButtonAt(kGenerate)->Id(), ui::kEventCaptionPress},
      {"code 0 on 清空代码", ButtonAt(kClear)->Id(), 0},
      {"code 8 on 选择贴图路径", ButtonAt(kChoose)->Id(), 8},
      {"code 6 on 复制代码", ButtonAt(kCopy)->Id(), 6},
      {"click on the folder box", window_->FolderBox()->Id(), ui::kEventClick},
      {"click on the script view", window_->ScriptView()->Id(), ui::kEventClick},
      {"click on the close button", window->CaptionButtonId(ui::kCaptionClose), ui::kEventClick},
      {"click on an unknown id", 424242, ui::kEventClick},
      {"click on id 0", 0, ui::kEventClick},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each event goes through the window's event report, and pending work runs before the checks.
    // A click code on the close caption's id must not close the window either.
    window->ReportEvent(c.id, c.code);
    Settle();
    EXPECT_EQ(slot_.Current(), window_);
    EXPECT_EQ(window_->Buffer(), script);
    EXPECT_EQ(window_->ScriptView()->GetText(), script);
    EXPECT_EQ(window_->FolderBox()->GetText(), "D:\\elsewhere");
    EXPECT_TRUE(ui::testing::Shown().empty());
  }
}

TEST_F(ScriptWindowTest, OpenBringsTheOpenWindowForwardAndClosingDestroysIt) {
  window_->FolderBox()->SetText("D:\\kept while open");
  // Open on an already open window keeps that window and its text.
  slot_.Open();
  EXPECT_EQ(slot_.Current(), window_);
  EXPECT_EQ(window_->FolderBox()->GetText(), "D:\\kept while open");

  ui::SkinWindow* closed = window_->Window();
  // Pressing the close caption clears the slot at once, but the window itself goes only when
  // pending work runs.
  ASSERT_TRUE(ui::testing::PressCaptionButton(*closed, ui::kCaptionClose));
  EXPECT_EQ(slot_.Current(), nullptr);
  Settle();
  EXPECT_FALSE(Exists(closed));

  slot_.Open();
  ScriptWindow* fresh = slot_.Current();
  ASSERT_NE(fresh, nullptr);
  EXPECT_TRUE(fresh->Window()->IsVisible());
  EXPECT_EQ(fresh->FolderBox()->GetText(), "");
  EXPECT_EQ(fresh->Buffer(), "");
  EXPECT_TRUE(fresh->Window()->HasSkinPicture());

  // Closed and opened again before the event loop ran: a new window all the same, and the old
  // one goes once the loop runs.
  ui::SkinWindow* second = fresh->Window();
  // Close without settling leaves the old window alive, yet Open still makes a new window instead
  // of reusing the closing one.
  second->Close();
  slot_.Open();
  ASSERT_NE(slot_.Current(), nullptr);
  EXPECT_NE(slot_.Current()->Window(), second);
  EXPECT_TRUE(slot_.Current()->Window()->IsVisible());
  Settle();
  EXPECT_FALSE(Exists(second));
  EXPECT_TRUE(slot_.Current()->Window()->IsVisible());
}

TEST_F(ScriptWindowTest, ClosingDuringAGenerationStopsItAndOpenGivesANewWindow) {
  // Three packages of five images each give eighteen pump points, leaving plenty of the walk after
  // the pump where the window is closed.
  for (int p = 0; p < 3; ++p) {
    for (int i = 0; i < 5; ++i) {
      MakeFolder("tex/p" + std::to_string(p) + ".npk/i" + std::to_string(i) + ".img");
    }
  }
  window_->FolderBox()->SetText("D:\\tex");
  ui::SkinWindow* closed = window_->Window();
  bool looked = false;
  bool existedAfterClose = false;
  // At the first pump the window is closed and reopened from inside its own generate handler, and
  // the old window must outlive that handler.
  ui::PostToUi([&] {
    looked = true;
    ui::testing::PressCaptionButton(*closed, ui::kCaptionClose);
    slot_.Open();  // from the launcher, while the old one is still inside its handler
    ui::testing::RunPending();
    existedAfterClose = Exists(closed);  // the generation's handler still runs
  });
  ui::testing::ManualClock clock;
  clock.Advance(std::chrono::milliseconds(20));
  Click(kGenerate);
  Settle();
  ASSERT_TRUE(looked);
  EXPECT_TRUE(existedAfterClose);
  // Once the handler returns, the closed window is gone and the new window starts with an empty
  // box and buffer.
  EXPECT_FALSE(Exists(closed));
  ScriptWindow* fresh = slot_.Current();
  ASSERT_NE(fresh, nullptr);
  EXPECT_NE(fresh->Window(), closed);
  EXPECT_TRUE(fresh->Window()->IsVisible());
  EXPECT_EQ(fresh->Buffer(), "");
  EXPECT_EQ(fresh->FolderBox()->GetText(), "");
}

TEST_F(ScriptWindowTest, Screenshot) {
  MakeTextureFolder();
  // Forty more image folders make the script long before the window is captured.
  for (int i = 0; i < 40; ++i) {
    MakeFolder("贴图/sprite_interface_newstyle_windows.NPK/button" + std::to_string(1000 + i) +
               ".img");
  }
  window_->FolderBox()->SetText("D:\\贴图"_gbk);
  Click(kGenerate);
  Settle();
  const std::string shot = ui::testing::GrabPng(*window_->Window());
  ASSERT_FALSE(shot.empty());
  // The picture is written to the folder above VELMORA_BIN_DIR.
  const fs::path out = fs::path(VELMORA_BIN_DIR).parent_path() / "script_window.png";
  support::WriteFile(out, shot);
}

}  // namespace
}  // namespace velmora
