// The skinned window and its elements through the neutral API, on every back end: the theme
// colour, clicks and caption buttons, closing, dragging by the caption, and what the elements keep.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "ui/app.h"
#include "ui/skin.h"
#include "ui/testing.h"

using namespace common::literals;

namespace {

// SetUp makes sure the application object exists before any window is built. TearDown drains
// queued UI work so that tasks posted by one test do not run inside the next.
class SkinTest : public ::testing::Test {
 protected:
  void SetUp() override { ui::testing::EnsureApplication(); }
  void TearDown() override { ui::testing::RunPending(); }
};

// Defaulted equality lets a whole recorded sequence of callback events be compared with an
// expected vector in one EXPECT_EQ.
struct Event {
  int id;
  int code;
  bool operator==(const Event&) const = default;
};

// A white picture with one pixel of the given colour, as PNG bytes.
std::string MarkedPicture(int width, int height, int x, int y, ui::Colour mark) {
  ui::testing::Picture picture;
  picture.width = width;
  picture.height = height;
  // Size is computed in std::size_t so width times height cannot overflow int; every pixel starts
  // as opaque white.
  picture.pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                        ui::Rgba(255, 255, 255, 255));
  picture.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                 static_cast<std::size_t>(x)] = mark | 0xFF000000u;
  return ui::testing::EncodePicture(picture, "PNG");
}

TEST_F(SkinTest, TheThemeColourIsThePixelAt85PercentOfThePicture) {
  struct Case {
    int width, height, x, y;
  };
  // Each case marks the pixel the theme must come from, and the numbers show truncation rather
  // than rounding. For 718 x 420: 718 * 0.85 = 610.3 gives 610, and 420 * 0.85 = 357. For 7 x 3:
  // 5.95 gives 5 and 2.55 gives 2. A 1 x 1 picture gives (0, 0).
  const Case cases[] = {{100, 100, 85, 85}, {718, 420, 610, 357}, {7, 3, 5, 2}, {1, 1, 0, 0}};
  for (const Case& c : cases) {
    ui::SkinWindow window(200, 100);
    window.BindSkin(MarkedPicture(c.width, c.height, c.x, c.y, ui::Rgb(200, 100, 50)),
                    ui::Rgb(255, 255, 255), ui::kCaptionClose);
    EXPECT_TRUE(window.HasSkinPicture());
    EXPECT_EQ(window.ThemeColour(), ui::Rgb(200, 100, 50)) << c.width << "x" << c.height;
  }
  // A picture that does not decode leaves the background colour, which is then the theme.
  ui::SkinWindow window(200, 100);
  window.BindSkin("not a picture", ui::Rgb(10, 20, 30), ui::kCaptionClose);
  EXPECT_FALSE(window.HasSkinPicture());
  EXPECT_EQ(window.ThemeColour(), ui::Rgb(10, 20, 30));
}

TEST_F(SkinTest, DraggingTheCaptionMovesTheWindow) {
  ui::SkinWindow window(300, 200, 50, 50);
  window.BindSkin("", std::nullopt, ui::kCaptionClose);
  window.Show();
  // Pending work runs before the start position is read, so the later comparisons measure from
  // where the window actually stands.
  ui::testing::RunPending();
  const ui::Point start = window.Geometry().TopLeft();
  // Below the caption nothing moves.
  ui::testing::DragBy(window, {100, 100}, {30, 40});
  EXPECT_EQ(window.Geometry().TopLeft(), start);
  // On the caption the window follows the mouse.
  ui::testing::DragBy(window, {100, 10}, {20, 30});
  EXPECT_EQ(window.Geometry().TopLeft(), (start + ui::Point{20, 30}));
  // A window that drags anywhere follows from any point.
  window.SetDragAnywhere(true);
  ui::testing::DragBy(window, {100, 100}, {-10, 5});
  // The caption drag already moved the window by (20, 30), so the further (-10, 5) leaves it at
  // (10, 35) from the start; moves accumulate.
  EXPECT_EQ(window.Geometry().TopLeft(), (start + ui::Point{10, 35}));
}

