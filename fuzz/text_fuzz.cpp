// The text layer on arbitrary GBK bytes.
// Properties:
//   - splitting on a separator and joining the items with it gives the text back (without the
//     separator at its very end, which makes no item);
//   - Replace gives what splitting on `from` and joining with `to` gives;
//   - GbkToUtf8 gives valid UTF-8 whatever the bytes, and Utf8ToGbk of valid UTF-8 made from GBK
//     gives that GBK text again where GBK can hold every character.
#include <cstdint>
#include <string>
#include <vector>

#include "common/text.h"
#include "fuzz/fuzz_support.h"

namespace {

std::string Join(const std::vector<common::Text>& items, const std::string& separator) {
  std::string joined;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) joined += separator;
    joined += items[i];
  }
  return joined;
}

// Strict UTF-8: shortest forms, no surrogates, nothing above U+10FFFF.
bool ValidUtf8(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (c < 0x80) {
      ++i;
      continue;
    } else if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
      code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      code = c & 0x07;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const unsigned char t = static_cast<unsigned char>(text[i + k]);
      if ((t & 0xC0) != 0x80) return false;
      code = (code << 6) | (t & 0x3F);
    }
    if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
        (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    i += length;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  const std::string separator = common::AsText(input.Bytes(4));
  const std::string to = common::AsText(input.Bytes(4));
  const std::string text = common::AsText(input.Rest());

  // Split and join.
  if (!separator.empty()) {
    const std::vector<common::Text> items = common::Split(text, separator);
    const std::string joined = Join(items, separator);
    const bool endsWithSeparator = !text.empty() && joined + separator == text;
    FUZZ_CHECK(joined == text || endsWithSeparator,
               "split on \"" + fuzz::Printable(separator) + "\" and joined: \"" +
                   fuzz::Printable(joined) + "\" from \"" + fuzz::Printable(text) + "\"");
    FUZZ_CHECK(text.empty() == items.empty(), fuzz::Printable(text));

    // Replace against split and join.
    const std::string replaced = common::Replace(text, separator, to);
    const std::string expected = Join(items, to) + (endsWithSeparator ? to : std::string());
    FUZZ_CHECK(replaced == expected, "Replace \"" + fuzz::Printable(separator) + "\" by \"" +
                                         fuzz::Printable(to) + "\" in \"" + fuzz::Printable(text) +
                                         "\": \"" + fuzz::Printable(replaced) + "\"");
  }

  // Code pages.
  const std::string utf8 = common::GbkToUtf8(text);
  FUZZ_CHECK(ValidUtf8(utf8),
             "GbkToUtf8 of \"" + fuzz::Printable(text) + "\": \"" + fuzz::Printable(utf8) + "\"");
  const std::string back = common::Utf8ToGbk(utf8);
  if (utf8.find("\xEF\xBF\xBD") == std::string::npos && back.find('?') == std::string::npos) {
    FUZZ_CHECK(back == text, "GBK \"" + fuzz::Printable(text) + "\" came back as \"" +
                                 fuzz::Printable(back) + "\"");
  }
  FUZZ_CHECK(ValidUtf8(common::GbkToUtf8(
                 common::Utf8ToGbk(std::string(reinterpret_cast<const char*>(data), size)))),
             "round trip of raw bytes");
  return 0;
}
