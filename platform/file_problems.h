// File actions on native paths that say why they failed, for the file menu's report. A native
// path names a file also when its name has no GBK form.
#pragma once

#include <filesystem>

namespace platform {

enum class FileProblem {
  None,
  InUse,                 // another program holds the file (on Linux: a lock on it, see FileInUse)
  NoPermission,          // the file or its folder may not be changed
  NotFound,              // nothing of that name is there
  NameNotRepresentable,  // the name cannot be written in the program's code page
  Other,
};

// True when another program holds the file, as Windows' sharing rules would refuse to delete or
// move it: on Linux, when a lock (flock) is held on it. A game or tool that keeps a package
// locked while it reads it is the stand-in for a package the game has open.
bool FileInUse(const std::filesystem::path& path);

// Removes the file (for good). NotFound when nothing was there; the reason otherwise.
FileProblem RemoveFile(const std::filesystem::path& path);

// Why an action that failed on `source` (and `target`, when given) did: the source is gone, in
// use, or a folder refuses the change. `changesSource` says the action removes the source.
FileProblem WhyFailed(const std::filesystem::path& source, const std::filesystem::path& target,
                      bool changesSource);

}  // namespace platform
