// Modal dialogs of the skin layer and the system, with the seams that let a test answer them.
//
// Without an answerer the real dialog opens. A test installs an answerer; every dialog asked for
// is then recorded (kind, owner, title, text, buttons) and answered by it instead.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/text.h"
#include "ui/types.h"

namespace ui {

using common::Text;
class SkinWindow;

// Button sets of the skinned message box, left to right, with the numbers they return:
// 0: 确认 (0); 1: 确认 (0), 取消 (1); 2: 放弃 (2), 重试 (3), 忽略 (4); 3: 是 (5), 否 (6), 取消 (1);
// 4: 是 (5), 否 (6); 5: 重试 (3), 取消 (1). Closing the box without a button returns 1.
struct MessageButton {
  Text text;
  int result;
};
std::vector<MessageButton> MessageButtons(int buttonSet);

constexpr int kAnswerOk = 0;
constexpr int kAnswerCancel = 1;  // also: closed without a button
constexpr int kAnswerYes = 5;
constexpr int kAnswerNo = 6;
// The first button of the set is the default (the one Enter presses).
constexpr int kFirstButton = -1;

// Where a message box stands among the windows on the screen: with its owner, or above every
// window, those of other programs included (for a box that must stay visible over a program
// just started), and brought to the front.
enum class BoxLayer { WithOwner, AboveAll };

// The skinned message box: modal, centred on the screen over its owner (disabled meanwhile).
// The default button is the one that answers `defaultAnswer` (the first button unless asked
// otherwise); Enter presses it, Esc closes the box. Default title "提示：". The box is as wide
// as its longest line, up to a width that suits the screen (ui/layout.h), so its text breaks
// where the text has "\r\n" and wraps only a line that is wider still.
// Called from another thread, the box opens on the user-interface thread and the caller waits.
int MessageBox(SkinWindow* owner, const Text& text, int buttonSet = 0, const Text& title = {},
               int defaultAnswer = kFirstButton, BoxLayer layer = BoxLayer::WithOwner);
Text DefaultMessageTitle();  // "提示："

// The plain system message box (one OK button, no owner).
void SystemMessageBox(const Text& caption, const Text& text);

// The folder chooser with an edit field, opening at `startFolder` (a program path text; the
// nearest folder above it that exists, or the user's home when none is given or none exists).
// Returns the chosen folder as a program path text, or an empty text when cancelled. A folder
// inside a drive of the Wine prefix comes back as that drive's path ("D:\Games\...").
Text ChooseFolder(SkinWindow* owner, const Text& title, const Text& startFolder = {});

// The open-file dialog. The filter is in the system's form "caption|*.a;*.b". Returns the chosen
// file as a program path text, or nothing when cancelled.
std::optional<Text> ChooseOpenFile(SkinWindow* owner, const Text& filter);

// The shell copy of a dropped file into a folder: asks with the skinned box before it replaces a
// file of the same name and shows a progress dialog, which the user can cancel, for large files.
// Returns true when the file is in the folder afterwards as a complete copy.
enum class CopyOutcome { Copied, Declined, Cancelled, Failed };
CopyOutcome CopyFileIntoFolder(SkinWindow* owner, const Text& sourcePath, const Text& folder);

namespace testing {

enum class DialogKind { MessageBox, SystemBox, FolderChooser, FileDialog, ReplaceQuestion };

struct ShownDialog {
  DialogKind kind;
  const SkinWindow* owner = nullptr;
  Text title;  // message title, system caption, chooser title, or dialog filter
  Text text;   // message text
  int buttonSet = 0;
  int defaultButton = kFirstButton;      // message boxes: the answer of the default button
  Text folder = {};                      // folder chooser: the folder it opens at
  BoxLayer layer = BoxLayer::WithOwner;  // message boxes
};

// The answer given to a dialog: a button number for boxes, a path for choosers (empty: cancel).
struct DialogAnswer {
  int button = 0;
  std::optional<Text> path;
};

using Answerer = std::function<DialogAnswer(const ShownDialog&)>;

// Installs an answerer for all later dialogs (nullptr removes it).
void SetAnswerer(Answerer answerer);
// Every dialog asked for since the last ClearShown(), in order.
const std::vector<ShownDialog>& Shown();
void ClearShown();

// For tests that run the built programs as processes: when the environment variable
// VELMORA_TEST_DIALOG_LOG names a file, installs an answerer that answers every dialog with the
// first button of its set (choosers: cancel) and appends one line per dialog to that file, in
// UTF-8: the title, a tab, the text with line breaks written as "\n". Does nothing otherwise.
// Returns true when it installed the answerer.
bool InstallAnswererFromEnvironment();

// Installs an answerer for the lifetime of the object and removes it afterwards.
class ScopedAnswerer {
 public:
  explicit ScopedAnswerer(Answerer answerer) {
    SetAnswerer(std::move(answerer));
    ClearShown();
  }
  ~ScopedAnswerer() { SetAnswerer(nullptr); }
  ScopedAnswerer(const ScopedAnswerer&) = delete;
  ScopedAnswerer& operator=(const ScopedAnswerer&) = delete;
};

}  // namespace testing

}  // namespace ui
