// The text layer's conversions between UTF-8 and GBK on Windows, under the project's own rules
// (the same as on Linux), over the code-page converter of platform/codepage.h:
//   - UTF-8 is decoded here: every invalid sequence (a stray byte, a truncated sequence, an
//     over-long form, an encoded surrogate, a value beyond U+10FFFF) is one "?", a character
//     beyond U+FFFF is two (one per UTF-16 unit), and a letter with a combining mark is composed
//     when GBK holds the composed letter;
//   - a character that GBK cannot hold becomes "?", one per UTF-16 unit;
//   - from GBK, a lead byte with a proper second byte that names no character is one U+FFFD,
//     and any other bad byte is one U+FFFD on its own.
// It stands in for common/codepage.cpp (over iconv) in the Windows build, until the text layer's
// rules sit above platform/codepage.h on every system.
#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

#include "common/text.h"
#include "platform/codepage.h"
#include "platform/win32/wide.h"

namespace common {

namespace {

constexpr wchar_t kDefaultUnit = L'?';
constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";  // U+FFFD

bool IsAscii(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

unsigned char At(std::string_view bytes, std::size_t offset) {
  return static_cast<unsigned char>(bytes[offset]);
}

// Examines the UTF-8 sequence at `offset`. Returns its length and sets `valid`; for an invalid
// sequence the length is that of its longest valid-looking beginning (at least 1), which is
// replaced as one unit. `code` receives the character of a valid sequence.
std::size_t DecodeUtf8(std::string_view bytes, std::size_t offset, bool& valid, char32_t& code) {
  const unsigned char lead = At(bytes, offset);
  valid = false;
  std::size_t needed = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead < 0x80) {
    valid = true;
    code = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
    code = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    code = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // over-long
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    code = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // over-long
    if (lead == 0xF4) high = 0x8F;  // beyond U+10FFFF
  } else {
    return 1;
  }
  std::size_t length = 1;
  for (std::size_t k = 0; k < needed; ++k) {
    if (offset + length >= bytes.size()) return length;
    const unsigned char c = At(bytes, offset + length);
    const unsigned char min = k == 0 ? low : 0x80;
    const unsigned char max = k == 0 ? high : 0xBF;
    if (c < min || c > max) return length;
    code = (code << 6) | (c & 0x3F);
    ++length;
  }
  valid = true;
  return length;
}

// A base letter followed by a combining mark (U+0300..U+030C) is converted as the precomposed
// letter when GBK holds that one (the pinyin letters and two Cyrillic ones); any other mark is
// converted on its own.
struct Composition {
  wchar_t base;
  wchar_t mark;
  wchar_t composed;
};

constexpr wchar_t kGrave = 0x300, kAcute = 0x301, kCircumflex = 0x302, kMacron = 0x304,
                  kDiaeresis = 0x308, kCaron = 0x30C;

constexpr Composition kCompositions[] = {
    {L'a', kMacron, 0x101},    {L'a', kAcute, 0xE1},      {L'a', kCaron, 0x1CE},
    {L'a', kGrave, 0xE0},      {L'e', kMacron, 0x113},    {L'e', kAcute, 0xE9},
    {L'e', kCaron, 0x11B},     {L'e', kGrave, 0xE8},      {L'e', kCircumflex, 0xEA},
    {L'i', kMacron, 0x12B},    {L'i', kAcute, 0xED},      {L'i', kCaron, 0x1D0},
    {L'i', kGrave, 0xEC},      {L'o', kMacron, 0x14D},    {L'o', kAcute, 0xF3},
    {L'o', kCaron, 0x1D2},     {L'o', kGrave, 0xF2},      {L'u', kMacron, 0x16B},
    {L'u', kAcute, 0xFA},      {L'u', kCaron, 0x1D4},     {L'u', kGrave, 0xF9},
    {L'u', kDiaeresis, 0xFC},  {0xFC, kMacron, 0x1D6},    {0xFC, kAcute, 0x1D8},
    {0xFC, kCaron, 0x1DA},     {0xFC, kGrave, 0x1DC},     {L'n', kAcute, 0x144},
    {L'n', kCaron, 0x148},     {0x435, kDiaeresis, 0x451}, {0x415, kDiaeresis, 0x401},
};

// Appends a combining mark, composing it with the letter before it when GBK has the result.
void AppendMark(wchar_t mark, std::wstring& wide) {
  if (!wide.empty()) {
    for (const auto& c : kCompositions) {
      if (c.mark == mark && wide.back() == c.base) {
        wide.back() = c.composed;
        return;
      }
    }
  }
  wide.push_back(mark);
}

}  // namespace

std::string Utf8ToGbk(std::string_view bytes) {
  std::string out;
  if (IsAscii(bytes)) {
    out.assign(bytes);
  } else {
    // First the text as the converters see it in UTF-16: every invalid sequence one
    // replacement, a character beyond U+FFFF a pair of surrogate units, marks composed. GBK holds
    // neither replacements nor surrogates, so they are written as "?" straight away.
    std::wstring wide;
    wide.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
      bool valid = false;
      char32_t code = 0;
      const std::size_t length = DecodeUtf8(bytes, i, valid, code);
      if (!valid) {
        wide.push_back(kDefaultUnit);
      } else if (code > 0xFFFF) {
        wide.append(2, kDefaultUnit);
      } else if (code >= kGrave && code <= kCaron) {
        AppendMark(static_cast<wchar_t>(code), wide);
      } else {
        wide.push_back(static_cast<wchar_t>(code));
      }
      i += length;
    }
    out = platform::win32::ToGbkBytes(wide);
  }
  // The result keeps the length of the whole converted text, but the conversion itself stops at
  // the first zero character: everything after it stays zero bytes. No other GBK byte is zero.
  const std::size_t zero = out.find('\0');
  if (zero != std::string::npos) {
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(zero), out.end(), '\0');
  }
  return out;
}

