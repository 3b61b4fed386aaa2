// File I/O for the download and the install: files opened by handle, written at positions and
// flushed to the disk, renames that do or do not replace, folders, modes and folder listings.
//
// Paths here are native paths (std::filesystem::path: UTF-8 bytes on Linux, UTF-16 on
// Windows); NativePath (platform/paths.h) makes one from a program path text. Nothing throws:
// every failure is a false, an empty optional or a File that is not open.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// An open file. Move-only; the destructor closes it (without reporting a failure: call Close()
// where the result matters).
class File {
 public:
  File() = default;
  ~File();
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // An existing file for reading. Folders are refused.
  static File OpenForReading(const std::filesystem::path& path);
  // A new file for writing, created exclusively: fails when anything (a file, a folder, a link)
  // already has the name. `mode` is the permission set where the system has one (Unix
  // rw-r--r-- is 0644); elsewhere a mode without the owner's write bit makes the file read-only.
  static File CreateNew(const std::filesystem::path& path, unsigned mode = 0644);

  bool IsOpen() const { return handle_ != kClosed; }

  // Writes every byte at the offset (the file grows as needed); false on any failure.
  bool WriteAt(std::int64_t offset, const char* data, std::size_t size);
  // Writes every byte at the current end of what this handle has written.
  bool Append(const char* data, std::size_t size);
  // Reads up to `size` bytes at the offset: the count read, 0 at the end, -1 on a failure.
  std::int64_t ReadAt(std::int64_t offset, char* buffer, std::size_t size);
  // Reads the next bytes after what this handle has read: the count, 0 at the end, -1 on failure.
  std::int64_t Read(char* buffer, std::size_t size);
  // Sends the file's data to the disk before returning.
  bool Flush();
  // Sets the permission bits where the system has them (see CreateNew).
  bool SetMode(unsigned mode);
  // Closes the handle; false when the system reports a failure of the last writes.
  bool Close();

 private:
  static constexpr std::intptr_t kClosed = -1;
  explicit File(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_ = kClosed;  // the system's handle (a descriptor on Unix)
  std::int64_t sequential_ = 0;     // offset of Append and Read
};

enum class NodeKind { Missing, File, Folder, Other };

struct NodeInfo {
  NodeKind kind = NodeKind::Missing;
  bool link = false;             // the name itself is a symbolic link (not followed)
  std::int64_t size = 0;         // bytes of a file
  std::optional<unsigned> mode;  // permission bits, where the system has them
};

// What is at the path. A symbolic link is followed unless `followLinks` is false; a link to
// nothing is Missing when followed and Other when not.
NodeInfo Inspect(const std::filesystem::path& path, bool followLinks = true);

// Something of any kind is at the path (a dangling link counts).
bool Exists(const std::filesystem::path& path);
bool IsFolder(const std::filesystem::path& path);

// Renames, replacing a file at `to` in one step (no moment without either file).
bool RenameReplacing(const std::filesystem::path& from, const std::filesystem::path& to);
// Renames unless something is at `to` (then false, nothing changed).
bool RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// Removes a file or a link (not a folder). False when nothing was removed.
bool RemoveFile(const std::filesystem::path& path);
// Removes an empty folder.
bool RemoveFolder(const std::filesystem::path& path);
// Removes a folder with everything below it, or a file; true when nothing is left there.
bool RemoveTree(const std::filesystem::path& path);

// Creates one folder with the mode whatever the process's file creation mask. An existing folder
// is fine (its mode is left alone); anything else in the way fails.
bool MakeFolder(const std::filesystem::path& path, unsigned mode = 0755);
// Every missing folder up to and including the path, each with the mode.
bool MakeFolders(const std::filesystem::path& path, unsigned mode = 0700);

// Sets the permission bits of the file or folder where the system has them.
bool SetMode(const std::filesystem::path& path, unsigned mode);

// Sends the folder's entries (names created, renamed or removed in it) to the disk.
bool FlushFolder(const std::filesystem::path& folder);

// One entry of a folder listing.
struct FolderEntry {
  std::filesystem::path name;       // the name as the system stores it (one component)
  NodeKind kind = NodeKind::Other;  // a link counts as what it points to
};

// The entries of a folder in the order the system lists them, without "." and "..".
// Nothing when the folder cannot be read.
std::optional<std::vector<FolderEntry>> ListFolder(const std::filesystem::path& folder);

}  // namespace platform
