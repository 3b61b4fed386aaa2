// File I/O over Win32 file handles. Paths are wide; the permission bits of the neutral API map to
// the read-only attribute (a mode without the owner's write bit), the only one Windows has.
#include "platform/file_io.h"

#include <windows.h>

#include <algorithm>
#include <system_error>

namespace platform {

namespace {

// Every handle opened here shares reading, writing and deleting, so this process's open handles do
// not block other openers, renames or deletes.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// handle_ keeps the HANDLE as an integer; this turns it back for the API calls.
HANDLE Native(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// Splits a 64-bit offset into the two DWORD halves that ReadFile and WriteFile take as an explicit
// position, e.g. offset 0x100000010 gives Offset 0x10 and OffsetHigh 1.
OVERLAPPED At(std::int64_t offset) {
  OVERLAPPED position{};
  position.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
  position.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
  return position;
}

// Only the owner's write bit (octal 0200) counts: 0644 is writable, 0444 and 0044 are read-only.
bool Writable(unsigned mode) { return (mode & 0200) != 0; }

DWORD Attributes(const std::filesystem::path& path) { return GetFileAttributesW(path.c_str()); }

// Sets or clears the read-only attribute of a file; folders keep theirs (it means something
// else for them).
bool SetReadOnly(const std::filesystem::path& path, bool readOnly) {
  const DWORD attributes = Attributes(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return true;
  DWORD wanted =
      readOnly ? (attributes | FILE_ATTRIBUTE_READONLY) : (attributes & ~FILE_ATTRIBUTE_READONLY);
  // Nothing to change: succeed without touching the file.
  if (wanted == attributes) return true;
  // Clearing the only attribute leaves 0, e.g. a file with just READONLY; FILE_ATTRIBUTE_NORMAL
  // stands for that empty set.
  if (wanted == 0) wanted = FILE_ATTRIBUTE_NORMAL;
  return SetFileAttributesW(path.c_str(), wanted) != 0;
}

// False for a missing path, a folder or a writable file; only an existing read-only non-folder
// gives true.
bool IsReadOnlyFile(const std::filesystem::path& path) {
  const DWORD attributes = Attributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
         (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

}  // namespace

File::~File() {
  // Close resets handle_ to kClosed, so a handle is never closed twice.
  if (IsOpen()) CloseHandle(Native(handle_));
}

File::File(File&& other) noexcept : handle_(other.handle_), sequential_(other.sequential_) {
  // The moved-from object is left closed, so exactly one destructor closes the handle.
  other.handle_ = kClosed;
}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    // The handle held before is closed before the other's is taken over.
    if (IsOpen()) CloseHandle(Native(handle_));
    handle_ = other.handle_;
    sequential_ = other.sequential_;
    other.handle_ = kClosed;
  }
  return *this;
}

// Handles share reading, writing and deleting, so that the download's reader can follow the
// file being written and a file can be renamed while open, as on Unix.
File File::OpenForReading(const std::filesystem::path& path) {
  // OPEN_EXISTING never creates; a missing or unopenable path gives a closed File.
  const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return File();  // a folder cannot be opened without backup semantics
  return File(reinterpret_cast<std::intptr_t>(handle));
}

File File::CreateNew(const std::filesystem::path& path, unsigned mode) {
  // The mode only chooses the attribute given at creation; CREATE_NEW makes the call fail if the
  // path already exists.
  const DWORD attributes = Writable(mode) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
  const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                                    CREATE_NEW, attributes, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return File();
  return File(reinterpret_cast<std::intptr_t>(handle));
}

bool File::WriteAt(std::int64_t offset, const char* data, std::size_t size) {
  // A closed file or a negative offset fails before anything is written.
  if (!IsOpen() || offset < 0) return false;
  while (size > 0) {
    OVERLAPPED position = At(offset);
    // WriteFile takes a DWORD count, so at most 1 GiB (2^30) goes per call: 3 GiB is written as
    // three calls, each at its own offset.
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    DWORD written = 0;
    // A write that reports zero bytes counts as failure, so the loop cannot spin forever.
    if (!WriteFile(Native(handle_), data, chunk, &written, &position) || written == 0) return false;
    data += written;
    size -= written;
    offset += written;
  }
  return true;
}

bool File::Append(const char* data, std::size_t size) {
  // The cursor moves only after the whole write succeeds; a failed write can leave part of the
  // data on disk with the cursor unchanged.
  if (!WriteAt(sequential_, data, size)) return false;
  sequential_ += static_cast<std::int64_t>(size);
  return true;
}

std::int64_t File::ReadAt(std::int64_t offset, char* buffer, std::size_t size) {
  // -1 marks a closed file, a negative offset or a read error; 0 marks the end of the file.
  if (!IsOpen() || offset < 0) return -1;
  OVERLAPPED position = At(offset);
  DWORD got = 0;
  // One read of at most 1 GiB; callers must expect fewer bytes than asked for.
  const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
  if (!ReadFile(Native(handle_), buffer, chunk, &got, &position)) {
    // A positional read past the end fails with ERROR_HANDLE_EOF, which is reported as end of
    // file, not as an error.
    return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
  }
  return got;
}

std::int64_t File::Read(char* buffer, std::size_t size) {
  // Read and Append move the same sequential_ cursor, so mixing them on one File interleaves at
  // the same position.
  const std::int64_t got = ReadAt(sequential_, buffer, size);
  if (got > 0) sequential_ += got;
  return got;
}

bool File::Flush() { return IsOpen() && FlushFileBuffers(Native(handle_)); }

bool File::SetMode(unsigned mode) {
  if (!IsOpen()) return false;
  FILE_BASIC_INFO info{};
  if (!GetFileInformationByHandleEx(Native(handle_), FileBasicInfo, &info, sizeof info))
    return false;
  DWORD attributes = Writable(mode) ? (info.FileAttributes & ~FILE_ATTRIBUTE_READONLY)
                                    : (info.FileAttributes | FILE_ATTRIBUTE_READONLY);
  if (attributes == info.FileAttributes) return true;
  // In FILE_BASIC_INFO a zero attribute field means "leave unchanged", so clearing the last
  // attribute must be written as FILE_ATTRIBUTE_NORMAL.
  info.FileAttributes = attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes;
  return SetFileInformationByHandle(Native(handle_), FileBasicInfo, &info, sizeof info) != 0;
}

bool File::Close() {
  if (!IsOpen()) return false;
  const bool closed = CloseHandle(Native(handle_)) != 0;
  // The handle counts as closed even when CloseHandle fails, so the destructor does not try again.
  handle_ = kClosed;
  return closed;
}

NodeInfo Inspect(const std::filesystem::path& path, bool followLinks) {
  NodeInfo info;
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return info;
  // Every reparse point counts as a link, not only symbolic links.
  info.link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  if (info.link) {
    if (!followLinks) {
      // An unfollowed link reports Other and no size.
      info.kind = NodeKind::Other;
      return info;
    }
    // What the link points to: opening it follows the link.
    const HANDLE target = CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    // A link whose target cannot be opened, such as a dangling one, reports Missing with link
    // still true.
    if (target == INVALID_HANDLE_VALUE) return NodeInfo{NodeKind::Missing, true, 0, std::nullopt};
    BY_HANDLE_FILE_INFORMATION followed;
    const bool ok = GetFileInformationByHandle(target, &followed) != 0;
    CloseHandle(target);
    if (!ok) return NodeInfo{NodeKind::Missing, true, 0, std::nullopt};
    data.dwFileAttributes = followed.dwFileAttributes;
    data.nFileSizeHigh = followed.nFileSizeHigh;
    data.nFileSizeLow = followed.nFileSizeLow;
  }
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    info.kind = NodeKind::Folder;
  } else {
    info.kind = NodeKind::File;
    // Only files get a size, joined from its two 32-bit halves.
    info.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) |
                                          data.nFileSizeLow);
  }
  return info;
}

