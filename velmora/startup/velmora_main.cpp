// Velmora: the start window and its version gate, then the launcher and the cleanup window until
// the launcher's "退出所有程序" ends the program.
#include "ui/app.h"
#include "ui/dialogs.h"
#include "update/start_recovery.h"
#include "velmora/startup/start_window.h"

int main(int argc, char** argv) {
  update::RecoverInstallAtStart();  // an interrupted update is finished or undone first
  // Closing the last visible window (the cleanup window hides itself) never ends the program;
  // only the launcher's menu and the update path do.
  ui::Application app(argc, argv, "Velmora");
  // A test that runs the program as a process has its dialogs answered and logged.
  ui::testing::InstallAnswererFromEnvironment();
  // The pack's default font, with CJK families behind it for every character it lacks.
  ui::Application::UseDefaultFont();

  int exitCode = 0;
  {
    velmora::StartUp startUp;
    startUp.Run();
    exitCode = startUp.Ended() ? startUp.ExitCode() : app.Run();
  }
  return exitCode;
}
