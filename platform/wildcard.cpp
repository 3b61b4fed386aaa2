// Windows wildcard matching of file names (the rule of FindFirstFile), the same on every system.
#include <algorithm>
#include <string_view>

#include "common/text.h"
#include "platform/folder_scan.h"

namespace platform {
namespace {

char FoldAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Equal characters at the given offsets of a pattern and a name, each `length` bytes long.
// Only a single-byte character folds case: the second byte of a double-byte character may lie
// in the ASCII letter range and is compared as it is.
bool SameChar(std::string_view pattern, std::size_t p, std::string_view name, std::size_t n,
              std::size_t length) {
  if (length == 1) return FoldAscii(pattern[p]) == FoldAscii(name[n]);
  return pattern.substr(p, length) == name.substr(n, length);
}

// Byte length of the character at the offset: 2 for a lead byte with a byte after it.
std::size_t LengthAt(std::string_view text, std::size_t offset) {
  return offset + 1 < text.size() && common::IsLeadByte(static_cast<unsigned char>(text[offset]))
             ? 2
             : 1;
}

// Two texts of equal length with the same characters, single-byte letters ignoring case.
bool SameText(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  while (i < a.size()) {
    const std::size_t length = LengthAt(a, i);
    if (LengthAt(b, i) != length || !SameChar(a, i, b, i, length)) return false;
    i += length;
  }
  return true;
}

}  // namespace

bool MatchesWildcard(std::string_view pattern, std::string_view name) {
  if (pattern == "*.*") pattern = "*";  // every name, with or without a dot
  if (pattern.find_first_of("*?") == std::string_view::npos) {
    // A plain name: equal characters throughout.
    return pattern.size() == name.size() && SameText(pattern, name);
  }
  if (pattern.front() == '*' && pattern.find_first_of("*?", 1) == std::string_view::npos) {
    // "*" and a plain ending ("*.npk"): the name ends with it, from a character boundary.
    const std::string_view ending = pattern.substr(1);
    if (ending.size() > name.size()) return false;
    const std::size_t start = name.size() - ending.size();
    std::size_t i = 0;
    while (i < start) i += LengthAt(name, i);
    return i == start && SameText(ending, name.substr(start));
  }
  // Greedy matching with one back-track point for the last "*" seen.
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t starP = std::string_view::npos;
  std::size_t starN = 0;
  while (n < name.size()) {
    const std::size_t nameLength = LengthAt(name, n);
    if (p < pattern.size() && pattern[p] == '*') {
      starP = ++p;
      starN = n;
      continue;
    }
    if (p < pattern.size()) {
      if (pattern[p] == '?') {
        ++p;
        n += nameLength;
        continue;
      }
      const std::size_t patternLength = LengthAt(pattern, p);
      if (patternLength == nameLength && SameChar(pattern, p, name, n, nameLength)) {
        p += patternLength;
        n += nameLength;
        continue;
      }
    }
    if (starP == std::string_view::npos) return false;
    // Let the last "*" take one more character of the name and try again after it.
    starN += LengthAt(name, starN);
    n = starN;
    p = starP;
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace platform
