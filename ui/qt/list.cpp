// The list element: a table view over rows of GBK texts. Texts become toolkit strings only when
// a cell is drawn, so that filling 20,000 rows costs no conversion.
#include <QAbstractTableModel>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <algorithm>

#include "ui/layout.h"
#include "ui/list_rows.h"
#include "ui/qt/qt_access.h"
#include "ui/qt/skin_widgets.h"
#include "ui/skin.h"

namespace ui {

namespace detail {

// The shared rows with the toolkit's model notifications around every edit.
class ListModel : public QAbstractTableModel, public ListRows {
 public:
  // The model is flat: a valid parent has no children.
  int rowCount(const QModelIndex& parent = QModelIndex()) const override {
    return parent.isValid() ? 0 : static_cast<int>(rows.size());
  }
  int columnCount(const QModelIndex& parent = QModelIndex()) const override {
    // The column count comes from the column list, not from row lengths, so a row may be shorter
    // than the table.
    return parent.isValid() ? 0 : static_cast<int>(columns.size());
  }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || index.row() >= static_cast<int>(rows.size())) return {};
    // The tooltip gives the same text as the display, so a cell cut short by the delegate can be
    // read in full on hover.
    if (role == Qt::DisplayRole || role == Qt::ToolTipRole) {
      const auto& row = rows[static_cast<std::size_t>(index.row())];
      // Cells past the end of a short row show as empty.
      if (index.column() >= static_cast<int>(row.size())) return QString();
      return ToQ(row[static_cast<std::size_t>(index.column())]);
    }
    if (role == Qt::TextAlignmentRole) {
      bool centre = index.column() < static_cast<int>(columns.size()) &&
                    columns[static_cast<std::size_t>(index.column())].centre;
      // Alignment follows the column's centre flag, so cells and their header line up.
      return static_cast<int>((centre ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter);
    }
    return {};
  }
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    // Only the horizontal header has content; the vertical one is hidden.
    if (orientation != Qt::Horizontal || section < 0 || section >= static_cast<int>(columns.size()))
      return {};
    if (role == Qt::DisplayRole) return ToQ(columns[static_cast<std::size_t>(section)].title);
    if (role == Qt::TextAlignmentRole) {
      return static_cast<int>(
          (columns[static_cast<std::size_t>(section)].centre ? Qt::AlignHCenter : Qt::AlignLeft) |
          Qt::AlignVCenter);
    }
    return {};
  }
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    if (!index.isValid()) return Qt::NoItemFlags;
    // Items are selectable but never editable.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  }

  // Model edits with their notifications.
  void AddColumn(ListColumn column) {
    int at = static_cast<int>(columns.size());
    beginInsertColumns(QModelIndex(), at, at);
    columns.push_back(std::move(column));
    endInsertColumns();
  }
  // An empty append sends no notification and returns the current count.
  int Append(std::vector<std::vector<Text>> added) {
    if (added.empty()) return static_cast<int>(rows.size());
    int first = static_cast<int>(rows.size());
    // Announces the exact new range; for example, 10 rows plus 3 added is rows 10 to 12, and the
    // return value is 13.
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(added.size()) - 1);
    AppendRows(std::move(added));
    endInsertRows();
    return static_cast<int>(rows.size());
  }
  // Takes 0-based indices and repaints only the changed cell.
  void SetCellNotified(int row, int column, Text text) {
    ListRows::SetCell(row, column, std::move(text));
    QModelIndex at = index(row, column);
    emit dataChanged(at, at, {Qt::DisplayRole});
  }
  void Remove(int row) {
    beginRemoveRows(QModelIndex(), row, row);
    RemoveRow(row);
    endRemoveRows();
  }
  void Clear() {
    // A reset makes the view re-read everything rather than remove rows one by one.
    beginResetModel();
    ListRows::Clear();
    endResetModel();
  }
};

