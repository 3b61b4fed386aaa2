/*
 * Implements the Qt back end of the skinned interface: text, colour and font conversions, the
 * painted widgets behind buttons, edits, labels, progress bars and pictures, and the top-level
 * widget that draws a skinned window. Each Element handle holds a peer with QPointers to its own
 * widget and to its window's widget, so a handle turns into a no-op once the window, and with it
 * every child widget, is deleted. SkinWindow keeps its skin and caption buttons on a WindowWidget:
 * BindSkin builds the buttons, and Redraw decodes the picture whose sampled pixel gives the theme
 * colour. That colour is used for captions, glyphs and progress bars. The widget passes mouse,
 * close and drop events on to the handle's handlers and reported events.
 */
#include "ui/skin.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QToolTip>
#include <QUrl>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>

#include "platform/files.h"
#include "platform/paths.h"
#include "ui/app.h"
#include "ui/backend.h"
#include "ui/qt/qt_access.h"
#include "ui/qt/skin_widgets.h"

namespace ui {

using namespace common::literals;

// ---------------------------------------------------------------------------------------------
// Texts, colours, fonts

QString ToQ(const Text& gbk) {
  // The text ends at its first NUL, if it has one: "ab\0cd" converts as "ab".
  std::size_t end = gbk.find('\0');
  if (end == Text::npos) end = gbk.size();
  bool ascii = true;
  for (std::size_t i = 0; i < end; ++i) {
    if (static_cast<unsigned char>(gbk[i]) >= 0x80) {
      ascii = false;
      break;
    }
  }
  // Pure ASCII is the same in Latin-1, so the GBK conversion is needed only when a byte of 0x80 or
  // more is present.
  if (ascii) return QString::fromLatin1(gbk.data(), static_cast<qsizetype>(end));
  return QString::fromStdString(common::GbkToUtf8(std::string_view(gbk.data(), end)));
}

Text FromQ(const QString& text) {
  bool ascii = true;
  for (QChar c : text) {
    if (c.unicode() >= 0x80) {
      ascii = false;
      break;
    }
  }
  // A string whose characters are all below 0x80 maps byte for byte; any other goes through UTF-8
  // to GBK.
  if (ascii) {
    Text out = text.toLatin1().toStdString();
    return common::AsText(out);
  }
  return common::Utf8ToGbkText(text.toStdString());
}

QColor ToQColor(Colour colour) {
  return QColor(Red(colour), Green(colour), Blue(colour), DrawnAlpha(colour));
}

Colour FromQColor(const QColor& colour) {
  return Rgba(colour.red(), colour.green(), colour.blue(), colour.alpha());
}

QFont SkinFont(const Text& family, int pixelSize) {
  static const Text kSong = "宋体"_gbk;
  static const Text kYaHei = "微软雅黑"_gbk;
  static const Text kHei = "黑体"_gbk;
  QStringList families;
  // The default family and the two named families are listed under both their CJK and Latin names,
  // and three common CJK families follow as fallbacks. A family that appears nowhere on the system
  // therefore still renders CJK text.
  if (family.empty() || family == kSong) {
    families = {QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("NSimSun")};
  } else if (family == kYaHei) {
    families = {QStringLiteral("微软雅黑"), QStringLiteral("Microsoft YaHei")};
  } else if (family == kHei) {
    families = {QStringLiteral("黑体"), QStringLiteral("SimHei")};
  } else {
    families = {ToQ(family)};
  }
  families << QStringLiteral("WenQuanYi Micro Hei") << QStringLiteral("Noto Sans CJK SC")
           << QStringLiteral("Droid Sans Fallback");
  QFont font;
  font.setFamilies(families);
  // A zero or negative size falls back to 12 px.
  font.setPixelSize(pixelSize > 0 ? pixelSize : 12);
  font.setWeight(QFont::Normal);
  font.setStyleStrategy(QFont::PreferAntialias);
  font.setHintingPreference(QFont::PreferFullHinting);
  return font;
}

// ---------------------------------------------------------------------------------------------
// Painting helpers

namespace detail {

QColor ContrastColour(const QColor& colour) {
  return ToQColor(ui::ContrastColour(Rgb(colour.red(), colour.green(), colour.blue())));
}

void PaintPanel(QPainter& painter, const QRect& rect, const std::optional<QColor>& top,
                const std::optional<QColor>& bottom, int borderStyle) {
  // With only one colour given, both gradient stops get it, which paints a flat fill; with
  // neither, nothing is filled.
  if (top || bottom) {
    QLinearGradient gradient(rect.topLeft(), rect.bottomLeft());
    gradient.setColorAt(0, top ? *top : *bottom);
    gradient.setColorAt(1, bottom ? *bottom : *top);
    painter.fillRect(rect, gradient);
  }
  if (borderStyle != 0) {
    QPen pen(QColor(0, 0, 0, 90));
    pen.setWidth(1);
    // Border style 4 is a dash of 3 followed by a gap of 2; any other non-zero style is a solid
    // line.
    pen.setStyle(borderStyle == 4 ? Qt::DashLine : Qt::SolidLine);
    if (borderStyle == 4) pen.setDashPattern({3, 2});
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    // The rectangle is shrunk by one pixel so the 1 px pen stays inside the widget instead of
    // losing its right and bottom edges.
    painter.drawRect(rect.adjusted(0, 0, -1, -1));
    painter.restore();
  }
}

// ---- push button

SkinButton::SkinButton(QWidget* parent) : QAbstractButton(parent) {
  setAttribute(Qt::WA_Hover, true);
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
}

void SkinButton::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void SkinButton::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

void SkinButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  // The half-pixel inset puts the antialiased 1 px outline on pixel centres, so it stays sharp.
  QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  bool enabled = isEnabled();
  // A disabled button never shows as pressed or hovered.
  bool down = isDown() && enabled;
  bool hover = hovered_ && enabled;
  QLinearGradient fill(r.topLeft(), r.bottomLeft());
  if (!enabled) {
    fill.setColorAt(0, QColor(235, 235, 235, 110));
    fill.setColorAt(1, QColor(215, 215, 215, 110));
  } else if (down) {
    fill.setColorAt(0, QColor(205, 215, 228, 225));
    fill.setColorAt(1, QColor(228, 234, 242, 225));
  } else if (hover) {
    fill.setColorAt(0, QColor(255, 255, 255, 235));
    fill.setColorAt(1, QColor(228, 238, 250, 235));
  } else {
    fill.setColorAt(0, QColor(255, 255, 255, 185));
    fill.setColorAt(1, QColor(236, 238, 242, 175));
  }
  p.setBrush(fill);
  QColor border = hover ? QColor(60, 130, 210, 200) : QColor(0, 0, 0, enabled ? 75 : 45);
  p.setPen(QPen(border, 1));
  p.drawRoundedRect(r, 3.5, 3.5);
  if (enabled && !down) {
    p.setPen(QPen(QColor(255, 255, 255, 150), 1));
    p.drawLine(QPointF(r.left() + 3, r.top() + 1), QPointF(r.right() - 3, r.top() + 1));
  }
  // A pale text colour stays readable on the light face: same hue, darker.
  QColor textColour = this->textColour;
  // Grey has hue -1, which is clamped to 0. A white text (lightness 255) is redrawn at HSL
  // lightness 105, keeping its saturation and alpha.
  if (textColour.lightness() > 185) {
    textColour = QColor::fromHsl(textColour.hslHue() < 0 ? 0 : textColour.hslHue(),
                                 textColour.hslSaturation(), 105, textColour.alpha());
  }
  if (!enabled) textColour = QColor(120, 120, 120, 200);
  p.setPen(textColour);
  p.setFont(font());
  QRect textRect = rect();
  // Pressed text moves down one pixel to give the press some depth.
  if (down) textRect.translate(0, 1);
  p.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine, text());
}

