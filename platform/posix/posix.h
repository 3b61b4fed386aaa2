// What the POSIX back end's files share: the one directory reader, the one local date of a file
// time, and writing through a descriptor. Internal to platform/posix.
#pragma once

#include <dirent.h>
#include <sys/types.h>

#include <cstddef>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string_view>

#include "common/text.h"
#include "platform/file_io.h"

namespace platform::posix {

// Reads a folder entry by entry through one open directory handle. "." and ".." are skipped;
// the kind of a link (or of an entry the listing does not type) is that of what it points to.
class DirectoryReader {
 public:
  explicit DirectoryReader(const std::filesystem::path& folder);
  ~DirectoryReader();
  DirectoryReader(const DirectoryReader&) = delete;
  DirectoryReader& operator=(const DirectoryReader&) = delete;

  bool IsOpen() const { return dir_ != nullptr; }
  // The descriptor of the open folder, for looking at entries relative to it (-1 when closed).
  int Fd() const;

  struct Item {
    std::string_view name;  // valid until the next call
    NodeKind kind = NodeKind::Other;
  };
  // The next entry; nothing at the end. With `typed` false the kind is left Other (cheaper).
  std::optional<Item> Next(bool typed = true);

 private:
  DIR* dir_ = nullptr;
};

// "%d年%d月%d日" of a file time in local time; the date of a missing file when it cannot be
// converted. The time zone is read once per process.
common::Text LocalDateText(time_t seconds);

// Writes every byte, going on after short writes and interruptions; false on any failure.
bool WriteAll(int fd, const char* data, std::size_t size);
// The same at an offset of the file.
bool WriteAllAt(int fd, const char* data, std::size_t size, off_t offset);

}  // namespace platform::posix
