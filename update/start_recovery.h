// The first thing Velmora and UpDate do when they start, before they read any file of the
// installation: an install of the update archive that a kill or a power cut interrupted is
// finished (when its journal says every file was in place; the package archive then goes too) or
// rolled back, so that whichever program the player starts runs on exactly the old installation
// or exactly the new one.
#pragma once

#include "common/text.h"

namespace update {

// Recovers the installation in the run directory (the folder of the running program, which is
// the folder UpDate installs into). True when an interrupted install was found.
bool RecoverInstallAtStart();

// The same for the installation in `runDirectory` (program path text).
bool RecoverInstallIn(const common::Text& runDirectory);

}  // namespace update
