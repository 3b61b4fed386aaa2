// The command line and the console on Windows: the wide command line, and the console's output
// code page.
#include "platform/console.h"

// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on
#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "platform/win32/wide.h"

namespace platform {
namespace {

std::string Narrow(UINT codePage, std::wstring_view wide) {
  if (wide.empty()) return {};
  const int length = static_cast<int>(wide.size());
  const int size =
      WideCharToMultiByte(codePage, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string bytes(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(codePage, 0, wide.data(), length, bytes.data(), size, nullptr, nullptr);
  return bytes;
}

}  // namespace

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  std::vector<std::string> args;
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) {
    // No wide command line to be had: the ANSI arguments are GBK.
    for (int i = 1; i < argc; ++i) args.push_back(common::GbkToUtf8(argv[i]));
    return args;
  }
  for (int i = 1; i < count; ++i) args.push_back(Narrow(CP_UTF8, wide[i]));
  LocalFree(wide);
  return args;
}

std::string ConsoleText(const common::Text& gbk) {
  UINT codePage = GetConsoleOutputCP();
  if (codePage == 0) codePage = GetACP();
  if (codePage == 936) return gbk;
  if (codePage == CP_UTF8) return common::GbkToUtf8(gbk);
  // Any other code page: through UTF-16 under the programs' own rules, then the system's
  // converter, whose default character stands for what the code page lacks.
  return Narrow(codePage, win32::ToWide(gbk));
}

void UseRawStandardOutput() {
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

}  // namespace platform
