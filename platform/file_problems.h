// File actions on native paths that say why they failed, for the file menu's report. A native
// path names a file also when its name has no GBK form.
#pragma once

#include <filesystem>

namespace platform {

enum class FileProblem {
  None,
  InUse,                 // another program holds the file (see FileInUse)
  NoPermission,          // the file or its folder may not be changed
  NotFound,              // nothing of that name is there
  NameNotRepresentable,  // the name cannot be written in the program's code page
  Other,
};

// True when another program holds the file so that deleting or moving it is refused: on Windows
// a handle that does not share deleting; on Linux a lock (flock) on it, the stand-in for a package
// that a game or tool keeps open while it reads it.
bool FileInUse(const std::filesystem::path& path);

// Removes the file (for good). NotFound when nothing was there; the reason otherwise.
FileProblem RemoveFileWithReason(const std::filesystem::path& path);

// Why an action that failed on `source` (and `target`, when given) did: the source is gone, in
// use, or a folder refuses the change. `changesSource` says the action removes the source.
FileProblem WhyFailed(const std::filesystem::path& source, const std::filesystem::path& target,
                      bool changesSource);

}  // namespace platform
