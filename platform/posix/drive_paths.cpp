/*
 * Turns a native Linux path into a drive-letter path of the Wine prefix. WinePrefixFolder picks
 * the prefix, PrefixDrives resolves each letter link under "dosdevices" to a real folder, Below
 * strips a drive folder off the front of the path, and DrivePathOf picks one drive in three rounds
 * and joins the rest with backslashes. A path that cannot be resolved, or that no drive holds,
 * falls back to ProgramPath. The text overload returns texts that already begin with a letter and
 * a colon unchanged.
 */
#include "platform/drive_paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/paths.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// $WINEPREFIX, else ~/.wine: the prefix NativePath maps drive letters through.
fs::path WinePrefixFolder() {
  // An empty variable counts as unset, so the next source is tried.
  if (const char* prefix = std::getenv("WINEPREFIX"); prefix != nullptr && *prefix != '\0') {
    return prefix;
  }
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return fs::path(home) / ".wine";
  }
  if (const passwd* user = ::getpwuid(::getuid()); user != nullptr && user->pw_dir != nullptr) {
    return fs::path(user->pw_dir) / ".wine";
  }
  return {};
}

struct Drive {
  char letter;
  fs::path folder;  // the drive's folder, resolved
};

// The drives of the prefix ("a:" to "z:" in dosdevices; "x::" entries are raw devices).
std::vector<Drive> PrefixDrives() {
  std::vector<Drive> drives;
  const fs::path prefix = WinePrefixFolder();
  // With no prefix there are no drives, and DrivePathOf falls back to ProgramPath.
  if (prefix.empty()) return drives;
  for (char letter = 'a'; letter <= 'z'; ++letter) {
    const fs::path link = prefix / "dosdevices" / std::string{letter, ':'};
    std::error_code error;
    // A missing letter link fails here, and a link to a device fails the folder test, so neither
    // becomes a drive.
    const fs::path folder = fs::canonical(link, error);
    if (!error && fs::is_directory(folder, error)) drives.push_back({letter, folder});
  }
  return drives;
}

// The components of `place` below `folder`, or nothing when `folder` does not hold it.
std::optional<std::vector<fs::path>> Below(const fs::path& folder, const fs::path& place) {
  auto f = folder.begin();
  auto p = place.begin();
  // p moves in step with f, so after the loop it points at the first component below the folder.
  for (; f != folder.end(); ++f, ++p) {
    // std::filesystem yields an empty last component for a trailing separator, which must match
    // nothing.
    if (f->empty()) continue;  // a trailing separator
    if (p == place.end() || *f != *p) return std::nullopt;
  }
  std::vector<fs::path> rest;
  for (; p != place.end(); ++p) {
    if (!p->empty()) rest.push_back(*p);
  }
  return rest;
}

std::size_t Depth(const fs::path& folder) {
  std::size_t depth = 0;
  for (const auto& part : folder) depth += part.empty() ? 0 : 1;
  return depth;
}

}  // namespace

common::Text DrivePathOf(const fs::path& native) {
  if (native.empty()) return {};
  std::error_code error;
  const fs::path place = fs::weakly_canonical(fs::absolute(native, error), error);
  if (error) return ProgramPath(native);

  const Drive* best = nullptr;
  std::vector<fs::path> bestRest;
  // Ordinary drives first, the deepest folder winning; then C:, then Z:.
  const std::vector<Drive> drives = PrefixDrives();
  // A round runs only while no earlier round has found a drive, so C: and Z: are used only when no
  // other letter holds the path.
  for (int round = 0; round < 3 && best == nullptr; ++round) {
    for (const Drive& drive : drives) {
      const bool wanted = round == 0   ? drive.letter != 'c' && drive.letter != 'z'
                          : round == 1 ? drive.letter == 'c'
                                       : drive.letter == 'z';
      if (!wanted) continue;
      std::optional<std::vector<fs::path>> rest = Below(drive.folder, place);
      if (!rest) continue;
      // The strict comparison keeps the earlier letter on a tie of depths.
      if (best == nullptr || Depth(drive.folder) > Depth(best->folder)) {
        best = &drive;
        bestRest = std::move(*rest);
      }
    }
  }
  if (best == nullptr) return ProgramPath(native);

  // For example 'd' becomes "D:"; a path at the drive's folder itself gives "D:\".
  common::Text text{static_cast<char>(best->letter - 'a' + 'A'), ':'};
  if (bestRest.empty()) return text + "\\";
  for (const fs::path& part : bestRest) text += "\\" + ProgramPath(part);
  return text;
}

common::Text DrivePathOf(const common::Text& path) {
  const common::Text text = common::AsText(path);
  if (text.empty()) return text;
  const bool namesDrive =
      text.size() >= 2 && text[1] == ':' &&
      ((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z'));
  if (namesDrive) return text;
  return DrivePathOf(NativePath(text));
}

}  // namespace platform
