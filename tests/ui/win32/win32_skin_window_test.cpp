// The Win32 back end as the user meets it: the skinned message box driven with real window
// messages, the drawn popup menu, a real HDROP and the clipboard's CF_TEXT.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ui/app.h"
#include "ui/dialogs.h"
#include "ui/skin.h"
#include "ui/testing.h"
// After the layer's headers: the system's MessageBox macro would rename the layer's own.
#include <windows.h>
#include <commctrl.h>
#undef MessageBox

using namespace common::literals;

namespace {

class Win32SkinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::testing::EnsureApplication();
    ui::testing::SetAnswerer(nullptr);
  }
  void TearDown() override { ui::testing::RunPending(); }
};

// The skinned window that is on screen besides the given ones: the box, once it is open.
ui::SkinWindow* OpenBox(const std::vector<ui::SkinWindow*>& before) {
  for (ui::SkinWindow* window : ui::SkinWindow::All()) {
    if (window->IsVisible() && std::find(before.begin(), before.end(), window) == before.end())
      return window;
  }
  return nullptr;
}

// Opens the box over `owner` and lets `act` answer it from the event loop.
int RunBox(ui::SkinWindow& owner, int buttonSet, std::function<void(ui::SkinWindow& box)> act) {
  const std::vector<ui::SkinWindow*> before = ui::SkinWindow::All();
  ui::PostToUi([&] {
    ui::SkinWindow* box = OpenBox(before);
    ASSERT_NE(box, nullptr);
    act(*box);
    // A box the act left open would hold the test: close it (the answer then shows the fault).
    ui::PostToUi([before] {
      if (ui::SkinWindow* still = OpenBox(before)) still->Close();
    });
  });
  return ui::MessageBox(&owner, "共找到 12 个非官方文件。\r\n要清理全部文件吗？"_gbk, buttonSet);
}

TEST_F(Win32SkinTest, EveryButtonOfEverySetAnswersItsNumber) {
  ui::SkinWindow owner(400, 300);
  owner.BindSkin("", ui::Rgb(200, 220, 240), ui::kCaptionClose);
  owner.Show();
  for (int set = 0; set <= 5; ++set) {
    for (const ui::MessageButton& button : ui::MessageButtons(set)) {
      SCOPED_TRACE(std::to_string(set) + " " + common::GbkToUtf8(button.text));
      const int answer = RunBox(owner, set, [&](ui::SkinWindow& box) {
        ui::Element* shown = ui::testing::FindByText(box, button.text);
        ASSERT_NE(shown, nullptr);
        EXPECT_TRUE(ui::testing::Click(*shown));
      });
      EXPECT_EQ(answer, button.result);
    }
  }
}

TEST_F(Win32SkinTest, TheBoxIsModalOverItsDisabledOwnerAndKeysAnswerIt) {
  ui::SkinWindow owner(400, 300);
  owner.BindSkin("", ui::Rgb(200, 220, 240), ui::kCaptionClose);
  owner.Show();
  ui::testing::RunPending();
  // The owner's system window, found where it is on the screen (the box opens in the centre).
  const ui::Rect ownerPlace = owner.Geometry();
  const HWND ownerHwnd = WindowFromPoint(POINT{ownerPlace.x + 200, ownerPlace.y + 150});
  ASSERT_NE(ownerHwnd, nullptr);
  ASSERT_TRUE(IsWindowEnabled(ownerHwnd));
  struct Case {
    const char* name;
    std::function<void(ui::SkinWindow&)> act;
    int answer;
  };
  // The key goes to the box's system window (found on the screen), as the keyboard sends it.
  auto key = [](UINT vk) {
    return [vk](ui::SkinWindow& box) {
      const ui::Rect place = box.Geometry();
      HWND target = WindowFromPoint(POINT{place.x + place.width / 2, place.y + 10});
      if (target != nullptr) SendMessageW(target, WM_KEYDOWN, vk, 0);
    };
  };
  const Case cases[] = {
      {"Enter presses the first button", key(VK_RETURN), ui::kAnswerYes},
      {"Esc closes the box", key(VK_ESCAPE), ui::kAnswerCancel},
      {"the close button closes it",
       [](ui::SkinWindow& box) { EXPECT_TRUE(ui::testing::PressCaptionButton(box, ui::kCaptionClose)); },
       ui::kAnswerCancel},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool ownerEnabledMeanwhile = true;
    std::string shot;
    ui::Rect place;
    const int answer = RunBox(owner, 3, [&](ui::SkinWindow& box) {
      ownerEnabledMeanwhile = IsWindowEnabled(ownerHwnd) != FALSE;
      place = box.Geometry();
      shot = ui::testing::GrabPng(box);
      c.act(box);
    });
    EXPECT_EQ(answer, c.answer);
    EXPECT_FALSE(ownerEnabledMeanwhile);
    // Centred on the screen.
    const ui::Size screen = ui::ScreenSize();
    EXPECT_NEAR(place.x + place.width / 2, screen.width / 2, 2);
    EXPECT_NEAR(place.y + place.height / 2, screen.height / 2, 2);
    ASSERT_FALSE(shot.empty());
    std::ofstream("win32_message_box.png", std::ios::binary) << shot;
    // The owner takes input again.
    EXPECT_TRUE(IsWindowEnabled(ownerHwnd));
  }
}

