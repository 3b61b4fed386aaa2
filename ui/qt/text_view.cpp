/*
 * Shows a large read-only GBK text in a scroll area that keeps the bytes in a line index and
 * converts and lays out with QTextLayout only the lines it needs, caching those layouts by 0-based
 * line. The vertical bar's value is the 0-based index of the top line. Painting, hit-testing and
 * paging all walk downward from that line, summing the heights of the cached layouts. A selection
 * is an anchor and a cursor Place set by mouse presses, drags and double-clicks, and it is copied
 * or shared as text. TextPanel paints the background and border and insets the view, and TextView
 * forwards element calls to that view, doing nothing once the element is no longer alive.
 */
#include "ui/qt/text_view.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QTextOption>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ui/qt/skin_widgets.h"

namespace ui {

using namespace common::literals;

namespace detail {

namespace {

constexpr int kCacheLimit = 400;       // lines kept laid out: a few screens
constexpr int kCacheKeepBefore = 120;  // around the top line when the cache is trimmed
constexpr int kCacheKeepAfter = 240;
constexpr std::size_t kMeasureLimit = 20000;  // longer lines are estimated, not measured
// Period of the timer that scrolls one line per tick while a selection drag is held above or below
// the viewport.
constexpr int kDragScrollMs = 50;

const QColor kSelectionBackground(60, 130, 210, 170);
const QColor kSelectionText(255, 255, 255);
const QColor kDisabledText(130, 130, 130, 200);

// True for an empty view as well.
bool IsAscii(std::string_view bytes) {
  for (char c : bytes) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

QString Convert(std::string_view gbk) {
  // Pure ASCII is identical in GBK and Latin-1, so this path skips the GBK conversion.
  if (IsAscii(gbk)) return QString::fromLatin1(gbk.data(), static_cast<qsizetype>(gbk.size()));
  return QString::fromStdString(common::GbkToUtf8(gbk));
}

}  // namespace

// ---- line view

LineView::LineView(QWidget* parent) : QAbstractScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  setFocusPolicy(Qt::StrongFocus);
  setAutoFillBackground(false);
  viewport()->setAutoFillBackground(false);
  viewport()->setCursor(Qt::IBeamCursor);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // Off to start with because wrap_ starts out true; SetWrap switches it on demand when wrapping
  // is turned off.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The bar counts logical lines, so one step scrolls by exactly one line.
  verticalScrollBar()->setSingleStep(1);
  setStyleSheet(QStringLiteral(
      "QAbstractScrollArea { background: transparent; border: none; }"
      "QScrollBar:vertical { background: rgba(255,255,255,60); width: 10px; margin: 0; }"
      "QScrollBar:horizontal { background: rgba(255,255,255,60); height: 10px; margin: 0; }"
      "QScrollBar::handle { background: rgba(0,0,0,70); border-radius: 4px; min-height: 24px; "
      "min-width: 24px; margin: 1px; }"
      "QScrollBar::handle:hover { background: rgba(0,0,0,110); }"
      "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }"
      "QScrollBar::add-page, QScrollBar::sub-page { background: none; }"));
}

LineView::~LineView() = default;

void LineView::SetText(Text text) {
  lines_.SetText(std::move(text));
  longestWidth_ = -1;
  measuredWidth_ = 0;
  // Cached layouts are keyed by line index, so they would belong to the old text.
  cache_.clear();
  anchor_.reset();
  cursor_ = Place{};
  selecting_ = false;
  dragTimer_.stop();
  {
    // The new text starts at its top.
    const QSignalBlocker blockV(verticalScrollBar());
    // Blocking the bars' signals stops scrollContentsBy from running during the reset; the single
    // update below repaints.
    const QSignalBlocker blockH(horizontalScrollBar());
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
  }
  // The range is computed only after both values are back at zero.
  UpdateScrollBars();
  viewport()->update();
}

void LineView::SetTextColour(const QColor& colour) {
  textColour_ = colour;
  viewport()->update();
}

void LineView::SetWrap(bool wrap) {
  if (wrap == wrap_) return;
  wrap_ = wrap;
  setHorizontalScrollBarPolicy(wrap ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
  // Painting shifts text left by the horizontal value, so wrapped text must sit at offset zero.
  if (wrap) horizontalScrollBar()->setValue(0);
  Relayout();
}

std::string_view LineView::LineBytes(int line) const { return lines_.Line(line); }

std::string_view LineView::LineBreak(int line) const { return lines_.Break(line); }

QString LineView::LineString(int line) const { return Convert(LineBytes(line)); }

// Never below 1. For example, a 6-pixel viewport gives 6 - 8 = -2, which becomes 1.
int LineView::LayoutWidth() const { return std::max(1, viewport()->width() - 2 * kMargin); }

LineView::Laid& LineView::Layout(int line) {
  const int width = LayoutWidth();
  // With wrapping, the width decides where rows break, so every cached layout is stale once it
  // changes.
  if (wrap_ && width != cachedWidth_) cache_.clear();
  cachedWidth_ = width;
  auto found = cache_.find(line);
  if (found != cache_.end()) return found->second;

  QString shown = LineString(line);
  // Control characters other than the tab (a lone "\r") show as spaces, one for one, so that
  // columns stay those of the text.
  for (QChar& c : shown) {
    if (c.unicode() < 0x20 && c != QLatin1Char('\t')) c = QLatin1Char(' ');
  }
  Laid laid;
  laid.layout = std::make_unique<QTextLayout>(shown, font());
  QTextOption option;
  option.setWrapMode(wrap_ ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
  // Tab stops every 80 pixels.
  option.setTabStopDistance(80);
  laid.layout->setTextOption(option);
  laid.layout->setCacheEnabled(true);
  laid.layout->beginLayout();
  qreal height = 0;
  qreal widest = 0;
  // Rows are stacked top to bottom, and the line's height is the sum of their heights.
  for (QTextLine row = laid.layout->createLine(); row.isValid(); row = laid.layout->createLine()) {
    // Includes the font's leading so that consecutive lines keep the font's normal spacing.
    row.setLeadingIncluded(true);
    row.setLineWidth(width);
    row.setPosition(QPointF(0, height));
    height += row.height();
    widest = std::max(widest, row.naturalTextWidth());
  }
  laid.layout->endLayout();
  laid.height = height;
  if (!wrap_) {
    // Rounded up so the scroll range never falls short of the widest row.
    const int natural = static_cast<int>(std::ceil(widest));
    if (natural > measuredWidth_) {
      measuredWidth_ = natural;
      const int needed = std::max(0, measuredWidth_ + 2 * kMargin - viewport()->width());
      // updatingBars_ is true while UpdateScrollBars itself lays out lines, which keeps this from
      // queueing a second update from inside the first.
      if (!updatingBars_ && needed > horizontalScrollBar()->maximum()) {
        // A line wider than the estimate widens the horizontal range, after the paint that
        // found it (a new bar resizes the viewport).
        QMetaObject::invokeMethod(
            this, [this] { UpdateScrollBars(); }, Qt::QueuedConnection);
      }
    }
  }
  // References into an unordered_map survive rehashing but not erase or clear, so a returned Laid&
  // must not be held across TrimCache, Relayout or a width change.
  return cache_.emplace(line, std::move(laid)).first->second;
}

int LineView::LineLength(int line) {
  auto found = cache_.find(line);
  // A cached layout's text has the same length as the converted line, because control characters
  // are replaced one for one.
  if (found != cache_.end()) return static_cast<int>(found->second.layout->text().size());
  return static_cast<int>(LineString(line).size());
}

// The top margin appears only when scrolled to the very top; otherwise the top line starts flush
// with the viewport.
qreal LineView::TopOffset() const { return verticalScrollBar()->value() == 0 ? kMargin : 0; }

qreal LineView::VisibleHeight() const { return viewport()->height(); }

void LineView::Relayout() {
  cache_.clear();
  measuredWidth_ = 0;
  longestWidth_ = -1;
  UpdateScrollBars();
  viewport()->update();
}

void LineView::TrimCache() {
  if (static_cast<int>(cache_.size()) <= kCacheLimit) return;
  const int top = verticalScrollBar()->value();
  for (auto it = cache_.begin(); it != cache_.end();) {
    if (it->first < top - kCacheKeepBefore || it->first > top + kCacheKeepAfter) {
      it = cache_.erase(it);
    } else {
      ++it;
    }
  }
}

void LineView::UpdateScrollBars() {
  if (updatingBars_) return;
  updatingBars_ = true;
  // The bar's range hides or shows a bar, which resizes the viewport and may change the rows of
  // wrapped lines: settle in a few rounds.
  for (int round = 0; round < 3; ++round) {
    const QSize before = viewport()->size();
    // The lines that fill the last screen, as a plain-text editor counts them: whole lines from
    // the bottom up within the height less the bottom margin.
    const qreal visible = VisibleHeight() - kMargin - 1;
    qreal used = 0;
    int fromBottom = 0;
    // Lays out only the lines at the end that fill one screen.
    for (int line = LineCount() - 1; line >= 0; --line) {
      used += LineHeight(line);
      if (used > visible) break;
      ++fromBottom;
    }
    // At least 1 keeps the page step positive and lets a line taller than the viewport still reach
    // the top.
    fromBottom = std::max(1, fromBottom);
    QScrollBar* vertical = verticalScrollBar();
    vertical->setPageStep(fromBottom);
    // The largest value puts the last screenful at the top, so the last line can never scroll past
    // the bottom.
    vertical->setRange(0, std::max(0, LineCount() - fromBottom));

    QScrollBar* horizontal = horizontalScrollBar();
    if (wrap_) {
      horizontal->setRange(0, 0);
    } else {
      // Measured once per text, font or wrap change, from the line with the most bytes.
      if (longestWidth_ < 0) {
        if (lines_.LongestBytes() <= kMeasureLimit) {
          longestWidth_ = QFontMetrics(font()).horizontalAdvance(LineString(lines_.LongestLine()));
        } else {
          // Double-byte characters are about twice as wide as the average one.
          longestWidth_ = static_cast<int>(std::min<std::size_t>(
              lines_.LongestBytes() *
                  static_cast<std::size_t>(QFontMetrics(font()).averageCharWidth()),
              1u << 24));
        }
      }
      // Takes the larger of the estimate and the widest line actually laid out.
      const int content = std::max(longestWidth_, measuredWidth_) + 2 * kMargin;
      horizontal->setPageStep(std::max(1, viewport()->width()));
      // Left and right arrows move by about two average character widths.
      horizontal->setSingleStep(std::max(1, QFontMetrics(font()).averageCharWidth() * 2));
      horizontal->setRange(0, std::max(0, content - viewport()->width()));
    }
    // Stops as soon as the viewport size stays the same, after at most three rounds.
    if (viewport()->size() == before) break;
  }
  updatingBars_ = false;
}

// The bar value is 0-based and the public queries are 1-based.
int LineView::FirstVisibleLine() const { return verticalScrollBar()->value() + 1; }

int LineView::LastFullyVisibleLine() {
  const int first = verticalScrollBar()->value();
  qreal y = TopOffset();
  // Starts at the top line so that a line taller than the view is still reported as the last.
  int last = first;
  for (int line = first; line < LineCount(); ++line) {
    y += LineHeight(line);
    if (y > VisibleHeight()) break;
    last = line;
  }
  return last + 1;
}

int LineView::LineTop(int line) {
  const int first = verticalScrollBar()->value();
  // Takes a 1-based line and gives -1 for lines above the top or past the end.
  if (line - 1 < first || line > LineCount()) return -1;
  qreal y = TopOffset();
  // Sums the heights of the lines between the top and this line, stopping early once past the
  // bottom.
  for (int i = first; i < line - 1 && y < VisibleHeight(); ++i) y += LineHeight(i);
  return y < VisibleHeight() ? static_cast<int>(std::ceil(y)) : -1;
}

int LineView::VisualRowsOfLine(int line) {
  if (line < 1 || line > LineCount()) return 0;
  return Layout(line - 1).layout->lineCount();
}

// QScrollBar clamps the value, so lines near the end stop at the range's maximum.
void LineView::ScrollToLine(int line) { verticalScrollBar()->setValue(line - 1); }

void LineView::PageDown() {
  const int first = verticalScrollBar()->value();
  int next = LastFullyVisibleLine();  // the first line not shown in full (0-based)
  // Moves at least one line even when the top line alone fills the view.
  if (next <= first) next = first + 1;
  verticalScrollBar()->setValue(next);
}

void LineView::PageUp() {
  const int first = verticalScrollBar()->value();
  qreal used = 0;
  int top = first;
  // Climbs upward while the lines still fit in the height less the margin.
  for (int line = first - 1; line >= 0; --line) {
    used += LineHeight(line);
    if (used > VisibleHeight() - kMargin) break;
    top = line;
  }
  // Moves at least one line even when the line above is taller than the view.
  if (top == first && first > 0) top = first - 1;
  verticalScrollBar()->setValue(top);
}

// ---- selection

bool LineView::HasSelection() const { return anchor_.has_value() && !(*anchor_ == cursor_); }

QString LineView::SelectedText() const {
  if (!HasSelection()) return {};
  const Place from = std::min(*anchor_, cursor_);
  const Place to = std::max(*anchor_, cursor_);
  const int last = LineCount() - 1;
  // A selection covering everything returns the original text converted whole, so its line breaks
  // and control characters come back unchanged.
  if (from == Place{} && to.line == last && to.column >= LineString(last).size()) {
    return ToQ(lines_.GetText());  // everything, the text exactly as given
  }
  QString out;
  for (int line = from.line; line <= to.line; ++line) {
    const QString text = LineString(line);
    const int begin = line == from.line ? from.column : 0;
    // Columns are clamped to the line's length in case the cursor lies past its end.
    const int end = line == to.line ? std::min<int>(to.column, static_cast<int>(text.size()))
                                    : static_cast<int>(text.size());
    if (end > begin) out += text.mid(begin, end - begin);
    if (line < to.line) {
      const std::string_view lineBreak = LineBreak(line);
      // Line breaks are "\r\n" or "\n", which is plain ASCII, so Latin-1 is enough.
      out += QString::fromLatin1(lineBreak.data(), static_cast<qsizetype>(lineBreak.size()));
    }
  }
  return out;
}

void LineView::SelectAll() {
  anchor_ = Place{};
  const int last = LineCount() - 1;
  // The cursor goes to the end of the last line, measured in toolkit characters.
  cursor_ = Place{last, LineLength(last)};
  ShareSelection();
  viewport()->update();
}

void LineView::ClearSelection() {
  anchor_.reset();
  viewport()->update();
}

void LineView::CopySelection() const {
  if (!HasSelection()) return;
  if (QClipboard* clipboard = QGuiApplication::clipboard()) clipboard->setText(SelectedText());
}

void LineView::ShareSelection() const {
  QClipboard* clipboard = QGuiApplication::clipboard();
  // Only platforms with a primary selection get one, and only when the selection is not empty.
  if (clipboard != nullptr && clipboard->supportsSelection() && HasSelection()) {
    clipboard->setText(SelectedText(), QClipboard::Selection);
  }
}

LineView::Place LineView::PlaceAt(QPoint point) {
  const int first = verticalScrollBar()->value();
  const int last = LineCount() - 1;
  qreal y = TopOffset();
  // A point in the top margin band maps to the start of the top line.
  if (point.y() < y) return Place{first, 0};
  // Converts to layout coordinates by removing the margin and adding the horizontal scroll.
  const qreal x = point.x() - kMargin + horizontalScrollBar()->value();
  for (int line = first; line <= last; ++line) {
    Laid& laid = Layout(line);
    // The last line also catches every point below the text.
    if (point.y() < y + laid.height || line == last) {
      QTextLayout& layout = *laid.layout;
      // A point below the last line maps to the end of that line.
      if (point.y() >= y + laid.height) return Place{line, static_cast<int>(layout.text().size())};
      const qreal local = point.y() - y;
      for (int r = 0; r < layout.lineCount(); ++r) {
        const QTextLine row = layout.lineAt(r);
        // The last row catches points between the rows and the bottom of the layout.
        if (local < row.y() + row.height() || r + 1 == layout.lineCount()) {
          return Place{line, row.xToCursor(x)};
        }
      }
      return Place{line, 0};
    }
    y += laid.height;
  }
  // Reached only when the loop runs over no line.
  return Place{last, LineLength(last)};
}

void LineView::ExtendSelectionTo(QPoint point) {
  const QRect area = viewport()->rect();
  // The point is clamped into the viewport, so a drag outside selects up to the edge row while the
  // drag timer scrolls.
  const QPoint inside(std::clamp(point.x(), area.left(), area.right()),
                      std::clamp(point.y(), area.top(), area.bottom()));
  const Place place = PlaceAt(inside);
  if (!(place == cursor_)) {
    cursor_ = place;
    viewport()->update();
  }
}

// ---- events

void LineView::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  painter.setRenderHint(QPainter::TextAntialiasing, true);
  // Disabled views draw in a fixed grey instead of the text colour.
  painter.setPen(isEnabled() ? textColour_ : kDisabledText);
  const QRectF clip = event->rect();
  const int first = verticalScrollBar()->value();
  const qreal left = kMargin - horizontalScrollBar()->value();
  const bool selection = HasSelection();
  const Place from = selection ? std::min(*anchor_, cursor_) : Place{};
  const Place to = selection ? std::max(*anchor_, cursor_) : Place{};
  QTextCharFormat selected;
  selected.setBackground(kSelectionBackground);
  selected.setForeground(kSelectionText);

  qreal y = TopOffset();
  // Stops at the first line that starts below the exposed area.
  for (int line = first; line < LineCount() && y < clip.bottom() + 1; ++line) {
    Laid& laid = Layout(line);
    // Lines wholly above the exposed area are skipped, but y still advances past them.
    if (y + laid.height >= clip.top()) {
      QList<QTextLayout::FormatRange> ranges;
      if (selection && line >= from.line && line <= to.line) {
        const int length = static_cast<int>(laid.layout->text().size());
        const int begin = line == from.line ? from.column : 0;
        // Clamped because the cursor column can exceed this line's length.
        const int end = line == to.line ? std::min(to.column, length) : length;
        if (end > begin) ranges.append({begin, end - begin, selected});
        if (line < to.line && laid.layout->lineCount() > 0) {
          // The selected line break: a narrow mark after the line's last row.
          const QTextLine row = laid.layout->lineAt(laid.layout->lineCount() - 1);
          // A 4-pixel strip after the last row marks the selected line break.
          painter.fillRect(QRectF(left + row.naturalTextWidth(), y + row.y(), 4, row.height()),
                           kSelectionBackground);
        }
      }
      laid.layout->draw(&painter, QPointF(left, y), ranges, clip);
    }
    y += laid.height;
  }
  // Trimmed only after the loop, so the Laid references used above were never invalidated.
  TrimCache();
}

void LineView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  // A wrapping layout notices the width change itself in Layout; the bars are recomputed here.
  UpdateScrollBars();
  viewport()->update();
}

void LineView::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  // A new font changes every measurement, so everything is remeasured.
  if (event->type() == QEvent::FontChange) Relayout();
}

// Nothing is pixel-scrolled; painting is derived from the bar values, so a repaint is enough.
void LineView::scrollContentsBy(int, int) { viewport()->update(); }

void LineView::keyPressEvent(QKeyEvent* event) {
  QScrollBar* vertical = verticalScrollBar();
  QScrollBar* horizontal = horizontalScrollBar();
  if (event == QKeySequence::SelectAll) {
    SelectAll();
  } else if (event == QKeySequence::Copy) {
    CopySelection();
  } else {
    switch (event->key()) {
      case Qt::Key_Up:
        vertical->triggerAction(QAbstractSlider::SliderSingleStepSub);
        break;
      case Qt::Key_Down:
        vertical->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        break;
      case Qt::Key_Left:
        horizontal->triggerAction(QAbstractSlider::SliderSingleStepSub);
        break;
      case Qt::Key_Right:
        horizontal->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        break;
      case Qt::Key_PageUp:
        PageUp();
        break;
      case Qt::Key_PageDown:
        PageDown();
        break;
      case Qt::Key_Home:
        vertical->setValue(vertical->minimum());
        horizontal->setValue(horizontal->minimum());
        break;
      case Qt::Key_End:
        vertical->setValue(vertical->maximum());
        // End shows the last screen and returns to the left edge, as Home does.
        horizontal->setValue(horizontal->minimum());
        break;
      case Qt::Key_Escape:
        // Without a selection Escape is ignored so that it reaches the parent.
        if (!HasSelection()) {
          event->ignore();
          return;
        }
        ClearSelection();
        break;
      default:
        event->ignore();
        return;
    }
  }
  event->accept();
}

void LineView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) {
    event->ignore();
    return;
  }
  const QPoint point = event->position().toPoint();
  const Place place = PlaceAt(point);
  // Shift extends from an existing anchor; otherwise the anchor moves here, leaving an empty
  // selection until a drag.
  if (!(event->modifiers() & Qt::ShiftModifier) || !anchor_) anchor_ = place;
  cursor_ = place;
  selecting_ = true;
  dragPoint_ = point;
  viewport()->update();
  event->accept();
}