// ---- caption button

CaptionButton::CaptionButton(QWidget* parent, int flag) : QAbstractButton(parent), flag_(flag) {
  setAttribute(Qt::WA_Hover, true);
  setFocusPolicy(Qt::NoFocus);
}

void CaptionButton::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void CaptionButton::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

void CaptionButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  QRectF r = QRectF(rect());
  if (hovered_ || isDown()) {
    // The close button turns red on hover; the other buttons get a light veil whose alpha rises
    // from 70 to 110 while pressed.
    QColor back = flag_ == kCaptionClose ? QColor(226, 60, 50, isDown() ? 255 : 220)
                                         : QColor(255, 255, 255, isDown() ? 110 : 70);
    p.setPen(Qt::NoPen);
    p.setBrush(back);
    p.drawRoundedRect(r.adjusted(1, 1, -1, -1), 3, 3);
  }
  QColor glyph = (hovered_ && flag_ == kCaptionClose) ? QColor(255, 255, 255) : glyphColour;
  QPen pen(glyph, 1.4);
  pen.setCapStyle(Qt::RoundCap);
  pen.setJoinStyle(Qt::RoundJoin);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  QPointF c = r.center();
  // Half the size of a glyph: each glyph fits a 9 px square around the centre.
  const double s = 4.5;
  switch (flag_) {
    case kCaptionClose:
      p.drawLine(QPointF(c.x() - s, c.y() - s), QPointF(c.x() + s, c.y() + s));
      p.drawLine(QPointF(c.x() + s, c.y() - s), QPointF(c.x() - s, c.y() + s));
      break;
    case kCaptionMaximise:
      p.drawRect(QRectF(c.x() - s, c.y() - s + 0.5, 2 * s, 2 * s - 1));
      break;
    case kCaptionMinimise:
      p.drawLine(QPointF(c.x() - s, c.y() + 2), QPointF(c.x() + s, c.y() + 2));
      break;
    case kCaptionMenu:
      for (int i = -1; i <= 1; ++i) {
        double y = c.y() + i * 3.5;
        p.drawLine(QPointF(c.x() - s, y), QPointF(c.x() + s, y));
      }
      break;
    case kCaptionSkin: {
      // A small T-shirt: the skin to change.
      QPainterPath shirt;
      shirt.moveTo(c.x() - 2, c.y() - 5);
      shirt.lineTo(c.x() - 6, c.y() - 3);
      shirt.lineTo(c.x() - 4.5, c.y());
      shirt.lineTo(c.x() - 3, c.y() - 1);
      shirt.lineTo(c.x() - 3, c.y() + 5);
      shirt.lineTo(c.x() + 3, c.y() + 5);
      shirt.lineTo(c.x() + 3, c.y() - 1);
      shirt.lineTo(c.x() + 4.5, c.y());
      shirt.lineTo(c.x() + 6, c.y() - 3);
      shirt.lineTo(c.x() + 2, c.y() - 5);
      shirt.quadTo(c.x(), c.y() - 2.5, c.x() - 2, c.y() - 5);
      p.drawPath(shirt);
      break;
    }
    default:
      break;
  }
}

// ---- label

SkinLabel::SkinLabel(QWidget* parent) : QWidget(parent) {}

void SkinLabel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing, true);
  PaintPanel(p, rect(), top, bottom, borderStyle);
  p.setPen(isEnabled() ? textColour : QColor(130, 130, 130, 200));
  p.setFont(font());
  int flags = static_cast<int>(alignment);
  flags |= wrap ? Qt::TextWordWrap : Qt::TextSingleLine;
  // The text keeps 3 px from the sides when a border is drawn and 1 px otherwise, and the clip
  // stops wrapped text from running over the border.
  QRect area = rect().adjusted(borderStyle != 0 ? 3 : 1, 1, borderStyle != 0 ? -3 : -1, -1);
  p.setClipRect(area);
  p.drawText(area, flags, text);
}

// ---- progress bar

SkinProgress::SkinProgress(QWidget* parent) : QWidget(parent) {}

