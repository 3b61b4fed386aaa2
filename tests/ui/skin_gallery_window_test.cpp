// A window with every element kind, drawn by whichever back end the build has, saved as
// skin_gallery.png in the test's working folder so that the two back ends can be compared by eye.
// What must hold on every back end is checked on the grabbed picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "ui/app.h"
#include "ui/skin.h"
#include "ui/testing.h"

using namespace common::literals;

namespace {

// A soft skin: a diagonal gradient from pale blue to a deeper blue, as PNG bytes.
std::string DemoSkin() {
  ui::testing::Picture picture;
  picture.width = 718;
  picture.height = 420;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const double t = (x / 718.0 + y / 420.0) / 2.0;
      auto mix = [t](int a, int b) { return static_cast<int>(std::lround(a + (b - a) * t)); };
      picture.pixels.push_back(ui::Rgba(mix(196, 110), mix(222, 160), mix(246, 215), 255));
    }
  }
  return ui::testing::EncodePicture(picture, "PNG");
}

// Orange art with no text, for the picture element.
std::string DemoArt() {
  ui::testing::Picture picture;
  picture.width = 90;
  picture.height = 30;
  picture.pixels.assign(90 * 30, ui::Rgba(255, 160, 60, 255));
  return ui::testing::EncodePicture(picture, "PNG");
}

int Brightness(ui::Colour c) { return ui::Red(c) + ui::Green(c) + ui::Blue(c); }

TEST(SkinGalleryTest, EveryElementKindIsDrawnOverTheSkin) {
  ui::testing::EnsureApplication();
  const std::string skin = DemoSkin();
  ASSERT_FALSE(skin.empty());
  ui::SkinWindow window(718, 420);
  window.BindSkin(skin, ui::Rgb(255, 255, 255), 2 | 4 | 8 | 16 | 32 | 64);
  window.SetTitle("  Velmora 1.0\r\n"_gbk);
  const ui::Colour theme = window.ThemeColour();

  ui::List list(&window, 9, 70, 700, 250);
  list.SetColour(theme);
  list.AddColumn(" 当前显示非官方文件名称："_gbk, 380);
  list.AddColumn(" 智能-ImagePacks2文件列表-名称核对"_gbk, 210);
  list.AddColumn("文件修改时间"_gbk, 100, true);
  std::vector<std::vector<common::Text>> rows;
  for (int i = 1; i <= 40; ++i) {
    rows.push_back({"sprite_character_swordman_equipment_avatar_" + std::to_string(i) + ".npk",
                    i % 3 == 0 ? "无标签"_gbk : "光剑-时装补丁"_gbk,
                    "2024年5月"_gbk + std::to_string(i % 28 + 1) + "日"_gbk});
  }
  list.AppendRows(std::move(rows));
  list.SetSelected(2, true);
  list.SetSelected(3, true);
  list.SetCurrentRow(3);

  ui::EditBox path(&window, "D:\\Games\\地下城与勇士\\ImagePacks2"_gbk, 195, 39, 390, 20);
  path.SetBorderStyle(4);
  ui::Button browse(&window, "浏览目录"_gbk, 600, 38, 90, 22);
  browse.SetTextColour(theme);
  ui::Picture mascot(&window, DemoArt(), 60, 34, 90, 30);

  ui::Label label(&window, "标签：渐变背景，虚线边框，居中的文字"_gbk, 12, 326, 300, 24);
  label.SetGradient(ui::Rgba(255, 255, 255, 200), ui::Rgba(200, 220, 240, 200));
  label.SetBorderStyle(4);
  label.SetAlignment(ui::kAlignCenter);
  ui::TextView script(&window, 320, 326, 388, 54);
  script.SetText(
      "[技能代码]\r\nskill/swordman/upperslash.skl = 替换\r\n第三行：一行很长很长很长很长很长很长很长很长的脚本文字"_gbk);
  script.SetGradient(ui::Rgba(255, 255, 255, 150), ui::Rgba(255, 255, 255, 90));
  script.SetBorderStyle(4);

  ui::Button clean(&window, "非官方文件清理"_gbk, 12, 387, 100, 22);
  clean.SetTextColour(0x0000FF);
  ui::Button cross(&window, "跨服跳跃清理"_gbk, 124, 387, 100, 22);
  cross.SetTextColour(0x0000FF);
  cross.SetEnabled(false);
  ui::ProgressBar bar(&window, 236, 385, 370, 24);
  bar.SetPosition(62.5);
  ui::Button contact(&window, "联系作者"_gbk, 630, 387, 71, 22);
  contact.SetTextColour(0xFF0000);

  window.Show();
  ui::testing::RunPending();
  const std::string png = ui::testing::GrabPng(window);
  ASSERT_FALSE(png.empty());
  std::ofstream("skin_gallery.png", std::ios::binary) << png;

  const auto shot = ui::testing::DecodePicture(png);
  ASSERT_TRUE(shot.has_value());
  EXPECT_EQ(shot->GetSize(), (ui::Size{718, 420}));
  // The theme colour is the skin's pixel at 85 % of its size: a blue.
  EXPECT_GT(ui::Blue(theme), ui::Red(theme) + 40);
  // The progress bar is filled with the theme colour up to 62.5 % and pale after it.
  const ui::Colour filled = shot->At(236 + 100, 385 + 12);
  const ui::Colour empty = shot->At(236 + 340, 385 + 12);
  EXPECT_GT(ui::Blue(filled), ui::Red(filled) + 40);
  EXPECT_GT(Brightness(empty), Brightness(filled) + 60);
  // The label's gradient lightens the skin under it.
  const ui::Colour underLabel = shot->At(16, 338);
  const ui::Colour besideLabel = shot->At(316, 338);
  EXPECT_GT(Brightness(underLabel), Brightness(besideLabel));
  // Outside the elements the skin itself shows (the caption veil only covers the top bar).
  const ui::Colour skinPixel = shot->At(300, 365);
  EXPECT_LT(std::abs(Brightness(skinPixel) - (Brightness(ui::Rgb(153, 191, 231)))), 60);
}

}  // namespace
