/*
 * Tells why a file could not be removed, moved or copied, as a FileProblem value. FileInUse probes
 * for a flock lock, RemoveFileWithReason checks the file and then maps the errno of unlink, and
 * WhyFailed runs a fixed series of checks after a failed operation, the first one that holds
 * giving the answer.
 */
#include "platform/file_problems.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform {
namespace {

bool Writable(const std::filesystem::path& folder) {
  return ::access(folder.empty() ? "." : folder.c_str(), W_OK) == 0;
}

}  // namespace

bool FileInUse(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  bool held = false;
  // Only EWOULDBLOCK means another holder has a lock; any other failure, like a failed open (a
  // link, under O_NOFOLLOW), counts as not in use.
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    held = errno == EWOULDBLOCK;
  } else {
    ::flock(fd, LOCK_UN);
  }
  ::close(fd);
  return held;
}

FileProblem RemoveFileWithReason(const std::filesystem::path& path) {
  if (path.empty()) return FileProblem::NotFound;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return FileProblem::NotFound;
  // A folder is never removed here, and a locked file is reported before unlink is tried.
  if (S_ISDIR(st.st_mode)) return FileProblem::Other;
  if (FileInUse(path)) return FileProblem::InUse;
  if (::unlink(path.c_str()) == 0) return FileProblem::None;
  switch (errno) {
    case ENOENT:
      return FileProblem::NotFound;
    case EACCES:
    case EPERM:
    case EROFS:
      return FileProblem::NoPermission;
    case EBUSY:
    case ETXTBSY:
      return FileProblem::InUse;
    default:
      return FileProblem::Other;
  }
}

FileProblem WhyFailed(const std::filesystem::path& source, const std::filesystem::path& target,
                      bool changesSource) {
  struct stat st;
  if (source.empty() || ::lstat(source.c_str(), &st) != 0) return FileProblem::NotFound;
  // The source is checked for locks and its folder for writing only when the operation changes the
  // source, as a move does.
  if (changesSource && FileInUse(source)) return FileProblem::InUse;
  if (::access(source.c_str(), R_OK) != 0) return FileProblem::NoPermission;
  if (changesSource && !Writable(source.parent_path())) return FileProblem::NoPermission;
  if (!target.empty()) {
    if (FileInUse(target)) return FileProblem::InUse;
    if (!Writable(target.parent_path())) return FileProblem::NoPermission;
  }
  // No check explains the failure.
  return FileProblem::Other;
}

}  // namespace platform