void SkinProgress::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  // The corner radius is at most 4 and never more than half the height, so a thin bar gets round
  // ends instead of broken corners.
  double radius = std::min(4.0, r.height() / 2);
  p.setPen(QPen(QColor(0, 0, 0, 70), 1));
  p.setBrush(QColor(255, 255, 255, 150));
  p.drawRoundedRect(r, radius, radius);
  double fraction = std::clamp(position, 0.0, 100.0) / 100.0;
  // The fill is the inner rectangle cut to the clamped fraction: at 50.0 on an inner width of 98
  // it is 49 px wide.
  if (fraction > 0) {
    QRectF fillRect = r.adjusted(1.5, 1.5, -1.5, -1.5);
    fillRect.setWidth(fillRect.width() * fraction);
    QLinearGradient g(fillRect.topLeft(), fillRect.bottomLeft());
    QColor c = colour;
    c.setAlpha(235);
    g.setColorAt(0, c.lighter(135));
    g.setColorAt(0.5, c);
    g.setColorAt(1, c.darker(115));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawRoundedRect(fillRect, radius - 1, radius - 1);
  }
  // Below 14 px of height there is no room for the label. The light copy drawn one pixel down and
  // right is a shadow that keeps the dark text readable on the fill.
  if (height() >= 14) {
    p.setFont(font());
    QString label = QString::number(std::clamp(position, 0.0, 100.0), 'f', 1) + QLatin1Char('%');
    p.setPen(QColor(255, 255, 255, 200));
    p.drawText(rect().translated(1, 1), Qt::AlignCenter, label);
    p.setPen(QColor(30, 30, 30, 254));
    p.drawText(rect(), Qt::AlignCenter, label);
  }
}

// ---- picture

SkinPicture::SkinPicture(QWidget* parent) : QWidget(parent) {}

void SkinPicture::paintEvent(QPaintEvent*) {
  if (pixmap.isNull()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform, true);
  // The picture is fitted inside the widget and centred: a 200x100 pixmap in a 100x100 widget is
  // drawn at 100x50, 25 px from the top.
  QSize size = pixmap.size().scaled(this->size(), Qt::KeepAspectRatio);
  QRect target(QPoint(0, 0), size);
  target.moveCenter(rect().center());
  p.drawPixmap(target, pixmap);
}

}  // namespace detail

// ---------------------------------------------------------------------------------------------
// Elements

namespace {
QWidget* W(const Element* element) { return backend::Access::Widget(*element); }
// The peer records the window's widget next to the element's widget; WindowAlive relies on that
// pointer to know whether the window still exists.
backend::ElementPeer* Peer(QWidget* widget, SkinWindow* window) {
  auto* peer = new backend::ElementPeer;
  peer->widget = widget;
  peer->windowWidget = qt::WidgetOf(window);
  return peer;
}
}  // namespace

Element::Element(SkinWindow* window, backend::ElementPeer* peer, int x, int y, int width,
                 int height)
    : window_(window), id_(0), peer_(peer) {
  // The widget comes from the peer, built before this constructor runs; from here on a handle may
  // reach it only through Alive checks.
  QWidget* widget = peer_->widget.data();
  if (window != nullptr) {
    // Ids come from the window and go with events reported from this element; an element without a
    // window keeps id 0.
    id_ = window->NextElementId();
    widget->setFont(qt::WidgetOf(window)->font());
    window->RegisterElement(this);
  }
  // Negative sizes are clamped to zero.
  widget->setGeometry(x, y, std::max(0, width), std::max(0, height));
  // Without a window the widget stays hidden rather than becoming a window of its own.
  if (window != nullptr) widget->show();
}

Element::~Element() {
  // Unregistering is only possible while the window is alive; once it is gone, its children are
  // gone too and the QPointer reads null.
  if (backend::Access::WindowAlive(*this)) window_->UnregisterElement(this);
  // Deleting the window deletes its child widgets first, so the widget is freed here only while it
  // still exists.
  if (!peer_->widget.isNull()) delete peer_->widget.data();
}

bool Element::Alive() const { return !peer_->widget.isNull(); }

SkinWindow* Element::Window() const {
  return backend::Access::WindowAlive(*this) ? window_ : nullptr;
}

void Element::SetVisible(bool visible) {
  if (Alive()) W(this)->setVisible(visible);
}

bool Element::IsVisible() const { return Alive() && !W(this)->isHidden(); }

void Element::SetEnabled(bool enabled) {
  if (Alive()) W(this)->setEnabled(enabled);
}

bool Element::IsEnabled() const { return Alive() && W(this)->isEnabled(); }

Rect Element::Geometry() const { return Alive() ? FromQ(W(this)->geometry()) : Rect(); }

void Element::SetTip(const Text& tip) {
  tip_ = common::AsText(tip);
  if (Alive()) W(this)->setToolTip(ToQ(tip_));
}

Text Element::Tip() const { return tip_; }

// ---- Button

namespace {
// These casts rely on each handle type having built its peer with the matching widget class in its
// constructor.
detail::SkinButton* AsButton(QWidget* w) { return static_cast<detail::SkinButton*>(w); }
detail::SkinLabel* AsLabel(QWidget* w) { return static_cast<detail::SkinLabel*>(w); }
}  // namespace

Button::Button(SkinWindow* window, const Text& text, int x, int y, int width, int height)
    : Element(window, Peer(new detail::SkinButton(qt::WidgetOf(window)), window), x, y, width,
              height) {
  auto* button = AsButton(W(this));
  button->setText(ToQ(text));
  QObject::connect(button, &QAbstractButton::clicked, button,
                   [w = QPointer<QWidget>(qt::WidgetOf(window)), window, id = id_] {
                     if (!w.isNull()) window->ReportEvent(id, kEventClick);
                   });
}

void Button::SetText(const Text& text) {
  if (Alive()) AsButton(W(this))->setText(ToQ(text));
}

Text Button::GetText() const { return Alive() ? FromQ(AsButton(W(this))->text()) : Text(); }

void Button::SetTextColour(Colour colour) {
  if (!Alive()) return;
  AsButton(W(this))->textColour = ToQColor(colour);
  AsButton(W(this))->colourRef = colour;
  W(this)->update();
}

// A dead button reports colour 0.
Colour Button::TextColour() const { return Alive() ? AsButton(W(this))->colourRef : 0; }

void Button::SetFont(const Text& family, int pixelSize) {
  if (Alive()) W(this)->setFont(SkinFont(family, pixelSize));
}

void Button::Click() {
  // click() emits clicked, so a programmatic click reports the same event as a real one, but only
  // while the button is enabled.
  if (Alive() && W(this)->isEnabled()) AsButton(W(this))->click();
}

// ---- EditBox

