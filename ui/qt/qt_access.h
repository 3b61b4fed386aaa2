// The Qt back end's view of the handles: the widgets behind windows, elements and menus, and the
// conversions between the layer's values and Qt's. Private to ui/qt/ and to the back end's own
// tests.
#pragma once

#include <QColor>
#include <QCursor>
#include <QFont>
#include <QImage>
#include <QMenu>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>
#include <optional>
#include <string>

#include "ui/skin.h"

namespace ui {

// GBK texts to and from the toolkit.
QString ToQ(const Text& gbk);
Text FromQ(const QString& text);

// A colour reference 0xAABBGGRR as the toolkit's colour: alpha 0 (none given) and 255 become 254.
QColor ToQColor(Colour colour);
// The colour reference of a toolkit colour (its alpha in the top byte).
Colour FromQColor(const QColor& colour);

// A font of the pack: the family (GBK, e.g. "宋体" or "微软雅黑") at a pixel size, falling back to
// the platform's CJK family when the family is missing. The pack's default is 宋体 12 px.
QFont SkinFont(const Text& family = {}, int pixelSize = 12);

// A cursor from the bytes of a Windows .cur file (BMP or PNG payload, with its hot spot);
// nothing for bytes that are no cursor.
std::optional<QCursor> CursorFromCurBytes(const std::string& bytes);

inline QRect ToQ(const Rect& r) { return QRect(r.x, r.y, r.width, r.height); }
inline Rect FromQ(const QRect& r) { return Rect{r.x(), r.y(), r.width(), r.height()}; }
inline QPoint ToQ(Point p) { return QPoint(p.x, p.y); }
inline Point FromQ(QPoint p) { return Point{p.x(), p.y()}; }
Qt::Alignment ToQAlignment(int alignment);
Qt::KeyboardModifiers ToQModifiers(KeyModifiers modifiers);
KeyModifiers FromQModifiers(Qt::KeyboardModifiers modifiers);

namespace qt {
class WindowWidget;
}  // namespace qt

namespace backend {

struct ElementPeer {
  QPointer<QWidget> widget;
  QPointer<QWidget> windowWidget;  // the window's widget: alive as long as the window handle
};

struct WindowPeer {
  qt::WindowWidget* widget = nullptr;  // owned by the handle
};

struct Access {
  static QWidget* Widget(const Element& element) { return element.peer_->widget.data(); }
  static bool WindowAlive(const Element& element) { return !element.peer_->windowWidget.isNull(); }
  static qt::WindowWidget* Widget(const SkinWindow& window) { return window.peer_->widget; }
  static SkinWindow& Handle(SkinWindow& window) { return window; }
  static QMenu* Menu(const PopupMenu& menu);
  // The window's own state that the widget draws and reports.
  static const std::map<int, int>& CaptionIds(const SkinWindow& w) { return w.captionIds_; }
  static const std::function<bool()>& CanClose(const SkinWindow& w) { return w.canClose_; }
  static bool HasDropHandler(const SkinWindow& w) { return static_cast<bool>(w.dropped_); }
  static const std::function<void(Point)>& RightPress(const SkinWindow& w) { return w.rightPress_; }
};

}  // namespace backend

namespace qt {

// The toolkit widget of a window, an element or a menu (nullptr for nullptr or a gone one).
QWidget* WidgetOf(const SkinWindow* window);
QWidget* WidgetOf(const Element* element);
QMenu* MenuOf(const PopupMenu* menu);
// The window handle of a toolkit widget that is a skinned window, or nullptr.
SkinWindow* WindowOf(const QWidget* widget);

}  // namespace qt

}  // namespace ui
