/*
 * Shows the program's dialogs through the Qt toolkit and copies a file into a folder. The skinned
 * message box is a frameless modal dialog: it paints a skin picture behind its caption strip,
 * samples that picture for a theme colour, builds its buttons from MessageButtons, and ends exec
 * through done with the chosen button's result. The backend functions wrap this box, a stock
 * message box and the toolkit's folder and file choosers, converting between program and native
 * paths. CopyFileIntoFolder asks before replacing an existing file, copies into a temporary file
 * beside the target (with a cancellable progress dialog for large files), and only then renames it
 * over the target.
 */
#include "ui/dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QThread>
#include <QVBoxLayout>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include "platform/files.h"
#include "platform/paths.h"
#include "ui/backend.h"
#include "ui/layout.h"
#include "ui/qt/qt_access.h"
#include "ui/qt/skin_widgets.h"
#include "ui/skin.h"

namespace ui {

using namespace common::literals;

namespace {

// ---------------------------------------------------------------------------------------------
// The skinned message box

class SkinMessageDialog : public QDialog {
 public:
  // The theme colour must be sampled before the title label and the close button take their
  // contrast colours from it. defaultButton indexes the button set, and an index past its end
  // leaves no button as the default.
  SkinMessageDialog(QWidget* owner, const Text& text, int buttonSet, const Text& title,
                    std::size_t defaultButton)
      : QDialog(owner, Qt::Dialog | Qt::FramelessWindowHint) {
    setAttribute(Qt::WA_TranslucentBackground, true);
    setFont(SkinFont());
    setModal(true);
    setObjectName(QStringLiteral("skinMessageBox"));
    setWindowTitle(ToQ(title));

    // Without this picture, picture_ stays null: paintEvent then draws a gradient, and theme_
    // keeps its initial colour.
    std::optional<std::string> bytes = platform::ReadFileBytes("皮肤图片\\0.png"_gbk);
    if (bytes) {
      picture_.loadFromData(reinterpret_cast<const uchar*>(bytes->data()),
                            static_cast<int>(bytes->size()));
    }
    if (!picture_.isNull()) {
      // Samples the picture at 85% across and down; for example, a 400x300 picture gives the pixel
      // at (340,255).
      int x = std::min(picture_.width() - 1, static_cast<int>(picture_.width() * 0.85));
      int y = std::min(picture_.height() - 1, static_cast<int>(picture_.height() * 0.85));
      theme_ = picture_.pixelColor(x, y);
      // A translucent sample still yields a solid theme; the caption veil sets its own alpha
      // later.
      theme_.setAlpha(255);
    }

    auto* layout = new QVBoxLayout(this);
    // The top margin leaves the caption strip free, since the title and close button there are
    // placed by hand and not by the layout.
    layout->setContentsMargins(18, SkinWindow::kCaptionHeight + 14, 18, 14);
    layout->setSpacing(16);

    auto* titleLabel = new QLabel(ToQ(title), this);
    titleLabel->setObjectName(QStringLiteral("messageTitle"));
    titleLabel->setGeometry(12, 0, 300, SkinWindow::kCaptionHeight);
    QPalette titlePalette = titleLabel->palette();
    titlePalette.setColor(QPalette::WindowText, detail::ContrastColour(theme_));
    titleLabel->setPalette(titlePalette);
    titleLabel_ = titleLabel;

    QString shown = ToQ(text);
    // Turns CRLF into LF so that the label breaks lines where the text asks.
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    auto* textLabel = new QLabel(shown, this);
    textLabel->setObjectName(QStringLiteral("messageText"));
    textLabel->setTextFormat(Qt::PlainText);
    textLabel->setWordWrap(true);
    textLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    textLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    textLabel->setStyleSheet(QStringLiteral(
        "QLabel { color: rgb(20,20,20); background: rgba(255,255,255,175); "
        "border: 1px solid rgba(0,0,0,40); border-radius: 4px; padding: 10px 12px; }"));
    // As wide as the longest line (the shared rule caps it), so that the text breaks where it
    // says "\r\n" and not in mid-phrase.
    {
      const QFontMetrics metrics(textLabel->font());
      QScreen* screen = owner != nullptr ? owner->screen() : QGuiApplication::primaryScreen();
      const int screenWidth = screen != nullptr ? screen->availableGeometry().width() : 0;
      std::vector<int> lineWidths;
      QStringList lines;
      for (const Text& line : MessageLines(text)) {
        QString shownLine = ToQ(line);
        lineWidths.push_back(metrics.horizontalAdvance(shownLine));
        // Line widths are measured before any break marks are added, so the box width is based on
        // the real text.
        if (lineWidths.back() > MessageMaxWidth(screenWidth)) {
          // Wider than any box: it may break between any two characters (a long name has no
          // space to break at), as the system's boxes do.
          QString breakable;
          for (qsizetype i = 0; i < shownLine.size(); ++i) {
            breakable += shownLine[i];
            // A zero-width space after each character lets the label wrap anywhere; none goes
            // after a high surrogate, so a surrogate pair is never split. For example, "AB"
            // becomes A, mark, B, mark.
            if (!shownLine[i].isHighSurrogate()) breakable += QChar(0x200B);
          }
          shownLine = breakable;
        }
        lines << shownLine;
      }
      // The label shows the rebuilt lines, so overlong lines now carry their break marks.
      textLabel->setText(lines.join(QLatin1Char('\n')));
      // Padding and border, and some slack for the label's own layout of the lines.
      constexpr int kFrame = 2 * 12 + 2 + 8;
      textLabel->setIndent(0);
      textLabel->setFixedWidth(MessageTextWidth(lineWidths, screenWidth) + kFrame);
    }
    layout->addWidget(textLabel, 1);

    auto* row = new QHBoxLayout();
    row->setSpacing(10);
    row->addStretch(1);
    const std::vector<MessageButton> buttons = MessageButtons(buttonSet);
    QPushButton* defaultPush = nullptr;
    for (std::size_t index = 0; index < buttons.size(); ++index) {
      const MessageButton& button = buttons[index];
      auto* push = new QPushButton(ToQ(button.text), this);
      push->setMinimumSize(72, 26);
      push->setCursor(Qt::PointingHandCursor);
      // The click handler below uses the captured result, not this property.
      push->setProperty("velmoraResult", button.result);
      push->setStyleSheet(QStringLiteral(
          "QPushButton { color: rgb(25,25,25); background: qlineargradient(x1:0,y1:0,x2:0,y2:1,"
          " stop:0 rgba(255,255,255,235), stop:1 rgba(230,234,240,225)); border: 1px solid "
          "rgba(0,0,0,80); border-radius: 4px; padding: 2px 14px; }"
          "QPushButton:hover { border-color: rgba(60,130,210,220); background: "
          "qlineargradient(x1:0,y1:0,x2:0,y2:1, stop:0 white, stop:1 rgba(225,238,252,240)); }"
          "QPushButton:pressed { background: rgba(205,218,232,240); }"
          "QPushButton:default { border: 1px solid rgba(50,115,200,230); }"
          "QPushButton:focus { outline: none; }"));
      int result = button.result;
      // done(result) ends exec, which returns this button's result.
      connect(push, &QPushButton::clicked, this, [this, result] { done(result); });
      // Only the default button takes Enter, also while another one has the focus.
      push->setAutoDefault(false);
      if (index == defaultButton) defaultPush = push;
      row->addWidget(push);
    }
    row->addStretch(1);
    layout->addLayout(row);
    if (defaultPush != nullptr) {
      // Set after every button exists, so the default button also gets the initial focus.
      defaultPush->setDefault(true);
      defaultPush->setFocus();
    }

    auto* close = new detail::CaptionButton(this, kCaptionClose);
    close->setObjectName(QStringLiteral("messageClose"));
    close->glyphColour = detail::ContrastColour(theme_);
    closeButton_ = close;
    // Closing from the caption gives the same answer as Esc.
    connect(close, &QAbstractButton::clicked, this, [this] { done(kAnswerCancel); });

    adjustSize();
    // After fitting to the content, the box is made at least 320x150.
    resize(std::max(width(), 320), std::max(height(), 150));
  }

