// Arbitrary bytes installed as the update archive, over a small installation that holds a link
// to a folder outside it.
// Properties:
//   - the archive check and the install agree: an archive the check refuses is refused as
//     damaged, one it passes is installed or leaves the installation as it was;
//   - nothing outside the installation ever changes, also not through the link;
//   - an install that does not complete leaves the installation exactly as it was, and no install
//     leaves its staging, backup or journal behind;
//   - an installed archive put every file it names in place.
#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_support.h"
#include "update/install.h"

namespace {

namespace fs = std::filesystem;

void MakeOldInstallation(const fs::path& root, const fs::path& outside) {
  std::error_code ignored;
  fs::remove_all(root, ignored);
  fs::remove_all(outside, ignored);
  fs::create_directories(root / "dir");
  fs::create_directories(outside);
  fuzz::WriteBytes(root / "a.txt", "old a");
  fuzz::WriteBytes(root / "dir" / "b.txt", "old b");
  fuzz::WriteBytes(root / "ro.txt", "read-only");
  fs::permissions(root / "ro.txt", fs::perms::owner_read);
  fuzz::WriteBytes(outside / "victim.txt", "outside");
  fs::create_directory_symlink("../outside", root / "link");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path base = fuzz::ScratchFolder();
  const fs::path root = base / "inst";
  const fs::path outside = base / "outside";
  const fs::path archive = base / "update.zip";
  MakeOldInstallation(root, outside);
  fuzz::WriteBytes(archive, std::string(reinterpret_cast<const char*>(data), size));
  const auto before = fuzz::Snapshot(base);
  const auto outsideBefore = fuzz::Snapshot(outside);

  const std::string why = update::CheckArchive(archive.string());
  const update::InstallOutcome outcome = update::InstallArchive(archive.string(), root.string());
  const std::string detail = "result " + std::to_string(static_cast<int>(outcome.result)) + " (" +
                             outcome.reason + "), check \"" + why + "\"";

  FUZZ_CHECK(why.empty() == (outcome.result != update::InstallResult::Damaged), detail);
  FUZZ_CHECK(fuzz::Snapshot(outside) == outsideBefore, "outside changed; " + detail);
  for (const char* own : {".velmora-update-staging", ".velmora-update-backup",
                          ".velmora-update-journal", ".velmora-update-journal.new"}) {
    FUZZ_CHECK(!fs::exists(fs::symlink_status(root / own)), std::string(own) + " left; " + detail);
  }
  if (outcome.result != update::InstallResult::Installed) {
    FUZZ_CHECK(fuzz::Snapshot(base) == before, "changed; " + detail);
    FUZZ_CHECK(outcome.written.empty(), detail);
  } else {
    for (const std::string& written : outcome.written) {
      FUZZ_CHECK(fs::exists(fs::symlink_status(root / written)), written + "; " + detail);
    }
  }
  return 0;
}
