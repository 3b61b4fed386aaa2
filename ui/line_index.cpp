/*
 * Builds the byte offset of each line start in one memchr pass, tracking the line with the most
 * bytes, then answers Line and Break by slicing between neighbouring offsets.
 */
#include "ui/line_index.h"

#include <cstring>

namespace ui {

void LineIndex::SetText(common::Text text) {
  text_ = std::move(text);
  starts_.clear();
  // A capacity guess of about one line per 48 bytes.
  starts_.reserve(text_.size() / 48 + 1);
  starts_.push_back(0);
  longestLine_ = 0;
  longestBytes_ = 0;
  const char* base = text_.data();
  const std::size_t size = text_.size();
  std::size_t from = 0;
  while (from < size) {
    const void* hit = std::memchr(base + from, '\n', size - from);
    if (hit == nullptr) break;
    const std::size_t end = static_cast<std::size_t>(static_cast<const char*>(hit) - base);
    if (end - from > longestBytes_) {
      longestBytes_ = end - from;
      longestLine_ = static_cast<int>(starts_.size()) - 1;
    }
    from = end + 1;
    starts_.push_back(from);
  }
  // The last line has no '\n', so it is measured after the loop; on a tie the earlier line stays
  // the longest.
  if (size - starts_.back() > longestBytes_) {
    longestBytes_ = size - starts_.back();
    longestLine_ = static_cast<int>(starts_.size()) - 1;
  }
}

std::string_view LineIndex::Line(int line) const {
  const std::size_t begin = starts_[static_cast<std::size_t>(line)];
  const bool last = line + 1 >= LineCount();
  std::size_t end = last ? text_.size() : starts_[static_cast<std::size_t>(line) + 1] - 1;
  // The '\r' is stripped only before a '\n', so a last line ending in '\r' keeps it.
  if (!last && end > begin && text_[end - 1] == '\r') --end;
  return std::string_view(text_).substr(begin, end - begin);
}

std::string_view LineIndex::Break(int line) const {
  if (line + 1 >= LineCount()) return {};
  const std::size_t newline = starts_[static_cast<std::size_t>(line) + 1] - 1;
  if (newline > starts_[static_cast<std::size_t>(line)] && text_[newline - 1] == '\r') {
    return "\r\n";
  }
  return "\n";
}

}  // namespace ui
