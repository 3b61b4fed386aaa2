/*
 * Holds list cells as GBK texts; queries take 1-based positions and answer empty or 0 out of
 * range, while edits take 0-based indexes the caller must keep within the rows.
 */
#include "ui/list_rows.h"

#include <algorithm>

namespace ui {

common::Text ListRows::Cell(int row, int column) const {
  if (row < 1 || row > Count() || column < 1) return {};
  const auto& cells = rows[static_cast<std::size_t>(row - 1)];
  if (static_cast<std::size_t>(column) > cells.size()) return {};
  return cells[static_cast<std::size_t>(column - 1)];
}

int ListRows::FindRow(const common::Text& text, int fromRow) const {
  const common::Text wanted = common::AsText(text);
  for (std::size_t i = static_cast<std::size_t>(std::max(fromRow, 1) - 1); i < rows.size(); ++i) {
    // A row with no cells compares as an empty text.
    const common::Text& first = rows[i].empty() ? common::Text() : rows[i][0];
    if (first == wanted) return static_cast<int>(i) + 1;
  }
  return 0;
}

void ListRows::AppendRows(std::vector<std::vector<common::Text>> added) {
  // Into an empty list the added rows are moved over whole instead of one by one.
  if (rows.empty()) {
    rows = std::move(added);
    return;
  }
  rows.reserve(rows.size() + added.size());
  for (auto& row : added) rows.push_back(std::move(row));
}

void ListRows::SetCell(int row, int column, common::Text text) {
  auto& cells = rows[static_cast<std::size_t>(row)];
  // A row shorter than the column is padded with empty cells first.
  if (cells.size() <= static_cast<std::size_t>(column)) {
    cells.resize(static_cast<std::size_t>(column) + 1);
  }
  cells[static_cast<std::size_t>(column)] = std::move(text);
}

void ListRows::RemoveRow(int row) { rows.erase(rows.begin() + row); }

void ListRows::Clear() {
  rows.clear();
  rows.shrink_to_fit();
}

}  // namespace ui
