// The list element: rows and columns from 1, searching, deleting, selection and the right-click
// rule, bulk filling.
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QMouseEvent>
#include <QTableView>

#include "tests/ui/qt/ui_app.h"
#include "ui/qt/qt_access.h"
#include "ui/skin.h"

using namespace common::literals;

namespace {

class ListTest : public ::testing::Test {
 protected:
  // The window is bound with no skin, and the list gets three columns, the third one centred.
  void SetUp() override {
    uitest::App();
    window.BindSkin("", std::nullopt, 0);
    list.AddColumn(" 当前显示非官方文件名称："_gbk, 380);
    list.AddColumn(" 智能-ImagePacks2文件列表-名称核对"_gbk, 210);
    list.AddColumn("文件修改时间"_gbk, 100, true);
  }
  void Fill(const std::vector<common::Text>& firstColumn) {
    std::vector<std::vector<common::Text>> rows;
    // One row per given text, with fixed second and third cells.
    for (const auto& text : firstColumn) rows.push_back({text, "label", "2024年1月1日"_gbk});
    list.AppendRows(std::move(rows));
  }
  // The list's widget is a QTableView, which the tests inspect directly.
  QTableView* View() const { return static_cast<QTableView*>(ui::qt::WidgetOf(&list)); }

  // Declared before window and list, so it is constructed before them and destroyed after them.
  uitest::AppReady app;
  ui::SkinWindow window{718, 420};
  ui::List list{&window, 9, 70, 700, 309};
};

TEST_F(ListTest, ColumnsKeepTitlesWidthsAndAlignment) {
  ASSERT_EQ(list.ColumnCount(), 3);
  struct Case {
    int column;
    common::Text title;
    int width;
    bool centred;
  };
  const Case cases[] = {{1, " 当前显示非官方文件名称："_gbk, 380, false},
                        {2, " 智能-ImagePacks2文件列表-名称核对"_gbk, 210, false},
                        {3, "文件修改时间"_gbk, 100, true}};
  for (const Case& c : cases) {
    EXPECT_EQ(list.ColumnTitle(c.column), c.title);
    EXPECT_EQ(list.ColumnWidth(c.column), c.width);
    EXPECT_EQ(list.ColumnCentred(c.column), c.centred);
    // The model counts columns from 0, while the list counts from 1.
    QString shown = View()->model()->headerData(c.column - 1, Qt::Horizontal).toString();
    EXPECT_EQ(ui::FromQ(shown), c.title);
  }
  // Column 0 and column 4 lie outside the three columns, so their titles are empty.
  EXPECT_EQ(list.ColumnTitle(0), "");
  EXPECT_EQ(list.ColumnTitle(4), "");
}

TEST_F(ListTest, RowsAndCellsCountFromOne) {
  EXPECT_EQ(list.Count(), 0);
  // AppendRow returns the new row's number, counting from 1.
  EXPECT_EQ(list.AppendRow(), 1);
  EXPECT_EQ(list.AppendRow(), 2);
  list.SetCell(1, 1, "a.npk");
  list.SetCell(2, 3, "2024年5月6日"_gbk);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Cell(1, 1), "a.npk");
  EXPECT_EQ(list.Cell(2, 3), "2024年5月6日"_gbk);
  EXPECT_EQ(list.Cell(2, 1), "");
  // Outside the rows and columns: empty, and setting changes nothing.
  for (auto [row, column] : {std::pair{0, 1}, {3, 1}, {1, 0}, {-1, -1}}) {
    list.SetCell(row, column, "x");
    EXPECT_EQ(list.Cell(row, column), "") << row << "," << column;
  }
  EXPECT_EQ(list.Count(), 2);
  // The view shows the cell as the user reads it.
  EXPECT_EQ(View()->model()->index(1, 2).data().toString(), QStringLiteral("2024年5月6日"));
}

