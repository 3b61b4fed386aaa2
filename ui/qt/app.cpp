// The Qt back end of the application services: the QApplication, the event loop and its
// wake-up timer, the screen and the cursor.
#include "ui/app.h"

#include <QApplication>
#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImage>
#include <QLibraryInfo>
#include <QLocale>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <memory>

#include "ui/backend.h"
#include "ui/qt/qt_access.h"
#include "ui/skin.h"

namespace ui {

namespace {
int g_exitCode = 0;
bool g_quitAsked = false;

// The one wake-up timer of the layer's timers (ui/app.cpp keeps the timers themselves).
QTimer* WakeTimer() {
  static QPointer<QTimer> timer;
  if (timer.isNull() && QCoreApplication::instance() != nullptr) {
    timer = new QTimer(QCoreApplication::instance());
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer.data(), &QTimer::timeout, [] { backend::RunDueTimers(); });
  }
  return timer.data();
}
}  // namespace

Application::Application(int& argc, char** argv, const std::string& name) {
  auto* app = new QApplication(argc, argv);
  app->setApplicationName(QString::fromStdString(name));
  // Closing the last visible window never ends the program; only Quit() does.
  QApplication::setQuitOnLastWindowClosed(false);
  // The programs speak Chinese: so do the toolkit's own dialogs (the folder chooser, the file
  // dialog and their buttons), whatever the system's language.
  QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
  auto* translator = new QTranslator(app);
  if (translator->load(QLocale(QLocale::Chinese, QLocale::China), QStringLiteral("qtbase"),
                       QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QCoreApplication::installTranslator(translator);
  } else {
    delete translator;
  }
  g_quitAsked = false;
  g_exitCode = 0;
}

Application::~Application() {
  backend::AbandonPendingCalls();
  backend::FlushDestroys();
  delete QCoreApplication::instance();
}

int Application::Run() {
  if (g_quitAsked) return g_exitCode;
  return QApplication::exec();
}

void Application::Quit(int exitCode) {
  if (!g_quitAsked) g_exitCode = exitCode;
  g_quitAsked = true;
  QCoreApplication::exit(g_exitCode);
}

bool Application::Exists() { return QCoreApplication::instance() != nullptr; }

void Application::UseDefaultFont() {
  // SkinFont puts CJK families behind the pack's font for every character it lacks.
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
    QApplication::setFont(SkinFont());
  }
}

namespace backend {

bool HasApplication() { return QCoreApplication::instance() != nullptr; }

bool OnUiThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return app == nullptr || QThread::currentThread() == app->thread();
}

bool Post(std::function<void()> routine) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr) return false;
  QMetaObject::invokeMethod(app, std::move(routine), Qt::QueuedConnection);
  return true;
}

void ProcessEvents() { QCoreApplication::processEvents(); }

void RunEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds realTimeLimit) {
  QCoreApplication::processEvents();
  if (done()) return;
  QEventLoop loop;
  QTimer::singleShot(realTimeLimit, &loop, &QEventLoop::quit);
  loop.exec();
}

void ArmWake(std::chrono::milliseconds after) {
  QTimer* timer = WakeTimer();
  if (timer == nullptr) return;
  if (after.count() < 0) {
    timer->stop();
    return;
  }
  timer->start(after);
}

}  // namespace backend

void PaintPendingWindows() {
  if (QCoreApplication::instance() != nullptr) {
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  }
}

bool IsPicture(const std::string& bytes) {
  if (bytes.empty()) return false;
  return !QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()),
                           static_cast<int>(bytes.size()))
              .isNull();
}

Size ScreenSize() {
  QScreen* primary = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr
                         ? QGuiApplication::primaryScreen()
                         : nullptr;
  if (primary == nullptr) return {};
  return {primary->geometry().width(), primary->geometry().height()};
}

Point CursorPosition() { return FromQ(QCursor::pos()); }

void HideAllWindows() {
  for (SkinWindow* window : SkinWindow::All()) window->Hide();
  if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->isVisible()) widget->hide();
  }
}

}  // namespace ui
