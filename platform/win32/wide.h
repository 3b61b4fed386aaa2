// GBK program texts and the UTF-16 texts of the wide (W) API of the Win32 back end, converted
// with code page 936 (platform/codepage.h) under the project's replacement rules.
#pragma once

#include <string>
#include <string_view>

#include "common/text.h"

namespace platform::win32 {

// Bad GBK bytes become U+FFFD: a lead byte with a proper second byte that names no character is
// one U+FFFD for both bytes, any other bad byte one on its own.
std::wstring ToWide(std::string_view gbk);

// Every UTF-16 unit that GBK cannot hold becomes "?" (a surrogate pair gives two). Zero
// characters are kept.
std::string ToGbkBytes(std::wstring_view wide);

// ToGbkBytes cut at the first zero character: a program text.
common::Text FromWide(std::wstring_view wide);

}  // namespace platform::win32