// The table: translucent so the skin shows through, uniform rows, and the right-button rule.
class ListView : public QTableView {
 public:
  explicit ListView(QWidget* parent) : QTableView(parent) {}
  // Called after the right press has updated the selection, so the handler sees the new selection.
  std::function<void()> rightClick;
  // Kept so SetColour and the constructor can rebuild the style sheet from it.
  QColor colour{90, 150, 220};

  // The selection rule of a right click on a 0-based row (-1: below the last row).
  void RightPress(int row, Qt::KeyboardModifiers modifiers) {
    // On an unselected row: Shift selects the rows from the current row (or this row alone) to
    // this row, replacing the selection unless Ctrl is also held; Ctrl adds the row; a plain press
    // selects only it. On a row that is already selected, the press only makes it current, so a
    // multi-row selection survives for the right-click action.
    QItemSelectionModel* selection = selectionModel();
    if (row >= 0 && row < model()->rowCount()) {
      QModelIndex at = model()->index(row, 0);
      if (!selection->isSelected(at)) {
        if (modifiers & Qt::ShiftModifier) {
          QModelIndex anchor = selection->currentIndex();
          int from = anchor.isValid() ? anchor.row() : row;
          // For example, with row 2 current, Shift plus a right press on row 5 selects rows 2 to 5
          // across every column.
          QItemSelection range(model()->index(std::min(from, row), 0),
                               model()->index(std::max(from, row), model()->columnCount() - 1));
          auto command = QItemSelectionModel::Select | QItemSelectionModel::Rows;
          if (!(modifiers & Qt::ControlModifier)) command |= QItemSelectionModel::Clear;
          selection->select(range, command);
          selection->setCurrentIndex(at, QItemSelectionModel::NoUpdate);
        } else if (modifiers & Qt::ControlModifier) {
          selection->setCurrentIndex(at, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        } else {
          selection->setCurrentIndex(
              at, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        }
      } else {
        selection->setCurrentIndex(at, QItemSelectionModel::NoUpdate);
      }
    } else {
      // Empty space: the selection stays, and no row is current.
      selection->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }
    // The handler is copied first, so it may replace rightClick while it runs.
    auto handler = rightClick;
    if (handler) handler();
  }

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    // Right presses never reach the base class, so its own selection handling does not override
    // the rule above.
    if (event->button() == Qt::RightButton) {
      QModelIndex at = indexAt(event->position().toPoint());
      RightPress(at.isValid() ? at.row() : -1, event->modifiers());
      event->accept();
      return;
    }
    QTableView::mousePressEvent(event);
  }
  // The event is accepted and nothing is shown; any menu comes from the rightClick handler.
  void contextMenuEvent(QContextMenuEvent* event) override { event->accept(); }
};

// Draws a cell's text within the part of its column that is visible, cut short with "…" when
// it does not fit (the list shows no horizontal scroll bar).
class ListDelegate : public QStyledItemDelegate {
 public:
  explicit ListDelegate(QTableView* view) : QStyledItemDelegate(view), view_(view) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyleOptionViewItem shown(option);
    const QHeaderView* header = view_->horizontalHeader();
    std::vector<int> widths;
    for (int column = 0; column < header->count(); ++column) {
      widths.push_back(header->sectionSize(column));
    }
    // The header offset is added so the visible width accounts for horizontal scrolling; narrowing
    // the rect makes the eliding end at the viewport's edge.
    const int visible = VisibleCellWidth(widths, static_cast<std::size_t>(index.column()),
                                         view_->viewport()->width() + header->offset());
    if (visible < shown.rect.width()) shown.rect.setWidth(visible);
    // A text that fits the cell but not inside the style's margins (a date in the narrow date
    // column) may use the margins rather than lose its end.
    const int margin =
        view_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view_) + 1;
    const int needed = shown.fontMetrics.horizontalAdvance(index.data(Qt::DisplayRole).toString());
    // For example, with a 60 px cell, a margin of 3 and a 57 px text: 57 > 54 and 57 <= 60, so the
    // rect is widened by the margins while the clip keeps the painting inside the cell.
    if (needed > shown.rect.width() - 2 * margin && needed <= shown.rect.width()) {
      // Saving and restoring the painter keeps this clip from reaching other cells.
      painter->save();
      painter->setClipRect(shown.rect);
      shown.rect.adjust(-margin, 0, margin, 0);
      QStyledItemDelegate::paint(painter, shown, index);
      painter->restore();
      return;
    }
    QStyledItemDelegate::paint(painter, shown, index);
  }

 private:
  QTableView* view_;
};

}  // namespace detail