void LineView::mouseMoveEvent(QMouseEvent* event) {
  if (!selecting_) return;
  dragPoint_ = event->position().toPoint();
  ExtendSelectionTo(dragPoint_);
  // Only vertical overshoot starts auto-scrolling; horizontal positions are merely clamped.
  const bool outside = dragPoint_.y() < 0 || dragPoint_.y() >= viewport()->height();
  if (outside && !dragTimer_.isActive()) dragTimer_.start(kDragScrollMs, this);
  if (!outside) dragTimer_.stop();
}

void LineView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !selecting_) return;
  selecting_ = false;
  dragTimer_.stop();
  ShareSelection();
}

void LineView::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // The word under the pointer.
  const Place place = PlaceAt(event->position().toPoint());
  const QString text = Layout(place.line).layout->text();
  QTextBoundaryFinder words(QTextBoundaryFinder::Word, text);
  words.setPosition(std::min<int>(place.column, static_cast<int>(text.size())));
  // Example: in "foo bar", a click at column 5 is not on a boundary, so begin is the previous
  // boundary, 4, and end becomes 7, which selects "bar".
  int begin = words.isAtBoundary() && (words.boundaryReasons() & QTextBoundaryFinder::StartOfItem)
                  ? static_cast<int>(words.position())
                  : static_cast<int>(words.toPreviousBoundary());
  words.setPosition(begin < 0 ? 0 : begin);
  int end = static_cast<int>(words.toNextBoundary());
  if (begin < 0) begin = 0;
  // Without a next boundary, the selection runs to the end of the line.
  if (end < 0) end = static_cast<int>(text.size());
  anchor_ = Place{place.line, begin};
  cursor_ = Place{place.line, end};
  selecting_ = false;
  ShareSelection();
  viewport()->update();
}

