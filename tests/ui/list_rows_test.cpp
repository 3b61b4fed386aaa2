// The rows of a list element as every back end keeps them.
#include "ui/list_rows.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ListRowsTest, CellsFindAndEdits) {
  ui::ListRows rows;
  rows.columns = {{"name", 100, false}, {"label", 80, false}, {"date", 60, true}};
  // A row may hold fewer cells than there are columns: {"b.npk"} has one.
  rows.AppendRows({{"a.npk", "x", "d1"}, {"b.npk"}, {"a.npk", "y", "d3"}});
  rows.AppendRows({{"c.npk", "z", "d4"}});
  ASSERT_EQ(rows.Count(), 4);
  EXPECT_EQ(rows.ColumnCount(), 3);

  struct CellCase {
    int row, column;
    std::string text;
  };
  // Cell is 1-based on both axes. Row or column 0, or one past the end, gives "". So does a cell
  // the row never had.
  const CellCase cells[] = {
      {1, 1, "a.npk"}, {3, 2, "y"}, {4, 3, "d4"}, {2, 2, ""},  // the row holds fewer cells
      {0, 1, ""},      {5, 1, ""},  {1, 0, ""},   {1, 4, ""},
  };
  for (const CellCase& c : cells) {
    EXPECT_EQ(rows.Cell(c.row, c.column), c.text) << c.row << "," << c.column;
  }

  struct FindCase {
    std::string text;
    int from, row;
  };
  // FindRow looks only in column 1 from `from` on, that row included, and gives 0 when none
  // matches. From 4, the later rows hold no "a.npk", so the answer is 0 without wrapping. "x" lies
  // in column 2 and is not found.
  const FindCase finds[] = {
      {"a.npk", 1, 1}, {"a.npk", 2, 3}, {"a.npk", 4, 0}, {"c.npk", 0, 4}, {"x", 1, 0},
  };
  for (const FindCase& c : finds) {
    EXPECT_EQ(rows.FindRow(c.text, c.from), c.row) << c.text << " from " << c.from;
  }

  rows.SetCell(1, 2, "d2");  // 0-based: row 2, column 3, beyond its cells
  EXPECT_EQ(rows.Cell(2, 3), "d2");
  EXPECT_EQ(rows.Cell(2, 2), "");
  // RemoveRow is 0-based: the first "a.npk" row goes. That leaves b, a, c, so "a.npk" is now row
  // 2.
  rows.RemoveRow(0);
  EXPECT_EQ(rows.Count(), 3);
  EXPECT_EQ(rows.FindRow("a.npk"), 2);
  rows.Clear();
  EXPECT_EQ(rows.Count(), 0);
  // Clear removes the rows but keeps the column definitions.
  EXPECT_EQ(rows.ColumnCount(), 3);
}

}  // namespace