Text Utf8ToGbkText(std::string_view utf8) { return AsText(Utf8ToGbk(utf8)); }

std::string GbkToUtf8(std::string_view gbk) {
  if (IsAscii(gbk)) return std::string(gbk);
  std::string out;
  out.reserve(gbk.size() * 3 / 2);
  while (!gbk.empty()) {
    gbk.remove_prefix(platform::codepage::GbkToUtf8(gbk, out));
    if (gbk.empty()) break;
    // A lead byte with a proper second byte is an unassigned character of two bytes; any other
    // bad byte is replaced alone and the next byte starts afresh.
    out.append(kReplacementUtf8);
    const bool pair = gbk.size() >= 2 && IsLeadByte(At(gbk, 0)) && At(gbk, 1) >= 0x40 &&
                      At(gbk, 1) <= 0xFE && At(gbk, 1) != 0x7F;
    gbk.remove_prefix(pair ? 2 : 1);
  }
  return out;
}

namespace literals {

namespace {

struct LiteralHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view text) const noexcept {
    return std::hash<std::string_view>{}(text);
  }
};

}  // namespace

Text operator""_gbk(const char* utf8, std::size_t length) {
  const std::string_view source(utf8, length);
  if (IsAscii(source)) return AsText(source);
  // One cache for the whole process, keyed by content. It is not per thread: objects with
  // destructors that are local to a worker thread break the thread's exit under MinGW's
  // threads. The cache is never destroyed, so that no thread meets it half torn down.
  static std::mutex mutex;
  static auto* cache = new std::unordered_map<std::string, Text, LiteralHash, std::equal_to<>>;
  {
    const std::lock_guard<std::mutex> lock(mutex);
    if (const auto found = cache->find(source); found != cache->end()) return found->second;
  }
  Text converted = Utf8ToGbkText(source);
  const std::lock_guard<std::mutex> lock(mutex);
  if (cache->size() < 4096) cache->emplace(std::string(source), converted);
  return converted;
}

}  // namespace literals

}  // namespace common
