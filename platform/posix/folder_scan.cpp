// A folder read once per scan: wildcard matches and dates from one directory handle.
#include "platform/folder_scan.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <unordered_map>

#include "platform/paths.h"
#include "platform/posix/posix.h"

namespace platform {
namespace {

bool IsAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool HasAsciiCapital(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

}  // namespace

struct FolderScan::Listing {
  struct Entry {
    common::Text name;    // GBK
    std::string native;   // the name on disk, when it differs from `name` (not ASCII)
    common::Text folded;  // name in lower case, when it differs from `name`
    bool regular = false;
    bool exact = true;  // the GBK name converts back to the name on disk
    const std::string& Native() const { return native.empty() ? name : native; }
    const common::Text& Folded() const { return folded.empty() ? name : folded; }
  };

  explicit Listing(const std::filesystem::path& folder) : reader(folder) {}

  posix::DirectoryReader reader;  // stays open: dates are looked up relative to it
  std::vector<Entry> entries;
  std::unordered_map<std::string_view, std::size_t> byFoldedName;  // Folded() -> entry
};

FolderScan::FolderScan(const common::Text& folder) {
  if (common::AsText(folder).empty()) return;
  const std::filesystem::path native = NativePath(folder);
  if (native.empty()) return;
  auto listing = std::make_unique<Listing>(native);
  if (!listing->reader.IsOpen()) return;
  std::vector<Listing::Entry>& entries = listing->entries;
  while (const auto item = listing->reader.Next()) {
    const std::string_view onDisk = item->name;
    // A "\" in a Linux name would read as a separator in the program's paths, which then name
    // another file, possibly outside this folder: such an entry is not listed.
    if (onDisk.find('\\') != std::string_view::npos) continue;
    Listing::Entry entry;
    entry.regular = item->kind == NodeKind::File;  // a link counts as what it points to
    if (IsAscii(onDisk)) {
      entry.name = std::string(onDisk);  // the same bytes in both encodings
    } else {
      entry.native = std::string(onDisk);
      entry.name = common::Utf8ToGbkText(onDisk);
      // A character that GBK cannot hold became "?": that program name names no file.
      entry.exact = !entry.name.empty() && std::count(entry.name.begin(), entry.name.end(), '?') ==
                                               std::count(onDisk.begin(), onDisk.end(), '?');
    }
    if (HasAsciiCapital(entry.name)) entry.folded = common::ToLower(entry.name);
    entries.push_back(std::move(entry));
  }
  // The index refers into the entries, which do not change any more.
  listing->byFoldedName.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const Listing::Entry& entry = entries[i];
    if (!entry.exact) continue;
    auto [it, added] = listing->byFoldedName.try_emplace(entry.Folded(), i);
    // The path lookup takes the entry of exactly that name before one that differs in case.
    if (!added && entry.folded.empty() && !entries[it->second].folded.empty()) it->second = i;
  }
  listing_ = std::move(listing);
}

FolderScan::~FolderScan() = default;

std::vector<common::Text> FolderScan::Find(std::string_view pattern) const {
  std::vector<common::Text> names;
  if (!listing_) return names;
  for (const Listing::Entry& entry : listing_->entries) {
    if (entry.regular && MatchesWildcard(pattern, entry.name)) names.push_back(entry.name);
  }
  return names;
}

std::vector<std::string_view> FolderScan::FindLowerCase(std::string_view pattern) const {
  std::vector<std::string_view> names;
  if (!listing_) return names;
  for (const Listing::Entry& entry : listing_->entries) {
    if (entry.regular && MatchesWildcard(pattern, entry.name)) names.push_back(entry.Folded());
  }
  return names;
}

common::Text FolderScan::ModifiedDateText(std::string_view name) const {
  if (!listing_) return MissingFileDateText();
  const std::vector<Listing::Entry>& entries = listing_->entries;
  const bool lowerCase = !HasAsciiCapital(name);
  const common::Text folded = lowerCase ? common::Text() : common::ToLower(name);
  std::size_t index = entries.size();
  if (!lowerCase) {
    // Scans ask with lower-case names; any other name is first looked for as written.
    for (std::size_t i = 0; i < entries.size() && index == entries.size(); ++i) {
      if (entries[i].exact && entries[i].name == name) index = i;
    }
  }
  if (index == entries.size()) {
    const auto hit = listing_->byFoldedName.find(lowerCase ? name : std::string_view(folded));
    if (hit == listing_->byFoldedName.end()) return MissingFileDateText();
    index = hit->second;
  }
  return ModifiedDateTextOf(index);
}

std::vector<std::size_t> FolderScan::Match(std::string_view pattern) const {
  std::vector<std::size_t> matches;
  if (!listing_) return matches;
  const std::vector<Listing::Entry>& entries = listing_->entries;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].regular && MatchesWildcard(pattern, entries[i].name)) matches.push_back(i);
  }
  return matches;
}

std::string_view FolderScan::LowerCaseName(std::size_t entry) const {
  if (!listing_ || entry >= listing_->entries.size()) return {};
  return listing_->entries[entry].Folded();
}

std::filesystem::path FolderScan::NativeName(std::size_t entry) const {
  if (!listing_ || entry >= listing_->entries.size()) return {};
  return std::filesystem::path(listing_->entries[entry].Native());
}

common::Text FolderScan::ModifiedDateTextOf(std::size_t entry) const {
  if (!listing_ || entry >= listing_->entries.size()) return MissingFileDateText();
  struct stat st;
  if (::fstatat(listing_->reader.Fd(), listing_->entries[entry].Native().c_str(), &st, 0) != 0) {
    return MissingFileDateText();
  }
  return posix::LocalDateText(st.st_mtim.tv_sec);
}

}  // namespace platform