namespace {
// Writes the colour as CSS rgba with alpha in 0..255, the form Qt style sheets accept.
QString CssColour(const QColor& c) {
  return QStringLiteral("rgba(%1,%2,%3,%4)")
      .arg(c.red())
      .arg(c.green())
      .arg(c.blue())
      .arg(c.alpha());
}
detail::SkinEdit* AsEdit(QWidget* w) { return static_cast<detail::SkinEdit*>(w); }
}  // namespace

namespace detail {
SkinEdit::SkinEdit(QWidget* parent) : QLineEdit(parent) {
  setFrame(false);
  ApplyLook();
}

// Each call rebuilds the whole sheet from border style and both colours, so every setter that
// changes one of them has to call this afterwards.
void SkinEdit::ApplyLook() {
  QString border = borderStyle == 0   ? QStringLiteral("none")
                   : borderStyle == 4 ? QStringLiteral("1px dashed rgba(0,0,0,90)")
                                      : QStringLiteral("1px solid rgba(0,0,0,90)");
  setStyleSheet(QStringLiteral("QLineEdit { color: %1; background: %2; border: %3; "
                               "padding: 0px 3px; selection-background-color: "
                               "rgba(60,130,210,180); selection-color: white; }")
                    .arg(CssColour(textColour), CssColour(background), border));
}
}  // namespace detail

EditBox::EditBox(SkinWindow* window, const Text& text, int x, int y, int width, int height)
    : Element(window, Peer(new detail::SkinEdit(qt::WidgetOf(window)), window), x, y, width,
              height) {
  AsEdit(W(this))->setText(ToQ(text));
  // Putting the cursor at 0 keeps the start of a long text in view.
  AsEdit(W(this))->setCursorPosition(0);
}

void EditBox::SetText(const Text& text) {
  if (!Alive()) return;
  AsEdit(W(this))->setText(ToQ(text));
  AsEdit(W(this))->setCursorPosition(0);
}

Text EditBox::GetText() const {
  if (!Alive()) return {};
  detail::SkinEdit* edit = AsEdit(W(this));
  const QString shown = edit->text();
  // The converted text is cached against the shown string, so repeated reads of an unchanged box
  // skip the GBK conversion.
  if (!edit->cacheValid || shown != edit->cachedShown) {
    edit->cachedShown = shown;
    edit->cachedText = FromQ(shown);
    edit->cacheValid = true;
  }
  return edit->cachedText;
}

void EditBox::SetBorderStyle(int style) {
  if (!Alive()) return;
  AsEdit(W(this))->borderStyle = style;
  AsEdit(W(this))->ApplyLook();
}

void EditBox::SetColours(Colour text, Colour background) {
  if (!Alive()) return;
  AsEdit(W(this))->textColour = ToQColor(text);
  AsEdit(W(this))->background = ToQColor(background);
  AsEdit(W(this))->textRef = text;
  AsEdit(W(this))->backgroundRef = background;
  AsEdit(W(this))->ApplyLook();
}

// A dead box reports style 0 and colours 0.
int EditBox::BorderStyle() const { return Alive() ? AsEdit(W(this))->borderStyle : 0; }
Colour EditBox::TextColour() const { return Alive() ? AsEdit(W(this))->textRef : 0; }
Colour EditBox::BackgroundColour() const { return Alive() ? AsEdit(W(this))->backgroundRef : 0; }

// ---- Label

Label::Label(SkinWindow* window, const Text& text, int x, int y, int width, int height)
    : Element(window, Peer(new detail::SkinLabel(qt::WidgetOf(window)), window), x, y, width,
              height) {
  // The widget keeps plain line feeds; GetText turns each one back into CR LF, so "a\r\nb" reads
  // back unchanged and a lone "\n" reads back as "\r\n".
  AsLabel(W(this))->text = ToQ(common::Replace(text, "\r\n", "\n"));
}

void Label::SetText(const Text& text) {
  if (!Alive()) return;
  AsLabel(W(this))->text = ToQ(common::Replace(text, "\r\n", "\n"));
  W(this)->update();
}

Text Label::GetText() const {
  return Alive() ? common::Replace(FromQ(AsLabel(W(this))->text), "\n", "\r\n") : Text();
}

void Label::SetTextColour(Colour colour) {
  if (!Alive()) return;
  AsLabel(W(this))->textColour = ToQColor(colour);
  AsLabel(W(this))->colourRef = colour;
  W(this)->update();
}

Colour Label::TextColour() const { return Alive() ? AsLabel(W(this))->colourRef : 0; }

void Label::SetFont(const Text& family, int pixelSize) {
  if (!Alive()) return;
  W(this)->setFont(SkinFont(family, pixelSize));
  // The family is kept as a widget property because the QFont holds a fallback list rather than
  // the name given; an empty name is stored as the default family.
  W(this)->setProperty("velmoraFamily", ToQ(family.empty() ? "宋体"_gbk : family));
  W(this)->update();
}

Text Label::FontFamily() const {
  if (!Alive()) return {};
  QVariant family = W(this)->property("velmoraFamily");
  return family.isValid() ? FromQ(family.toString()) : "宋体"_gbk;
}

void Label::SetAlignment(int alignment) {
  if (!Alive()) return;
  // An alignment without a vertical bit gets vertical centring. The layer's own flags are kept as
  // well, so GetAlignment returns them rather than a translation back from Qt.
  if ((alignment & kAlignVerticalMask) == 0) alignment |= kAlignVCenter;
  AsLabel(W(this))->alignmentFlags = alignment;
  AsLabel(W(this))->alignment = ToQAlignment(alignment);
  W(this)->update();
}

int Label::GetAlignment() const { return Alive() ? AsLabel(W(this))->alignmentFlags : 0; }

void Label::SetWrap(bool wrap) {
  if (!Alive()) return;
  AsLabel(W(this))->wrap = wrap;
  W(this)->update();
}

bool Label::Wraps() const { return Alive() && AsLabel(W(this))->wrap; }

void Label::SetGradient(Colour top, Colour bottom) {
  if (!Alive()) return;
  AsLabel(W(this))->top = ToQColor(top);
  AsLabel(W(this))->bottom = ToQColor(bottom);
  W(this)->update();
}

void Label::SetBorderStyle(int style) {
  if (!Alive()) return;
  AsLabel(W(this))->borderStyle = style;
  W(this)->update();
}

// ---- ProgressBar