bool Exists(const std::filesystem::path& path) {
  // Links are not followed here, so a dangling link still exists.
  return Inspect(path, false).kind != NodeKind::Missing;
}

bool IsFolder(const std::filesystem::path& path) { return Inspect(path).kind == NodeKind::Folder; }

bool RenameReplacing(const std::filesystem::path& from, const std::filesystem::path& to) {
  constexpr DWORD kFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
  if (MoveFileExW(from.c_str(), to.c_str(), kFlags)) return true;
  // A read-only file is replaced as well, as a rename replaces it on Unix.
  if (GetLastError() != ERROR_ACCESS_DENIED || !IsReadOnlyFile(to)) return false;
  if (!SetReadOnly(to, false)) return false;
  if (MoveFileExW(from.c_str(), to.c_str(), kFlags)) return true;
  // The retry failed: the target gets its read-only attribute back.
  SetReadOnly(to, true);
  return false;
}

bool RenameNoReplace(const std::filesystem::path& from, const std::filesystem::path& to) {
  // Without MOVEFILE_REPLACE_EXISTING an existing target makes it fail, and without
  // MOVEFILE_COPY_ALLOWED so does a move to another volume.
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
}

bool RemoveFile(const std::filesystem::path& path) {
  if (DeleteFileW(path.c_str())) return true;
  // A read-only file goes as well, as unlink removes it on Unix.
  if (GetLastError() != ERROR_ACCESS_DENIED || !IsReadOnlyFile(path)) return false;
  if (!SetReadOnly(path, false)) return false;
  if (DeleteFileW(path.c_str())) return true;
  SetReadOnly(path, true);
  return false;
}

