// Program path texts are native Windows paths: they only change code page (GBK to UTF-16).
#include "platform/paths.h"

// <windows.h> comes first: the other system headers build on it.
// clang-format off
#include <windows.h>
#include <shlobj.h>
// clang-format on

#include <string>

#include "platform/win32/wide.h"

namespace platform {

namespace {

// A folder of the system without a trailing separator: the programs append "\" and a name
// ("C:" + "\UpDate.exe").
common::Text WithoutTrailingSeparator(std::wstring path) {
  while (!path.empty() && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
  return win32::FromWide(path);
}

}  // namespace

std::filesystem::path NativePath(const common::Text& path) {
  // std::filesystem::path would take each byte of a narrow text as one character.
  return std::filesystem::path(win32::ToWide(common::AsText(path)));
}

common::Text ProgramPath(const std::filesystem::path& native) {
  std::wstring text = native.native();
  for (wchar_t& c : text) {
    if (c == L'/') c = L'\\';
  }
  return win32::FromWide(text);
}

common::Text RunDirectory() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) {
      buffer.resize(length);
      break;
    }
    buffer.resize(buffer.size() * 2);
  }
  const std::size_t slash = buffer.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return {};
  buffer.resize(slash);
  return WithoutTrailingSeparator(buffer);
}

common::Text CurrentDirectory() {
  const DWORD size = GetCurrentDirectoryW(0, nullptr);
  if (size == 0) return {};
  std::wstring buffer(size, L'\0');
  const DWORD length = GetCurrentDirectoryW(size, buffer.data());
  if (length == 0 || length >= size) return {};
  buffer.resize(length);
  return win32::FromWide(buffer);
}

common::Text DesktopFolder() {
  wchar_t buffer[MAX_PATH] = {};
  if (FAILED(
          SHGetFolderPathW(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, buffer))) {
    return {};
  }
  return WithoutTrailingSeparator(buffer);
}

}  // namespace platform
