// The Win32 back end of the application services: GDI+ and COM, the hidden message window that
// runs posted routines and the timers' wake-up, the message loop, the screen and the cursor, the
// clipboard and the browser.
#include "ui/app.h"

#include "ui/win32/win32_access.h"  // windows.h before the other system headers

#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <mutex>

#include "ui/backend.h"

namespace ui {

namespace {
// The single timer id on the message window used to wake the layer's timers.
constexpr UINT_PTR kWakeTimer = 1;
// Atomic because OnUiThread and Post read it from other threads; 0 means no application.
std::atomic<DWORD> g_uiThread{0};
std::atomic<HWND> g_messageWindow{nullptr};
ULONG_PTR g_gdiplusToken = 0;
int g_exitCode = 0;
bool g_quitAsked = false;

// Guards g_posted, which Post fills from any thread and MessageProc drains on the UI thread.
std::mutex g_postedMutex;
std::deque<std::function<void()>> g_posted;

// Each kRunPosted message takes one routine, matching the one message Post sends per routine. The
// routine runs after the lock is released, so it may Post again without blocking on the mutex. An
// empty queue, as after the destructor clears it, is ignored.
LRESULT CALLBACK MessageProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case win32::kRunPosted: {
      std::function<void()> routine;
      {
        std::lock_guard<std::mutex> lock(g_postedMutex);
        if (g_posted.empty()) return 0;
        routine = std::move(g_posted.front());
        g_posted.pop_front();
      }
      if (routine) routine();
      return 0;
    }
    case WM_TIMER:
      if (wParam == kWakeTimer) {
        // Killed before the due timers run, so each ArmWake gives at most one wake-up.
        KillTimer(hwnd, kWakeTimer);
        backend::RunDueTimers();
      }
      return 0;
    // Does nothing itself; its arrival makes GetMessageW return, so Run rechecks g_quitAsked.
    case win32::kQuitLoop:
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}

void DispatchOne(MSG& msg) {
  TranslateMessage(&msg);
  DispatchMessageW(&msg);
}
}  // namespace

namespace win32 {
HWND MessageWindow() { return g_messageWindow.load(); }
}  // namespace win32

// The thread is recorded first; OLE, common controls, GDI+ and the skin classes follow, and the
// message-only window (HWND_MESSAGE, never shown) comes last. Exists() turns true only at that
// last step.
Application::Application(int&, char**, const std::string&) {
  g_uiThread = GetCurrentThreadId();
  g_quitAsked = false;
  g_exitCode = 0;
  OleInitialize(nullptr);  // the shell's folder chooser and drops want an STA
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES |
                                                      ICC_WIN95_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
  Gdiplus::GdiplusStartupInput input;
  Gdiplus::GdiplusStartup(&g_gdiplusToken, &input, nullptr);
  win32::RegisterClasses();
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.lpfnWndProc = MessageProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"VelmoraMessages";
  RegisterClassExW(&wc);
  g_messageWindow = CreateWindowExW(0, L"VelmoraMessages", L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                    nullptr, GetModuleHandleW(nullptr), nullptr);
}

// Pending calls and deferred destroys are settled while the message window still exists. exchange
// makes Exists and HasApplication false before DestroyWindow, and the queue is cleared last.
Application::~Application() {
  backend::AbandonPendingCalls();
  backend::FlushDestroys();
  HWND window = g_messageWindow.exchange(nullptr);
  if (window != nullptr) DestroyWindow(window);
  g_uiThread = 0;
  {
    std::lock_guard<std::mutex> lock(g_postedMutex);
    g_posted.clear();
  }
}

// Ends on Quit, on WM_QUIT (0) or on an error (-1).
int Application::Run() {
  MSG msg;
  while (!g_quitAsked) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == 0 || got == -1) break;
    DispatchOne(msg);
  }
  return g_exitCode;
}

void Application::Quit(int exitCode) {
  // The first exit code wins: Quit(1) then Quit(2) makes Run return 1.
  if (!g_quitAsked) g_exitCode = exitCode;
  g_quitAsked = true;
  HWND window = g_messageWindow.load();
  if (window != nullptr) PostMessageW(window, win32::kQuitLoop, 0, 0);
}

bool Application::Exists() { return g_messageWindow.load() != nullptr; }

void Application::UseDefaultFont() {
  // Every window and element draws with 宋体 12 px (or the system's message font) already.
}

namespace backend {

bool HasApplication() { return g_messageWindow.load() != nullptr; }

bool OnUiThread() {
  const DWORD ui = g_uiThread.load();
  // Also true when no application has been made (thread id 0).
  return ui == 0 || ui == GetCurrentThreadId();
}

// False when there is no message window. If the message cannot be posted, the routine just pushed
// is taken out again and false is returned.
bool Post(std::function<void()> routine) {
  HWND window = g_messageWindow.load();
  if (window == nullptr) return false;
  {
    std::lock_guard<std::mutex> lock(g_postedMutex);
    g_posted.push_back(std::move(routine));
  }
  if (!PostMessageW(window, win32::kRunPosted, 0, 0)) {
    std::lock_guard<std::mutex> lock(g_postedMutex);
    g_posted.pop_back();
    return false;
  }
  return true;
}

void ProcessEvents() {
  MSG msg;
  // A bounded number of messages: a handler that keeps posting must not hold the caller forever.
  for (int i = 0; i < 10000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
    if (msg.message == WM_QUIT) {
      // WM_QUIT is posted again so that an outer loop still sees it.
      PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    DispatchOne(msg);
  }
}

// Events are processed before done() is checked, so the condition is tested at least once even
// with a zero limit. Between rounds it waits for new input up to the time left.
void RunEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds realTimeLimit) {
  const auto deadline = std::chrono::steady_clock::now() + realTimeLimit;
  for (;;) {
    ProcessEvents();
    if (done()) return;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(left.count()), QS_ALLINPUT,
                                MWMO_INPUTAVAILABLE);
  }
}