TEST_F(ListTest, MouseButtonsOnTheView) {
  Fill({"1", "2", "3", "4", "5", "6"});
  window.Show();
  QWidget* viewport = View()->viewport();
  // For row > 0 the press lands on the centre of that row's first cell. Row 0 means a point 5
  // pixels above the viewport's bottom, below the six rows.
  auto press = [&](Qt::MouseButton button, int row, Qt::KeyboardModifiers modifiers) {
    QPoint at = row > 0 ? View()->visualRect(View()->model()->index(row - 1, 0)).center()
                        : QPoint(20, viewport->height() - 5);
    QMouseEvent down(QEvent::MouseButtonPress, QPointF(at), viewport->mapToGlobal(QPointF(at)),
                     button, button, modifiers);
    QApplication::sendEvent(viewport, &down);
    QMouseEvent up(QEvent::MouseButtonRelease, QPointF(at), viewport->mapToGlobal(QPointF(at)),
                   button, Qt::NoButton, modifiers);
    QApplication::sendEvent(viewport, &up);
  };
  int rightClicks = 0;
  list.SetRightClickHandler([&] { ++rightClicks; });

  press(Qt::LeftButton, 2, Qt::NoModifier);
  // Ctrl adds row 4 to the selection without dropping row 2.
  press(Qt::LeftButton, 4, Qt::ControlModifier);
  EXPECT_EQ(list.SelectedRows(), (std::vector<int>{2, 4}));
  // Shift extends from row 4 to row 6 and keeps row 2 selected.
  press(Qt::LeftButton, 6, Qt::ShiftModifier);
  EXPECT_EQ(list.SelectedRows(), (std::vector<int>{2, 4, 5, 6}));
  EXPECT_EQ(rightClicks, 0);

  // Right-clicking a selected row keeps the whole selection but makes that row current.
  press(Qt::RightButton, 5, Qt::NoModifier);  // selected: stays
  EXPECT_EQ(list.SelectedRows(), (std::vector<int>{2, 4, 5, 6}));
  EXPECT_EQ(list.CurrentRow(), 5);
  press(Qt::RightButton, 3, Qt::NoModifier);  // not selected: selected alone
  EXPECT_EQ(list.SelectedRows(), std::vector<int>{3});
  EXPECT_EQ(list.CurrentRow(), 3);
  // Right-clicking empty space keeps the selection and sets the current row to 0.
  press(Qt::RightButton, 0, Qt::NoModifier);  // empty space
  EXPECT_EQ(list.SelectedRows(), std::vector<int>{3});
  EXPECT_EQ(list.CurrentRow(), 0);
  // The handler is called for every right click, including the one on empty space.
  EXPECT_EQ(rightClicks, 3);
}

TEST_F(ListTest, TwentyThousandRowsInOneAppend) {
  std::vector<std::vector<common::Text>> rows;
  for (int i = 1; i <= 20000; ++i) {
    rows.push_back({"file" + std::to_string(i) + ".npk", "标签"_gbk, "2024年1月1日"_gbk});
  }
  int inserts = 0;
  // Counts the model's insert signals; all 20000 rows must arrive in a single insert.
  QObject::connect(View()->model(), &QAbstractItemModel::rowsInserted, [&] { ++inserts; });
  list.AppendRows(std::move(rows));
  EXPECT_EQ(inserts, 1);
  ASSERT_EQ(list.Count(), 20000);
  EXPECT_EQ(list.Cell(20000, 1), "file20000.npk");
  EXPECT_EQ(list.Cell(1, 2), "标签"_gbk);
  EXPECT_EQ(list.FindRow("file19999.npk"), 19999);
  // Selecting through the view itself checks that SelectedRows reads the view's own selection.
  View()->selectAll();
  EXPECT_EQ(list.SelectedRows().size(), 20000u);
  // Rows keep one height, so the view never measures them one by one.
  EXPECT_EQ(View()->verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
}

TEST_F(ListTest, RedrawSuspensionsNest) {
  // Suspensions are counted, so redraw comes back only after as many resumes as suspends.
  list.SuspendRedraw();
  list.SuspendRedraw();
  Fill({"1"});
  list.ResumeRedraw();
  EXPECT_FALSE(View()->updatesEnabled());
  list.ResumeRedraw();
  EXPECT_TRUE(View()->updatesEnabled());
  // The extra resume does not push the count below zero, since a single suspend right after it
  // turns updates off again.
  list.ResumeRedraw();  // one too many: harmless
  list.SuspendRedraw();
  EXPECT_FALSE(View()->updatesEnabled());
  list.ResumeRedraw();
  EXPECT_TRUE(View()->updatesEnabled());
}

}  // namespace
