// One listing of a folder for a whole scan.
//
// A scan asks for the folder's packages and then for the date of each listed one. Reading the
// folder again for every date (to find "abc.npk" as "ABC.NPK") makes a scan quadratic, so the
// folder is read once, through one open directory handle, and every later question is answered
// from that listing: names matched against wildcards in listing order, and dates by a look at
// the listed entry through the open folder.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "common/text.h"
#include "platform/dates.h"

namespace platform {

// Windows wildcard matching of a file name: "*" any run of characters, "?" one character,
// ASCII letters ignoring case; a double-byte GBK character counts as one character.
bool MatchesWildcard(std::string_view pattern, std::string_view name);

class FolderScan {
 public:
  // Reads the folder of a program path text once. A folder that does not exist or cannot be
  // read gives an empty listing.
  explicit FolderScan(const common::Text& folder);
  ~FolderScan();
  FolderScan(const FolderScan&) = delete;
  FolderScan& operator=(const FolderScan&) = delete;

  // Names (GBK, as listed) of the regular files that match the wildcard pattern, in the order
  // the listing gave them; "." and ".." never, nor a name holding "\" (which program paths
  // would split).
  std::vector<common::Text> Find(std::string_view pattern) const;
  // The same names in lower case (ASCII letters only), valid as long as this listing.
  std::vector<std::string_view> FindLowerCase(std::string_view pattern) const;

  // "%d年%d月%d日" of the last change, in local time, of the entry that the path folder\name
  // names: the entry of exactly that name, else the first listed one equal to it ignoring ASCII
  // case. The entry is looked at now, so a file removed since the listing gives 100年1月1日.
  common::Text ModifiedDateText(std::string_view name) const;

  // The same matches as FindLowerCase, as positions in the listing, so that each can be asked
  // about its own file: also a file whose name has no GBK form (its GBK name holds "?" and may
  // be shared by other files).
  std::vector<std::size_t> Match(std::string_view pattern) const;
  // The lower-case GBK name of a listed entry (valid as long as this listing).
  std::string_view LowerCaseName(std::size_t entry) const;
  // The entry's name as the file system holds it.
  std::filesystem::path NativeName(std::size_t entry) const;
  // "%d年%d月%d日" of the entry's last change; 100年1月1日 when it is gone meanwhile.
  common::Text ModifiedDateTextOf(std::size_t entry) const;

 private:
  struct Listing;  // the back end's open folder and its entries
  std::unique_ptr<Listing> listing_;
};

}  // namespace platform
