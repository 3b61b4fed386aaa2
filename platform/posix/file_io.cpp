// File I/O over POSIX descriptors.
#include "platform/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "platform/posix/posix.h"

namespace platform {

namespace {

// Handles hold the descriptor number as an integer.
int Fd(std::intptr_t handle) { return static_cast<int>(handle); }

NodeKind KindOf(mode_t mode) {
  if (S_ISREG(mode)) return NodeKind::File;
  if (S_ISDIR(mode)) return NodeKind::Folder;
  return NodeKind::Other;
}

}  // namespace

// Only an open file is closed, so moved-from and default objects close nothing.
File::~File() {
  if (IsOpen()) ::close(Fd(handle_));
}

// The source is marked closed so that only one object ever closes the descriptor.
File::File(File&& other) noexcept : handle_(other.handle_), sequential_(other.sequential_) {
  other.handle_ = kClosed;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    if (IsOpen()) ::close(Fd(handle_));
    handle_ = other.handle_;
    sequential_ = other.sequential_;
    other.handle_ = kClosed;
  }
  return *this;
}

File File::OpenForReading(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return File();
  struct stat st;
  // On Linux a folder opens read-only without error, so the type check is what refuses it.
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return File();
  }
  return File(fd);
}

File File::CreateNew(const std::filesystem::path& path, unsigned mode) {
  // O_EXCL makes the call fail when anything, a link included, already has the name; the mode is
  // still masked by the umask.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                        static_cast<mode_t>(mode & 07777));
  if (fd < 0) return File();
  return File(fd);
}

bool File::WriteAt(std::int64_t offset, const char* data, std::size_t size) {
  // A negative offset is refused before it reaches the system call.
  if (!IsOpen() || offset < 0) return false;
  return posix::WriteAllAt(Fd(handle_), data, size, static_cast<off_t>(offset));
}

bool File::Append(const char* data, std::size_t size) {
  // The sequential position moves only after the whole write succeeded.
  if (!WriteAt(sequential_, data, size)) return false;
  sequential_ += static_cast<std::int64_t>(size);
  return true;
}

std::int64_t File::ReadAt(std::int64_t offset, char* buffer, std::size_t size) {
  if (!IsOpen() || offset < 0) return -1;
  for (;;) {
    // Returns the byte count, 0 at the end of the file, or -1; an interrupted call is retried.
    const ssize_t got = ::pread(Fd(handle_), buffer, size, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    return got;
  }
}

std::int64_t File::Read(char* buffer, std::size_t size) {
  const std::int64_t got = ReadAt(sequential_, buffer, size);
  // Neither the end of the file nor an error moves the position.
  if (got > 0) sequential_ += got;
  return got;
}

bool File::Flush() { return IsOpen() && ::fsync(Fd(handle_)) == 0; }

bool File::SetMode(unsigned mode) {
  return IsOpen() && ::fchmod(Fd(handle_), static_cast<mode_t>(mode & 07777)) == 0;
}

bool File::Close() {
  if (!IsOpen()) return false;
  const int fd = Fd(handle_);
  // The handle is marked closed before close, so a failing close is never repeated by the
  // destructor.
  handle_ = kClosed;
  return ::close(fd) == 0;
}

NodeInfo Inspect(const std::filesystem::path& path, bool followLinks) {
  NodeInfo info;
  struct stat st;
  // lstat comes first so that a link is seen as a link.
  if (::lstat(path.c_str(), &st) != 0) return info;
  if (S_ISLNK(st.st_mode)) {
    info.link = true;
    if (!followLinks) {
      info.kind = NodeKind::Other;
      info.mode = st.st_mode & 07777;
      return info;
    }
    // A link to nothing returns with link set but no kind or size.
    if (::stat(path.c_str(), &st) != 0) return info;  // a link to nothing
  }
  info.kind = KindOf(st.st_mode);
  info.size = static_cast<std::int64_t>(st.st_size);
  info.mode = st.st_mode & 07777;
  return info;
}

bool Exists(const std::filesystem::path& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

bool IsFolder(const std::filesystem::path& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool RenameReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  return ::rename(from.c_str(), to.c_str()) == 0;
}

bool RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
  // With RENAME_NOREPLACE an existing target fails with EEXIST, which is returned as false.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  const int error = errno;
  if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP) return false;
  // A file system without the exclusive rename: a link refuses an existing target.
  if (::link(from.c_str(), to.c_str()) != 0) return false;
  // When the source cannot be unlinked the new name is removed again, so the source is left as it
  // was under one name.
  if (::unlink(from.c_str()) != 0) {
    ::unlink(to.c_str());
    return false;
  }
  return true;
}

bool RemoveFile(const std::filesystem::path& path) { return ::unlink(path.c_str()) == 0; }

bool RemoveFolder(const std::filesystem::path& path) { return ::rmdir(path.c_str()) == 0; }

bool RemoveTree(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::remove_all(path, error);
  // Success is judged by whether the path is gone, so a path that never existed gives true.
  return !Exists(path);
}

bool MakeFolder(const std::filesystem::path& path, unsigned mode) {
  // The folder starts at 0700 and only then gets its mode, which chmod applies without the umask;
  // an existing folder counts as made.
  if (::mkdir(path.c_str(), 0700) != 0) return errno == EEXIST && IsFolder(path);
  return ::chmod(path.c_str(), static_cast<mode_t>(mode & 07777)) == 0;
}

bool MakeFolders(const std::filesystem::path& path, unsigned mode) {
  if (path.empty() || IsFolder(path)) return true;
  const std::filesystem::path parent = path.parent_path();
  // Parents are made first, from the top down; "/" is its own parent, which ends the recursion.
  if (!parent.empty() && parent != path && !MakeFolders(parent, mode)) return false;
  return MakeFolder(path, mode);
}

bool SetMode(const std::filesystem::path& path, unsigned mode) {
  return ::chmod(path.c_str(), static_cast<mode_t>(mode & 07777)) == 0;
}

bool FlushFolder(const std::filesystem::path& folder) {
  // An empty path means the current folder.
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool flushed = ::fsync(fd) == 0;
  ::close(fd);
  return flushed;
}

std::optional<std::vector<FolderEntry>> ListFolder(const std::filesystem::path& folder) {
  posix::DirectoryReader reader(folder);
  // Nothing stands for an unreadable folder, unlike an empty list for an empty one.
  if (!reader.IsOpen()) return std::nullopt;
  std::vector<FolderEntry> entries;
  while (const auto item = reader.Next()) {
    entries.push_back(FolderEntry{std::filesystem::path(std::string(item->name)), item->kind});
  }
  return entries;
}

}  // namespace platform