ProgressBar::ProgressBar(SkinWindow* window, int x, int y, int width, int height)
    : Element(window, Peer(new detail::SkinProgress(qt::WidgetOf(window)), window), x, y, width,
              height) {
  if (window != nullptr) {
    // The bar takes the window's theme colour. A colour with lightness over 200 is replaced by
    // blue, since it would not show against the pale track.
    static_cast<detail::SkinProgress*>(W(this))->colour = ToQColor(window->ThemeColour());
    QColor c = static_cast<detail::SkinProgress*>(W(this))->colour;
    // A pale theme colour would vanish on the track; keep the default blue then.
    if (c.lightness() > 200)
      static_cast<detail::SkinProgress*>(W(this))->colour = QColor(70, 150, 230);
  }
}

void ProgressBar::SetPosition(double percent) {
  if (!Alive()) return;
  // NaN and infinities become 0 before clamping to 0..100.
  if (!std::isfinite(percent)) percent = 0;
  static_cast<detail::SkinProgress*>(W(this))->position = std::clamp(percent, 0.0, 100.0);
  W(this)->update();
}

double ProgressBar::Position() const {
  return Alive() ? static_cast<detail::SkinProgress*>(W(this))->position : 0.0;
}

// ---- Picture

Picture::Picture(SkinWindow* window, const std::string& bytes, int x, int y, int width, int height)
    : Element(window, Peer(new detail::SkinPicture(qt::WidgetOf(window)), window), x, y, width,
              height) {
  SetBytes(bytes);
}

void Picture::SetBytes(const std::string& bytes) {
  if (!Alive()) return;
  QPixmap pixmap;
  // Empty or undecodable bytes leave a null pixmap: the picture then paints nothing and HasPicture
  // is false.
  if (!bytes.empty()) {
    pixmap.loadFromData(reinterpret_cast<const uchar*>(bytes.data()),
                        static_cast<uint>(bytes.size()));
  }
  static_cast<detail::SkinPicture*>(W(this))->pixmap = pixmap;
  W(this)->update();
}

bool Picture::HasPicture() const {
  return Alive() && !static_cast<detail::SkinPicture*>(W(this))->pixmap.isNull();
}

// ---------------------------------------------------------------------------------------------
// The skinned window

namespace {
// The caption buttons are 28x22. The resize grip is 5 px from each edge. The corners are rounded
// with a 6 px radius.
constexpr int kCaptionButtonWidth = 28;
constexpr int kCaptionButtonHeight = 22;
constexpr int kSizingGrip = 5;
constexpr double kCornerRadius = 6.0;

// Tips in the pack's look: a pale panel with dark CJK text.
void StyleTips() {
  // The tool tip font and palette are process-wide, so they are set on the first window only.
  static bool styled = false;
  if (styled) return;
  styled = true;
  QToolTip::setFont(SkinFont());
  QPalette palette = QToolTip::palette();
  palette.setColor(QPalette::ToolTipBase, QColor(255, 255, 242));
  palette.setColor(QPalette::ToolTipText, QColor(30, 30, 30));
  QToolTip::setPalette(palette);
}
}  // namespace

namespace qt {

// The top-level widget behind a skinned window: it paints the skin and the caption, drags the
// window and hands closes, drops and right presses to the handle's handlers.
class WindowWidget : public QWidget {
 public:
  explicit WindowWidget(SkinWindow* owner) : owner_(owner) {}

  SkinWindow* owner_;
  // Scaled is a cache cleared by Redraw, PlaceCaptionButtons and resizes; paintEvent rebuilds it
  // from the picture when it is null or the wrong size.
  QImage picture;  // the skin as decoded
  QPixmap scaled;  // the skin as drawn for the current size
  std::optional<Colour> background;
  bool sizing = false;
  // Keyed by caption flag; the buttons are children of this widget and are deleted by BindSkin or
  // along with it.
  std::map<int, detail::CaptionButton*> captionButtons;  // by flag
  bool customCursor = false;
  bool dragAnywhere = false;
  bool dragging = false;
  QPoint dragOffset;

  // Buttons are laid out from the right edge in kCaptionOrder and centred in the caption. At width
  // 300 the first button starts at 266 and the second at 238.
  void PlaceCaptionButtons() {
    int right = width() - 6;
    for (int flag : kCaptionOrder) {
      auto it = captionButtons.find(flag);
      if (it == captionButtons.end()) continue;
      right -= kCaptionButtonWidth;
      it->second->setGeometry(right, (SkinWindow::kCaptionHeight - kCaptionButtonHeight) / 2,
                              kCaptionButtonWidth, kCaptionButtonHeight);
    }
    scaled = QPixmap();
  }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void leaveEvent(QEvent* event) override;
};

QWidget* WidgetOf(const SkinWindow* window) {
  return window == nullptr ? nullptr : backend::Access::Widget(*window);
}

QWidget* WidgetOf(const Element* element) {
  return element == nullptr ? nullptr : backend::Access::Widget(*element);
}

SkinWindow* WindowOf(const QWidget* widget) {
  // Only a WindowWidget has an owner; any other widget, or nullptr, gives nullptr.
  auto* window = dynamic_cast<const WindowWidget*>(widget);
  return window == nullptr ? nullptr : window->owner_;
}

}  // namespace qt

namespace {
qt::WindowWidget* Widget(const SkinWindow* window) { return backend::Access::Widget(*window); }
}  // namespace

SkinWindow::SkinWindow(int width, int height, int x, int y)
    : peer_(std::make_unique<backend::WindowPeer>()) {
  StyleTips();
  auto* w = new qt::WindowWidget(this);
  peer_->widget = w;
  w->setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  w->setAttribute(Qt::WA_TranslucentBackground, true);
  w->setFont(SkinFont());
  // The window starts at a fixed size of at least 1x1; BindSkin decides whether it can be resized.
  w->setFixedSize(std::max(1, width), std::max(1, height));
  w->move(x, y);
  // Mouse tracking delivers moves with no button held, which the edge cursors in mouseMoveEvent
  // need.
  w->setMouseTracking(true);
  backend::WindowCreated(this);
}

SkinWindow::~SkinWindow() {
  // The back end is told before the widget, and with it every element widget, is deleted; element
  // handles then find null QPointers.
  backend::WindowDestroyed(this);
  // The elements' widgets go with the window; their handles then do nothing.
  delete peer_->widget;
  peer_->widget = nullptr;
}

