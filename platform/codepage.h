// The system's converter between GBK (code page 936, where 0x80 is the euro sign) and Unicode.
//
// These functions convert what the code page maps and stop at the first sequence it does not:
// the caller decides what stands for that sequence and where to go on. The programs' own
// replacement rules ("?" for a character GBK cannot hold, U+FFFD for bad GBK bytes, invalid
// UTF-8 read the way the Windows converters read it) live above this, in the text layer
// (common/text.h), so that they are the same whichever converter does the work.
//
// Every function appends to `out` the conversion of the longest convertible beginning of the
// input and returns how many input units (bytes, or UTF-16 units) that beginning holds: the
// whole input when everything converted. Callable on any thread at any time.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform::codepage {

// GBK bytes to UTF-8. Stops at a byte that starts no GBK character and at a lead byte whose pair
// is not assigned (or that has no byte after it).
std::size_t GbkToUtf8(std::string_view gbk, std::string& out);

// Well-formed UTF-8 (characters within U+0000..U+FFFF; the caller has checked the bytes) to GBK.
// Stops at the first character GBK cannot hold.
std::size_t Utf8ToGbk(std::string_view utf8, std::string& out);

// GBK bytes to UTF-16, stopping like GbkToUtf8.
std::size_t GbkToUtf16(std::string_view gbk, std::u16string& out);

// UTF-16 without unpaired surrogates to GBK, stopping like Utf8ToGbk.
std::size_t Utf16ToGbk(std::u16string_view utf16, std::string& out);

}  // namespace platform::codepage
