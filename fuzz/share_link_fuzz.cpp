// Share-page parsing and percent coding on arbitrary page bytes.
// Properties:
//   - the link record of any page splits into fields that rejoin to the record;
//   - decoding an encoded name gives the name back (as the text layer reads it: GBK through
//     UTF-8 and back), and an encoded name holds nothing but letters, digits and %XX.
#include <cstdint>
#include <string>

#include "common/text.h"
#include "fuzz/fuzz_support.h"
#include "update/share_link.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  const common::Text name = common::AsText(input.Bytes(32));
  const std::string page = input.Rest();

  const common::Text record = update::LinkRecordFromPage(page);
  const update::LinkRecord fields = update::SplitLinkRecord(record);
  const common::Text rejoined = fields.link + "|" + fields.encodedName + "*" + fields.name + "|" +
                                fields.size + "|" + fields.md5;
  FUZZ_CHECK(rejoined == record, "record \"" + fuzz::Printable(record) + "\" rejoined as \"" +
                                     fuzz::Printable(rejoined) + "\"");

  const common::Text encoded = update::PercentEncode(name);
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    const char c = encoded[i];
    const bool plain = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    FUZZ_CHECK(plain || (c == '%' && i + 2 < encoded.size() + 0), fuzz::Printable(encoded));
  }
  const common::Text decoded = update::PercentDecode(encoded);
  const common::Text expected = common::Utf8ToGbkText(common::GbkToUtf8(name));
  FUZZ_CHECK(decoded == expected, "name \"" + fuzz::Printable(name) + "\" decoded as \"" +
                                      fuzz::Printable(decoded) + "\"");
  // Decoding anything at all stays within the text layer's rules.
  update::PercentDecode(common::AsText(page));
  return 0;
}
