// The data folder that the build lays beside the executables: the pictures the windows read,
// the cursor in the Windows format, and the version file the gate compares.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "tests/support/support.h"
#include "ui/skin.h"
#include "ui/testing.h"

namespace {

const std::filesystem::path kData = std::filesystem::path(VELMORA_BIN_DIR) / "皮肤图片";

class DataFolder : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ui::testing::EnsureApplication(); }

  static std::string Bytes(const char* fileName) {
    std::optional<std::string> bytes = support::ReadFile(kData / fileName);
    EXPECT_TRUE(bytes.has_value())
        << fileName << " is missing from " << kData << " (the target velmora_art draws it)";
    return bytes.value_or(std::string());
  }
  static std::optional<ui::testing::Picture> Picture(const char* fileName) {
    const std::string bytes = Bytes(fileName);
    // PNG files: the signature first.
    if (bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return std::nullopt;
    return ui::testing::DecodePicture(bytes);
  }
};

constexpr ui::Colour kBlack = ui::Rgba(0, 0, 0, 255);
constexpr ui::Colour kWhite = ui::Rgba(255, 255, 255, 255);

double Luminance(ui::Colour colour) {
  auto channel = [](int value) {
    const double c = value / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(ui::Red(colour)) + 0.7152 * channel(ui::Green(colour)) +
         0.0722 * channel(ui::Blue(colour));
}

double Contrast(ui::Colour a, ui::Colour b) {
  double la = Luminance(a) + 0.05;
  double lb = Luminance(b) + 0.05;
  return la > lb ? la / lb : lb / la;
}

TEST_F(DataFolder, PicturesHaveTheSizesTheWindowsNeed) {
  struct SizeCase {
    const char* file;
    ui::Size atLeast;
    std::optional<ui::Size> exactly;
  };
  // The skin lies behind the cleanup window (718 x 420), the script window (492 x 497) and the
  // updater (314 x 370): larger than all of them, it is cropped and never stretched.
  const SizeCase cases[] = {
      {"0.png", {718, 497}, std::nullopt},
      {"Tamsel.png", {98, 49}, ui::Size{98, 49}},
      {"Tamsel启动.png", {90, 30}, ui::Size{90, 30}},
  };
  for (const SizeCase& c : cases) {
    const std::optional<ui::testing::Picture> image = Picture(c.file);
    ASSERT_TRUE(image.has_value()) << c.file << " is no PNG picture";
    EXPECT_GE(image->width, c.atLeast.width) << c.file;
    EXPECT_GE(image->height, c.atLeast.height) << c.file;
    if (c.exactly) {
      EXPECT_EQ(image->GetSize(), *c.exactly) << c.file;
    }
  }
}

TEST_F(DataFolder, SkinThemeColourReadsWellOnTheSkin) {
  const std::optional<ui::testing::Picture> picture = Picture("0.png");
  ASSERT_TRUE(picture.has_value());
  const ui::testing::Picture& skin = *picture;
  const ui::Colour theme =
      skin.At(static_cast<int>(skin.width * 0.85), static_cast<int>(skin.height * 0.85));
  EXPECT_EQ(ui::Alpha(theme), 255);
  // The theme colour is the text colour of the list and the path box, drawn on the skin and on
  // white rows; black text sits on the skin's ground as well.
  for (ui::Point ground :
       {ui::Point{100, 100}, ui::Point{360, 220}, ui::Point{60, 400}, ui::Point{650, 200}}) {
    const ui::Colour colour = skin.At(ground.x, ground.y);
    EXPECT_GE(Contrast(theme, colour), 4.5) << "theme colour on the ground at " << ground;
    EXPECT_GE(Contrast(kBlack, colour), 10.0) << "black text at " << ground;
  }
  EXPECT_GE(Contrast(theme, kWhite), 4.5);
  // The neighbours of the theme pixel carry the same colour, whichever way 85 % is rounded.
  const int x = skin.width * 85 / 100;
  const int y = skin.height * 85 / 100;
  for (int dx = -1; dx <= 1; ++dx)
    for (int dy = -1; dy <= 1; ++dy) {
      EXPECT_EQ(skin.At(x + dx, y + dy), theme);
    }
}

TEST_F(DataFolder, LauncherMascotStandsOnWhite) {
  const std::optional<ui::testing::Picture> mascot = Picture("Tamsel.png");
  ASSERT_TRUE(mascot.has_value());
  for (ui::Point corner :
       {ui::Point{0, 0}, ui::Point{97, 0}, ui::Point{0, 48}, ui::Point{97, 48}}) {
    EXPECT_EQ(mascot->At(corner.x, corner.y), kWhite) << corner;
  }
}

TEST_F(DataFolder, CursorIsAWindowsCursorWithItsHotSpotAtTheTip) {
  const std::string bytes = Bytes("01.cur");
  ASSERT_GE(bytes.size(), 22u);
  auto u16 = [&bytes](std::size_t at) {
    return static_cast<unsigned char>(bytes[at]) | (static_cast<unsigned char>(bytes[at + 1]) << 8);
  };
  EXPECT_EQ(u16(0), 0);  // reserved
  EXPECT_EQ(u16(2), 2);  // a cursor, not an icon
  EXPECT_EQ(u16(4), 1);  // one image
  EXPECT_EQ(static_cast<unsigned char>(bytes[6]), 32);
  EXPECT_EQ(static_cast<unsigned char>(bytes[7]), 32);
  std::optional<ui::testing::CursorShape> cursor = ui::testing::DecodeCursor(bytes);
  ASSERT_TRUE(cursor.has_value()) << "the skin layer cannot read the cursor";
  EXPECT_EQ(cursor->hotSpot, (ui::Point{u16(10), u16(12)}));
  const ui::testing::Picture& image = cursor->picture;
  ASSERT_EQ(image.GetSize(), (ui::Size{32, 32}));
  // The hot spot lies on the arrow's drawn tip; the far corner is transparent.
  EXPECT_GT(ui::Alpha(image.At(cursor->hotSpot.x, cursor->hotSpot.y)), 128);
  EXPECT_EQ(ui::Alpha(image.At(31, 31)), 0);
}

TEST_F(DataFolder, VersionFileHoldsTheVersionWithoutALineBreak) {
  const std::string version = Bytes("版本.txt");
  ASSERT_FALSE(version.empty());
  EXPECT_EQ(version.find_first_of(std::string("\r\n\0 ", 4)), std::string::npos) << version;
}

}  // namespace
