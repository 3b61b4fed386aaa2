// The enciphered name tables against a plain reference.
// The input is a table's plain text; it is enciphered, written and loaded both ways. Properties:
//   - deciphering gives the plain text back, and the lines read are the text layer's split of
//     the text up to its first zero byte;
//   - the official list holds exactly the entries of the reference (every line after an
//     accepted marker line, ASCII letters folded), and nothing made from them by a change;
//   - the check table gives, for every key, the label of the reference: field 1 (up to the first
//     "@@@") folded is the key, field 2 (up to the next "@@@" or the end) the label, the last row
//     winning, a row without a second field skipped;
//   - a refused marker leaves both tables empty.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/text.h"
#include "fuzz/fuzz_support.h"
#include "velmora/cleanup/tables.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string plain(reinterpret_cast<const char*>(data), size);
  const std::string cipher = velmora::EncipherTable(plain);
  FUZZ_CHECK(velmora::EncipherTable(cipher) == plain, "the cipher is its own inverse");
  const auto file = fuzz::ScratchFolder() / "table.sjk";
  fuzz::WriteBytes(file, cipher);
  const common::Text path = file.string();

  // The reference: the text layer's own operations, one line at a time.
  const std::vector<common::Text> lines = common::Split(common::AsText(plain), "\r\n");
  FUZZ_CHECK(velmora::ReadTableLines(path) == lines, "lines of " + fuzz::Printable(plain));
  const bool accepted = !lines.empty() && velmora::MarkerAccepted(lines[0]);
  std::set<std::string> names;
  std::map<std::string, std::string> labels;
  std::size_t rows = 0;
  if (accepted) {
    for (std::size_t i = 1; i < lines.size(); ++i) {
      const common::Text& line = lines[i];
      names.insert(common::ToLower(line));
      const int first = common::Find(line, "@@@");
      if (first < 0) continue;
      const common::Text key = common::Left(line, first - 1);
      const common::Text rest = common::Mid(line, first + 3);
      if (rest.empty()) continue;
      const int second = common::Find(rest, "@@@");
      labels[common::ToLower(key)] = second < 0 ? rest : common::Left(rest, second - 1);
      ++rows;
    }
  }

  velmora::NameTables tables;
  tables.LoadOfficialNameList(path);
  tables.LoadNameCheckTable(path);
  FUZZ_CHECK(tables.OfficialNameCount() == (accepted ? lines.size() - 1 : 0),
             "entries of " + fuzz::Printable(plain));
  FUZZ_CHECK(tables.CheckRowCount() == rows, "check rows of " + fuzz::Printable(plain));
  for (const std::string& name : names) {
    FUZZ_CHECK(tables.IsOfficialName(name), "listed " + fuzz::Printable(name));
    FUZZ_CHECK(tables.IsOfficialName(common::ToUpper(name)), "listed " + fuzz::Printable(name));
    const std::string other = name + "x";
    FUZZ_CHECK(tables.IsOfficialName(other) == (names.count(other) > 0),
               "not listed " + fuzz::Printable(other));
  }
  for (const auto& [key, label] : labels) {
    const auto found = tables.CheckLabel(key);
    FUZZ_CHECK(found && *found == label, "label of " + fuzz::Printable(key));
  }
  for (const common::Text& line : lines) {
    const common::Text key = common::ToLower(line);
    if (labels.count(key) == 0) {
      FUZZ_CHECK(!tables.CheckLabel(key), "no label for " + fuzz::Printable(key));
    }
  }
  return 0;
}
