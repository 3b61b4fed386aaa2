// The Qt half of the test driver: the application of a test binary, mouse and keyboard input
// sent as the toolkit's own events, drops, and pictures of the windows.
#include "ui/testing.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QByteArray>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QUrl>
#include <cstdlib>

#include "platform/paths.h"
#include "ui/app.h"
#include "ui/qt/qt_access.h"
#include "ui/qt/skin_widgets.h"

namespace ui::testing {

// Returns at once when any application already exists. The offscreen platform is set only when
// QT_QPA_PLATFORM is unset, so a test run can still choose a real display through the environment.
void EnsureApplication() {
  if (QCoreApplication::instance() != nullptr) return;
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // These are static because Qt keeps references to argc and argv for the whole life of the
  // application object.
  static int argc = 1;
  static char name[] = "velmora-test";
  static char* argv[] = {name, nullptr};
  // Kept until the process ends: windows of a test binary may outlive any one test.
  static auto* application = new Application(argc, argv, "velmora-test");
  (void)application;
}

// Five rounds of posted-event delivery and processing, so events posted while earlier ones are
// handled also run, up to that depth.
void RunPending() {
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
  }
}

// Checks the condition first, so no timer starts when it already holds. After that it is checked
// again after every wake, and false comes back only from a check made once the deadline has
// passed.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::seconds limit) {
  if (condition()) return true;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // A ticking timer wakes the loop: what another process does sends no event.
  QTimer tick;
  tick.start(10);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

namespace {
// Delivered synchronously through sendEvent. The global point comes from the widget's own mapping
// of the local one.
void SendMouse(QWidget* widget, QEvent::Type type, QPoint local, Qt::MouseButton button,
               Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QMouseEvent event(type, QPointF(local), QPointF(widget->mapToGlobal(local)), button, buttons,
                    modifiers);
  QCoreApplication::sendEvent(widget, &event);
}

// The press reports the left button as held and the release reports no buttons, since the buttons
// field gives the state after the event.
void ClickWidget(QWidget* widget) {
  const QPoint centre = widget->rect().center();
  SendMouse(widget, QEvent::MouseButtonPress, centre, Qt::LeftButton, Qt::LeftButton);
  SendMouse(widget, QEvent::MouseButtonRelease, centre, Qt::LeftButton, Qt::NoButton);
}
}  // namespace

// Refuses with false when the element has no widget or the widget is hidden or disabled, as a user
// could not click it then.
bool Click(Element& element) {
  QWidget* widget = qt::WidgetOf(&element);
  if (widget == nullptr || !widget->isVisible() || !widget->isEnabled()) return false;
  ClickWidget(widget);
  return true;
}

// Only direct children are searched and the first button with the flag is pressed. Returns false
// when no button carries the flag.
bool PressCaptionButton(SkinWindow& window, int flag) {
  QWidget* widget = qt::WidgetOf(&window);
  if (widget == nullptr) return false;
  for (auto* button : widget->findChildren<detail::CaptionButton*>(Qt::FindDirectChildrenOnly)) {
    if (button->flag() != flag) continue;
    // A hidden window's buttons take no mouse: click them the way the pack's own call does.
    if (button->isVisible())
      ClickWidget(button);
    else
      button->click();
    return true;
  }
  return false;
}

// Sends only key presses, never releases, to the widget and then to every descendant, so whichever
// child handles keys gets them.
void TypeKeys(Element& element, const std::string& keys) {
  QWidget* widget = qt::WidgetOf(&element);
  if (widget == nullptr) return;
  QList<QWidget*> targets = widget->findChildren<QWidget*>();
  targets.prepend(widget);
  for (char key : keys) {
    const QString text = QString(QLatin1Char(key));
    // Lowercase letters map to key codes, so 'c' becomes Qt::Key_A + 2, which is Qt::Key_C. Other
    // characters use their character value, which equals Qt's code for digits, uppercase letters
    // and space.
    const int code = key >= 'a' && key <= 'z' ? Qt::Key_A + (key - 'a') : static_cast<int>(key);
    for (QWidget* target : targets) {
      QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
      QCoreApplication::sendEvent(target, &press);
    }
  }
}