void SkinWindow::BindSkin(const std::string& pictureBytes, std::optional<Colour> background,
                          int captionFlags, bool sizingBorder) {
  qt::WindowWidget* w = Widget(this);
  w->background = background;
  SetCaptionFlags(captionFlags);
  w->sizing = sizingBorder;
  // A resizable window may range from 120 by the caption height plus 20 up to any size; otherwise
  // its current size is frozen.
  if (sizingBorder) {
    w->setMinimumSize(120, kCaptionHeight + 20);
    w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  } else {
    w->setFixedSize(w->size());
  }
  // Earlier buttons are deleted and rebuilt from the flags. Tips stored in tips_ by SetCaptionTip
  // are applied to the new buttons.
  for (auto& [flag, button] : w->captionButtons) delete button;
  w->captionButtons.clear();
  for (int flag : kCaptionOrder) {
    if ((captionFlags & flag) == 0) continue;
    auto* button = new detail::CaptionButton(w, flag);
    auto tip = tips_.find(flag);
    if (tip != tips_.end()) button->setToolTip(ToQ(tip->second));
    QObject::connect(button, &QAbstractButton::clicked, w,
                     [this, flag] { PressCaptionButton(flag); });
    w->captionButtons[flag] = button;
    button->show();
  }
  // Redraw runs after the buttons exist so that they receive the glyph colour; placing them
  // afterwards also clears the scaled cache.
  Redraw(pictureBytes);
  w->PlaceCaptionButtons();
}

void SkinWindow::Redraw(const std::string& pictureBytes) {
  qt::WindowWidget* w = Widget(this);
  QImage image;
  if (!pictureBytes.empty()) {
    image.loadFromData(reinterpret_cast<const uchar*>(pictureBytes.data()),
                       static_cast<int>(pictureBytes.size()));
  }
  // Converting to premultiplied ARGB suits the later scaling and painting; a failed decode leaves
  // a null picture.
  w->picture =
      image.isNull() ? QImage() : image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  w->scaled = QPixmap();
  QColor caption = ToQColor(ThemeColour());
  // ThemeColour reads the picture set just above, so the glyph colour follows the new skin.
  QColor glyph = detail::ContrastColour(caption);
  for (auto& [flag, button] : w->captionButtons) {
    button->glyphColour = glyph;
    button->update();
  }
  w->update();
}

bool SkinWindow::HasSkinPicture() const { return !Widget(this)->picture.isNull(); }

Colour SkinWindow::BackgroundColour() const {
  const auto& background = Widget(this)->background;
  // Without a background colour, white is used.
  return background ? *background : Rgb(255, 255, 255);
}

Colour SkinWindow::ThemeColour() const {
  const QImage& picture = Widget(this)->picture;
  if (!picture.isNull()) {
    // The theme is one pixel at 85% of the width and height, kept in range: a 200x100 picture
    // gives pixel (170, 85), and a 1x1 picture gives (0, 0).
    int x = std::min(picture.width() - 1, static_cast<int>(picture.width() * 0.85));
    int y = std::min(picture.height() - 1, static_cast<int>(picture.height() * 0.85));
    QColor pixel = picture.pixelColor(x, y);
    return Rgb(pixel.red(), pixel.green(), pixel.blue());
  }
  // Without a picture, the background colour with its top (alpha) byte cleared is the theme.
  return BackgroundColour() & 0x00FFFFFFu;
}

void SkinWindow::Show() { Widget(this)->show(); }
void SkinWindow::Hide() { Widget(this)->hide(); }
bool SkinWindow::Close() { return Widget(this)->close(); }
bool SkinWindow::IsVisible() const { return Widget(this)->isVisible(); }

void SkinWindow::BringToFront() {
  qt::WindowWidget* w = Widget(this);
  w->show();
  w->raise();
  w->activateWindow();
}

void SkinWindow::Repaint() { Widget(this)->repaint(); }

Rect SkinWindow::Geometry() const { return FromQ(Widget(this)->geometry()); }
void SkinWindow::Move(Point topLeft) { Widget(this)->move(ToQ(topLeft)); }

void SkinWindow::Resize(Size size) {
  qt::WindowWidget* w = Widget(this);
  const QSize wanted(std::max(1, size.width), std::max(1, size.height));
  // A window that is not resizable gets the new size as both minimum and maximum, or the old fixed
  // size would block it.
  if (w->sizing) {
    w->resize(wanted);
  } else {
    w->setFixedSize(wanted);
  }
}

void SkinWindow::SetTitle(const Text& title) {
  qt::WindowWidget* w = Widget(this);
  title_ = common::AsText(title);
  // Line breaks in the title become spaces and the ends are trimmed; only the caption strip is
  // repainted.
  w->setWindowTitle(ToQ(common::Replace(title_, "\r\n", " ")).trimmed());
  w->update(0, 0, w->width(), kCaptionHeight);
}

void SkinWindow::SetSystemTitle(const Text& title) { Widget(this)->setWindowTitle(ToQ(title)); }

void SkinWindow::SetCaptionTip(int flag, const Text& tip) {
  qt::WindowWidget* w = Widget(this);
  // The tip is kept even when the button does not exist yet, so a later BindSkin can apply it.
  tips_[flag] = common::AsText(tip);
  auto it = w->captionButtons.find(flag);
  if (it != w->captionButtons.end()) it->second->setToolTip(ToQ(tip));
}

void SkinWindow::PressCaptionButton(int flag) {
  qt::WindowWidget* w = Widget(this);
  // A flag the window does not show is ignored.
  if ((captionFlags_ & flag) == 0) return;
  if (flag == kCaptionClose) {
    // Close goes through closeEvent, where the can-close handler may refuse it; no caption event
    // is reported for it.
    w->close();
    return;
  }
  if (flag == kCaptionMinimise) w->showMinimized();
  // Maximise only toggles on a resizable window, yet the press is still reported, like those of
  // minimise and the other buttons.
  if (flag == kCaptionMaximise && w->sizing) {
    if (w->isMaximized())
      w->showNormal();
    else
      w->showMaximized();
  }
  ReportEvent(CaptionButtonId(flag), kEventCaptionPress);
}

