// The reverse of the drive mapping of NativePath: a native place written as a path on a drive
// of the Wine prefix, as a Windows program under that prefix would see it.
#pragma once

#include <filesystem>

#include "common/text.h"

namespace platform {

// The program path of a native place on the drive of the Wine prefix that holds it:
// "D:\Games\ImagePacks2" for a folder under the target of $WINEPREFIX/dosdevices/d:, "D:\" for
// the drive's own folder. The drives other than C: and Z: are tried first, and of those that
// hold the place the one whose folder lies deepest wins (letter order among equals); C: and Z:
// (which usually hold everything) come last, in that order. A place that no drive holds, or a
// prefix without drives, gives ProgramPath(native). A relative place counts from the current
// directory.
common::Text DrivePathOf(const std::filesystem::path& native);

// The same for a program path text: a text that already names a drive ("X:...") or is empty
// stays as it is; any other is mapped to its native place first.
common::Text DrivePathOf(const common::Text& path);

}  // namespace platform
