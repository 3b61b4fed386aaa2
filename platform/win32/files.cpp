// Directory search and file actions over program path texts, with FindFirstFileW and the file
// functions of the wide API. A path text is the native path; only its code page changes.
#include "platform/files.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cwchar>
#include <string>

#include "platform/dates.h"
#include "platform/win32/archive_rule.h"
#include "platform/win32/wide.h"

namespace platform {
namespace {

std::wstring Wide(const common::Text& path) { return win32::ToWide(common::AsText(path)); }

bool IsDots(const wchar_t* name) {
  return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

bool IsFolder(const WIN32_FIND_DATAW& data) {
  return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Calls visit(data) for every entry that FindFirstFileW/FindNextFileW give for the pattern, in
// their order, "." and ".." included.
template <typename Visit>
void ForEachEntry(const common::Text& pattern, Visit&& visit) {
  const std::wstring wide = Wide(pattern);
  if (wide.empty()) return;
  WIN32_FIND_DATAW data;
  const HANDLE find = FindFirstFileW(wide.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    visit(data);
  } while (FindNextFileW(find, &data));
  FindClose(find);
}

DWORD Attributes(const std::wstring& path) { return GetFileAttributesW(path.c_str()); }

// The process that wrote a temporary file ".velmora-<pid>-<n>.tmp" has ended (or never ran).
bool WriterEnded(const wchar_t* name) {
  const wchar_t* mark = std::wcsstr(name, L".velmora-");
  if (mark == nullptr) return false;
  wchar_t* end = nullptr;
  const unsigned long pid = std::wcstoul(mark + 9, &end, 10);
  if (end == mark + 9 || *end != L'-' || pid == 0 || pid == GetCurrentProcessId()) return false;
  const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;  // no such process
  DWORD code = 0;
  const bool ended = GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
  CloseHandle(process);
  return ended;
}

// Removes the temporary files that copies of processes which no longer run left in the folder of
// `target`: a copy killed midway leaves its "<name>.velmora-<pid>-<n>.tmp" behind.
void RemoveStaleTemps(const std::wstring& target) {
  const std::size_t slash = target.find_last_of(L"\\/");
  const std::wstring folder =
      slash == std::wstring::npos ? std::wstring() : target.substr(0, slash + 1);
  WIN32_FIND_DATAW data;
  const HANDLE find = FindFirstFileW((folder + L"*.velmora-*.tmp").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return;
  do {
    if (!IsFolder(data) && WriterEnded(data.cFileName)) {
      DeleteFileW((folder + data.cFileName).c_str());
    }
  } while (FindNextFileW(find, &data));
  FindClose(find);
}

// A name beside the target for the data on its way in: same folder, so the final rename stays
// on one volume. Stale temporary files of the folder are removed first.
std::wstring TempBeside(const std::wstring& target) {
  RemoveStaleTemps(target);
  static std::atomic<unsigned> counter{0};
  wchar_t suffix[48];
  std::swprintf(suffix, sizeof suffix / sizeof suffix[0], L".velmora-%lu-%u.tmp",
                static_cast<unsigned long>(GetCurrentProcessId()), counter.fetch_add(1));
  return target + suffix;
}

// Puts the finished temporary file in the target's place in one rename, written through to the
// disk. A read-only target is replaced as well. The temporary file goes on failure.
bool ReplaceWith(const std::wstring& temp, const std::wstring& target) {
  constexpr DWORD kFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
  if (MoveFileExW(temp.c_str(), target.c_str(), kFlags)) return true;
  const DWORD error = GetLastError();
  const DWORD attributes = Attributes(target);
  if (error == ERROR_ACCESS_DENIED && attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_READONLY) != 0 && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
      SetFileAttributesW(target.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
    if (MoveFileExW(temp.c_str(), target.c_str(), kFlags)) return true;
    SetFileAttributesW(target.c_str(), attributes);
  }
  DeleteFileW(temp.c_str());
  return false;
}

bool WriteAll(HANDLE file, const char* data, std::size_t size) {
  while (size > 0) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(file, data, chunk, &written, nullptr) || written == 0) return false;
    data += written;
    size -= written;
  }
  return true;
}

// Copies source to a new temporary file beside target, its data on the disk (the rename that
// follows does not flush it, MOVEFILE_WRITE_THROUGH or not); false (and nothing left) on failure.
bool CopyToTemp(const std::wstring& source, const std::wstring& target, std::wstring& temp) {
  temp = TempBeside(target);
  if (CopyFileW(source.c_str(), temp.c_str(), TRUE)) {
    const HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      const bool flushed = FlushFileBuffers(file) != 0;
      CloseHandle(file);
      if (flushed) return true;
    }
  }
  DeleteFileW(temp.c_str());
  return false;
}

}  // namespace

std::vector<DirEntry> ListEntries(const common::Text& pattern) {
  std::vector<DirEntry> entries;
  ForEachEntry(pattern, [&](const WIN32_FIND_DATAW& data) {
    if (IsDots(data.cFileName)) return;
    entries.push_back({win32::FromWide(data.cFileName), IsFolder(data)});
  });
  return entries;
}

std::vector<common::Text> FindEntries(const common::Text& pattern) {
  std::vector<common::Text> names;
  win32::ArchiveRule rule;
  ForEachEntry(pattern, [&](const WIN32_FIND_DATAW& data) {
    if (rule.Take((data.dwFileAttributes & FILE_ATTRIBUTE_ARCHIVE) != 0, IsFolder(data),
                  IsDots(data.cFileName))) {
      names.push_back(win32::FromWide(data.cFileName));
    }
  });
  return names;
}

common::Text ModifiedDateText(const common::Text& path) {
  bool found = false;
  FILETIME written{};
  ForEachEntry(path, [&](const WIN32_FIND_DATAW& data) {
    if (found) return;
    found = true;
    written = data.ftLastWriteTime;
  });
  SYSTEMTIME utc{};
  SYSTEMTIME local{};
  if (!found || !FileTimeToSystemTime(&written, &utc) ||
      !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) {
    return MissingFileDateText();
  }
  return DateText(local.wYear, local.wMonth, local.wDay);
}

bool FileExists(const common::Text& path) {
  const DWORD attributes = Attributes(Wide(path));
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool FolderExists(const common::Text& path) {
  const DWORD attributes = Attributes(Wide(path));
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::optional<std::string> ReadFileBytes(const common::Text& path) {
  const std::wstring wide = Wide(path);
  if (wide.empty()) return std::nullopt;
  const HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string bytes;
  LARGE_INTEGER size{};
  if (GetFileSizeEx(file, &size) && size.QuadPart > 0 && size.QuadPart < (1LL << 31)) {
    bytes.reserve(static_cast<std::size_t>(size.QuadPart));
  }
  char buffer[1 << 16];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, buffer, sizeof buffer, &got, nullptr)) {
      CloseHandle(file);
      return std::nullopt;
    }
    if (got == 0) break;
    bytes.append(buffer, got);
  }
  CloseHandle(file);
  return bytes;
}