  // Esc and any close without a button answer 1.
  void reject() override { done(kAnswerCancel); }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    // Runs on every resize, so the close button stays 34 px from the right edge and the title
    // never overlaps it (its width is clamped to zero or more).
    closeButton_->setGeometry(width() - 34, 3, 28, 22);
    titleLabel_->setGeometry(12, 0, std::max(0, width() - 52), SkinWindow::kCaptionHeight);
    QDialog::resizeEvent(event);
  }

  // The picture is drawn from the top-left and cropped. It is scaled only when it is smaller than
  // the box. For example, a 300x200 picture on a 400x180 box is expanded to 400x267, and its top
  // 180 rows are shown.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::SmoothPixmapTransform, true);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), 6, 6);
    p.setClipPath(shape);
    if (!picture_.isNull()) {
      QImage shown = picture_;
      if (shown.width() < width() || shown.height() < height()) {
        shown = shown.scaled(size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
      }
      p.drawImage(0, 0, shown, 0, 0, width(), height());
    } else {
      QLinearGradient g(0, 0, 0, height());
      g.setColorAt(0, QColor(236, 244, 252));
      g.setColorAt(1, QColor(214, 228, 244));
      p.fillRect(rect(), g);
    }
    // Tints the caption strip with the theme colour at alpha 160, so the picture shows through it.
    QColor veil = theme_;
    veil.setAlpha(160);
    p.fillRect(QRect(0, 0, width(), SkinWindow::kCaptionHeight), veil);
    // Clipping is turned off so the border line, inset half a pixel, is drawn whole over the
    // rounded edge.
    p.setClipping(false);
    p.setPen(QPen(QColor(0, 0, 0, 120), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
  }

  void mousePressEvent(QMouseEvent* event) override {
    // Only the caption strip drags the window. The offset keeps the grabbed point under the
    // cursor, so the window does not jump.
    if (event->button() == Qt::LeftButton && event->position().y() < SkinWindow::kCaptionHeight) {
      dragging_ = true;
      dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
      return;
    }
    QDialog::mousePressEvent(event);
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    if (dragging_ && (event->buttons() & Qt::LeftButton)) {
      move(event->globalPosition().toPoint() - dragOffset_);
      return;
    }
    QDialog::mouseMoveEvent(event);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    // Any button release ends a drag.
    dragging_ = false;
    QDialog::mouseReleaseEvent(event);
  }

 private:
  QImage picture_;
  QColor theme_{70, 130, 200};
  QLabel* titleLabel_ = nullptr;
  QAbstractButton* closeButton_ = nullptr;
  bool dragging_ = false;
  QPoint dragOffset_;
};

// Centres the dialog on its owner's screen, or on the primary screen; if there is no screen at
// all, the position is left unchanged.
void CentreOnScreen(QWidget* dialog, QWidget* owner) {
  QScreen* screen = owner != nullptr ? owner->screen() : QGuiApplication::primaryScreen();
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  QRect area = screen->availableGeometry();
  dialog->move(area.center() - QPoint(dialog->width() / 2, dialog->height() / 2));
}

// The box is application-modal. AboveAll sets the stays-on-top flag before the box is shown,
// because changing window flags hides a widget that is already visible; the box is then shown,
// raised and activated before exec.
int RunMessageBox(QWidget* owner, const Text& text, int buttonSet, const Text& title,
                  std::size_t defaultButton, BoxLayer layer = BoxLayer::WithOwner) {
  SkinMessageDialog dialog(owner, text, buttonSet, title, defaultButton);
  dialog.setWindowModality(Qt::ApplicationModal);
  if (layer == BoxLayer::AboveAll) dialog.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  CentreOnScreen(&dialog, owner);
  if (layer == BoxLayer::AboveAll) {
    dialog.show();
    dialog.raise();
    dialog.activateWindow();
  }
  return dialog.exec();
}

}  // namespace

namespace backend {

// Converts the skin window to its widget and passes through to the local box.
int RunMessageBox(SkinWindow* owner, const Text& text, int buttonSet, const Text& title,
                  std::size_t defaultButton, BoxLayer layer) {
  return ui::RunMessageBox(qt::WidgetOf(owner), text, buttonSet, title, defaultButton, layer);
}

// Uses the stock toolkit box with plain text and a single OK button; the answer is not returned.
void RunSystemMessageBox(const Text& caption, const Text& text) {
  QString body = ToQ(text);
  body.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  QMessageBox box(QMessageBox::NoIcon, ToQ(caption), body, QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);
  box.setFont(SkinFont());
  box.exec();
}

Text RunFolderChooser(SkinWindow* ownerWindow, const Text& title,
                      const std::filesystem::path& startFolder) {
  QWidget* owner = qt::WidgetOf(ownerWindow);
  QString caption = ToQ(title);
  // CRLF in the title becomes two spaces, and simplified() then collapses the spaces; for example,
  // "Pick\r\nfolder" becomes "Pick folder".
  caption.replace(QLatin1String("\r\n"), QLatin1String("  "));
  // With no start folder given, the chooser opens in the home folder.
  const QString start = startFolder.empty()
                            ? QStandardPaths::writableLocation(QStandardPaths::HomeLocation)
                            : QString::fromStdString(startFolder.string());
  QString folder = QFileDialog::getExistingDirectory(
      owner, caption.simplified(), start,
      QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
  // On cancel the result is an empty Text.
  if (folder.isEmpty()) return {};
  return platform::ProgramPath(std::filesystem::path(folder.toStdU16String()));
}

namespace {
// "caption|*.jpg;*.png|other|*.x" as the toolkit's "caption (*.jpg *.png);;other (*.x)".
QString ToolkitFilter(const Text& filter) {
  // Reads the split parts as caption and pattern pairs. A trailing caption without patterns gets
  // "*"; for example, "Images|*.jpg;*.png|All" becomes "Images (*.jpg *.png);;All (*)".
  std::vector<Text> parts = common::Split(filter, "|");
  QStringList out;
  for (std::size_t i = 0; i < parts.size(); i += 2) {
    QString caption = ToQ(parts[i]);
    QString patterns = i + 1 < parts.size() ? ToQ(parts[i + 1]) : QStringLiteral("*");
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    out << QStringLiteral("%1 (%2)").arg(caption, patterns.simplified());
  }
  return out.join(QStringLiteral(";;"));
}
}  // namespace

// Opens in the pictures folder, and returns nullopt when the user cancels.
std::optional<Text> RunFileDialog(SkinWindow* ownerWindow, const Text& filter) {
  QWidget* owner = qt::WidgetOf(ownerWindow);
  QString file = QFileDialog::getOpenFileName(
      owner, QString(), QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
      ToolkitFilter(filter), nullptr, QFileDialog::DontUseNativeDialog);
  if (file.isEmpty()) return std::nullopt;
  return platform::ProgramPath(std::filesystem::path(file.toStdU16String()));
}

}  // namespace backend

// ---------------------------------------------------------------------------------------------
// The shell copy

namespace {
// Copies larger than 8 MiB show a progress dialog.
constexpr std::uintmax_t kProgressThreshold = 8u * 1024u * 1024u;
// Copies go through a 1 MiB buffer.
constexpr std::size_t kChunk = 1u << 20;

// Tries up to 16 names with a random suffix of 0 to 0xFFFFFF. If every one of them exists, it
// falls back to one fixed suffix.
std::filesystem::path TemporaryBeside(const std::filesystem::path& target) {
  std::random_device device;
  std::uniform_int_distribution<unsigned> digits(0, 0xFFFFFF);
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::filesystem::path candidate = target;
    candidate += ".velmora-copy-" + std::to_string(digits(device));
    std::error_code error;
    if (!std::filesystem::exists(candidate, error)) return candidate;
  }
  std::filesystem::path candidate = target;
  candidate += ".velmora-copy";
  return candidate;
}
}  // namespace

CopyOutcome CopyFileIntoFolder(SkinWindow* ownerWindow, const Text& sourcePath,
                               const Text& folder) {
  QWidget* owner = qt::WidgetOf(ownerWindow);
  std::error_code error;
  std::filesystem::path source = platform::NativePath(sourcePath);
  std::filesystem::path folderPath = platform::NativePath(folder);
  // The source must be a regular file and the destination a directory; otherwise the copy fails
  // without asking anything.
  if (!std::filesystem::is_regular_file(source, error) ||
      !std::filesystem::is_directory(folderPath, error)) {
    return CopyOutcome::Failed;
  }
  std::filesystem::path target = folderPath / source.filename();
  if (std::filesystem::exists(target, error)) {
    // Copying a file onto itself counts as done, and nothing is written.
    if (std::filesystem::equivalent(source, target, error)) return CopyOutcome::Copied;
    // A folder or other non-file in the target's place is never replaced.
    if (!std::filesystem::is_regular_file(target, error)) return CopyOutcome::Failed;
    Text name = platform::ProgramPath(source.filename());
    Text question = "目标文件夹中已有同名文件“"_gbk + name + "”,要替换吗？"_gbk;
    // Button set 4 with default index 0. backend::Answered is consulted first, and a given answer
    // means no box is shown.
    testing::ShownDialog shown{testing::DialogKind::ReplaceQuestion, ownerWindow,
                               DefaultMessageTitle(), question, 4};
    int answer = 0;
    if (auto given = backend::Answered(shown)) {
      answer = given->button;
    } else {
      answer = RunMessageBox(owner, question, 4, DefaultMessageTitle(), 0);
    }
    // Any answer other than yes declines, and the target is left untouched.
    if (answer != kAnswerYes) return CopyOutcome::Declined;
  }

  // The size is read before copying; it drives the progress bar and the final completeness check.
  std::uintmax_t size = std::filesystem::file_size(source, error);
  if (error) return CopyOutcome::Failed;
  std::filesystem::path temporary = TemporaryBeside(target);
  // Deletes the temporary file while ignoring errors. The target is not touched until the final
  // rename.
  auto discard = [&] {
    std::error_code ignored;
    std::filesystem::remove(temporary, ignored);
  };

  std::ifstream in(source, std::ios::binary);
  std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
  if (!in || !out) {
    out.close();
    discard();
    return CopyOutcome::Failed;
  }
  std::unique_ptr<QProgressDialog> progress;
  // Progress is shown only under a widget application, not under a bare core application.
  if (size > kProgressThreshold &&
      qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr) {
    progress = std::make_unique<QProgressDialog>(
        ToQ("正在复制 "_gbk + platform::ProgramPath(source.filename())), ToQ("取消"_gbk), 0, 1000,
        owner);
    progress->setWindowTitle(ToQ(DefaultMessageTitle()));
    progress->setWindowModality(Qt::ApplicationModal);
    progress->setMinimumDuration(0);
    progress->setAutoClose(false);
    // With auto close and auto reset off, reaching 1000 neither hides nor resets the dialog before
    // the copy finishes.
    progress->setAutoReset(false);
    progress->setFont(SkinFont());
    progress->setValue(0);
  }
  std::vector<char> buffer(kChunk);
  std::uintmax_t done = 0;
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    std::streamsize got = in.gcount();
    if (got <= 0) break;
    out.write(buffer.data(), got);
    if (!out) break;
    done += static_cast<std::uintmax_t>(got);
    if (progress) {
      // Progress is counted in thousandths; for example, 12 MiB done of 30 MiB gives 400.
      progress->setValue(static_cast<int>(size == 0 ? 1000 : done * 1000 / size));
      // Processing events here lets the dialog repaint and register a click on cancel.
      QCoreApplication::processEvents();
      if (progress->wasCanceled()) {
        out.close();
        discard();
        return CopyOutcome::Cancelled;
      }
    }
  }
  // The copy counts as complete only without a read error and with exactly the byte count measured
  // at the start, so a source that changed size fails.
  bool readAll = !in.bad() && done == size;
  out.close();
  if (!out || !readAll) {
    discard();
    return CopyOutcome::Failed;
  }
  // The copy keeps the time of the file's last change, as the shell copy does.
  auto changed = std::filesystem::last_write_time(source, error);
  // A failure to copy the time is ignored, and the copy still goes ahead.
  if (!error) std::filesystem::last_write_time(temporary, changed, error);
  // The rename replaces the target only after the whole copy has been written and closed.
  std::filesystem::rename(temporary, target, error);
  if (error) {
    discard();
    return CopyOutcome::Failed;
  }
  return CopyOutcome::Copied;
}

}  // namespace ui
