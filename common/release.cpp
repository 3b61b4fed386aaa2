/*
 * Supplies the release page address, reads the local version file and takes the three
 * marker-delimited values out of a downloaded release page. Each page value is the text between a
 * GBK start marker and the end marker after it, found by TextBetween once AsText has cut the page
 * at its first zero byte.
 */
#include "common/release.h"

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/files.h"

namespace common {

using namespace literals;

namespace {
// The one place where the release page address is written down.
constexpr const char* kReleasePageUrl = "http://velmora.blog.example.net/release.html";
}  // namespace

Text ReleasePageUrl() {
  const char* overridden = std::getenv("VELMORA_RELEASE_URL");
  // A variable that is set but empty falls back to the compiled-in address.
  if (overridden != nullptr && *overridden != '\0') return Text(overridden);
  return Text(kReleasePageUrl);
}

Text LocalVersionPath() { return "皮肤图片\\版本.txt"_gbk; }

Text ReadLocalVersion(const Text& path) {
  std::optional<std::string> bytes = platform::ReadFileBytes(path);
  if (!bytes) return {};
  return AsText(*bytes);
}

Text RemoteVersionOf(std::string_view page) {
  static const Text kStart = "版本前"_gbk;
  static const Text kEnd = "版本后"_gbk;
  return TextBetween(AsText(page), kStart, kEnd);
}

Text NotesShareValue(std::string_view page) {
  static const Text kStart = "文本前"_gbk;
  static const Text kEnd = "文本后"_gbk;
  return TextBetween(AsText(page), kStart, kEnd);
}

Text PackageShareValue(std::string_view page) {
  static const Text kStart = "发表前"_gbk;
  static const Text kEnd = "发表后"_gbk;
  return TextBetween(AsText(page), kStart, kEnd);
}

}  // namespace common
