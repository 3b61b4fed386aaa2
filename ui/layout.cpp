/*
 * Layout arithmetic shared by the back ends: it splits a message into lines, sizes the box's text
 * area, picks the default button, cuts a list cell at the viewport and places a second window
 * beside a first.
 */
#include "ui/layout.h"

#include <algorithm>

#include "ui/dialogs.h"

namespace ui {

std::vector<Text> MessageLines(const Text& text) {
  std::vector<Text> lines;
  const Text all = common::AsText(text);
  Text line;
  for (std::size_t i = 0; i < all.size(); ++i) {
    const char c = all[i];
    // A '\r' is dropped only before a '\n', and a lone '\r' stays in the line; a trailing break
    // yields a final empty line, so "a\r\nb\n" gives "a", "b" and "".
    if (c == '\r' && i + 1 < all.size() && all[i + 1] == '\n') continue;  // "\r\n": one break
    if (c == '\n') {
      lines.push_back(std::move(line));
      line.clear();
      continue;
    }
    line += c;
  }
  lines.push_back(std::move(line));
  return lines;
}

// Two thirds of the screen, bounded by 260 and 640: a 900-wide screen gives 600, a 1920 one 640,
// and a 300 one 260.
int MessageMaxWidth(int screenWidth) {
  constexpr int kWidest = 640;
  if (screenWidth <= 0) return kWidest;
  // Leave the screen's edges free: about two thirds of a small screen.
  return std::max(kMessageMinWidth, std::min(kWidest, screenWidth * 2 / 3));
}

int MessageTextWidth(const std::vector<int>& lineWidths, int screenWidth) {
  int widest = 0;
  for (int width : lineWidths) widest = std::max(widest, width);
  return std::clamp(widest, kMessageMinWidth, MessageMaxWidth(screenWidth));
}

std::size_t DefaultButtonIndex(int buttonSet, int defaultAnswer) {
  const std::vector<MessageButton> buttons = MessageButtons(buttonSet);
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    if (buttons[i].result == defaultAnswer) return i;
  }
  return 0;
}

int VisibleCellWidth(const std::vector<int>& columnWidths, std::size_t column, int viewportWidth) {
  if (column >= columnWidths.size()) return 0;
  int left = 0;
  // Negative widths count as zero: widths {100, 200}, column 1 and viewport 250 give left 100 and
  // a visible width of 150.
  for (std::size_t i = 0; i < column; ++i) left += std::max(0, columnWidths[i]);
  const int width = std::max(0, columnWidths[column]);
  return std::clamp(viewportWidth - left, 0, width);
}

Point PlaceBeside(const Rect& anchor, Size size, Size screen) {
  // With no known screen the cascade offset is applied without clamping.
  if (screen.width <= 0 || screen.height <= 0) {
    return {anchor.x + kCascadeOffset, anchor.y + kCascadeOffset};
  }
  const int top = std::clamp(anchor.y, 0, std::max(0, screen.height - size.height));
  const int right = anchor.x + anchor.width + kBesideGap;
  if (right + size.width <= screen.width) return {right, top};
  const int left = anchor.x - kBesideGap - size.width;
  if (left >= 0) return {left, top};
  return {std::clamp(anchor.x + kCascadeOffset, 0, std::max(0, screen.width - size.width)),
          std::clamp(anchor.y + kCascadeOffset, 0, std::max(0, screen.height - size.height))};
}

}  // namespace ui
