// Path mapping and wildcard matching.
// Properties:
//   - MatchesWildcard agrees with a plain recursive matcher over characters ("*" any run, "?"
//     one character, a double-byte GBK character one character, single-byte letters ignoring
//     case, "*.*" the same as "*");
//   - a path below a folder that does not exist maps component by component: GBK to UTF-8,
//     split on "\" and "/", empty components dropped, nothing looked up;
//   - the path of a listed name is either no path at all or a file directly inside its folder:
//     a name never leads out of it.
#include <cstdint>
#include <string>
#include <vector>

#include "common/text.h"
#include "fuzz/fuzz_support.h"
#include "platform/folder_scan.h"
#include "platform/paths.h"
#include "velmora/cleanup/file_actions.h"

namespace {

// The characters of a GBK text: two bytes for a lead byte with a byte after it, else one.
std::vector<std::string> Characters(const std::string& text) {
  std::vector<std::string> chars;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length =
        i + 1 < text.size() && common::IsLeadByte(static_cast<unsigned char>(text[i])) ? 2 : 1;
    chars.push_back(text.substr(i, length));
    i += length;
  }
  return chars;
}

bool SameCharacter(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  if (a.size() == 2) return a == b;
  return common::ToLower(a) == common::ToLower(b);
}

bool Reference(const std::vector<std::string>& p, std::size_t i, const std::vector<std::string>& n,
               std::size_t j, std::vector<signed char>& memo) {
  signed char& known = memo[i * (n.size() + 1) + j];
  if (known >= 0) return known != 0;
  bool result;
  if (i == p.size()) {
    result = j == n.size();
  } else if (p[i] == "*") {
    result = Reference(p, i + 1, n, j, memo) || (j < n.size() && Reference(p, i, n, j + 1, memo));
  } else if (j == n.size()) {
    result = false;
  } else if (p[i] == "?") {
    result = Reference(p, i + 1, n, j + 1, memo);
  } else {
    result = SameCharacter(p[i], n[j]) && Reference(p, i + 1, n, j + 1, memo);
  }
  known = result ? 1 : 0;
  return result;
}

bool ReferenceMatch(std::string pattern, const std::string& name) {
  if (pattern == "*.*") pattern = "*";
  const auto p = Characters(pattern);
  const auto n = Characters(name);
  std::vector<signed char> memo((p.size() + 1) * (n.size() + 1), -1);
  return Reference(p, 0, n, 0, memo);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  const std::string pattern = common::AsText(input.Bytes(24));
  const std::string name = common::AsText(input.Rest());

  const bool matched = platform::MatchesWildcard(pattern, name);
  FUZZ_CHECK(matched == ReferenceMatch(pattern, name),
             "pattern \"" + fuzz::Printable(pattern) + "\" on \"" + fuzz::Printable(name) +
                 "\": " + (matched ? "matched" : "no match"));

  // Mapping below a folder that is not there.
  const std::string root = "/velmora-fuzz-absent-folder";
  const std::filesystem::path mapped =
      platform::NativePath("\\velmora-fuzz-absent-folder\\" + name);
  std::string expected = root;
  std::string component;
  for (const char c : common::GbkToUtf8(name) + "/") {
    if (c == '\\' || c == '/') {
      if (!component.empty()) expected += "/" + component;
      component.clear();
    } else {
      component += c;
    }
  }
  FUZZ_CHECK(mapped.string() == expected, "\"" + fuzz::Printable(name) + "\" mapped to \"" +
                                              fuzz::Printable(mapped.string()) + "\"");

  // A row's name never leads out of its folder.
  const common::Text folder = (fuzz::ScratchFolder() / "packs").string();
  const common::Text path = velmora::PackagePath(folder, name);
  if (!path.empty()) {
    const std::filesystem::path native = platform::NativePath(path);
    FUZZ_CHECK(native.parent_path() == platform::NativePath(folder) && native.filename() != "." &&
                   native.filename() != "..",
               "name \"" + fuzz::Printable(name) + "\" gives \"" +
                   fuzz::Printable(native.string()) + "\"");
  }
  return 0;
}
