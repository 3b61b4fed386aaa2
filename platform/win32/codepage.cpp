// Conversions between UTF-8 and GBK (code page 936, where 0x80 is the euro sign), over the
// wide-character API with code page 936 named explicitly, so that the system's ANSI code page
// plays no part.
//
// The results follow the project's own rules, the same as on Linux, and not the converter's
// behaviour on edge cases (Wine's and Windows' converters differ there):
//   - UTF-8 is decoded here: every invalid sequence (a stray byte, a truncated sequence, an
//     over-long form, an encoded surrogate, a value beyond U+10FFFF) is one "?", a character
//     beyond U+FFFF is two (one per UTF-16 unit), and a letter with a combining mark is composed
//     when GBK holds the composed letter;
//   - a character that GBK cannot hold becomes "?", one per UTF-16 unit, never a best fit;
//   - from GBK, a lead byte with a proper second byte that names no character is one U+FFFD,
//     and any other bad byte is one U+FFFD on its own.
#include <windows.h>

#include <algorithm>
#include <climits>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

#include "common/text.h"
#include "platform/win32/wide.h"

namespace common {

namespace {

constexpr UINT kGbkCodePage = 936;
constexpr wchar_t kDefaultUnit = L'?';
constexpr wchar_t kReplacement = 0xFFFD;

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

int ToInt(std::size_t size) { return static_cast<int>(std::min<std::size_t>(size, INT_MAX)); }

}  // namespace

// UTF-16 to GBK; every unit that GBK cannot hold is one "?". The converter's own default
// character is not trusted: when it was used, the text is converted again unit by unit.
std::string WideToGbk(std::wstring_view wide) {
  std::string out;
  if (wide.empty()) return out;
  const char defaultChar = '?';
  BOOL usedDefault = FALSE;
  const int size = WideCharToMultiByte(kGbkCodePage, WC_NO_BEST_FIT_CHARS, wide.data(),
                                       ToInt(wide.size()), nullptr, 0, &defaultChar, &usedDefault);
  if (size > 0 && !usedDefault) {
    out.resize(static_cast<std::size_t>(size));
    WideCharToMultiByte(kGbkCodePage, WC_NO_BEST_FIT_CHARS, wide.data(), ToInt(wide.size()),
                        out.data(), size, &defaultChar, &usedDefault);
    if (!usedDefault) return out;
  }
  out.clear();
  for (const wchar_t unit : wide) {
    char bytes[4];
    usedDefault = FALSE;
    const int written = unit >= 0xD800 && unit <= 0xDFFF
                            ? 0
                            : WideCharToMultiByte(kGbkCodePage, WC_NO_BEST_FIT_CHARS, &unit, 1,
                                                  bytes, sizeof bytes, &defaultChar, &usedDefault);
    if (written <= 0 || usedDefault) {
      out.push_back(defaultChar);
    } else {
      out.append(bytes, static_cast<std::size_t>(written));
    }
  }
  return out;
}

namespace {

// One GBK character (one or two bytes) to UTF-16, or nothing when it names no character.
bool GbkCharToWide(std::string_view bytes, std::wstring& wide) {
  wchar_t units[2];
  const int n = MultiByteToWideChar(kGbkCodePage, MB_ERR_INVALID_CHARS, bytes.data(),
                                    ToInt(bytes.size()), units, 2);
  if (n <= 0) return false;
  wide.append(units, static_cast<std::size_t>(n));
  return true;
}

bool IsTrailByte(unsigned char byte) { return byte >= 0x40 && byte <= 0xFE && byte != 0x7F; }

}  // namespace

// GBK to UTF-16 by the project's replacement rules.
std::wstring GbkToWide(std::string_view gbk) {
  std::wstring wide;
  // The whole text at once when every character is well formed; the converter then only has to
  // say whether each one is assigned.
  bool wellFormed = true;
  for (std::size_t i = 0; i < gbk.size() && wellFormed; ++i) {
    const unsigned char c = At(gbk, i);
    if (c < 0x80 || c == 0x80) continue;
    wellFormed = IsLeadByte(c) && i + 1 < gbk.size() && IsTrailByte(At(gbk, i + 1));
    ++i;
  }
  if (wellFormed) {
    const int size = MultiByteToWideChar(kGbkCodePage, MB_ERR_INVALID_CHARS, gbk.data(),
                                         ToInt(gbk.size()), nullptr, 0);
    if (size > 0) {
      wide.resize(static_cast<std::size_t>(size));
      MultiByteToWideChar(kGbkCodePage, MB_ERR_INVALID_CHARS, gbk.data(), ToInt(gbk.size()),
                          wide.data(), size);
      return wide;
    }
  }
  std::size_t i = 0;
  while (i < gbk.size()) {
    const unsigned char c = At(gbk, i);
    if (c < 0x80) {
      wide.push_back(static_cast<wchar_t>(c));
      ++i;
      continue;
    }
    // A lead byte with a proper second byte is one character of two bytes, assigned or not; any
    // other bad byte is replaced alone and the next byte starts afresh.
    const std::size_t length = IsLeadByte(c) && i + 1 < gbk.size() && IsTrailByte(At(gbk, i + 1)) ? 2 : 1;
    if (!GbkCharToWide(gbk.substr(i, length), wide)) wide.push_back(kReplacement);
    i += length;
  }
  return wide;
}

namespace {

std::string WideToUtf8(std::wstring_view wide) {
  std::string out;
  if (wide.empty()) return out;
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), ToInt(wide.size()), nullptr, 0, nullptr, nullptr);
  if (size <= 0) return out;
  out.resize(static_cast<std::size_t>(size));
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), ToInt(wide.size()), out.data(), size, nullptr,
                      nullptr);
  return out;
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
    out = WideToGbk(wide);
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
  return WideToUtf8(GbkToWide(gbk));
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

namespace platform::win32 {

std::wstring ToWide(std::string_view gbk) { return common::GbkToWide(gbk); }

common::Text FromWide(std::wstring_view wide) { return common::AsText(common::WideToGbk(wide)); }

}  // namespace platform::win32
