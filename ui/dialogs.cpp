// The shared half of the dialogs: the message box's button sets, the answerers that stand in
// for the user in tests, and the rules around every dialog (the thread hop, the recording).
#include "ui/dialogs.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <memory>

#include "platform/drive_paths.h"
#include "platform/paths.h"
#include "ui/app.h"
#include "ui/backend.h"
#include "ui/layout.h"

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
               int defaultAnswer, BoxLayer layer) {
  // Asked from a worker thread, the box opens on the user-interface thread and the worker
  // waits for the answer.
  if (backend::HasApplication() && !backend::OnUiThread()) {
    // The routine holds its own copies: a caller given up at the application's end returns
    // while a box already up goes on.
    auto answer = std::make_shared<std::atomic<int>>(kAnswerCancel);
    const bool asked = CallOnUi([owner, text, buttonSet, title, defaultAnswer, layer, answer] {
      answer->store(MessageBox(owner, text, buttonSet, title, defaultAnswer, layer));
    });
    return asked ? answer->load() : kAnswerCancel;
  }
  if (buttonSet < 0 || buttonSet > 5) buttonSet = 0;
  Text shownTitle = common::AsText(title).empty() ? DefaultMessageTitle() : common::AsText(title);
  const std::size_t defaultButton = DefaultButtonIndex(buttonSet, defaultAnswer);
  testing::ShownDialog shown{testing::DialogKind::MessageBox, owner, shownTitle,
                             common::AsText(text), buttonSet};
  shown.defaultButton = MessageButtons(buttonSet)[defaultButton].result;
  shown.layer = layer;
  if (auto answer = backend::Answered(shown)) return answer->button;
  return backend::RunMessageBox(owner, text, buttonSet, shownTitle, defaultButton, layer);
}

void SystemMessageBox(const Text& caption, const Text& text) {
  testing::ShownDialog shown{testing::DialogKind::SystemBox, nullptr, common::AsText(caption),
                             common::AsText(text), 0};
  if (backend::Answered(shown)) return;
  backend::RunSystemMessageBox(caption, text);
}

namespace {
// The folder a chooser opens at: the start folder, or the nearest folder above it that exists.
std::filesystem::path ExistingFolderAtOrAbove(const Text& startFolder) {
  if (common::AsText(startFolder).empty()) return {};
  std::filesystem::path folder = platform::NativePath(startFolder);
  std::error_code error;
  if (!folder.empty()) folder = std::filesystem::absolute(folder, error);
  while (!folder.empty()) {
    if (std::filesystem::is_directory(folder, error)) return folder;
    if (!folder.has_relative_path()) break;  // the root
    folder = folder.parent_path();
  }
  return {};
}
}  // namespace

Text ChooseFolder(SkinWindow* owner, const Text& title, const Text& startFolder) {
  testing::ShownDialog shown{
      testing::DialogKind::FolderChooser, owner, common::AsText(title), {}, 0};
  shown.folder = common::AsText(startFolder);
  Text chosen;
  if (auto answer = backend::Answered(shown)) {
    chosen = answer->path.value_or(Text());
  } else {
    chosen = backend::RunFolderChooser(owner, title, ExistingFolderAtOrAbove(startFolder));
  }
  // A folder on a drive of the Wine prefix reads as that drive's path, as the game names it.
  return platform::DrivePathOf(chosen);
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
