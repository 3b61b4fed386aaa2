// The seam between the shared part of the skin layer and its back end (ui/qt/ on Linux,
// ui/win32/ on Windows). Private to ui/: the programs never include it.
//
// A back end provides:
//  - the members of the handles in ui/skin.h that draw or touch the toolkit (the elements, the
//    window's showing, painting and mouse handling, the popup menu), with its own definitions of
//    backend::ElementPeer, backend::WindowPeer and the menu's Impl;
//  - the functions declared below in namespace ui::backend;
//  - ui::Application, PumpEvents' event processing, the clipboard, OpenUrl, IsPicture,
//    ScreenSize, CursorPosition, HideAllWindows, CopyFileIntoFolder;
//  - the ui::testing driver's toolkit half (ui/testing.h: grabbing, mouse and keyboard input,
//    the toolkit's top-level windows).
// Everything else (the element registry and events of the window, the message box's button sets
// and answerers, the colour rules, the pump throttle, the clock, timers, deferred destruction,
// PostToUi/CallOnUi's rules) is shared and lives in ui/ itself.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>

#include "ui/clock.h"
#include "ui/dialogs.h"
#include "ui/types.h"

namespace ui {
class SkinWindow;
}

namespace ui::backend {

// --- provided by the back end ------------------------------------------------------------

// True when an application object exists.
bool HasApplication();
// True on the thread that runs the user interface.
bool OnUiThread();
// Queues a routine on the UI thread's event loop (callable from any thread). False when there is
// no application to run it.
bool Post(std::function<void()> routine);
// Processes the pending events once (the pump's work, after its throttle).
void ProcessEvents();
// Runs the event loop until `done` answers true, checking it after every event and at least at
// every wake-up of the timers.
void RunEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds realTimeLimit);
// Arms the toolkit's one wake-up timer to fire after the given real time (replacing an earlier
// one); nothing for a negative time (no timer is due).
void ArmWake(std::chrono::milliseconds after);

// Opens an address in the user's web browser.
void OpenInBrowser(const Text& url);

// The modal dialogs themselves (the shared part has already asked the answerer).
// `defaultButton` is the index into MessageButtons(buttonSet) of the button Enter presses. A box
// above all windows stays on top of every program's windows (the toolkit's topmost layer) and is
// brought to the foreground.
int RunMessageBox(SkinWindow* owner, const Text& text, int buttonSet, const Text& title,
                  std::size_t defaultButton, BoxLayer layer);
void RunSystemMessageBox(const Text& caption, const Text& text);
// `startFolder` is a native folder that exists, or empty (the user's home).
Text RunFolderChooser(SkinWindow* owner, const Text& title,
                      const std::filesystem::path& startFolder);
std::optional<Text> RunFileDialog(SkinWindow* owner, const Text& filter);

// --- provided by the shared part ---------------------------------------------------------

// Records the dialog and asks the installed answerer; nothing when none is installed.
std::optional<testing::DialogAnswer> Answered(const testing::ShownDialog& dialog);

// Every window handle registers itself for SkinWindow::All().
void WindowCreated(SkinWindow* window);
void WindowDestroyed(SkinWindow* window);

// Fires the timers that are due by the layer's clock and arms the wake-up for the next one. The
// back end calls it when its wake-up timer fires.
void RunDueTimers();

// Called by the back end when the application goes: callers waiting in CallOnUi give up.
void AbandonPendingCalls();

// Runs every deferred destruction now, whatever handlers are open (the application is going).
void FlushDestroys();

// True while a test clock is installed (the back end then arms no real wake-up timers).
bool TestClockActive();

}  // namespace ui::backend
