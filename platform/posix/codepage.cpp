// The code page converter over iconv ("CP936" is GBK with the euro sign at 0x80).
#include "platform/codepage.h"

#include <iconv.h>

#include <bit>
#include <cerrno>

namespace platform::codepage {

namespace {

const iconv_t kInvalid = reinterpret_cast<iconv_t>(-1);

// One descriptor per direction and thread, opened on first use. iconv keeps state in its
// descriptor, so a descriptor is never shared between threads.
class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (cd_ != kInvalid) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  // Converts the longest convertible beginning of the input, appending to `out`; returns the
  // number of input bytes it holds.
  template <typename Out>
  std::size_t Convert(const char* input, std::size_t size, Out& out) {
    if (cd_ == kInvalid || size == 0) return 0;
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    using Unit = typename Out::value_type;
    const std::size_t start = out.size();
    std::size_t capacity = size * 3 + 8;  // bytes; enough for every conversion here
    out.resize(start + (capacity + sizeof(Unit) - 1) / sizeof(Unit));
    char* in = const_cast<char*>(input);
    std::size_t inLeft = size;
    char* outPtr = reinterpret_cast<char*>(out.data() + start);
    std::size_t outLeft = capacity;
    while (inLeft > 0) {
      if (iconv(cd_, &in, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1)) break;
      if (errno != E2BIG) break;  // a sequence the code page does not map, or a cut one
      const std::size_t used = capacity - outLeft;
      capacity *= 2;
      out.resize(start + (capacity + sizeof(Unit) - 1) / sizeof(Unit));
      outPtr = reinterpret_cast<char*>(out.data() + start) + used;
      outLeft = capacity - used;
    }
    out.resize(start + (capacity - outLeft) / sizeof(Unit));
    return size - inLeft;
  }

 private:
  iconv_t cd_;
};

Converter& FromGbkToUtf8() {
  thread_local Converter converter("UTF-8", "CP936");
  return converter;
}
Converter& FromUtf8ToGbk() {
  thread_local Converter converter("CP936", "UTF-8");
  return converter;
}
// char16_t units are handed over in memory order.
static_assert(std::endian::native == std::endian::little, "UTF-16LE is the order of char16_t");

Converter& FromGbkToUtf16() {
  thread_local Converter converter("UTF-16LE", "CP936");
  return converter;
}
Converter& FromUtf16ToGbk() {
  thread_local Converter converter("CP936", "UTF-16LE");
  return converter;
}

}  // namespace

std::size_t GbkToUtf8(std::string_view gbk, std::string& out) {
  return FromGbkToUtf8().Convert(gbk.data(), gbk.size(), out);
}

std::size_t Utf8ToGbk(std::string_view utf8, std::string& out) {
  return FromUtf8ToGbk().Convert(utf8.data(), utf8.size(), out);
}

std::size_t GbkToUtf16(std::string_view gbk, std::u16string& out) {
  return FromGbkToUtf16().Convert(gbk.data(), gbk.size(), out);
}

std::size_t Utf16ToGbk(std::u16string_view utf16, std::string& out) {
  const std::size_t bytes = FromUtf16ToGbk().Convert(reinterpret_cast<const char*>(utf16.data()),
                                                     utf16.size() * sizeof(char16_t), out);
  return bytes / sizeof(char16_t);
}

}  // namespace platform::codepage