bool WriteFileBytes(const common::Text& path, const std::string& bytes) {
  const std::wstring target = Wide(path);
  if (target.empty()) return false;
  const DWORD attributes = Attributes(target);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return false;
  }
  const std::wstring temp = TempBeside(target);
  const HANDLE file = CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool written = WriteAll(file, bytes.data(), bytes.size()) && FlushFileBuffers(file);
  CloseHandle(file);
  if (!written) {
    DeleteFileW(temp.c_str());
    return false;
  }
  return ReplaceWith(temp, target);
}

bool DeleteFileAt(const common::Text& path) {
  const std::wstring wide = Wide(path);
  return !wide.empty() && DeleteFileW(wide.c_str());
}

bool CopyFileReplacing(const common::Text& source, const common::Text& target) {
  return CopyFileReplacing(std::filesystem::path(Wide(source)),
                           std::filesystem::path(Wide(target)));
}

bool CopyFileReplacing(const std::filesystem::path& source, const std::filesystem::path& target) {
  const std::wstring from = source.native();
  const std::wstring to = target.native();
  if (from.empty() || to.empty()) return false;
  const DWORD attributes = Attributes(to);
  // A folder is not replaced, nor a read-only file: the system's own copy refuses one.
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY)) != 0) {
    return false;
  }
  std::wstring temp;
  if (!CopyToTemp(from, to, temp)) return false;
  return ReplaceWith(temp, to);
}

bool MoveFileNoReplace(const common::Text& source, const common::Text& target) {
  return MoveFileNoReplace(std::filesystem::path(Wide(source)),
                           std::filesystem::path(Wide(target)));
}

bool MoveFileNoReplace(const std::filesystem::path& source, const std::filesystem::path& target) {
  const std::wstring from = source.native();
  const std::wstring to = target.native();
  if (from.empty() || to.empty()) return false;
  if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) return true;
  const DWORD error = GetLastError();
  const DWORD attributes = Attributes(from);
  if (error != ERROR_NOT_SAME_DEVICE || attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return false;
  }
  // Another volume: copy, publish the copy without replacing anything, then remove the source.
  // MOVEFILE_COPY_ALLOWED would keep both files when the source refuses to go; here the copy
  // goes again, so a failed move leaves exactly the files that were there before.
  std::wstring temp;
  if (!CopyToTemp(from, to, temp)) return false;
  if (!MoveFileExW(temp.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH)) {
    DeleteFileW(temp.c_str());
    return false;
  }
  if (!DeleteFileW(from.c_str())) {
    DeleteFileW(to.c_str());
    return false;
  }
  return true;
}

}  // namespace platform