TEST_F(Win32SkinTest, TheBoxWearsTheSkinPictureOfTheDataFolder) {
  // The data folder 皮肤图片 under the current directory, in a folder of the test's own.
  const std::filesystem::path previous = std::filesystem::current_path();
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("velmora-box-" + std::to_string(GetCurrentProcessId()));
  std::filesystem::create_directories(dir / L"\u76ae\u80a4\u56fe\u7247");
  ui::testing::Picture skin;
  skin.width = 400;
  skin.height = 300;
  for (int y = 0; y < skin.height; ++y) {
    for (int x = 0; x < skin.width; ++x)
      skin.pixels.push_back(ui::Rgba(150 - y / 4, 190 - y / 6, 235, 255));
  }
  std::ofstream(dir / L"\u76ae\u80a4\u56fe\u7247" / L"0.png", std::ios::binary)
      << ui::testing::EncodePicture(skin, "PNG");
  std::filesystem::current_path(dir);
  ui::SkinWindow owner(400, 300);
  owner.BindSkin("", ui::Rgb(255, 255, 255), ui::kCaptionClose);
  bool skinned = false;
  std::string shot;
  const int answer = RunBox(owner, 3, [&](ui::SkinWindow& box) {
    skinned = box.HasSkinPicture();
    shot = ui::testing::GrabPng(box);
    ui::Element* no = ui::testing::FindByText(box, "否"_gbk);
    ASSERT_NE(no, nullptr);
    ui::testing::Click(*no);
  });
  std::filesystem::current_path(previous);
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  EXPECT_EQ(answer, ui::kAnswerNo);
  EXPECT_TRUE(skinned);
  std::ofstream("win32_message_box_skinned.png", std::ios::binary) << shot;
}

// What the screen shows of a window, saved as PNG beside the test (for the eye).
void SaveScreenOf(HWND hwnd, const char* file) {
  UpdateWindow(hwnd);
  RECT place;
  GetWindowRect(hwnd, &place);
  ui::testing::Picture picture;
  picture.width = place.right - place.left;
  picture.height = place.bottom - place.top;
  HDC screen = GetDC(nullptr);
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const COLORREF c = GetPixel(screen, place.left + x, place.top + y);
      picture.pixels.push_back(ui::Rgba(GetRValue(c), GetGValue(c), GetBValue(c), 255));
    }
  }
  ReleaseDC(nullptr, screen);
  std::ofstream(file, std::ios::binary) << ui::testing::EncodePicture(picture, "PNG");
}

TEST_F(Win32SkinTest, LargeInputsStayWithinTheScreenAndKeepTheirText) {
  ui::SkinWindow window(718, 420);
  window.BindSkin("", ui::Rgb(230, 240, 250), ui::kCaptionClose);
  window.Show();
  // A script of five megabytes in the text view.
  common::Text script;
  while (script.size() < 5u * 1024 * 1024) script += "skill/swordman/技能_" + std::to_string(script.size()) + ".skl\r\n";
  ui::TextView view(&window, 10, 40, 600, 300);
  view.SetText(script);
  ui::testing::RunPending();
  EXPECT_EQ(view.GetText(), script);
  // A message of 2,000 characters: the box stays on the screen with its buttons.
  common::Text message;
  for (int i = 0; i < 2000; ++i) message += i % 50 == 49 ? "\r\n"_gbk : "文"_gbk;
  const std::vector<ui::SkinWindow*> before = ui::SkinWindow::All();
  ui::Rect place;
  bool buttonShown = false;
  ui::PostToUi([&] {
    ui::SkinWindow* box = OpenBox(before);
    ASSERT_NE(box, nullptr);
    place = box->Geometry();
    ui::Element* ok = ui::testing::FindByText(*box, "确认"_gbk);
    ASSERT_NE(ok, nullptr);
    const ui::Rect at = ok->Geometry();
    buttonShown = at.y + at.height <= place.height;
    ui::testing::Click(*ok);
  });
  EXPECT_EQ(ui::MessageBox(&window, message), ui::kAnswerOk);
  const ui::Size screen = ui::ScreenSize();
  EXPECT_GE(place.x, 0);
  EXPECT_GE(place.y, 0);
  EXPECT_LE(place.x + place.width, screen.width);
  EXPECT_LE(place.y + place.height, screen.height);
  EXPECT_TRUE(buttonShown);
}

