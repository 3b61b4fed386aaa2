// The toolkit's own dialogs and the skinned message box as the program's application shows
// them: in Chinese, opening at the given folder, the box as wide as its lines and its default
// button as asked. Each test leaves a picture of the dialog beside the build tree.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <string>

#include "platform/paths.h"
#include "tests/support/support.h"
#include "ui/dialogs.h"
#include "ui/testing.h"

using namespace common::literals;

namespace {

std::string ShotPath(const char* name) { return std::string(VELMORA_BIN_DIR) + "/../" + name; }

// Every text the dialog shows on its buttons and labels.
QStringList ShownTexts(QWidget* dialog) {
  QStringList texts;
  for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>()) texts << b->text();
  for (QLabel* l : dialog->findChildren<QLabel*>()) texts << l->text();
  return texts;
}

// Once the modal dialog shows, looks at it, saves its picture and acts on it.
void WhenShown(const char* shot, const std::function<void(QDialog*)>& act) {
  QTimer::singleShot(0, [shot, act] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) {
      ADD_FAILURE() << "no dialog open";
      return;
    }
    QApplication::processEvents();
    dialog->grab().toImage().save(QString::fromStdString(ShotPath(shot)));
    act(dialog);
  });
}

class DialogsLanguageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ui::testing::EnsureApplication();
    ui::testing::SetAnswerer(nullptr);
  }
};

TEST_F(DialogsLanguageTest, TheFolderChooserSpeaksChineseAndOpensAtTheGivenFolder) {
  support::TempDir dir("velmora-chooser");
  std::filesystem::create_directories(dir / "ImagePacks2");
  QString opened;
  QStringList texts;
  WhenShown("folder_chooser.png", [&](QDialog* dialog) {
    opened = static_cast<QFileDialog*>(dialog)->directory().absolutePath();
    texts = ShownTexts(dialog);
    dialog->reject();
  });
  // The start folder's last part does not exist yet: the chooser opens at the folder above.
  EXPECT_EQ(ui::ChooseFolder(nullptr, "               【浏览游戏目录】\r\n      选择目录"_gbk,
                             platform::ProgramPath(dir / "ImagePacks2" / "missing")),
            "");
  EXPECT_EQ(opened.toStdString(), (dir / "ImagePacks2").string());
  EXPECT_TRUE(texts.contains(QStringLiteral("取消"))) << texts.join('|').toStdString();
  EXPECT_FALSE(texts.contains(QStringLiteral("Cancel"))) << texts.join('|').toStdString();
  EXPECT_FALSE(texts.contains(QStringLiteral("Look in:"))) << texts.join('|').toStdString();
}

TEST_F(DialogsLanguageTest, TheFileDialogSpeaksChinese) {
  QStringList texts;
  WhenShown("file_dialog.png", [&](QDialog* dialog) {
    texts = ShownTexts(dialog);
    dialog->reject();
  });
  EXPECT_EQ(ui::ChooseOpenFile(nullptr, "图像文件JPG,PNG|*.jpg;*.png"_gbk), std::nullopt);
  EXPECT_TRUE(texts.contains(QStringLiteral("取消"))) << texts.join('|').toStdString();
  EXPECT_FALSE(texts.contains(QStringLiteral("Open"))) << texts.join('|').toStdString();
}

TEST_F(DialogsLanguageTest, TheBoxIsAsWideAsItsLinesSoTheyBreakOnlyWhereTheTextDoes) {
  int lines = 0;
  int width = 0;
  WhenShown("message_box_wide.png", [&](QDialog* dialog) {
    auto* text = dialog->findChild<QLabel*>(QStringLiteral("messageText"));
    ASSERT_NE(text, nullptr);
    // The label's own layout: its height for its width, less the padding and border.
    const QFontMetrics metrics(text->font());
    lines = (text->heightForWidth(text->width()) - 2 * 10 - 2) / metrics.lineSpacing();
    width = dialog->width();
    dialog->reject();
  });
  // The scan's report: its second line is the longer one.
  ui::MessageBox(
      nullptr,
      "                 成功搜索到：12个非官方文件\r\n       现已支持模型文件逐个清理、清理全部模型文件更省事！"_gbk,
      0, "Nivra提示："_gbk);
  EXPECT_EQ(lines, 2) << "the report's two lines wrapped";
  EXPECT_GT(width, 320);

  // A line wider than any box still wraps, within the screen, also without a space in it.
  WhenShown("message_box_long.png", [&](QDialog* dialog) {
    auto* text = dialog->findChild<QLabel*>(QStringLiteral("messageText"));
    ASSERT_NE(text, nullptr);
    const QFontMetrics metrics(text->font());
    lines = (text->heightForWidth(text->width()) - 2 * 10 - 2) / metrics.lineSpacing();
    width = dialog->width();
    dialog->reject();
  });
  ui::MessageBox(nullptr, "目标文件夹中已有同名文件“"_gbk + common::Text(300, 'x') + "”"_gbk, 0,
                 {});
  EXPECT_LE(width, 640 + 60);
  EXPECT_GE(lines, 2) << "the long line was cut off instead of wrapped";
}

TEST_F(DialogsLanguageTest, EnterPressesTheDefaultButtonAskedFor) {
  struct Case {
    const char* shot;
    int defaultAnswer;
    int answer;
  } const cases[] = {
      {"message_box_delete.png", ui::kAnswerNo, ui::kAnswerNo},
      {"message_box_yes.png", ui::kFirstButton, ui::kAnswerYes},
  };
  for (const Case& c : cases) {
    QString defaultText;
    WhenShown(c.shot, [&](QDialog* dialog) {
      for (QPushButton* b : dialog->findChildren<QPushButton*>()) {
        if (b->isDefault()) defaultText = b->text();
      }
      QWidget* target = dialog->focusWidget() != nullptr ? dialog->focusWidget() : dialog;
      QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
      QApplication::sendEvent(target, &press);
    });
    EXPECT_EQ(ui::MessageBox(nullptr, "逐个文件清理,删除文件后无法恢复,确定删除吗？"_gbk, 4,
                             "Nivra提示："_gbk, c.defaultAnswer),
              c.answer);
    EXPECT_EQ(defaultText, c.answer == ui::kAnswerNo ? QStringLiteral("否") : QStringLiteral("是"));
  }
}

}  // namespace