// The model and view pointers are set by the List constructor. suspended counts nested
// SuspendRedraw calls.
struct List::Impl {
  detail::ListModel* model = nullptr;
  detail::ListView* view = nullptr;
  int suspended = 0;
};

namespace {
void StyleList(detail::ListView* view, const QColor& colour) {
  QColor header = colour;
  header.setAlpha(200);
  QColor headerEnd = colour.darker(112);
  headerEnd.setAlpha(210);
  QColor headerText = detail::ContrastColour(colour);
  // The selection must stand out from the rows even when the theme is pale: keep its hue and
  // bring its lightness down.
  int hue = colour.hslHue() < 0 ? 210 : colour.hslHue();
  int saturation = colour.hslSaturation() < 40 ? 40 : colour.hslSaturation();
  QColor selected = QColor::fromHsl(hue, saturation, std::min(colour.lightness(), 140), 215);
  QColor selectedText = detail::ContrastColour(selected);
  QColor hover = colour;
  hover.setAlpha(70);
  // Writes a colour in the style sheet's rgba() form, with alpha 0 to 255.
  auto css = [](const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(c.alpha());
  };
  // Arguments %1 to %6 are: selection background, selection text, header text, hover, header
  // gradient start and header gradient end.
  view->setStyleSheet(
      QStringLiteral(
          "QTableView { background: rgba(255,255,255,85); alternate-background-color: "
          "rgba(255,255,255,135); color: rgba(0,0,0,235); border: 1px solid rgba(0,0,0,70); "
          "gridline-color: rgba(0,0,0,25); outline: 0; }"
          "QTableView::item { padding: 0px; border: none; }"
          "QTableView::item:hover { background: %4; }"
          "QTableView::item:selected { background: %1; color: %2; }"
          "QHeaderView { background: transparent; }"
          "QHeaderView::section { background: qlineargradient(x1:0,y1:0,x2:0,y2:1, stop:0 %5, "
          "stop:1 %6); color: %3; border: none; border-right: 1px solid rgba(255,255,255,90); "
          "border-bottom: 1px solid rgba(0,0,0,60); padding: 0px 1px; height: 22px; }"
          "QScrollBar:vertical { background: rgba(255,255,255,70); width: 11px; margin: 0; }"
          "QScrollBar:horizontal { background: rgba(255,255,255,70); height: 11px; margin: 0; }"
          "QScrollBar::handle { background: rgba(0,0,0,75); border-radius: 4px; min-height: 24px; "
          "min-width: 24px; margin: 2px; }"
          "QScrollBar::handle:hover { background: rgba(0,0,0,120); }"
          "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }"
          "QScrollBar::add-page, QScrollBar::sub-page { background: none; }"
          "QTableCornerButton::section { background: transparent; border: none; }")
          .arg(css(selected), css(selectedText), css(headerText), css(hover), css(header),
               css(headerEnd)));
}
}  // namespace

namespace {
backend::ElementPeer* Peer(QWidget* widget, SkinWindow* window) {
  auto* peer = new backend::ElementPeer;
  peer->widget = widget;
  peer->windowWidget = qt::WidgetOf(window);
  return peer;
}
}  // namespace

