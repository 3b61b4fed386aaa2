// Installing the update archive over the installation, all or nothing.
//
// The archive is first checked and extracted in one pass into a staging folder beside the
// installation (same file system): every entry's CRC and size are verified by reading it to its
// end, and an archive with an unsafe entry (an absolute path, a drive letter, "..", a symbolic
// link, an encrypted entry, two names that differ only in case), with no entry at all, or whose
// entries would expand beyond 4 GiB in all or beyond 100 times their packed size (an entry above
// 1 MiB) is refused as damaged, before anything is written. Entries of the zip64 form (2 GiB and
// more) are read like any other. Only then are the installation's files swapped for the staged
// ones, each replaced file kept as a backup until every swap has succeeded; when one swap fails,
// every replaced file is put back. A journal in the installation folder records the swap, so that
// an install cut short by a kill is finished or rolled back by RecoverInterruptedInstall on the
// next start: the installation is then exactly the old one or exactly the new one.
//
// Nothing is written through a symbolic link: an entry whose target is, or lies below, a link of
// the installation leaves the installation as it is. Recovery acts only on relative paths inside
// the installation that pass through no link; a journal naming anything else is damaged, and
// only the backups found are put back.
//
// Names are UTF-8 when the entry says so (flag bit 11, or a Unicode path extra field written for
// the name as it stands) and GBK otherwise. Entries made on Unix
// bring their permission bits; otherwise a replaced file keeps its mode and a new file gets the
// usual rw-r--r--. A read-only file of the installation is replaced all the same.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace update {

enum class InstallResult {
  Installed,   // every entry is in place
  Damaged,     // the archive is missing, unreadable, empty, unsafe or fails a check;
               // nothing of the installation was touched
  RolledBack,  // a file could not be replaced; every replaced file was put back
};

struct InstallOutcome {
  InstallResult result = InstallResult::Damaged;
  std::string reason;                // for tests and diagnostics; never shown to the user
  std::vector<std::string> written;  // relative native paths written, in archive order: every
                                     // file and folder when installed, nothing otherwise
};

// Checks the whole archive without writing anything: every entry read to its end with its CRC
// and size verified, and the safety rules above. Returns an empty text when it passes, else why
// not.
std::string CheckArchive(const std::string& archiveNativePath);

// Installs the archive into the folder (native paths). The staged files and their folders are
// on the disk before the journal allows the swap. The archive itself is left where it is, unless
// `removeArchiveWhenDone`: the journal then names it, and it is removed once every file is in
// place, before the journal goes (so that the recovery of an install cut short in its clean-up
// removes it as well).
InstallOutcome InstallArchive(const std::string& archiveNativePath,
                              const std::string& installNativeFolder,
                              bool removeArchiveWhenDone = false);

// Finishes or rolls back an install that a kill cut short, and removes a leftover staging folder.
// An install that is finished here also loses the archive its journal names.
// Returns true when there was something to recover. Cheap when there is nothing to do.
bool RecoverInterruptedInstall(const std::string& installNativeFolder);

namespace detail {
// Test seam: called before each rename of the swap with the target's native path; returning
// false makes that rename fail as if the system had refused it. nullptr restores the default.
using RenameHook = bool (*)(const std::string& targetNativePath);
void SetRenameHook(RenameHook hook);

// Test seam: called just before each change on disk that an interrupted install must be able to
// undo or finish: "stage" (one staged file), "journal" (the swap journal), "folder" (a new folder
// of the installation), "backup" (an old file moved aside), "place" (a new file moved in),
// "commit" (the journal marked done), "cleanup" (backups and staging removed). A test that ends
// the process in the hook simulates a kill at that step. nullptr restores the default.
using StepHook = void (*)(const char* step);
void SetStepHook(StepHook hook);
}  // namespace detail

}  // namespace update
