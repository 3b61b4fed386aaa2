// A folder scan on Windows: the system's own search answers each question. FindFirstFileW
// matches the wildcard (long and short names, ignoring case) and looks a name up without reading
// the folder, so nothing is read ahead; only the entries a match found are kept, by position, so
// that each can be asked about by its name on disk.
#include "platform/folder_scan.h"

#include <windows.h>

#include <deque>
#include <string>

#include "common/text.h"
#include "platform/dates.h"
#include "platform/files.h"
#include "platform/win32/archive_rule.h"
#include "platform/win32/wide.h"

namespace platform {

struct FolderScan::Listing {
  common::Text folder;                      // with a trailing separator
  mutable std::deque<std::string> lowered;  // FindLowerCase's names, kept for the views
  // The entries that Match found, in the order found; a position stays valid for the scan.
  struct Entry {
    std::string lower;    // GBK, lower case ("?" for a character GBK cannot hold)
    std::wstring native;  // the name on disk
  };
  mutable std::deque<Entry> matched;
};

namespace {

common::Text WithSeparator(const common::Text& folder) {
  common::Text text = common::AsText(folder);
  if (!text.empty() && text.back() != '\\' && text.back() != '/') text += '\\';
  return text;
}

bool IsDots(const wchar_t* name) {
  return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

}  // namespace

FolderScan::FolderScan(const common::Text& folder) {
  if (common::AsText(folder).empty() || !FolderExists(folder)) return;
  listing_ = std::make_unique<Listing>();
  listing_->folder = WithSeparator(folder);
}

FolderScan::~FolderScan() = default;

std::vector<common::Text> FolderScan::Find(std::string_view pattern) const {
  if (!listing_) return {};
  return FindEntries(listing_->folder + std::string(pattern));
}

std::vector<std::string_view> FolderScan::FindLowerCase(std::string_view pattern) const {
  std::vector<std::string_view> names;
  for (const common::Text& name : Find(pattern)) {
    listing_->lowered.push_back(common::ToLower(name));
    names.push_back(listing_->lowered.back());
  }
  return names;
}

common::Text FolderScan::ModifiedDateText(std::string_view name) const {
  if (!listing_) return MissingFileDateText();
  return platform::ModifiedDateText(listing_->folder + std::string(name));
}

std::vector<std::size_t> FolderScan::Match(std::string_view pattern) const {
  std::vector<std::size_t> positions;
  if (!listing_) return positions;
  // The same search and the same archive rule as Find, keeping each entry's name on disk.
  const std::wstring wide = win32::ToWide(listing_->folder + std::string(pattern));
  WIN32_FIND_DATAW data;
  const HANDLE find = FindFirstFileW(wide.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return positions;
  win32::ArchiveRule rule;
  do {
    const bool folder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (rule.Take((data.dwFileAttributes & FILE_ATTRIBUTE_ARCHIVE) != 0, folder,
                  IsDots(data.cFileName))) {
      positions.push_back(listing_->matched.size());
      listing_->matched.push_back(
          {common::ToLower(win32::FromWide(data.cFileName)), std::wstring(data.cFileName)});
    }
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return positions;
}

std::string_view FolderScan::LowerCaseName(std::size_t entry) const {
  if (!listing_ || entry >= listing_->matched.size()) return {};
  return listing_->matched[entry].lower;
}

std::filesystem::path FolderScan::NativeName(std::size_t entry) const {
  if (!listing_ || entry >= listing_->matched.size()) return {};
  return std::filesystem::path(listing_->matched[entry].native);
}

common::Text FolderScan::ModifiedDateTextOf(std::size_t entry) const {
  if (!listing_ || entry >= listing_->matched.size()) return MissingFileDateText();
  // Looked at now, by the name on disk: also a name that has no GBK form.
  const std::wstring path = win32::ToWide(listing_->folder) + listing_->matched[entry].native;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  SYSTEMTIME utc{};
  SYSTEMTIME local{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data) ||
      !FileTimeToSystemTime(&data.ftLastWriteTime, &utc) ||
      !SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local)) {
    return MissingFileDateText();
  }
  return DateText(local.wYear, local.wMonth, local.wDay);
}

}  // namespace platform
