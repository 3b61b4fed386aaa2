// The version gate of Velmora's start: what the program does with the local version file and the
// version on the release page (both read as common/release.h says, the way UpDate reads them).
#pragma once

#include "common/release.h"
#include "common/text.h"

namespace velmora {

using common::LocalVersionPath;
using common::ReadLocalVersion;
using common::RemoteVersionOf;

enum class GateDecision {
  StartNormally,  // the versions are the same, or the page gave no version to compare with
  Update,         // the page names another version: hand over to UpDate
};

// Equal texts (byte for byte, case-sensitive, untrimmed) start normally. An empty remote version
// means the page could not be read or carried no version: nothing is known about a newer
// release, so the program starts normally rather than sending the player to an update that may
// not exist. Any other difference, an older page version included, is an update.
GateDecision DecideGate(const common::Text& localVersion, const common::Text& remoteVersion);

// The command line that starts the updater: the run directory followed by "\UpDate.exe".
common::Text UpdaterCommandLine(const common::Text& runDirectory);

}  // namespace velmora