// The view is created and wrapped in its peer before Element is built; the constructor body then
// gets the view back through backend::Access.
List::List(SkinWindow* window, int x, int y, int width, int height)
    : Element(window, Peer(new detail::ListView(qt::WidgetOf(window)), window), x, y, width,
              height),
      impl_(std::make_unique<Impl>()) {
  auto* view = static_cast<detail::ListView*>(backend::Access::Widget(*this));
  impl_->view = view;
  impl_->model = new detail::ListModel();
  // Parented to the view, the model is deleted along with it.
  impl_->model->setParent(view);
  view->setModel(impl_->model);
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  view->setSelectionMode(QAbstractItemView::ExtendedSelection);
  view->setEditTriggers(QAbstractItemView::NoEditTriggers);
  view->setShowGrid(false);
  view->setWordWrap(false);
  view->setAlternatingRowColors(true);
  view->setCornerButtonEnabled(false);
  view->setTextElideMode(Qt::ElideRight);
  // A horizontal scroll bar would cover the last row: a text too wide for what shows of its
  // column is cut short instead.
  view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  view->setItemDelegate(new detail::ListDelegate(view));
  view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  view->setMouseTracking(true);
  view->setAttribute(Qt::WA_TranslucentBackground, true);
  view->viewport()->setAutoFillBackground(false);
  QHeaderView* rows = view->verticalHeader();
  rows->hide();
  rows->setSectionResizeMode(QHeaderView::Fixed);
  // Every row is a fixed 20 px.
  rows->setDefaultSectionSize(20);
  rows->setMinimumSectionSize(16);
  QHeaderView* header = view->horizontalHeader();
  header->setSectionResizeMode(QHeaderView::Interactive);
  header->setStretchLastSection(false);
  header->setHighlightSections(false);
  // Header sections cannot be clicked, so the header offers no sorting.
  header->setSectionsClickable(false);
  header->setFixedHeight(22);
  header->setMinimumSectionSize(10);
  // With no window, the colour field's initial value is used.
  if (window != nullptr) view->colour = ToQColor(window->ThemeColour());
  StyleList(view, view->colour);
}

List::~List() = default;

void List::SetColour(Colour colour) {
  if (!Alive()) return;
  impl_->view->colour = ToQColor(colour);
  StyleList(impl_->view, impl_->view->colour);
}

void List::AddColumn(const Text& title, int width, bool alignCentre) {
  if (!Alive()) return;
  impl_->model->AddColumn({common::AsText(title), width, alignCentre});
  // The header section holds the live width, which the user can drag; a negative width becomes 0.
  impl_->view->horizontalHeader()->resizeSection(static_cast<int>(impl_->model->columns.size()) - 1,
                                                 std::max(0, width));
}

int List::ColumnCount() const {
  return Alive() ? static_cast<int>(impl_->model->columns.size()) : 0;
}

Text List::ColumnTitle(int column) const {
  // Public column numbers are 1-based.
  if (!Alive() || column < 1 || column > ColumnCount()) return {};
  return impl_->model->columns[static_cast<std::size_t>(column - 1)].title;
}

int List::ColumnWidth(int column) const {
  if (!Alive() || column < 1 || column > ColumnCount()) return 0;
  // Reads the width from the header, so a user's resizing is included.
  return impl_->view->horizontalHeader()->sectionSize(column - 1);
}

bool List::ColumnCentred(int column) const {
  if (!Alive() || column < 1 || column > ColumnCount()) return false;
  return impl_->model->columns[static_cast<std::size_t>(column - 1)].centre;
}

// Appends one row with no cells and returns the new count, which is also that row's 1-based
// number.
int List::AppendRow() {
  if (!Alive()) return 0;
  std::vector<std::vector<Text>> one(1);
  return impl_->model->Append(std::move(one));
}

void List::AppendRows(std::vector<std::vector<Text>> rows) {
  if (!Alive()) return;
  for (auto& row : rows) {
    // Cells are converted once here, in place, before being handed to the model.
    for (auto& cell : row) cell = common::AsText(cell);
  }
  impl_->model->Append(std::move(rows));
}

