// The layout rules that every back end shares: the message box's width and default button, the
// visible part of a list cell, and where a second window opens.
#include "ui/layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/dialogs.h"

namespace {

using namespace common::literals;

TEST(LayoutTest, MessageLinesBreakOnlyWhereTheTextBreaks) {
  EXPECT_EQ(ui::MessageLines("一行"_gbk), std::vector<common::Text>{"一行"_gbk});
  EXPECT_EQ(ui::MessageLines("a\r\nb\nc"), (std::vector<common::Text>{"a", "b", "c"}));
  EXPECT_EQ(ui::MessageLines("a\r\n"), (std::vector<common::Text>{"a", ""}));
  EXPECT_EQ(ui::MessageLines(""), std::vector<common::Text>{""});
}

TEST(LayoutTest, MessageWidthFollowsTheLongestLineWithinItsBounds) {
  struct Case {
    std::vector<int> lines;
    int screen;
    int width;
  } const cases[] = {
      {{100}, 1920, ui::kMessageMinWidth},  // a short text keeps the box's least width
      {{300, 520}, 1920, 520},              // the longest line sets it: no break in mid-phrase
      {{900}, 1920, 640},                   // a very long line wraps at the widest box
      {{900}, 600, 400},                    // two thirds of a small screen
      {{900}, 300, ui::kMessageMinWidth},   // never below the least width
      {{900}, 0, 640},                      // no screen known
      {{}, 1920, ui::kMessageMinWidth},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ui::MessageTextWidth(c.lines, c.screen), c.width)
        << c.lines.size() << " lines, screen " << c.screen;
  }
}

TEST(LayoutTest, DefaultButtonIsTheOneAskedForOrTheFirst) {
  struct Case {
    int set;
    int answer;
    std::size_t index;
  } const cases[] = {
      {4, ui::kFirstButton, 0},  {4, ui::kAnswerNo, 1}, {4, ui::kAnswerYes, 0},
      {3, ui::kAnswerCancel, 2}, {0, ui::kAnswerNo, 0}, {5, ui::kAnswerCancel, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ui::DefaultButtonIndex(c.set, c.answer), c.index) << c.set << "/" << c.answer;
  }
}

TEST(LayoutTest, ACellShowsWhatIsVisibleOfItsColumn) {
  // The package list: 380 + 210 + 100 in a view 687 pixels wide (its scroll bar takes the rest).
  const std::vector<int> columns = {380, 210, 100};
  EXPECT_EQ(ui::VisibleCellWidth(columns, 0, 687), 380);
  EXPECT_EQ(ui::VisibleCellWidth(columns, 1, 687), 210);
  EXPECT_EQ(ui::VisibleCellWidth(columns, 2, 687), 97);
  EXPECT_EQ(ui::VisibleCellWidth(columns, 2, 700), 100);
  EXPECT_EQ(ui::VisibleCellWidth(columns, 2, 500), 0);
  EXPECT_EQ(ui::VisibleCellWidth(columns, 3, 700), 0);
}

TEST(LayoutTest, ASecondWindowOpensBesideTheFirstNotOnIt) {
  const ui::Rect cleanup{50, 50, 718, 420};
  const ui::Size script{492, 497};
  struct Case {
    const char* what;
    ui::Rect anchor;
    ui::Size screen;
    ui::Point place;
  } const cases[] = {
      {"to the right", cleanup, {1920, 1080}, {776, 50}},
      {"to the left", {700, 50, 718, 420}, {1440, 900}, {200, 50}},
      {"offset when neither side fits", cleanup, {1024, 768}, {90, 90}},
      {"kept on the screen", {400, 400, 718, 420}, {1024, 768}, {440, 271}},
      {"no screen known", cleanup, {0, 0}, {90, 90}},
  };
  for (const Case& c : cases) {
    const ui::Point place = ui::PlaceBeside(c.anchor, script, c.screen);
    EXPECT_EQ(place, c.place) << c.what;
  }
}

}  // namespace
