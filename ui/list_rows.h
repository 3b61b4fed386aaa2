// The rows and columns of a list element, shared by the back ends: the GBK texts as the program
// gave them (converted for the toolkit only when a cell is drawn). Rows and columns are counted
// from 1 in the queries, as in the list's API, and from 0 in the edits the back end makes.
#pragma once

#include <vector>

#include "common/text.h"

namespace ui {

struct ListColumn {
  common::Text title;
  int width = 100;
  bool centre = false;
};

class ListRows {
 public:
  std::vector<ListColumn> columns;
  std::vector<std::vector<common::Text>> rows;

  int Count() const { return static_cast<int>(rows.size()); }
  int ColumnCount() const { return static_cast<int>(columns.size()); }
  // The text of a cell; empty outside the rows or beyond the cells a row holds.
  common::Text Cell(int row, int column) const;
  // First row at or after `fromRow` whose column 1 equals the text (byte for byte), or 0.
  int FindRow(const common::Text& text, int fromRow = 1) const;

  // Edits, 0-based.
  void AppendRows(std::vector<std::vector<common::Text>> added);
  void SetCell(int row, int column, common::Text text);
  void RemoveRow(int row);
  void Clear();
};

}  // namespace ui