bool RemoveFolder(const std::filesystem::path& path) { return RemoveDirectoryW(path.c_str()) != 0; }

bool RemoveTree(const std::filesystem::path& path) {
  std::error_code error;
  if (IsFolder(path)) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(path, error)) {
      // Read-only files inside are made writable first, so that remove_all can delete them; errors
      // along the way are ignored.
      if (IsReadOnlyFile(entry.path())) SetReadOnly(entry.path(), false);
    }
    std::filesystem::remove_all(path, error);
  } else if (Exists(path)) {
    RemoveFile(path);
  }
  // The result is only whether the path is gone afterwards.
  return !Exists(path);
}

bool MakeFolder(const std::filesystem::path& path, unsigned /*mode*/) {
  if (CreateDirectoryW(path.c_str(), nullptr)) return true;
  // The mode is not used; an existing folder counts as success, but an existing file at the path
  // does not.
  return GetLastError() == ERROR_ALREADY_EXISTS && IsFolder(path);
}

bool MakeFolders(const std::filesystem::path& path, unsigned mode) {
  if (path.empty()) return false;
  if (IsFolder(path)) return true;
  const std::filesystem::path parent = path.parent_path();
  if (!parent.empty() && parent != path && !MakeFolders(parent, mode)) return false;
  return MakeFolder(path, mode);
}

bool SetMode(const std::filesystem::path& path, unsigned mode) {
  // The path form changes no folder and reports true for one, as SetReadOnly does.
  return SetReadOnly(path, !Writable(mode));
}

// Renames and removals with MOVEFILE_WRITE_THROUGH reach the disk before they return; Windows has
// no separate flush of a folder's entries.
bool FlushFolder(const std::filesystem::path& folder) { return IsFolder(folder); }

std::optional<std::vector<FolderEntry>> ListFolder(const std::filesystem::path& folder) {
  WIN32_FIND_DATAW data;
  const HANDLE find = FindFirstFileW((folder / L"*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) {
    // ERROR_FILE_NOT_FOUND for an existing folder means no entries: an empty list. Any other
    // failure gives nullopt.
    if (GetLastError() == ERROR_FILE_NOT_FOUND && IsFolder(folder))
      return std::vector<FolderEntry>{};
    return std::nullopt;
  }
  std::vector<FolderEntry> entries;
  do {
    const std::wstring_view name = data.cFileName;
    // continue in a do-while jumps to the condition, so FindNextFileW still advances.
    if (name == L"." || name == L"..") continue;
    FolderEntry entry;
    entry.name = std::filesystem::path(std::wstring(name));
    entry.kind =
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? NodeKind::Folder : NodeKind::File;
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      // Reparse points are classified by their target; one whose target is missing becomes Other.
      entry.kind = Inspect(folder / entry.name).kind;
      if (entry.kind == NodeKind::Missing) entry.kind = NodeKind::Other;
    }
    entries.push_back(std::move(entry));
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return entries;
}

}  // namespace platform
