/*
 * Holds the POSIX back end's shared helpers. DirectoryReader owns one DIR stream opened from a
 * directory descriptor, and Next types each entry from d_type or, failing that, from fstatat
 * relative to that descriptor. LocalDateText turns a file time into a local calendar date.
 * WriteAll and WriteAllAt loop until every byte is written.
 */
#include "platform/posix/posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "platform/dates.h"

namespace platform::posix {

DirectoryReader::DirectoryReader(const std::filesystem::path& folder) {
  // An empty path opens the current folder, and O_CLOEXEC keeps the descriptor from passing to
  // exec'd programs.
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  dir_ = ::fdopendir(fd);
  // On failure no DIR owns the descriptor yet, so it is closed here and dir_ stays null.
  if (dir_ == nullptr) ::close(fd);
}

DirectoryReader::~DirectoryReader() {
  if (dir_ != nullptr) ::closedir(dir_);
}

int DirectoryReader::Fd() const { return dir_ != nullptr ? ::dirfd(dir_) : -1; }

std::optional<DirectoryReader::Item> DirectoryReader::Next(bool typed) {
  if (dir_ == nullptr) return std::nullopt;
  while (const dirent* entry = ::readdir(dir_)) {
    const std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    Item item;
    item.name = name;
    if (!typed) return item;
    switch (entry->d_type) {
      case DT_REG:
        item.kind = NodeKind::File;
        break;
      case DT_DIR:
        item.kind = NodeKind::Folder;
        break;
      case DT_LNK:
      case DT_UNKNOWN: {
        struct stat st;
        // Flags 0 follow links, so a link takes its target's kind; a failed stat, such as a broken
        // link, leaves Other.
        if (::fstatat(::dirfd(dir_), entry->d_name, &st, 0) != 0) break;
        if (S_ISREG(st.st_mode)) item.kind = NodeKind::File;
        if (S_ISDIR(st.st_mode)) item.kind = NodeKind::Folder;
        break;
      }
      default:
        break;
    }
    return item;
  }
  return std::nullopt;
}

common::Text LocalDateText(time_t seconds) {
  static std::once_flag zoneRead;
  // tzset runs once so that localtime_r uses the zone, since localtime_r need not read it itself.
  std::call_once(zoneRead, [] { ::tzset(); });
  struct tm local {};
  if (::localtime_r(&seconds, &local) == nullptr) return MissingFileDateText();
  // tm_year 124 and tm_mon 0 give year 2024 and month 1.
  return DateText(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

bool WriteAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    // A write of zero bytes also fails, so the loop cannot spin forever.
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool WriteAllAt(int fd, const char* data, std::size_t size, off_t offset) {
  while (size > 0) {
    const ssize_t written = ::pwrite(fd, data, size, offset);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    data += written;
    size -= static_cast<std::size_t>(written);
    // The offset moves with the data so that a short pwrite resumes where it stopped.
    offset += written;
  }
  return true;
}

}  // namespace platform::posix
