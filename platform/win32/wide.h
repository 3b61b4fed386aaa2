// GBK program texts and the UTF-16 texts of the wide (W) API of the Win32 back end. Code page
// 936 is named explicitly, so the system's ANSI code page plays no part.
#pragma once

#include <string>
#include <string_view>

#include "common/text.h"

namespace platform::win32 {

// Invalid GBK bytes become U+FFFD.
std::wstring ToWide(std::string_view gbk);

// A character that GBK cannot hold becomes "?"; the text ends at its first zero character.
common::Text FromWide(std::wstring_view wide);

}  // namespace platform::win32
