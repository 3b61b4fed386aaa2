// Velmora's start and its one owner of windows: the start window, the launcher, the cleanup
// window and the script window all belong to the StartUp object, and the version gate either
// opens the cleanup window or hands over to UpDate and ends the program.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/text.h"
#include "ui/skin.h"

namespace velmora {

class CleanupWindow;
class LauncherWindow;
class ScriptWindow;

class StartUp {
 public:
  struct Options {
    // The folder that holds UpDate; the folder of the running executable when not given.
    std::optional<common::Text> runDirectory;
    // Called once the program has closed all its windows and must end, with the exit code.
    // The default ends the process at once. Tests intercept the end here.
    std::function<void(int exitCode)> endProgram;
  };

  StartUp();
  explicit StartUp(Options options);
  ~StartUp();
  StartUp(const StartUp&) = delete;
  StartUp& operator=(const StartUp&) = delete;

  // Loads the start window; its created event opens the launcher and starts the version gate,
  // which reads the release page off the UI thread and decides once the page has come (from
  // the event loop).
  void Run();
  // True while the release page is being read.
  bool Checking() const;

  // The start window while it exists (nullptr once the gate has destroyed it).
  ui::SkinWindow* StartWindow() const;
  LauncherWindow* Launcher() const;
  // The cleanup window once the gate has loaded it (nullptr when the game ran).
  CleanupWindow* Cleanup() const;
  // The open script window, or nullptr.
  ScriptWindow* Script() const;

  // What the launcher's menu asks for.
  void ShowScriptWindow();
  void ShowCleanupWindow();

  // The program-wide version texts of the gate.
  const common::Text& RemoteVersion() const;
  const common::Text& LocalVersion() const;

  // Ends the program: every window closes (script, cleanup, launcher and start window), then
  // the end hook runs (by default the process ends). Later calls do nothing.
  void EndProgram(int exitCode = 0);
  bool Ended() const;
  int ExitCode() const;

  // Events of the start window.
  void OnStartWindowCreated();
  void CheckForUpdate();
  // The release page has been read (on the UI thread): the gate's decision.
  void OnReleasePageRead(const std::string& page);

 private:
  struct Parts;
  std::unique_ptr<Parts> parts_;
};

}  // namespace velmora
