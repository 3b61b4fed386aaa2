/*
 * Lets the start-up recovery run on a program-path directory, converting it to a native path
 * first.
 */
#include "update/start_recovery.h"

#include "platform/paths.h"
#include "update/install.h"

namespace update {

bool RecoverInstallIn(const common::Text& runDirectory) {
  return RecoverInterruptedInstall(platform::NativePath(runDirectory).string());
}

bool RecoverInstallAtStart() { return RecoverInstallIn(platform::RunDirectory()); }

}  // namespace update
