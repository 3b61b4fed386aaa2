// Text values under HKEY_CURRENT_USER, read from the registry itself.
#include "platform/registry.h"

#include <windows.h>

#include <string>

#include "platform/win32/wide.h"

namespace platform {

common::Text ReadRegistryText(const common::Text& fullName) {
  const common::Text name = common::AsText(fullName);
  const int slash = common::FindLast(name, "\\");
  if (slash < 1) return {};
  const std::wstring key = win32::ToWide(common::Left(name, slash - 1));
  const std::wstring valueName = win32::ToWide(common::Mid(name, slash + 1));

  // RRF_RT_REG_SZ takes REG_SZ as stored and REG_EXPAND_SZ with its %NAME% variables expanded
  // (an unknown one stays as written); any other type is refused, which gives the empty text.
  // An empty value name reads the key's default value.
  const DWORD flags = RRF_RT_REG_SZ;
  DWORD size = 0;
  LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, key.c_str(), valueName.c_str(), flags, nullptr,
                                nullptr, &size);
  std::wstring value;
  // The value may grow between the two calls; ask again with the size then reported.
  for (int attempt = 0; attempt < 4 && (status == ERROR_SUCCESS || status == ERROR_MORE_DATA);
       ++attempt) {
    value.resize(size / sizeof(wchar_t) + 1);
    size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    status = RegGetValueW(HKEY_CURRENT_USER, key.c_str(), valueName.c_str(), flags, nullptr,
                          value.data(), &size);
    if (status == ERROR_SUCCESS) {
      value.resize(size / sizeof(wchar_t));
      // The text ends at its first zero character (the terminator RegGetValueW adds among them).
      return win32::FromWide(value);
    }
  }
  return {};
}

}  // namespace platform