void List::SetCell(int row, int column, const Text& text) {
  // Public row and column numbers are 1-based and are shifted to 0-based for the model.
  if (!Alive() || row < 1 || row > Count() || column < 1) return;
  impl_->model->SetCellNotified(row - 1, column - 1, common::AsText(text));
}

Text List::Cell(int row, int column) const {
  return Alive() ? impl_->model->Cell(row, column) : Text();
}

int List::Count() const { return Alive() ? static_cast<int>(impl_->model->rows.size()) : 0; }

int List::FindRow(const Text& text, int fromRow) const {
  return Alive() ? impl_->model->FindRow(text, fromRow) : 0;
}

void List::DeleteRow(int row) {
  if (!Alive() || row < 1 || row > Count()) return;
  impl_->model->Remove(row - 1);
}

void List::RemoveAll() {
  if (Alive()) impl_->model->Clear();
}

int List::CurrentRow() const {
  if (!Alive()) return 0;
  QModelIndex current = impl_->view->selectionModel()->currentIndex();
  // Returns a 1-based row, or 0 when no row is current.
  return current.isValid() ? current.row() + 1 : 0;
}

void List::SetCurrentRow(int row) {
  if (!Alive()) return;
  QItemSelectionModel* selection = impl_->view->selectionModel();
  // Without columns there is no valid index, so any out-of-range row just clears the current row.
  if (row < 1 || row > Count() || ColumnCount() == 0) {
    selection->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    return;
  }
  QModelIndex at = impl_->model->index(row - 1, 0);
  // NoUpdate moves the current row without touching the selection; scrollTo then brings it into
  // view.
  selection->setCurrentIndex(at, QItemSelectionModel::NoUpdate);
  impl_->view->scrollTo(at);
}

bool List::IsSelected(int row) const {
  if (!Alive() || row < 1 || row > Count() || ColumnCount() == 0) return false;
  return impl_->view->selectionModel()->isSelected(impl_->model->index(row - 1, 0));
}

void List::SetSelected(int row, bool selected) {
  if (!Alive() || row < 1 || row > Count() || ColumnCount() == 0) return;
  // Rows widens the command from column 0 to the whole row.
  auto command = (selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                 QItemSelectionModel::Rows;
  impl_->view->selectionModel()->select(impl_->model->index(row - 1, 0), command);
}

std::vector<int> List::SelectedRows() const {
  std::vector<int> out;
  if (!Alive()) return out;
  const QItemSelection selection = impl_->view->selectionModel()->selection();
  for (const QItemSelectionRange& range : selection) {
    // Ranges may overlap and come in any order, so the rows are then sorted and duplicates
    // removed; for example, ranges 5 to 6 and 2 to 3 give 2, 3, 5, 6.
    for (int r = range.top(); r <= range.bottom(); ++r) out.push_back(r + 1);
  }
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

void List::SuspendRedraw() {
  if (!Alive()) return;
  // Calls nest: only the first suspend turns updates off.
  if (impl_->suspended++ == 0) impl_->view->setUpdatesEnabled(false);
}

void List::ResumeRedraw() {
  if (!Alive() || impl_->suspended == 0) return;
  // Only the matching last resume turns updates back on and repaints; extra resumes are ignored.
  if (--impl_->suspended == 0) {
    impl_->view->setUpdatesEnabled(true);
    impl_->view->viewport()->update();
  }
}

void List::SetRightClickHandler(std::function<void()> handler) {
  if (Alive()) impl_->view->rightClick = std::move(handler);
}

void List::RightClickRow(int row, KeyModifiers modifiers) {
  if (!Alive()) return;
  // A row out of range is passed as -1 and handled like a press on empty space.
  impl_->view->RightPress(row >= 1 && row <= Count() ? row - 1 : -1, ToQModifiers(modifiers));
}

}  // namespace ui
