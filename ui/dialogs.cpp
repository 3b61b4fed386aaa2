// The shared half of the dialogs: the message box's button sets, the answerers that stand in
// for the user in tests, and the rules around every dialog (the thread hop, the recording).
#include "ui/dialogs.h"

#include <cstdlib>
#include <fstream>

#include "ui/app.h"
#include "ui/backend.h"

namespace ui {

using namespace common::literals;

std::vector<MessageButton> MessageButtons(int buttonSet) {
  static const Text kOk = "确认"_gbk, kCancel = "取消"_gbk, kAbort = "放弃"_gbk,
                    kRetry = "重试"_gbk, kIgnore = "忽略"_gbk, kYes = "是"_gbk, kNo = "否"_gbk;
  switch (buttonSet) {
    case 1:
      return {{kOk, 0}, {kCancel, 1}};
    case 2:
      return {{kAbort, 2}, {kRetry, 3}, {kIgnore, 4}};
    case 3:
      return {{kYes, 5}, {kNo, 6}, {kCancel, 1}};
    case 4:
      return {{kYes, 5}, {kNo, 6}};
    case 5:
      return {{kRetry, 3}, {kCancel, 1}};
    default:
      return {{kOk, 0}};
  }
}

Text DefaultMessageTitle() { return "提示："_gbk; }

// ---------------------------------------------------------------------------------------------
// Test seams

namespace testing {
namespace {
Answerer& CurrentAnswerer() {
  static Answerer answerer;
  return answerer;
}
std::vector<ShownDialog>& ShownList() {
  static std::vector<ShownDialog> shown;
  return shown;
}
}  // namespace

void SetAnswerer(Answerer answerer) { CurrentAnswerer() = std::move(answerer); }
const std::vector<ShownDialog>& Shown() { return ShownList(); }
void ClearShown() { ShownList().clear(); }

bool InstallAnswererFromEnvironment() {
  const char* log = std::getenv("VELMORA_TEST_DIALOG_LOG");
  if (log == nullptr || *log == '\0') return false;
  std::string logPath = log;
  SetAnswerer([logPath](const ShownDialog& dialog) {
    std::string line = common::GbkToUtf8(dialog.title) + "\t" + common::GbkToUtf8(dialog.text);
    std::string escaped;
    for (char c : line) {
      if (c == '\n')
        escaped += "\\n";
      else if (c != '\r')
        escaped += c;
    }
    std::ofstream(logPath, std::ios::binary | std::ios::app) << escaped << '\n';
    DialogAnswer answer;
    std::vector<MessageButton> buttons = MessageButtons(dialog.buttonSet);
    if (!buttons.empty()) answer.button = buttons.front().result;
    return answer;
  });
  return true;
}
}  // namespace testing

namespace backend {
std::optional<testing::DialogAnswer> Answered(const testing::ShownDialog& dialog) {
  testing::Answerer answerer = testing::CurrentAnswerer();
  if (!answerer) return std::nullopt;
  testing::ShownList().push_back(dialog);
  return answerer(dialog);
}
}  // namespace backend

int MessageBox(SkinWindow* owner, const Text& text, int buttonSet, const Text& title,
               BoxLayer layer) {
  // Asked from a worker thread, the box opens on the user-interface thread and the worker
  // waits for the answer.
  if (backend::HasApplication() && !backend::OnUiThread()) {
    int answer = kAnswerCancel;
    CallOnUi([&] { answer = MessageBox(owner, text, buttonSet, title, layer); });
    return answer;
  }
  if (buttonSet < 0 || buttonSet > 5) buttonSet = 0;
  Text shownTitle = common::AsText(title).empty() ? DefaultMessageTitle() : common::AsText(title);
  testing::ShownDialog shown{
      testing::DialogKind::MessageBox, owner, shownTitle, common::AsText(text), buttonSet, layer};
  if (auto answer = backend::Answered(shown)) return answer->button;
  return backend::RunMessageBox(owner, text, buttonSet, shownTitle, layer);
}

void SystemMessageBox(const Text& caption, const Text& text) {
  testing::ShownDialog shown{testing::DialogKind::SystemBox, nullptr, common::AsText(caption),
                             common::AsText(text), 0};
  if (backend::Answered(shown)) return;
  backend::RunSystemMessageBox(caption, text);
}

Text ChooseFolder(SkinWindow* owner, const Text& title) {
  testing::ShownDialog shown{
      testing::DialogKind::FolderChooser, owner, common::AsText(title), {}, 0};
  if (auto answer = backend::Answered(shown)) return answer->path.value_or(Text());
  return backend::RunFolderChooser(owner, title);
}

std::optional<Text> ChooseOpenFile(SkinWindow* owner, const Text& filter) {
  testing::ShownDialog shown{testing::DialogKind::FileDialog, owner, common::AsText(filter), {}, 0};
  if (auto answer = backend::Answered(shown)) {
    if (!answer->path || answer->path->empty()) return std::nullopt;
    return answer->path;
  }
  return backend::RunFileDialog(owner, filter);
}

}  // namespace ui