void LineView::timerEvent(QTimerEvent* event) {
  // Other timers go to the base class.
  if (event->timerId() != dragTimer_.timerId()) {
    QAbstractScrollArea::timerEvent(event);
    return;
  }
  // The drag can end without a release reaching this view, so a stale timer stops itself.
  if (!selecting_) {
    dragTimer_.stop();
    return;
  }
  QScrollBar* vertical = verticalScrollBar();
  if (dragPoint_.y() < 0) vertical->triggerAction(QAbstractSlider::SliderSingleStepSub);
  if (dragPoint_.y() >= viewport()->height()) {
    vertical->triggerAction(QAbstractSlider::SliderSingleStepAdd);
  }
  // Re-extends after scrolling, so each tick selects one more line at the edge.
  ExtendSelectionTo(dragPoint_);
}

// ---- panel

TextPanel::TextPanel(QWidget* parent) : QWidget(parent) { view = new LineView(this); }

void TextPanel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  PaintPanel(p, rect(), top, bottom, borderStyle);
}

void TextPanel::resizeEvent(QResizeEvent*) {
  const int inset = borderStyle != 0 ? 1 : 0;
  // A non-zero border style leaves one pixel around the view so that the border painted by the
  // panel stays visible.
  view->setGeometry(rect().adjusted(inset, inset, -inset, -inset));
}

}  // namespace detail

