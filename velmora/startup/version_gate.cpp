/*
 * Compares the local and remote version texts to choose between a normal start and handing over to
 * UpDate, and builds the updater's command line from the run directory.
 */
#include "velmora/startup/version_gate.h"

namespace velmora {

GateDecision DecideGate(const common::Text& localVersion, const common::Text& remoteVersion) {
  const common::Text local = common::AsText(localVersion);
  const common::Text remote = common::AsText(remoteVersion);
  if (remote.empty()) return GateDecision::StartNormally;
  return local == remote ? GateDecision::StartNormally : GateDecision::Update;
}

common::Text UpdaterCommandLine(const common::Text& runDirectory) {
  return common::AsText(runDirectory) + "\\UpDate.exe";
}

}  // namespace velmora