TEST_F(SkinTest, ElementsKeepTheirTextsThroughTheToolkit) {
  ui::SkinWindow window(400, 300);
  window.BindSkin("", std::nullopt, 0);
  window.Show();
  ui::EditBox edit(&window, "D:/Games\\ImagePacks2", 10, 40, 200, 20);
  EXPECT_EQ(edit.GetText(), "D:/Games\\ImagePacks2");
  edit.SetText("D:\\游戏\\地下城与勇士\\ImagePacks2"_gbk);
  EXPECT_EQ(edit.GetText(), "D:\\游戏\\地下城与勇士\\ImagePacks2"_gbk);
  ui::testing::TypeKeys(edit, "ab");
  EXPECT_NE(edit.GetText().find("ab"), std::string::npos);
  ui::Label label(&window, "第一行\r\n第二行"_gbk, 10, 70, 200, 40);
  EXPECT_EQ(label.GetText(), "第一行\r\n第二行"_gbk);
  ui::ProgressBar bar(&window, 10, 230, 200, 20);
  // Pairs of given and kept positions: 12.5 stays fractional, -3 clamps to 0, 140 clamps to 100,
  // and 100 is kept as the upper bound itself.
  const std::pair<double, double> positions[] = {{12.5, 12.5}, {-3, 0}, {140, 100}, {100, 100}};
  for (auto [given, kept] : positions) {
    bar.SetPosition(given);
    EXPECT_DOUBLE_EQ(bar.Position(), kept);
  }
  ui::Picture picture(&window, "no picture", 250, 40, 90, 30);
  EXPECT_FALSE(picture.HasPicture());
  picture.SetBytes(MarkedPicture(90, 30, 0, 0, ui::Rgb(255, 0, 0)));
  EXPECT_TRUE(picture.HasPicture());
  // A duplicate id would collapse the set below four, so this checks that all four elements got
  // distinct ids.
  std::set<int> ids = {edit.Id(), label.Id(), bar.Id(), picture.Id()};
  EXPECT_EQ(ids.size(), 4u);
}

TEST_F(SkinTest, ClicksReachTheEventCallback) {
  ui::SkinWindow window(300, 200);
  window.BindSkin("", std::nullopt, 102);
  std::vector<Event> events;
  window.SetEventCallback([&](int id, int code) { events.push_back({id, code}); });
  ui::Button button(&window, "浏览目录"_gbk, 10, 40, 80, 22);

  button.Click();
  window.PressCaptionButton(ui::kCaptionMenu);
  window.PressCaptionButton(ui::kCaptionSkin);
  window.PressCaptionButton(ui::kCaptionMaximise);  // not among the flags: nothing
  button.SetEnabled(false);
  button.Click();  // disabled: nothing
  // Caption presses report the caption button's own id with their own event code. The maximise
  // press and the disabled click add nothing.
  const std::vector<Event> expected = {
      {button.Id(), ui::kEventClick},
      {window.CaptionButtonId(ui::kCaptionMenu), ui::kEventCaptionPress},
      {window.CaptionButtonId(ui::kCaptionSkin), ui::kEventCaptionPress}};
  EXPECT_EQ(events, expected);
}

TEST_F(SkinTest, EveryCloseAsksTheCanCloseHandler) {
  ui::SkinWindow window(300, 200);
  window.BindSkin("", std::nullopt, ui::kCaptionClose);
  window.Show();
  int asked = 0;
  bool allow = false;
  window.SetCanCloseHandler([&] {
    ++asked;
    return allow;
  });
  std::vector<Event> events;
  window.SetEventCallback([&](int id, int code) { events.push_back({id, code}); });

  // The caption close button and Close() both go through the handler. With allow false, each
  // leaves the window shown, which is why asked reaches 2.
  window.PressCaptionButton(ui::kCaptionClose);
  EXPECT_TRUE(window.IsVisible());
  window.Close();
  EXPECT_TRUE(window.IsVisible());
  EXPECT_EQ(asked, 2);
  allow = true;
  window.PressCaptionButton(ui::kCaptionClose);
  EXPECT_FALSE(window.IsVisible());
  EXPECT_TRUE(events.empty());  // the close button reports nothing of its own
}

TEST_F(SkinTest, ElementsOutlivingTheirWindowAreHarmless) {
  auto window = std::make_unique<ui::SkinWindow>(200, 100);
  ui::Button button(window.get(), "x", 0, 30, 50, 20);
  ui::List list(window.get(), 0, 50, 100, 50);
  list.AddColumn("a", 50);
  list.AppendRow();
  auto element = std::make_unique<ui::Label>(window.get(), "y", 0, 0, 10, 10);
  int id = element->Id();
  element.reset();
  EXPECT_EQ(window->FindElement(id), nullptr);
  // From here every call runs against a destroyed window. Texts read back empty, the list counts
  // no rows, a click or a right click on row 1 does nothing, and the button reports itself hidden.
  window.reset();
  button.SetText("z");
  button.Click();
  EXPECT_EQ(button.GetText(), "");
  EXPECT_EQ(list.Count(), 0);
  list.RightClickRow(1);
  EXPECT_FALSE(button.IsVisible());
}

}  // namespace