// A negative delay cancels the wake-up. Otherwise the delay is clamped to
// USER_TIMER_MINIMUM..0x7FFFFFFF ms (0 ms becomes USER_TIMER_MINIMUM), and SetTimer with the same
// id replaces any earlier one.
void ArmWake(std::chrono::milliseconds after) {
  HWND window = g_messageWindow.load();
  if (window == nullptr) return;
  if (after.count() < 0) {
    KillTimer(window, kWakeTimer);
    return;
  }
  const auto ms = std::max<long long>(USER_TIMER_MINIMUM, after.count());
  SetTimer(window, kWakeTimer, static_cast<UINT>(std::min<long long>(ms, 0x7FFFFFFF)), nullptr);
}

void OpenInBrowser(const Text& url) {
  ShellExecuteW(nullptr, L"open", win32::ToWide(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace backend

void PaintPendingWindows() {
  for (SkinWindow* window : SkinWindow::All()) {
    win32::WindowState* state = backend::Access::State(*window);
    if (state != nullptr && state->hwnd != nullptr && IsWindowVisible(state->hwnd)) {
      // RDW_UPDATENOW paints the pending invalid parts at once, children included; hidden windows
      // are skipped.
      RedrawWindow(state->hwnd, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
    }
  }
}

bool IsPicture(const std::string& bytes) {
  // Decoding needs GDI+, which only exists with an application.
  if (bytes.empty() || !Application::Exists()) return false;
  return win32::DecodeBitmap(bytes) != nullptr;
}

Size ScreenSize() { return {GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)}; }

Point CursorPosition() {
  POINT p{};
  GetCursorPos(&p);
  return {p.x, p.y};
}

namespace {
BOOL CALLBACK HideOne(HWND hwnd, LPARAM) {
  if (IsWindowVisible(hwnd)) ShowWindow(hwnd, SW_HIDE);
  return TRUE;
}
}  // namespace

// Skinned windows are hidden through their own Hide first, then any other visible top-level window
// of the UI thread, such as menus and dialogs.
void HideAllWindows() {
  for (SkinWindow* window : SkinWindow::All()) window->Hide();
  const DWORD ui = g_uiThread.load();
  if (ui != 0) EnumThreadWindows(ui, HideOne, 0);
}

// ---------------------------------------------------------------------------------------------
// The clipboard: CF_TEXT in GBK, with the locale that tells the system how to read it.

namespace {
bool OpenTheClipboard() {
  // Up to 10 tries 10 ms apart, about 100 ms in all, before giving up.
  for (int attempt = 0; attempt < 10; ++attempt) {
    if (OpenClipboard(win32::MessageWindow())) return true;
    Sleep(10);  // another program holds it for a moment
  }
  return false;
}

// GMEM_MOVEABLE memory as SetClipboardData requires. If locking fails, the block is freed and
// nullptr returned.
HGLOBAL GlobalCopy(const void* data, std::size_t size) {
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, size);
  if (memory == nullptr) return nullptr;
  void* target = GlobalLock(memory);
  if (target == nullptr) {
    GlobalFree(memory);
    return nullptr;
  }
  std::memcpy(target, data, size);
  GlobalUnlock(memory);
  return memory;
}
}  // namespace

bool SetClipboardText(const Text& text) {
  if (!Application::Exists() || !OpenTheClipboard()) return false;
  EmptyClipboard();
  const std::string bytes = common::AsText(text);
  bool ok = false;
  // One byte more than the text, to copy the terminating zero. Once SetClipboardData succeeds the
  // clipboard owns the block; on failure it is still ours and is freed.
  if (HGLOBAL memory = GlobalCopy(bytes.c_str(), bytes.size() + 1)) {
    ok = SetClipboardData(CF_TEXT, memory) != nullptr;
    if (!ok) GlobalFree(memory);
  }
  // Stored as CF_LOCALE beside the text so that other programs convert the CF_TEXT bytes with it.
  // The result reports only whether the text was set.
  const LCID chinese = 0x0804;
  if (HGLOBAL locale = GlobalCopy(&chinese, sizeof(chinese))) {
    if (SetClipboardData(CF_LOCALE, locale) == nullptr) GlobalFree(locale);
  }
  CloseClipboard();
  return ok;
}

Text ClipboardText() {
  if (!Application::Exists() || !OpenTheClipboard()) return {};
  Text out;
  // CF_UNICODETEXT is preferred; the system also supplies it from CF_TEXT and CF_LOCALE. Raw
  // CF_TEXT bytes are the fallback. With no application, a busy clipboard or no text, the result
  // is empty.
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
    if (const auto* wide = static_cast<const wchar_t*>(GlobalLock(data))) {
      out = win32::FromWide(wide);
      GlobalUnlock(data);
    }
  } else if (HANDLE bytes = GetClipboardData(CF_TEXT)) {
    if (const auto* ansi = static_cast<const char*>(GlobalLock(bytes))) {
      out = common::AsText(ansi);
      GlobalUnlock(bytes);
    }
  }
  CloseClipboard();
  return out;
}

}  // namespace ui
