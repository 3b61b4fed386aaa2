// The list element through the neutral API, on every back end: searching, deleting with the
// selection, selection and the current row, and the right-click rule.
#include <gtest/gtest.h>

#include <vector>

#include "ui/skin.h"
#include "ui/testing.h"

using namespace common::literals;

namespace {

// Declared first in the fixture, so the application exists before the window and list members are
// built, since members initialize in declaration order.
struct Application {
  Application() { ui::testing::EnsureApplication(); }
};

class ListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window.BindSkin("", std::nullopt, 0);
    list.AddColumn(" 当前显示非官方文件名称："_gbk, 380);
    list.AddColumn(" 智能-ImagePacks2文件列表-名称核对"_gbk, 210);
    list.AddColumn("文件修改时间"_gbk, 100, true);
  }
  void TearDown() override { ui::testing::RunPending(); }
  void Fill(const std::vector<common::Text>& firstColumn) {
    std::vector<std::vector<common::Text>> rows;
    // Every row gets the same second and third cells, so "label" never appears in column 1 where
    // FindRow searches.
    for (const auto& text : firstColumn) rows.push_back({text, "label", "2024年1月1日"_gbk});
    list.AppendRows(std::move(rows));
  }

  Application app;
  ui::SkinWindow window{718, 420};
  ui::List list{&window, 9, 70, 700, 309};
};

TEST_F(ListTest, FindRowSearchesColumnOneFromARow) {
  Fill({"a.npk", "b.npk", "a.npk", "A.NPK", "名.npk"_gbk});
  struct Case {
    common::Text text;
    int from;
    int found;
  };
  // Rows are 1-based and `from` is inclusive. Matching is on the whole text and case-sensitive, so
  // "A.NPK" finds only row 4 and "a.np" finds nothing. A start at or below 0 acts as 1. A start
  // past the end, or past the last match, gives 0 without wrapping.
  const Case cases[] = {
      {"a.npk", 1, 1}, {"a.npk", 2, 3},  {"a.npk", 4, 0}, {"A.NPK", 1, 4}, {"名.npk"_gbk, 1, 5},
      {"a.npk", 0, 1}, {"b.npk", -5, 2}, {"a.np", 1, 0},  {"label", 1, 0}, {"a.npk", 99, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(list.FindRow(c.text, c.from), c.found) << c.text << " from " << c.from;
  }
}

TEST_F(ListTest, DeleteRowMovesTheLaterRowsUpWithTheirSelection) {
  Fill({"1", "2", "3", "4"});
  list.SetSelected(4, true);
  // Removing row 2 moves the selection from row 4 to row 3. The following deletes of rows 0 and 9
  // are out of range and change nothing, so the count stays 3.
  list.DeleteRow(2);
  list.DeleteRow(0);
  list.DeleteRow(9);
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Cell(1, 1), "1");
  EXPECT_EQ(list.Cell(2, 1), "3");
  EXPECT_EQ(list.Cell(3, 1), "4");
  EXPECT_EQ(list.SelectedRows(), std::vector<int>{3});
  // Emptying the list also resets the current row to 0 and clears the selection.
  list.RemoveAll();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(list.CurrentRow(), 0);
  EXPECT_TRUE(list.SelectedRows().empty());
}

TEST_F(ListTest, SelectionAndCurrentRow) {
  Fill({"1", "2", "3", "4", "5"});
  // The current row is 0 until one is set.
  EXPECT_EQ(list.CurrentRow(), 0);
  list.SetSelected(5, true);
  list.SetSelected(2, true);
  list.SetSelected(4, true);
  list.SetSelected(4, false);
  // Row 7 is beyond the five rows, so this call selects nothing. SelectedRows then lists rows in
  // ascending order, not the order they were selected.
  list.SetSelected(7, true);
  EXPECT_EQ(list.SelectedRows(), (std::vector<int>{2, 5}));
  for (int row = 0; row <= 6; ++row) EXPECT_EQ(list.IsSelected(row), row == 2 || row == 5) << row;
  list.SetCurrentRow(3);
  EXPECT_EQ(list.CurrentRow(), 3);
  EXPECT_FALSE(list.IsSelected(3));  // making a row current selects nothing
  list.SetCurrentRow(0);
  EXPECT_EQ(list.CurrentRow(), 0);
}

TEST_F(ListTest, RightClickSelectsLikeALeftClickUnlessTheRowIsSelected) {
  struct Case {
    const char* name;
    int row;
    ui::KeyModifiers modifiers;
    std::vector<int> selected;
    int current;
  };
  // Before each click rows 2 and 3 are selected and row 2 is current.
  const Case cases[] = {
      {"selected row", 3, ui::kNoModifier, {2, 3}, 3},
      {"other row", 5, ui::kNoModifier, {5}, 5},
      {"other row with Ctrl", 5, ui::kControlKey, {2, 3, 5}, 5},
      {"other row with Shift", 5, ui::kShiftKey, {2, 3, 4, 5}, 5},
      {"below the last row", 0, ui::kNoModifier, {2, 3}, 0},
  };
  Fill({"1", "2", "3", "4", "5", "6"});
  for (const Case& c : cases) {
    // Each case starts from the same state: rows 2 and 3 selected, row 2 current. Cases otherwise
    // would see the previous click's selection.
    for (int row = 1; row <= list.Count(); ++row) list.SetSelected(row, row == 2 || row == 3);
    list.SetCurrentRow(2);
    int calls = 0;
    std::vector<int> seenSelected;
    int seenCurrent = -1;
    list.SetRightClickHandler([&] {
      ++calls;
      seenSelected = list.SelectedRows();
      seenCurrent = list.CurrentRow();
    });
    // Row 0 stands for a click below the last row: the selection is kept and the current row
    // becomes 0. Shift selects the span from the current row, 2, to row 5.
    list.RightClickRow(c.row, c.modifiers);
    EXPECT_EQ(calls, 1) << c.name;
    EXPECT_EQ(seenSelected, c.selected) << c.name;  // the rule ran before the handler
    EXPECT_EQ(seenCurrent, c.current) << c.name;
    EXPECT_EQ(list.SelectedRows(), c.selected) << c.name;
  }
}

TEST_F(ListTest, TwentyThousandRowsFillAndSelect) {
  std::vector<std::vector<common::Text>> rows;
  for (int i = 1; i <= 20000; ++i) {
    rows.push_back({"file" + std::to_string(i) + ".npk", "标签"_gbk, "2024年1月1日"_gbk});
  }
  window.Show();
  list.AppendRows(std::move(rows));
  // The rows are added while the window is shown. Pending events run before the checks.
  ui::testing::RunPending();
  ASSERT_EQ(list.Count(), 20000);
  EXPECT_EQ(list.Cell(20000, 1), "file20000.npk");
  EXPECT_EQ(list.FindRow("file19999.npk"), 19999);
  list.SetSelected(19999, true);
  list.SetSelected(7, true);
  list.SetCurrentRow(19999);
  EXPECT_EQ(list.SelectedRows(), (std::vector<int>{7, 19999}));
  EXPECT_EQ(list.CurrentRow(), 19999);
  // Deleting row 1 shifts both selected rows and the current row up by one, even at the far end of
  // 20000 rows.
  list.DeleteRow(1);
  EXPECT_EQ(list.SelectedRows(), (std::vector<int>{6, 19998}));
  EXPECT_EQ(list.CurrentRow(), 19998);
}
}  // namespace
