// The skinned window through the neutral API only: what every back end must do the same way.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ui/app.h"
#include "ui/skin.h"
#include "ui/testing.h"

namespace {

// SetUp ensures the application exists before windows are made; TearDown drains queued UI work
// between tests.
class SkinWindowTest : public ::testing::Test {
 protected:
  void SetUp() override { ui::testing::EnsureApplication(); }
  void TearDown() override { ui::testing::RunPending(); }
};

TEST_F(SkinWindowTest, ResizeKeepsTheSizeFixedUnlessTheWindowHasASizingBorder) {
  // Both sizing settings are expected to give the same geometry. SCOPED_TRACE marks which pass
  // failed.
  for (bool sizing : {false, true}) {
    SCOPED_TRACE(sizing);
    ui::SkinWindow window(314, 305, 50, 50);
    window.BindSkin("", ui::Rgb(255, 255, 255), ui::kCaptionTitle, sizing);
    window.Show();
    window.Resize({314, 370});
    EXPECT_EQ(window.Geometry(), (ui::Rect{50, 50, 314, 370}));
    window.Resize({0, -5});  // never an empty window
    // A requested 0 by -5 ends with each side at least one pixel.
    EXPECT_GE(window.Geometry().width, 1);
    EXPECT_GE(window.Geometry().height, 1);
  }
}

TEST_F(SkinWindowTest, CloseAsksTheHandlerAndHidesOnlyWhenItAgrees) {
  ui::SkinWindow window(200, 100);
  window.BindSkin("", std::nullopt, ui::kCaptionClose);
  bool agree = false;
  int asked = 0;
  window.SetCanCloseHandler([&] {
    ++asked;
    return agree;
  });
  window.Show();
  // Close reports whether the window actually closed; while the handler refuses, it returns false.
  EXPECT_FALSE(window.Close());
  EXPECT_TRUE(window.IsVisible());
  agree = true;
  EXPECT_TRUE(ui::testing::PressCaptionButton(window, ui::kCaptionClose));
  EXPECT_FALSE(window.IsVisible());
  // Two asks: one from Close, one from the caption close button.
  EXPECT_EQ(asked, 2);
}

TEST_F(SkinWindowTest, ElementsAreFoundByIdAndTextAndGoWithTheirHandles) {
  ui::SkinWindow window(300, 200);
  window.BindSkin("", std::nullopt, ui::kCaptionClose | ui::kCaptionMenu);
  auto button = std::make_unique<ui::Button>(&window, "确定", 10, 10, 60, 22);
  auto label = std::make_unique<ui::Label>(&window, "text", 10, 40, 60, 22);
  EXPECT_EQ(ui::testing::FindById(window, button->Id()), button.get());
  EXPECT_EQ(ui::testing::FindByText(window, "text"), label.get());
  EXPECT_EQ(ui::testing::FindByText(window, "none"), nullptr);
  // Caption buttons have ids of their own, which name no element.
  const int menuId = window.CaptionButtonId(ui::kCaptionMenu);
  EXPECT_NE(menuId, 0);
  EXPECT_EQ(window.CaptionFlag(menuId), ui::kCaptionMenu);
  EXPECT_NE(menuId, button->Id());
  EXPECT_NE(menuId, label->Id());
  const int buttonId = button->Id();
  // Destroying the button unregisters it: its old id no longer resolves and Elements lists only
  // the label.
  button.reset();
  EXPECT_EQ(ui::testing::FindById(window, buttonId), nullptr);
  EXPECT_EQ(window.Elements(), std::vector<ui::Element*>{label.get()});
}

TEST_F(SkinWindowTest, AnElementThatOutlivesItsWindowDoesNothing) {
  auto window = std::make_unique<ui::SkinWindow>(300, 200);
  ui::Label label(window.get(), "text", 10, 40, 60, 22);
  EXPECT_EQ(label.Window(), window.get());
  // Destroying the window detaches the label. Window() becomes null, SetText is ignored, and the
  // label reads back empty text, hidden state and an empty Rect.
  window.reset();
  EXPECT_EQ(label.Window(), nullptr);
  label.SetText("later");
  EXPECT_EQ(label.GetText(), "");
  EXPECT_FALSE(label.IsVisible());
  EXPECT_EQ(label.Geometry(), ui::Rect{});
}

}  // namespace
