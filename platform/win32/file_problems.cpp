// Why a file action failed, from the errors of the wide API: a handle opened without
// FILE_SHARE_DELETE (or a locked range) is a file in use, ERROR_ACCESS_DENIED no permission.
#include "platform/file_problems.h"

#include <windows.h>

#include <string>

namespace platform {
namespace {

FileProblem FromError(DWORD error) {
  switch (error) {
    case ERROR_SUCCESS:
      return FileProblem::None;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
      return FileProblem::NotFound;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_USER_MAPPED_FILE:
      return FileProblem::InUse;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_NOT_SUPPORTED:
      return FileProblem::NoPermission;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_NO_UNICODE_TRANSLATION:
      return FileProblem::NameNotRepresentable;
    default:
      return FileProblem::Other;
  }
}

// What opening the file with `access` under full sharing says: another handle that does not
// share that access makes it fail with a sharing violation.
FileProblem TryOpen(const std::filesystem::path& path, DWORD access) {
  const HANDLE file = CreateFileW(
      path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return FromError(GetLastError());
  CloseHandle(file);
  return FileProblem::None;
}

// Whether a new file may be made in the folder: a probe file that goes when its handle closes.
FileProblem TryWriteIn(const std::filesystem::path& folder) {
  const std::filesystem::path probe =
      (folder.empty() ? std::filesystem::path(L".") : folder) /
      (L"~velmora-probe-" + std::to_wstring(GetCurrentProcessId()) + L".tmp");
  const HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_EXISTS ? FileProblem::None : FromError(error);
  }
  CloseHandle(file);
  return FileProblem::None;
}

bool Exists(const std::filesystem::path& path, DWORD* attributes = nullptr) {
  const DWORD found = GetFileAttributesW(path.c_str());
  if (attributes != nullptr) *attributes = found;
  return found != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

bool FileInUse(const std::filesystem::path& path) {
  if (path.empty()) return false;
  return TryOpen(path, DELETE) == FileProblem::InUse;
}

FileProblem RemoveFileWithReason(const std::filesystem::path& path) {
  if (path.empty()) return FileProblem::NotFound;
  DWORD attributes = 0;
  if (!Exists(path, &attributes)) return FromError(GetLastError());
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return FileProblem::Other;
  if (DeleteFileW(path.c_str())) return FileProblem::None;
  return FromError(GetLastError());
}

FileProblem WhyFailed(const std::filesystem::path& source, const std::filesystem::path& target,
                      bool changesSource) {
  if (source.empty() || !Exists(source)) return FileProblem::NotFound;
  const FileProblem reading = TryOpen(source, GENERIC_READ);
  if (reading != FileProblem::None) return reading;
  if (changesSource) {
    const FileProblem removing = TryOpen(source, DELETE);
    if (removing != FileProblem::None) return removing;
    const FileProblem folder = TryWriteIn(source.parent_path());
    if (folder != FileProblem::None) return folder;
  }
  if (!target.empty()) {
    if (Exists(target)) {
      const FileProblem replacing = TryOpen(target, DELETE);
      if (replacing != FileProblem::None) return replacing;
    }
    const FileProblem folder = TryWriteIn(target.parent_path());
    if (folder != FileProblem::None) return folder;
  }
  return FileProblem::Other;
}

}  // namespace platform