// A Windows .cur file of one 32 x 32 image whose top-left pixel alone is drawn: opaque red in a
// 32-bit bitmap, or white in a monochrome one.
std::string MakeCursor(int hotX, int hotY, int bits) {
  auto put16 = [](std::string& out, unsigned v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
  };
  auto put32 = [&](std::string& out, unsigned v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
  };
  const int size = 32;
  std::string image;
  put32(image, 40);
  put32(image, size);
  put32(image, size * 2);
  put16(image, 1);
  put16(image, static_cast<unsigned>(bits));
  for (int i = 0; i < 6; ++i) put32(image, 0);
  if (bits == 1) {
    put32(image, 0x00000000);
    put32(image, 0x00FFFFFF);
  }
  const int stride = ((size * bits + 31) / 32) * 4;
  for (int row = 0; row < size; ++row) {  // bottom-up: the top row comes last
    std::string line(static_cast<std::size_t>(stride), '\0');
    if (row == size - 1 && bits == 32) line.replace(0, 4, std::string("\x00\x00\xFF\xFF", 4));
    if (row == size - 1 && bits == 1) line[0] = static_cast<char>(0x80);
    image += line;
  }
  for (int row = 0; row < size; ++row) {
    std::string line(4, static_cast<char>(0xFF));
    if (row == size - 1) line[0] = 0x7F;
    image += line;
  }
  std::string file;
  put16(file, 0);
  put16(file, 2);
  put16(file, 1);
  file += std::string{static_cast<char>(size), static_cast<char>(size), 0, 0};
  put16(file, static_cast<unsigned>(hotX));
  put16(file, static_cast<unsigned>(hotY));
  put32(file, static_cast<unsigned>(image.size()));
  put32(file, 22);
  return file + image;
}

TEST_F(Win32SkinTest, CursorsFromCurFiles) {
  struct Case {
    const char* name;
    int bits, hotX, hotY;
    ui::Colour topLeft;
  };
  const Case cases[] = {{"32-bit bitmap", 32, 3, 5, ui::Rgba(255, 0, 0, 255)},
                        {"monochrome bitmap", 1, 0, 0, ui::Rgba(255, 255, 255, 255)}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto shape = ui::testing::DecodeCursor(MakeCursor(c.hotX, c.hotY, c.bits));
    ASSERT_TRUE(shape.has_value());
    EXPECT_EQ(shape->hotSpot, (ui::Point{c.hotX, c.hotY}));
    ASSERT_EQ(shape->picture.GetSize(), (ui::Size{32, 32}));
    EXPECT_EQ(shape->picture.At(0, 0), c.topLeft);
    EXPECT_EQ(ui::Alpha(shape->picture.At(10, 10)), 0);
  }
  std::string icon = MakeCursor(0, 0, 32);
  icon[2] = 1;
  for (const std::string& bad : {icon, MakeCursor(0, 0, 32).substr(0, 60), std::string()})
    EXPECT_FALSE(ui::testing::DecodeCursor(bad).has_value());
  // The window's cursor from a file; a bad or missing file keeps the default one.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("velmora-cursor-" + std::to_string(GetCurrentProcessId()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "01.cur", std::ios::binary) << MakeCursor(4, 6, 32);
  std::ofstream(dir / "bad.cur", std::ios::binary) << "junk";
  const common::Text folder = common::AsText(dir.string());
  ui::SkinWindow window(100, 100);
  window.SetCursorFromFile(folder + "\\bad.cur");
  window.SetCursorFromFile(folder + "\\missing.cur");
  EXPECT_FALSE(window.HasCustomCursor());
  window.SetCursorFromFile(folder + "\\01.cur");
  EXPECT_TRUE(window.HasCustomCursor());
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
}

