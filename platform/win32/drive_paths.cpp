// On Windows a folder the chooser gives is already a path on its drive: nothing to map back.
#include "platform/drive_paths.h"

#include "platform/paths.h"

namespace platform {

common::Text DrivePathOf(const std::filesystem::path& native) {
  if (native.empty()) return {};
  return ProgramPath(native);
}

common::Text DrivePathOf(const common::Text& path) { return common::AsText(path); }

}  // namespace platform
