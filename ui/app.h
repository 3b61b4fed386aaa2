// The services of the skin layer that are not a window: the application and its event loop,
// timers, work handed to the UI thread, waits that keep the windows alive, the screen and the
// cursor, and the deferred destruction of windows.
//
// Everything here runs on the UI thread, except PostToUi and CallOnUi, which any thread may call.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "common/text.h"
#include "ui/clock.h"
#include "ui/types.h"

namespace ui {

class PopupMenu;
class SkinWindow;

// The one application of a program. It exists before the first window and goes after the last.
class Application {
 public:
  // Starts the toolkit. The name is the program's (ASCII). Closing the last window never ends
  // the program: only Quit() does.
  Application(int& argc, char** argv, const std::string& name);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Runs the event loop until Quit(); returns the code given to Quit().
  int Run();
  // Ends Run() with the code (from a handler; later calls keep the first code).
  static void Quit(int exitCode = 0);
  // True while an application exists.
  static bool Exists();
  // Sets the pack's default font (宋体 12 px, with CJK fallbacks) for every later window.
  static void UseDefaultFont();
};

// Calls a routine on the UI thread from any thread, after the caller's current handler has
// returned (queued). Dropped when there is no application.
void PostToUi(std::function<void()> routine);

// Calls a routine on the UI thread and waits for it to return (from the UI thread itself it runs
// at once). Gives up, returning false without running it, when the application has gone, or
// when `alive` is given and answers false by the time the routine would run.
bool CallOnUi(std::function<void()> routine, std::function<bool()> alive = {});

// On the UI thread, after what the `alive` checks read has changed (a window has gone): every
// caller waiting in CallOnUi whose check now answers false gives up at once, without its routine.
// A thread that the UI thread is about to join is released this way. A routine that is already
// running (a question box) goes on after its caller has given up, so it must keep what it writes
// alive itself and never reach the caller's locals by reference.
void GiveUpWaitingCalls();

// Lets the event loop run for the given time (the windows repaint and take input meanwhile),
// then returns; the pending events are processed at least once, even for no time. Under a test
// clock the time passes at once.
void WaitPumping(std::chrono::milliseconds time);

// Draws the windows that are waiting to be drawn (a window just shown, say), taking no user input
// meanwhile: for a window that must be on screen before a long call holds the event loop.
void PaintPendingWindows();

// A repeating timer on the UI thread. It reads the layer's clock: a test moves it forward
// instead of sleeping.
class Timer {
 public:
  Timer();
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;
  void SetInterval(std::chrono::milliseconds interval);
  std::chrono::milliseconds Interval() const;
  void SetHandler(std::function<void()> handler);
  void Start();
  void Stop();
  bool IsActive() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

// Runs a routine once after the given time (0: after the current handler has returned).
void CallLater(std::chrono::milliseconds delay, std::function<void()> routine);

// True when the bytes are a picture the layer can show (PNG, JPEG, BMP, GIF ...).
bool IsPicture(const std::string& bytes);

// The size of the primary screen, and the mouse cursor's place on the screen.
Size ScreenSize();
Point CursorPosition();

// Opens the menu just beside the mouse cursor (3 pixels right of and below it, or at it).
void PopupAtCursor(PopupMenu& menu, Point offset = {3, 3});

// Hides every window of the program, menus and dialogs included (the end of the program).
void HideAllWindows();

// Handlers and deferred destruction. An object that a handler closes must not be destroyed
// while that handler (or one that let the event loop run inside it, through a modal dialog or
// the event pump) is still on the stack. While a HandlerScope for a key lives, DestroyWhenIdle
// for that key waits; the destruction then runs from the event loop once no scope of the key is
// open. The skinned window opens a scope around every event it reports and its can-be-closed
// handler, keyed by the window.
class HandlerScope {
 public:
  explicit HandlerScope(const void* key);
  ~HandlerScope();
  HandlerScope(const HandlerScope&) = delete;
  HandlerScope& operator=(const HandlerScope&) = delete;

 private:
  const void* key_;
};

// True while a handler scope of the key is open.
bool InHandler(const void* key);

// Runs `destroy` from the event loop once no handler scope of `key` is open.
void DestroyWhenIdle(const void* key, std::function<void()> destroy);

// The same, taking the object over: it is deleted then.
template <typename T>
void DestroyWhenIdle(const void* key, std::unique_ptr<T> object) {
  std::shared_ptr<T> held(std::move(object));
  DestroyWhenIdle(key, [held]() mutable { held.reset(); });
}

}  // namespace ui