// ---- TextView

namespace {
// Every TextView creates a TextPanel as its widget, which is why the cast holds.
detail::TextPanel* AsPanel(QWidget* w) { return static_cast<detail::TextPanel*>(w); }
QWidget* W(const Element* element) { return backend::Access::Widget(*element); }
backend::ElementPeer* Peer(QWidget* widget, SkinWindow* window) {
  auto* peer = new backend::ElementPeer;
  peer->widget = widget;
  peer->windowWidget = qt::WidgetOf(window);
  return peer;
}
}  // namespace

TextView::TextView(SkinWindow* window, int x, int y, int width, int height)
    : Element(window, Peer(new detail::TextPanel(qt::WidgetOf(window)), window), x, y, width,
              height) {
  // The view starts with the panel's font.
  AsPanel(W(this))->view->setFont(W(this)->font());
}

void TextView::SetText(const Text& text) {
  if (!Alive()) return;
  AsPanel(W(this))->view->SetText(common::AsText(text));
}

Text TextView::GetText() const { return Alive() ? AsPanel(W(this))->view->GetText() : Text(); }

void TextView::SetTextColour(Colour colour) {
  if (!Alive()) return;
  AsPanel(W(this))->view->SetTextColour(ToQColor(colour));
  // The colour is kept as given, so TextColour returns it unchanged.
  AsPanel(W(this))->colourRef = colour;
}