TEST_F(Win32SkinTest, ARealRightClickOnTheListSelectsByTheRuleAndReports) {
  ui::SkinWindow window(500, 300, 60, 60);
  window.BindSkin("", ui::Rgb(230, 240, 250), ui::kCaptionClose);
  ui::List list(&window, 10, 40, 480, 250);
  list.AddColumn("name", 300);
  list.AddColumn("label", 150);
  std::vector<std::vector<common::Text>> rows;
  for (int i = 1; i <= 6; ++i) rows.push_back({std::to_string(i) + ".npk", "x"});
  list.AppendRows(std::move(rows));
  window.Show();
  ui::testing::RunPending();
  const ui::Rect place = window.Geometry();
  HWND top = WindowFromPoint(POINT{place.x + 100, place.y + 10});
  ASSERT_NE(top, nullptr);
  HWND view = FindWindowExW(top, nullptr, L"SysListView32", nullptr);
  ASSERT_NE(view, nullptr);
  int reports = 0;
  std::vector<int> seen;
  list.SetRightClickHandler([&] {
    ++reports;
    seen = list.SelectedRows();
  });
  auto rightClick = [&](int row) {
    RECT item{};
    item.left = LVIR_BOUNDS;
    SendMessageW(view, LVM_GETITEMRECT, static_cast<WPARAM>(row - 1), reinterpret_cast<LPARAM>(&item));
    const LPARAM at = MAKELPARAM(40, (item.top + item.bottom) / 2);
    // The control follows the mouse after the press until the button comes up: the release
    // waits in the queue, as it would from a quick click.
    PostMessageW(view, WM_RBUTTONUP, 0, at);
    SendMessageW(view, WM_RBUTTONDOWN, MK_RBUTTON, at);
    ui::testing::RunPending();
  };
  list.SetSelected(2, true);
  list.SetSelected(3, true);
  rightClick(3);  // a selected row keeps the selection
  EXPECT_EQ(reports, 1);
  EXPECT_EQ(seen, (std::vector<int>{2, 3}));
  rightClick(5);  // another row is selected alone
  EXPECT_EQ(reports, 2);
  EXPECT_EQ(seen, std::vector<int>{5});
  EXPECT_EQ(list.SelectedRows(), std::vector<int>{5});
}

TEST_F(Win32SkinTest, AChosenMenuItemRunsAfterTheOpeningRoutineReturned) {
  ui::PopupMenu menu("pelq");
  std::vector<std::string> ran;
  menu.AddItem("复制文件名称"_gbk, [&] { ran.push_back("copy"); });
  menu.AddSeparator();
  menu.AddItem("清空文件列表"_gbk, [&] { ran.push_back("clear"); });
  menu.AddItem("清理全部文件"_gbk, [&] { ran.push_back("all"); });
  menu.SetItemEnabled("清空文件列表"_gbk, false);
  menu.Popup({100, 100});
  EXPECT_TRUE(menu.IsOpen());
  EXPECT_EQ(ui::testing::OpenMenu(), &menu);
  // A real click on the third item (rows: 4 px padding, 24 px items, a 9 px separator).
  HWND shown = FindWindowW(L"VelmoraSkinMenu", nullptr);
  ASSERT_NE(shown, nullptr);
  const LPARAM at = MAKELPARAM(40, 4 + 24 + 9 + 24 + 12);
  SendMessageW(shown, WM_MOUSEMOVE, 0, at);
  SaveScreenOf(shown, "win32_menu.png");
  SendMessageW(shown, WM_LBUTTONUP, 0, at);
  EXPECT_FALSE(menu.IsOpen());
  EXPECT_TRUE(ran.empty()) << "the choice ran inside the click";
  ui::testing::RunPending();
  EXPECT_EQ(ran, std::vector<std::string>{"all"});
  // A disabled item does nothing, even when clicked.
  menu.Popup({100, 100});
  const LPARAM disabled = MAKELPARAM(40, 4 + 24 + 9 + 12);
  SendMessageW(shown, WM_LBUTTONUP, 0, disabled);
  ui::testing::RunPending();
  EXPECT_EQ(ran, std::vector<std::string>{"all"});
  EXPECT_TRUE(menu.IsOpen());
  menu.Close();
  EXPECT_FALSE(menu.IsOpen());
}

TEST_F(Win32SkinTest, DroppedFilesReachTheHandlerAsGbkPathsJoinedByCrLf) {
  ui::SkinWindow window(300, 200);
  window.BindSkin("", std::nullopt, ui::kCaptionClose);
  std::vector<common::Text> got;
  window.SetFilesDroppedHandler([&](const common::Text& paths) { got.push_back(paths); });
  window.Show();
  const std::vector<common::Text> paths = {"C:\\游戏\\ImagePacks2\\sprite_伤害字体.npk"_gbk,
                                           "D:\\a b\\x.NPK"_gbk};
  ui::testing::DropFilesOn(window, paths);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], paths[0] + "\r\n" + paths[1]);
  // Without a handler the window takes no drops.
  window.SetFilesDroppedHandler(nullptr);
  ui::testing::DropFilesOn(window, paths);
  EXPECT_EQ(got.size(), 1u);
}

TEST_F(Win32SkinTest, TheClipboardHoldsGbkAsCfText) {
  const common::Text text = "sprite_伤害字体.npk\r\n第二行"_gbk;
  ASSERT_TRUE(ui::SetClipboardText(text));
  ASSERT_TRUE(OpenClipboard(nullptr));
  HANDLE data = GetClipboardData(CF_TEXT);
  ASSERT_NE(data, nullptr);
  const std::string bytes = static_cast<const char*>(GlobalLock(data));
  GlobalUnlock(data);
  CloseClipboard();
  EXPECT_EQ(bytes, text);
  EXPECT_EQ(ui::ClipboardText(), text);
}

}  // namespace
