// A folder scan on Windows: the system's own search answers each question. FindFirstFileW
// matches the wildcard (long and short names, ignoring case) and looks a name up without reading
// the folder, so nothing needs to be kept between the questions but the folder's path.
#include "platform/folder_scan.h"

#include <deque>
#include <string>

#include "common/text.h"
#include "platform/files.h"

namespace platform {

struct FolderScan::Listing {
  common::Text folder;                      // with a trailing separator
  mutable std::deque<std::string> lowered;  // FindLowerCase's names, kept for the views
};

namespace {

common::Text WithSeparator(const common::Text& folder) {
  common::Text text = common::AsText(folder);
  if (!text.empty() && text.back() != '\\' && text.back() != '/') text += '\\';
  return text;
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

}  // namespace platform
