// The lines of a large GBK text, shared by the text views of every back end: the text as given,
// and where each line starts. Lines are split on "\n"; a "\r" before it belongs to the line
// break. Lines are counted from 0 here.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "common/text.h"

namespace ui {

class LineIndex {
 public:
  LineIndex() { starts_.push_back(0); }
  // Takes the text and indexes its lines in one pass.
  void SetText(common::Text text);
  const common::Text& GetText() const { return text_; }

  int LineCount() const { return static_cast<int>(starts_.size()); }
  // The bytes of a line, without its line break.
  std::string_view Line(int line) const;
  // "\r\n", "\n", or nothing (the last line).
  std::string_view Break(int line) const;
  // The line with the most bytes, and how many it has.
  int LongestLine() const { return longestLine_; }
  std::size_t LongestBytes() const { return longestBytes_; }

 private:
  common::Text text_;
  std::vector<std::size_t> starts_;  // byte offset of every line's first byte
  int longestLine_ = 0;
  std::size_t longestBytes_ = 0;
};

}  // namespace ui