void SkinWindow::SetCursorFromFile(const Text& path) {
  std::optional<std::string> bytes = platform::ReadFileBytes(path);
  // An unreadable file or bytes that are no cursor leave the cursor unchanged.
  if (!bytes) return;
  std::optional<QCursor> cursor = CursorFromCurBytes(*bytes);
  if (!cursor) return;
  Widget(this)->setCursor(*cursor);
  // A custom cursor stops the resize-edge cursors from replacing it.
  Widget(this)->customCursor = true;
}

bool SkinWindow::HasCustomCursor() const { return Widget(this)->customCursor; }

void SkinWindow::SetFilesDroppedHandler(std::function<void(const Text& paths)> handler) {
  dropped_ = std::move(handler);
  // Drops are accepted only while a handler is set.
  Widget(this)->setAcceptDrops(static_cast<bool>(dropped_));
}

void SkinWindow::SetDragAnywhere(bool drag) { Widget(this)->dragAnywhere = drag; }

namespace qt {

void WindowWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setRenderHint(QPainter::SmoothPixmapTransform, true);
  QRectF area = QRectF(rect());
  // A maximised window fills the screen with square corners; otherwise everything is clipped to
  // the rounded shape.
  bool rounded = !isMaximized();
  QPainterPath shape;
  if (rounded)
    shape.addRoundedRect(area, kCornerRadius, kCornerRadius);
  else
    shape.addRect(area);
  p.setClipPath(shape);

  // Background: the colour, then the skin over it (cropped when larger, scaled up to cover when
  // smaller than the window).
  p.fillRect(rect(), ToQColor(owner_->BackgroundColour()));
  if (!picture.isNull()) {
    if (scaled.isNull() || scaled.size() != size()) {
      QSize pictureSize = picture.size();
      QImage source = picture;
      // A larger picture is cropped from its top-left corner. A smaller one is first scaled up to
      // cover the window: 400x300 in a 500x300 window becomes 500x375, and its top 300 rows are
      // used.
      if (pictureSize.width() < width() || pictureSize.height() < height()) {
        source = picture.scaled(size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
      }
      scaled = QPixmap::fromImage(source.copy(0, 0, width(), height()));
    }
    p.drawPixmap(0, 0, scaled);
  }

  // A window without caption buttons (the launcher) is all picture: no caption bar.
  const int flags = owner_->CaptionFlags();
  // A window without caption flags shows only the picture, with no caption bar, title or frame.
  if (flags == 0) return;

  // Caption bar: a veil of the theme colour with the title text.
  QColor theme = ToQColor(owner_->ThemeColour());
  const int captionHeight = SkinWindow::kCaptionHeight;
  QRect caption(0, 0, width(), captionHeight);
  QLinearGradient veil(caption.topLeft(), caption.bottomLeft());
  QColor veilTop = theme;
  // The veil fades from alpha 150 at the top to 90 at the bottom, so the skin shows through it.
  veilTop.setAlpha(150);
  QColor veilBottom = theme;
  veilBottom.setAlpha(90);
  veil.setColorAt(0, veilTop);
  veil.setColorAt(1, veilBottom);
  p.fillRect(caption, veil);
  p.setPen(QColor(255, 255, 255, 60));
  p.drawLine(QPointF(0, captionHeight - 0.5), QPointF(width(), captionHeight - 0.5));

  int textLeft = 10;
  if (flags & kCaptionIcon) {
    QIcon icon = windowIcon();
    QRect iconRect(8, (captionHeight - 16) / 2, 16, 16);
    if (!icon.isNull()) {
      icon.paint(&p, iconRect);
    } else {
      p.setPen(Qt::NoPen);
      p.setBrush(detail::ContrastColour(theme));
      p.drawEllipse(iconRect.adjusted(3, 3, -3, -3));
    }
    textLeft = 30;
  }
  if (flags & kCaptionTitle) {
    int right = width() - 8;
    // The title stops 4 px before the leftmost caption button and is elided on the right to fit.
    for (const auto& [flag, button] : captionButtons) right = std::min(right, button->x() - 4);
    QRect textRect(textLeft, 0, std::max(0, right - textLeft), captionHeight);
    QString title = ToQ(common::Replace(owner_->Title(), "\r\n", " "));
    title.replace(QLatin1Char('\n'), QLatin1Char(' ')).replace(QLatin1Char('\r'), QLatin1Char(' '));
    QFont titleFont = SkinFont({}, 12);
    p.setFont(titleFont);
    QString shown = QFontMetrics(titleFont).elidedText(title, Qt::ElideRight, textRect.width());
    QColor ink = detail::ContrastColour(theme);
    // The shadow is dark under light ink and light under dark ink.
    QColor shadow = ink.lightness() > 128 ? QColor(0, 0, 0, 90) : QColor(255, 255, 255, 110);
    p.setPen(shadow);
    p.drawText(textRect.translated(1, 1), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               shown);
    p.setPen(ink);
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
  }

  // A fine frame around the whole window.
  p.setClipping(false);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(0, 0, 0, 110), 1));
  if (rounded)
    p.drawRoundedRect(area.adjusted(0.5, 0.5, -0.5, -0.5), kCornerRadius, kCornerRadius);
  else
    p.drawRect(area.adjusted(0.5, 0.5, -0.5, -0.5));
}

namespace {
Qt::Edges EdgesAt(const QWidget* w, QPoint pos) {
  Qt::Edges edges;
  // A point within 5 px of an edge counts for that edge; in a corner, two edges are set.
  if (pos.x() < kSizingGrip) edges |= Qt::LeftEdge;
  if (pos.x() >= w->width() - kSizingGrip) edges |= Qt::RightEdge;
  if (pos.y() < kSizingGrip) edges |= Qt::TopEdge;
  if (pos.y() >= w->height() - kSizingGrip) edges |= Qt::BottomEdge;
  return edges;
}
}  // namespace