Colour TextView::TextColour() const { return Alive() ? AsPanel(W(this))->colourRef : 0; }

void TextView::SetFont(const Text& family, int pixelSize) {
  if (!Alive()) return;
  AsPanel(W(this))->view->setFont(SkinFont(family, pixelSize));
  // The family is stored on the panel so that FontFamily can report it; an empty family is
  // recorded as the default family.
  W(this)->setProperty("velmoraFamily", ToQ(family.empty() ? "宋体"_gbk : family));
}

Text TextView::FontFamily() const {
  if (!Alive()) return {};
  QVariant family = W(this)->property("velmoraFamily");
  // Until SetFont is called the property is absent, and the default family is returned.
  return family.isValid() ? FromQ(family.toString()) : "宋体"_gbk;
}

void TextView::SetWrap(bool wrap) {
  if (!Alive()) return;
  AsPanel(W(this))->view->SetWrap(wrap);
}

bool TextView::Wraps() const { return Alive() && AsPanel(W(this))->view->Wraps(); }

void TextView::SetGradient(Colour top, Colour bottom) {
  if (!Alive()) return;
  AsPanel(W(this))->top = ToQColor(top);
  AsPanel(W(this))->bottom = ToQColor(bottom);
  W(this)->update();
}

void TextView::SetBorderStyle(int style) {
  if (!Alive()) return;
  AsPanel(W(this))->borderStyle = style;
  // A resize event with the same size makes the panel reapply the inset for the new border style.
  QResizeEvent event(W(this)->size(), W(this)->size());
  QApplication::sendEvent(W(this), &event);
  W(this)->update();
}

}  // namespace ui