void RightPressAt(SkinWindow& window, Point local) {
  QWidget* widget = qt::WidgetOf(&window);
  // A press and a release at the same local point with no move between them.
  SendMouse(widget, QEvent::MouseButtonPress, ToQ(local), Qt::RightButton, Qt::RightButton);
  SendMouse(widget, QEvent::MouseButtonRelease, ToQ(local), Qt::RightButton, Qt::NoButton);
}

void DragBy(SkinWindow& window, Point from, Point by) {
  QWidget* widget = qt::WidgetOf(&window);
  // Local points are taken before the window moves, as the toolkit reports them.
  SendMouse(widget, QEvent::MouseButtonPress, ToQ(from), Qt::LeftButton, Qt::LeftButton);
  // The move names no button but lists the left one as held, the way the toolkit reports a drag.
  SendMouse(widget, QEvent::MouseMove, ToQ(from + by), Qt::NoButton, Qt::LeftButton);
  SendMouse(widget, QEvent::MouseButtonRelease, ToQ(from + by), Qt::LeftButton, Qt::NoButton);
}

// Each path is converted to the native form and then to a file URL. The drop lands at the widget's
// centre.
void DropFilesOn(SkinWindow& window, const std::vector<Text>& paths) {
  QWidget* widget = qt::WidgetOf(&window);
  QList<QUrl> urls;
  for (const Text& path : paths) {
    const std::u16string native = platform::NativePath(path).u16string();
    urls.push_back(QUrl::fromLocalFile(QString::fromStdU16String(native)));
  }
  QMimeData data;
  data.setUrls(urls);
  const QPointF at(widget->width() / 2.0, widget->height() / 2.0);
  QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(widget, &enter);
  // As with a real drag, a widget that refuses the enter event gets no drop.
  if (!enter.isAccepted()) return;
  QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(widget, &drop);
}

// Hidden top-level windows are not counted.
int VisibleTopLevelCount() {
  int count = 0;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->isVisible()) ++count;
  }
  return count;
}

namespace {
// Converts to ARGB32 first so every source format reads the same way. Pixels are stored row by
// row, and the reserve multiplies in size_t so large sizes do not overflow int.
Picture FromImage(const QImage& source) {
  const QImage image = source.convertToFormat(QImage::Format_ARGB32);
  Picture picture;
  picture.width = image.width();
  picture.height = image.height();
  picture.pixels.reserve(static_cast<std::size_t>(picture.width) *
                         static_cast<std::size_t>(picture.height));
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      picture.pixels.push_back(Rgba(c.red(), c.green(), c.blue(), c.alpha()));
    }
  }
  return picture;
}
}  // namespace

// Empty input returns nullopt without a decode attempt. Otherwise the image format is detected
// from the bytes.
std::optional<Picture> DecodePicture(const std::string& bytes) {
  QImage image;
  if (bytes.empty() || !image.loadFromData(reinterpret_cast<const uchar*>(bytes.data()),
                                           static_cast<int>(bytes.size()))) {
    return std::nullopt;
  }
  return FromImage(image);
}

// Returns an empty string when the image cannot be saved in the given format, such as "PNG".
std::string EncodePicture(const Picture& picture, const char* format) {
  QImage image(picture.width, picture.height, QImage::Format_ARGB32);
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      const Colour c = picture.At(x, y);
      image.setPixelColor(x, y, QColor(Red(c), Green(c), Blue(c), Alpha(c)));
    }
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, format)) return {};
  return bytes.toStdString();
}

std::string GrabPng(SkinWindow& window) {
  // The result of save is not checked here, so a failed save yields whatever bytes were written.
  const QPixmap shot = qt::WidgetOf(&window)->grab();
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  shot.save(&buffer, "PNG");
  return bytes.toStdString();
}

// Grabs the same window picture as GrabPng but returns it as pixels instead of encoded bytes.
Picture Grab(SkinWindow& window) { return FromImage(qt::WidgetOf(&window)->grab().toImage()); }

std::optional<CursorShape> DecodeCursor(const std::string& bytes) {
  std::optional<QCursor> cursor = CursorFromCurBytes(bytes);
  // Returns nullopt when the bytes give no cursor. Otherwise the cursor's image and hot spot are
  // returned together.
  if (!cursor) return std::nullopt;
  return CursorShape{FromImage(cursor->pixmap().toImage()), FromQ(cursor->hotSpot())};
}

}  // namespace ui::testing