void WindowWidget::mousePressEvent(QMouseEvent* event) {
  // A right press goes to the handler, with the screen position, only when one is set; otherwise
  // it takes the normal path.
  if (event->button() == Qt::RightButton && backend::Access::RightPress(*owner_)) {
    event->accept();
    owner_->RightPress(FromQ(event->globalPosition().toPoint()));
    return;
  }
  if (event->button() != Qt::LeftButton) {
    QWidget::mousePressEvent(event);
    return;
  }
  QPoint pos = event->position().toPoint();
  if (sizing && !isMaximized()) {
    Qt::Edges edges = EdgesAt(this, pos);
    // On a resizable, unmaximised window a press near an edge starts the platform's resize. If no
    // resize starts, the press falls through to the drag test.
    if (edges && windowHandle() != nullptr && windowHandle()->startSystemResize(edges)) {
      event->accept();
      return;
    }
  }
  if (dragAnywhere || pos.y() < SkinWindow::kCaptionHeight) {
    dragging = true;
    // The offset from the frame's top-left is kept so the window follows the mouse without
    // jumping.
    dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
    event->accept();
    return;
  }
  QWidget::mousePressEvent(event);
}

void WindowWidget::mouseMoveEvent(QMouseEvent* event) {
  if (dragging && (event->buttons() & Qt::LeftButton)) {
    // Dragging a maximised window restores its normal size first.
    if (isMaximized()) showNormal();
    move(event->globalPosition().toPoint() - dragOffset);
    event->accept();
    return;
  }
  if (sizing && !customCursor) {
    Qt::Edges edges = EdgesAt(this, event->position().toPoint());
    if ((edges & (Qt::LeftEdge | Qt::RightEdge)) && (edges & (Qt::TopEdge | Qt::BottomEdge))) {
      // Top-left and bottom-right share one diagonal cursor, the other two corners the opposite
      // one.
      bool main =
          edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge);
      setCursor(main ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor);
    } else if (edges & (Qt::LeftEdge | Qt::RightEdge)) {
      setCursor(Qt::SizeHorCursor);
    } else if (edges) {
      setCursor(Qt::SizeVerCursor);
    } else {
      unsetCursor();
    }
  }
  QWidget::mouseMoveEvent(event);
}

void WindowWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (dragging && event->button() == Qt::LeftButton) {
    dragging = false;
    event->accept();
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

void WindowWidget::leaveEvent(QEvent* event) {
  // The edge cursor is reset on leaving, except when a custom cursor is set.
  if (sizing && !customCursor) unsetCursor();
  QWidget::leaveEvent(event);
}

void WindowWidget::closeEvent(QCloseEvent* event) {
  // The can-close handler runs inside a HandlerScope for the owner; returning false ignores the
  // event, so the window stays open.
  auto handler = backend::Access::CanClose(*owner_);
  if (handler) {
    HandlerScope scope(owner_);
    if (!handler()) {
      event->ignore();
      return;
    }
  }
  event->accept();
}

void WindowWidget::dragEnterEvent(QDragEnterEvent* event) {
  // Only a drag carrying at least one local file is accepted; otherwise no drop event arrives.
  if (!backend::Access::HasDropHandler(*owner_) || !event->mimeData()->hasUrls()) return;
  for (const QUrl& url : event->mimeData()->urls()) {
    if (url.isLocalFile()) {
      event->acceptProposedAction();
      return;
    }
  }
}

void WindowWidget::dropEvent(QDropEvent* event) {
  std::vector<Text> paths;
  for (const QUrl& url : event->mimeData()->urls()) {
    if (!url.isLocalFile()) continue;
    // Local paths pass through UTF-16 into a filesystem path before ProgramPath converts them;
    // other URLs are skipped, and a drop with no local file is not accepted.
    std::filesystem::path native(url.toLocalFile().toStdU16String());
    paths.push_back(platform::ProgramPath(native));
  }
  if (paths.empty()) return;
  event->acceptProposedAction();
  owner_->DropFiles(paths);
}

void WindowWidget::resizeEvent(QResizeEvent* event) {
  // A resize moves the buttons and clears the scaled skin, so the next paint builds it again at
  // the new size.
  PlaceCaptionButtons();
  QWidget::resizeEvent(event);
}

}  // namespace qt

// ---------------------------------------------------------------------------------------------
// Clipboard, browser, value conversions

Qt::Alignment ToQAlignment(int alignment) {
  // Each bit is mapped on its own, so several horizontal or vertical bits may end up combined.
  Qt::Alignment out;
  if (alignment & kAlignLeft) out |= Qt::AlignLeft;
  if (alignment & kAlignRight) out |= Qt::AlignRight;
  if (alignment & kAlignHCenter) out |= Qt::AlignHCenter;
  if (alignment & kAlignTop) out |= Qt::AlignTop;
  if (alignment & kAlignBottom) out |= Qt::AlignBottom;
  if (alignment & kAlignVCenter) out |= Qt::AlignVCenter;
  return out;
}

Qt::KeyboardModifiers ToQModifiers(KeyModifiers modifiers) {
  Qt::KeyboardModifiers out;
  // Only shift and control are carried over in either direction; any other modifier is dropped.
  if (modifiers & kShiftKey) out |= Qt::ShiftModifier;
  if (modifiers & kControlKey) out |= Qt::ControlModifier;
  return out;
}

KeyModifiers FromQModifiers(Qt::KeyboardModifiers modifiers) {
  KeyModifiers out = kNoModifier;
  if (modifiers & Qt::ShiftModifier) out |= kShiftKey;
  if (modifiers & Qt::ControlModifier) out |= kControlKey;
  return out;
}

bool SetClipboardText(const Text& text) {
  // A clipboard needs a QGuiApplication; without one, or with no QCoreApplication at all, nothing
  // is set and false is returned.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return false;
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (clipboard == nullptr) return false;
  QString value = ToQ(text);
  clipboard->setText(value);
  // Success means the clipboard reads back the same text.
  return clipboard->text() == value;
}

Text ClipboardText() {
  // Without a GUI application or a clipboard the text is empty.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return {};
  QClipboard* clipboard = QGuiApplication::clipboard();
  return clipboard == nullptr ? Text() : FromQ(clipboard->text());
}

namespace backend {
// The URL is converted to Unicode first; whether the open succeeded is not reported.
void OpenInBrowser(const Text& url) { QDesktopServices::openUrl(QUrl(ToQ(url))); }
}  // namespace backend

}  // namespace ui

#if defined(__SANITIZE_ADDRESS__)
// Under the leak checker: fontconfig keeps its pattern caches until the process ends, which the
// checker would report from every program that draws text.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif
