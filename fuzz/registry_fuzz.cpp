// The user.reg reader on arbitrary file text.
// Property: whatever lines come before it, a key written the way Wine writes it gives back its
// value: the value is drawn from the input, written with Wine's escapes (\\, \", \n and \x with
// the UTF-16 unit), and must read back as that text in GBK. (Skipped when the lines before define
// the same key themselves, since their value then comes first.)
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/text.h"
#include "fuzz/fuzz_support.h"
#include "platform/registry.h"

namespace {

// The value written as Wine writes REG_SZ data, and the UTF-8 text it stands for. Each input byte
// becomes a character: printable ASCII as itself, a few controls, the rest CJK characters.
void WineValue(const std::string& bytes, std::string& escaped, std::string& utf8) {
  static const char kHex[] = "0123456789abcdef";
  for (const unsigned char b : bytes) {
    if (b == '\\' || b == '"') {
      escaped += '\\';
      escaped += static_cast<char>(b);
      utf8 += static_cast<char>(b);
    } else if (b == '\n') {
      escaped += "\\n";
      utf8 += '\n';
    } else if (b >= 0x20 && b < 0x7f) {
      escaped += static_cast<char>(b);
      utf8 += static_cast<char>(b);
    } else {
      const unsigned code = 0x4E00 + b;  // CJK, in GBK
      escaped += "\\x";
      for (int shift = 12; shift >= 0; shift -= 4) escaped += kHex[(code >> shift) & 15];
      utf8 += static_cast<char>(0xE0 | (code >> 12));
      utf8 += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  ::setenv("WINEPREFIX", fuzz::ScratchFolder().c_str(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  const std::string valueBytes = input.Bytes(40);
  const std::string before = input.Rest();

  std::string escaped;
  std::string utf8;
  WineValue(valueBytes, escaped, utf8);
  const std::string file = "WINE REGISTRY Version 2\n" + before +
                           "\n\n[Software\\\\Fuzz\\\\Known] 1796990753\n#time=1dd8967f89faf42\n"
                           "\"Name\"=\"" +
                           escaped + "\"\n";
  fuzz::WriteBytes(fuzz::ScratchFolder() / "user.reg", file);

  // Any name at all, from the input: never a crash.
  platform::ReadRegistryText(common::AsText(before.substr(0, 64)));
  platform::ReadRegistryText("Software\\Tencent\\DNF\\Path");

  const common::Text read = platform::ReadRegistryText("Software\\Fuzz\\Known\\Name");
  const std::string folded = common::ToLower(before);
  if (folded.find("known") == std::string::npos) {
    FUZZ_CHECK(
        read == common::Utf8ToGbkText(utf8),
        "value \"" + fuzz::Printable(escaped) + "\" read as \"" + fuzz::Printable(read) + "\"");
  }
  return 0;
}
