/*
 * Converts between GBK bytes and the UTF-16 text of the wide API over the code-page converter. The
 * converter stops at input it cannot convert and returns how much it consumed, so each loop writes
 * a replacement, skips the bad input and resumes, and one bad spot never ends the conversion.
 */
#include "platform/win32/wide.h"

#include "platform/codepage.h"

namespace platform::win32 {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

bool IsLeadByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }
bool IsTrailByte(unsigned char c) { return c >= 0x40 && c <= 0xFE && c != 0x7F; }

}  // namespace

std::wstring ToWide(std::string_view gbk) {
  std::u16string out;
  out.reserve(gbk.size());
  while (!gbk.empty()) {
    gbk.remove_prefix(codepage::GbkToUtf16(gbk, out));
    if (gbk.empty()) break;
    out.push_back(kReplacement);
    // The pair case skips both bytes of an unassigned two-byte character. Otherwise only one byte
    // goes: for 0x81 followed by 0x30 the result is U+FFFD and then '0'.
    const bool pair = gbk.size() >= 2 && IsLeadByte(static_cast<unsigned char>(gbk[0])) &&
                      IsTrailByte(static_cast<unsigned char>(gbk[1]));
    gbk.remove_prefix(pair ? 2 : 1);
  }
  return std::wstring(out.begin(), out.end());
}

std::string ToGbkBytes(std::wstring_view wide) {
  std::string out;
  out.reserve(wide.size() * 2);
  const std::u16string units(wide.begin(), wide.end());
  std::u16string_view rest(units);
  while (!rest.empty()) {
    rest.remove_prefix(codepage::Utf16ToGbk(rest, out));
    if (rest.empty()) break;
    out.push_back('?');
    rest.remove_prefix(1);
  }
  return out;
}

common::Text FromWide(std::wstring_view wide) { return common::AsText(ToGbkBytes(wide)); }

}  // namespace platform::win32
