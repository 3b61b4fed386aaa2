// The converter between GBK and Unicode: MultiByteToWideChar and WideCharToMultiByte with code
// page 936 named explicitly, so that the system's ANSI code page plays no part.
//
// The converters are only asked whether a run converts; where one does not, the run is walked
// character by character to find the stop. Their own replacements (which differ between Windows
// and Wine) never reach a result, and no best fit is taken.
#include "platform/codepage.h"

#include <windows.h>

#include <algorithm>
#include <climits>
#include <string>

namespace platform::codepage {
namespace {

constexpr UINT kGbk = 936;

int ToInt(std::size_t size) { return static_cast<int>(std::min<std::size_t>(size, INT_MAX / 4)); }

bool IsLead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }
bool IsTrail(unsigned char c) { return c >= 0x40 && c <= 0xFE && c != 0x7F; }

unsigned char At(std::string_view bytes, std::size_t i) {
  return static_cast<unsigned char>(bytes[i]);
}

// Byte length of the GBK character at i: 1 for ASCII and 0x80 (the euro sign), 2 for a lead byte
// with a proper second byte, 0 for a byte that starts no character there.
std::size_t GbkCharLength(std::string_view gbk, std::size_t i) {
  const unsigned char c = At(gbk, i);
  if (c <= 0x80) return 1;
  if (IsLead(c) && i + 1 < gbk.size() && IsTrail(At(gbk, i + 1))) return 2;
  return 0;
}

// Appends the UTF-16 of well-formed GBK bytes when every character is assigned.
bool ConvertGbk(std::string_view gbk, std::u16string& out) {
  if (gbk.empty()) return true;
  const int size =
      MultiByteToWideChar(kGbk, MB_ERR_INVALID_CHARS, gbk.data(), ToInt(gbk.size()), nullptr, 0);
  if (size <= 0) return false;
  const std::size_t used = out.size();
  out.resize(used + static_cast<std::size_t>(size));
  const int written = MultiByteToWideChar(kGbk, MB_ERR_INVALID_CHARS, gbk.data(), ToInt(gbk.size()),
                                          reinterpret_cast<wchar_t*>(out.data() + used), size);
  if (written != size) {
    out.resize(used);
    return false;
  }
  return true;
}

// Appends the GBK of UTF-16 units when GBK holds every character.
bool ConvertUtf16(std::u16string_view utf16, std::string& out) {
  if (utf16.empty()) return true;
  const auto* wide = reinterpret_cast<const wchar_t*>(utf16.data());
  BOOL usedDefault = FALSE;
  const int size = WideCharToMultiByte(kGbk, WC_NO_BEST_FIT_CHARS, wide, ToInt(utf16.size()),
                                       nullptr, 0, nullptr, &usedDefault);
  if (size <= 0 || usedDefault) return false;
  const std::size_t used = out.size();
  out.resize(used + static_cast<std::size_t>(size));
  const int written = WideCharToMultiByte(kGbk, WC_NO_BEST_FIT_CHARS, wide, ToInt(utf16.size()),
                                          out.data() + used, size, nullptr, &usedDefault);
  if (written != size || usedDefault) {
    out.resize(used);
    return false;
  }
  return true;
}

bool IsSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

// UTF-16 units of one character that starts at i (2 for a surrogate pair).
std::size_t Utf16CharLength(std::u16string_view utf16, std::size_t i) {
  return utf16[i] >= 0xD800 && utf16[i] <= 0xDBFF && i + 1 < utf16.size() ? 2 : 1;
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string wide;
  if (utf8.empty()) return wide;
  const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), ToInt(utf8.size()), nullptr, 0);
  if (size <= 0) return wide;
  wide.resize(static_cast<std::size_t>(size));
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), ToInt(utf8.size()),
                      reinterpret_cast<wchar_t*>(wide.data()), size);
  return wide;
}

void AppendUtf8(std::u16string_view utf16, std::string& out) {
  if (utf16.empty()) return;
  const auto* wide = reinterpret_cast<const wchar_t*>(utf16.data());
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, wide, ToInt(utf16.size()), nullptr, 0, nullptr, nullptr);
  if (size <= 0) return;
  const std::size_t used = out.size();
  out.resize(used + static_cast<std::size_t>(size));
  WideCharToMultiByte(CP_UTF8, 0, wide, ToInt(utf16.size()), out.data() + used, size, nullptr,
                      nullptr);
}

}  // namespace

std::size_t GbkToUtf16(std::string_view gbk, std::u16string& out) {
  // The well-formed beginning first, in one call when all of it is assigned.
  std::size_t end = 0;
  while (end < gbk.size()) {
    const std::size_t length = GbkCharLength(gbk, end);
    if (length == 0) break;
    end += length;
  }
  if (ConvertGbk(gbk.substr(0, end), out)) return end;
  std::size_t i = 0;
  while (i < end) {
    const std::size_t length = GbkCharLength(gbk, i);
    if (!ConvertGbk(gbk.substr(i, length), out)) return i;
    i += length;
  }
  return end;
}

std::size_t Utf16ToGbk(std::u16string_view utf16, std::string& out) {
  if (ConvertUtf16(utf16, out)) return utf16.size();
  std::size_t i = 0;
  while (i < utf16.size()) {
    const std::size_t length = Utf16CharLength(utf16, i);
    if (IsSurrogate(utf16[i]) || !ConvertUtf16(utf16.substr(i, length), out)) return i;
    i += length;
  }
  return i;
}

std::size_t GbkToUtf8(std::string_view gbk, std::string& out) {
  std::u16string wide;
  const std::size_t used = GbkToUtf16(gbk, wide);
  AppendUtf8(wide, out);
  return used;
}

std::size_t Utf8ToGbk(std::string_view utf8, std::string& out) {
  const std::u16string wide = Utf8ToUtf16(utf8);
  const std::size_t units = Utf16ToGbk(wide, out);
  if (units == wide.size()) return utf8.size();
  // Back from UTF-16 units to UTF-8 bytes: the characters are within U+0000..U+FFFF, one unit
  // each, and their byte lengths follow from the lead bytes.
  std::size_t bytes = 0;
  for (std::size_t k = 0; k < units && bytes < utf8.size(); ++k) {
    const unsigned char lead = At(utf8, bytes);
    bytes += lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  }
  return std::min(bytes, utf8.size());
}

}  // namespace platform::codepage
