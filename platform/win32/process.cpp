// Running processes (a Toolhelp snapshot) and program starts (CreateProcessW).
#include "platform/process.h"

// <windows.h> comes first: the other system headers build on it.
// clang-format off
#include <windows.h>
#include <tlhelp32.h>
// clang-format on

#include <string>

#include "platform/ascii.h"
#include "platform/win32/wide.h"

namespace platform {

bool IsProcessRunning(const common::Text& name) {
  const common::Text wanted = common::AsText(name);
  if (wanted.empty()) return false;
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  bool found = false;
  for (BOOL more = Process32FirstW(snapshot, &entry); more && !found;
       more = Process32NextW(snapshot, &entry)) {
    // szExeFile is the executable's file name; the names are compared folding ASCII case only.
    found = EqualsIgnoringAsciiCase(win32::FromWide(entry.szExeFile), wanted);
  }
  CloseHandle(snapshot);
  return found;
}

bool StartProgram(const common::Text& commandLine) {
  // The literal command line, as the programs write it (run directory + "\UpDate.exe"); it
  // names the program and has no arguments. The new process inherits the working directory.
  std::wstring line = win32::ToWide(common::AsText(commandLine));
  if (line.empty()) return false;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

}  // namespace platform
