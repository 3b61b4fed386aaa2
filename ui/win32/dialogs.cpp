// The Win32 dialogs: the skinned message box (a skinned window of the layer itself, modal over
// its disabled owner), the plain system box, the shell's folder chooser, the open-file dialog and
// the shell copy of a dropped file.
// clang-format off
#include "ui/win32/win32_access.h"  // windows.h before the other system headers
// clang-format on

#include "ui/dialogs.h"

#include <commdlg.h>
#include <shellapi.h>
#include <shlobj.h>

#include <filesystem>
#include <memory>

#include "platform/files.h"
#include "platform/paths.h"
#include "ui/app.h"
#include "ui/backend.h"
#include "ui/dialogs.h"
#include "ui/layout.h"
// clang-format on

namespace ui {

using namespace common::literals;

namespace {
HWND HwndOf(SkinWindow* window) {
  if (window == nullptr) return nullptr;
  win32::WindowState* state = backend::Access::State(*window);
  return state == nullptr ? nullptr : state->hwnd;
}

// The size a text takes in the pack's font, wrapped at `width` pixels.
Size Measure(const std::wstring& text, int width) {
  HDC dc = GetDC(nullptr);
  Size out{0, 0};
  {
    Gdiplus::Graphics g(dc);
    auto font = win32::SkinFont({}, 12);
    Gdiplus::RectF box;
    g.MeasureString(text.c_str(), static_cast<INT>(text.size()), font.get(),
                    Gdiplus::RectF(0, 0, static_cast<Gdiplus::REAL>(width), 100000), nullptr, &box);
    out = {static_cast<int>(box.Width) + 2, static_cast<int>(box.Height) + 2};
  }
  ReleaseDC(nullptr, dc);
  return out;
}

int RunSkinnedBox(SkinWindow* owner, const Text& text, int buttonSet, const Text& title,
                  std::size_t defaultButton, BoxLayer layer = BoxLayer::WithOwner) {
  const std::vector<MessageButton> buttons = MessageButtons(buttonSet);
  const std::wstring body = win32::ToWide(common::Replace(text, "\r\n", "\n"));
  constexpr int kButtonWidth = 80, kButtonHeight = 28, kGap = 16, kMargin = 18, kPanelPad = 10;
  const Size screen = ScreenSize();
  // As wide as the widest line, within the layer's bounds: a line breaks where the text breaks
  // it, or where it must.
  std::vector<int> lineWidths;
  for (const Text& line : MessageLines(text)) {
    lineWidths.push_back(Measure(win32::ToWide(line), 100000).width);
  }
  const int maxText = MessageTextWidth(lineWidths, screen.width);
  Size textSize = Measure(body, maxText);
  const int buttonsWidth = static_cast<int>(buttons.size()) * (kButtonWidth + kGap) - kGap;
  const int width =
      std::max({320, textSize.width + 2 * (kMargin + kPanelPad), buttonsWidth + 2 * kMargin});
  // A very long text is cut to the screen: the box keeps its buttons visible.
  const int textHeight = std::min(std::max(textSize.height, 20), std::max(60, screen.height - 200));
  const int panelHeight = textHeight + 2 * kPanelPad;
  const int height = SkinWindow::kCaptionHeight + 14 + panelHeight + 14 + kButtonHeight + 14;

  SkinWindow box(width, height, std::max(0, (screen.width - width) / 2),
                 std::max(0, (screen.height - height) / 2));
  // The box wears the skin picture of the data folder, as the programs' windows do.
  const std::string skin = platform::ReadFileBytes("皮肤图片\\0.png"_gbk).value_or(std::string());
  box.BindSkin(IsPicture(skin) ? skin : std::string(), Rgb(250, 251, 253),
               kCaptionTitle | kCaptionClose);
  win32::WindowState* state = backend::Access::State(box);
  if (!box.HasSkinPicture()) {
    state->captionColour = owner != nullptr ? owner->ThemeColour() : Rgb(70, 140, 210);
    if (Luminance(*state->captionColour) > 235) state->captionColour = Rgb(70, 140, 210);
  }
  box.SetTitle(title);

  // The text on a pale panel.
  Label panel(&box, {}, kMargin, SkinWindow::kCaptionHeight + 14, width - 2 * kMargin, panelHeight);
  panel.SetGradient(Rgba(255, 255, 255, 200), Rgba(255, 255, 255, 185));
  Label label(&box, text, kMargin + kPanelPad, SkinWindow::kCaptionHeight + 14 + kPanelPad,
              width - 2 * (kMargin + kPanelPad), textHeight);
  label.SetAlignment(kAlignLeft | kAlignVCenter);
  label.SetWrap(true);

  std::optional<int> answer;
  std::vector<std::unique_ptr<Button>> made;
  int left = (width - buttonsWidth) / 2;
  const int top = height - kButtonHeight - 14;
  std::map<int, int> resultOfId;
  for (const MessageButton& button : buttons) {
    made.push_back(
        std::make_unique<Button>(&box, button.text, left, top, kButtonWidth, kButtonHeight));
    resultOfId[made.back()->Id()] = button.result;
    left += kButtonWidth + kGap;
  }
  box.SetEventCallback([&](int id, int code) {
    auto it = resultOfId.find(id);
    if (code == kEventClick && it != resultOfId.end()) answer = it->second;
  });
  box.SetCanCloseHandler([&] {
    if (!answer) answer = kAnswerCancel;
    return true;
  });
  // Enter presses the default button; Esc closes the box.
  const int pressed = buttons[defaultButton < buttons.size() ? defaultButton : 0].result;
  state->keyHandler = [&](UINT key) {
    if (key == VK_RETURN) {
      answer = pressed;
      return true;
    }
    if (key == VK_ESCAPE) {
      answer = kAnswerCancel;
      return true;
    }
    return false;
  };

  HWND ownerHwnd = HwndOf(owner);
  if (ownerHwnd != nullptr)
    SetWindowLongPtrW(state->hwnd, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(ownerHwnd));
  const bool ownerWasEnabled = ownerHwnd != nullptr && IsWindowEnabled(ownerHwnd);
  if (ownerWasEnabled) EnableWindow(ownerHwnd, FALSE);
  box.BringToFront();
  if (layer == BoxLayer::AboveAll) {
    // Above every program's windows, and in front of a program just started.
    SetWindowPos(state->hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetForegroundWindow(state->hwnd);
  }
  SetActiveWindow(state->hwnd);
  SetFocus(state->hwnd);  // Enter and Esc reach the box
  while (!answer && Application::Exists()) {
    backend::ProcessEvents();
    if (answer || !box.IsVisible()) break;
    MsgWaitForMultipleObjectsEx(0, nullptr, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
  if (ownerWasEnabled) EnableWindow(ownerHwnd, TRUE);
  box.Hide();
  if (ownerHwnd != nullptr && IsWindowVisible(ownerHwnd)) SetForegroundWindow(ownerHwnd);
  return answer.value_or(kAnswerCancel);
}
// The folder chooser's callback: once it is up, it selects the folder passed in `data`.
int CALLBACK OpenAtStart(HWND dialog, UINT message, LPARAM, LPARAM data) {
  if (message == BFFM_INITIALIZED) SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, data);
  return 0;
}
}  // namespace

namespace backend {

int RunMessageBox(SkinWindow* owner, const Text& text, int buttonSet, const Text& title,
                  std::size_t defaultButton, BoxLayer layer) {
  return RunSkinnedBox(owner, text, buttonSet, title, defaultButton, layer);
}

void RunSystemMessageBox(const Text& caption, const Text& text) {
  ::MessageBoxW(nullptr, win32::ToWide(text).c_str(), win32::ToWide(caption).c_str(),
                MB_OK | MB_TASKMODAL);
}

Text RunFolderChooser(SkinWindow* owner, const Text& title,
                      const std::filesystem::path& startFolder) {
  std::wstring caption = win32::ToWide(title);
  const std::wstring start = startFolder.native();
  BROWSEINFOW info{};
  // The chooser opens at the given folder once it is up.
  if (!start.empty()) {
    info.lParam = reinterpret_cast<LPARAM>(start.c_str());
    info.lpfn = OpenAtStart;
  }
  info.hwndOwner = owner != nullptr ? HwndOf(owner) : GetActiveWindow();
  info.lpszTitle = caption.c_str();
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_EDITBOX | BIF_NEWDIALOGSTYLE;
  PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info);
  if (chosen == nullptr) return {};
  wchar_t path[MAX_PATH * 2] = {};
  const BOOL ok = SHGetPathFromIDListW(chosen, path);
  CoTaskMemFree(chosen);
  if (!ok || path[0] == L'\0') return {};
  return win32::FromWide(path);
}

std::optional<Text> RunFileDialog(SkinWindow* owner, const Text& filter) {
  // "caption|*.jpg;*.png" in the system's form: parts separated by zero characters, two at the end.
  std::wstring filters = win32::ToWide(filter);
  for (wchar_t& c : filters) {
    if (c == L'|') c = L'\0';
  }
  filters.push_back(L'\0');
  filters.push_back(L'\0');
  wchar_t file[MAX_PATH * 4] = {};
  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof(dialog);
  dialog.hwndOwner = owner != nullptr ? HwndOf(owner) : GetActiveWindow();
  dialog.lpstrFilter = filters.c_str();
  dialog.lpstrFile = file;
  dialog.nMaxFile = static_cast<DWORD>(std::size(file));
  dialog.Flags =
      OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY;
  if (!GetOpenFileNameW(&dialog) || file[0] == L'\0') return std::nullopt;
  return win32::FromWide(file);
}

}  // namespace backend

CopyOutcome CopyFileIntoFolder(SkinWindow* owner, const Text& sourcePath, const Text& folder) {
  std::error_code error;
  const std::filesystem::path source = platform::NativePath(sourcePath);
  const std::filesystem::path folderPath = platform::NativePath(folder);
  if (!std::filesystem::is_regular_file(source, error) ||
      !std::filesystem::is_directory(folderPath, error)) {
    return CopyOutcome::Failed;
  }
  const std::filesystem::path target = folderPath / source.filename();
  if (std::filesystem::exists(target, error)) {
    if (std::filesystem::equivalent(source, target, error)) return CopyOutcome::Copied;
    if (!std::filesystem::is_regular_file(target, error)) return CopyOutcome::Failed;
    const Text name = win32::FromWide(source.filename().wstring());
    const Text question = "目标文件夹中已有同名文件“"_gbk + name + "”,要替换吗？"_gbk;
    testing::ShownDialog shown{testing::DialogKind::ReplaceQuestion, owner, DefaultMessageTitle(),
                               question, 4};
    int answer = 0;
    if (auto given = backend::Answered(shown)) {
      answer = given->button;
    } else {
      answer = RunSkinnedBox(owner, question, 4, DefaultMessageTitle(), 0);
    }
    if (answer != kAnswerYes) return CopyOutcome::Declined;
  }
  // The shell copy: its own progress dialog, which the user can cancel, for large files.
  std::wstring from = source.wstring();
  from.push_back(L'\0');
  std::wstring to = folderPath.wstring();
  to.push_back(L'\0');
  SHFILEOPSTRUCTW operation{};
  operation.hwnd = HwndOf(owner);
  operation.wFunc = FO_COPY;
  operation.pFrom = from.c_str();
  operation.pTo = to.c_str();
  operation.fFlags = FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR | FOF_NOERRORUI;
  const int failed = SHFileOperationW(&operation);
  if (operation.fAnyOperationsAborted) return CopyOutcome::Cancelled;
  if (failed != 0 || !std::filesystem::is_regular_file(target, error)) return CopyOutcome::Failed;
  return CopyOutcome::Copied;
}

}  // namespace ui
