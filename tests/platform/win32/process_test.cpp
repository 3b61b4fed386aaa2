// IsProcessRunning over a Toolhelp snapshot, against a copy of a waiting program named DNF.exe
// started under the same Wine, and StartProgram's literal command line.
#include "platform/process.h"

// <windows.h> comes first: the other system headers build on it.
// clang-format off
#include <windows.h>
#include <tlhelp32.h>
// clang-format on

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/platform/win32/win32_support.h"

namespace {

using namespace common::literals;

// A copy of the waiting helper program under the given name, running until destruction.
class FakeGame {
 public:
  FakeGame(const win32_test::TempDir& dir, const std::wstring& name) {
    const std::wstring program = dir / name;
    const std::wstring helper = win32_test::BinaryFolder() + L"\\velmora_test_sleeper.exe";
    if (!CopyFileW(helper.c_str(), program.c_str(), FALSE)) {
      ADD_FAILURE() << "cannot copy the helper program";
      return;
    }
    std::wstring line = L"\"" + program + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
      ADD_FAILURE() << "cannot start the helper program";
      return;
    }
    CloseHandle(process.hThread);
    process_ = process.hProcess;
  }
  ~FakeGame() { Stop(); }
  FakeGame(const FakeGame&) = delete;
  FakeGame& operator=(const FakeGame&) = delete;

  void Stop() {
    if (process_ == nullptr) return;
    TerminateProcess(process_, 0);
    WaitForSingleObject(process_, 10000);
    CloseHandle(process_);
    process_ = nullptr;
  }

 private:
  HANDLE process_ = nullptr;
};

// Ends every process of that executable name and waits for each; the number ended.
int EndProcesses(const std::wstring& name) {
  int ended = 0;
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return 0;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more;
       more = Process32NextW(snapshot, &entry)) {
    if (name != entry.szExeFile) continue;
    const HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, entry.th32ProcessID);
    if (process == nullptr) continue;
    if (TerminateProcess(process, 0) && WaitForSingleObject(process, 10000) == WAIT_OBJECT_0)
      ++ended;
    CloseHandle(process);
  }
  CloseHandle(snapshot);
  return ended;
}

TEST(ProcessTest, FindsTheGameByNameIgnoringAsciiCase) {
  win32_test::TempDir dir(L"velmora-proc");
  FakeGame game(dir, L"DNF.exe");
  struct Case {
    common::Text name;
    bool running;
  };
  const std::vector<Case> cases = {
      {"DNF.exe", true},   {"dnf.exe", true}, {"DNF.EXE", true},      {"DNF", false},
      {"DNF.exe ", false}, {"NF.exe", false}, {"C:\\DNF.exe", false}, {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::IsProcessRunning(c.name), c.running) << c.name;
  }
  game.Stop();
  EXPECT_FALSE(platform::IsProcessRunning("DNF.exe"));
}

TEST(ProcessTest, ChineseNamesCompareExactlyApartFromAsciiLetters) {
  win32_test::TempDir dir(L"velmora-proc");
  FakeGame game(dir, L"地下城Game.exe");
  EXPECT_TRUE(platform::IsProcessRunning("地下城GAME.EXE"_gbk));
  EXPECT_TRUE(platform::IsProcessRunning("地下城game.exe"_gbk));
  EXPECT_FALSE(platform::IsProcessRunning("地下Game.exe"_gbk));
}

TEST(ProcessTest, StartProgramRunsTheLiteralCommandLine) {
  win32_test::TempDir dir(L"velmora-start");
  const std::wstring program = dir / L"VelmoraStart.exe";
  const std::wstring helper = win32_test::BinaryFolder() + L"\\velmora_test_sleeper.exe";
  ASSERT_TRUE(CopyFileW(helper.c_str(), program.c_str(), FALSE));
  EXPECT_FALSE(platform::StartProgram(dir.Text() + "\\Missing.exe"));
  ASSERT_TRUE(platform::StartProgram(dir.Text() + "\\VelmoraStart.exe"));
  EXPECT_TRUE(platform::IsProcessRunning("VelmoraStart.exe"));
  // The started program is ended through the snapshot, as there is no handle to it here.
  EXPECT_EQ(EndProcesses(L"VelmoraStart.exe"), 1);
  EXPECT_FALSE(platform::IsProcessRunning("VelmoraStart.exe"));
}

}  // namespace
