// Layout rules of the skin layer that do not depend on the toolkit, so that every back end
// draws the same: the message box's width and default button, how much of a list cell's text
// shows, and where a second working window opens.
#pragma once

#include <cstddef>
#include <vector>

#include "common/text.h"
#include "ui/dialogs.h"
#include "ui/types.h"

namespace ui {

// The lines of a message text: it breaks only at "\r\n" (a lone "\n" breaks too).
std::vector<Text> MessageLines(const Text& text);

// The width of the message box's text area, given the drawn width of each line: wide enough
// for the widest line, so that a line breaks only where the text breaks it, but never narrower
// than kMessageMinWidth nor wider than MessageMaxWidth(screen width); a longer line wraps there.
constexpr int kMessageMinWidth = 260;
int MessageMaxWidth(int screenWidth);
int MessageTextWidth(const std::vector<int>& lineWidths, int screenWidth);

// The default button of a box (the one Enter presses): the button of the set that answers
// `defaultAnswer`, or the first button when the set has none that does (or none is asked for).
// Returns the index into MessageButtons(buttonSet).
std::size_t DefaultButtonIndex(int buttonSet, int defaultAnswer);

// The width a list cell's text may take: its column's width, cut where the list's visible area
// ends (a list wider than its area shows no horizontal scroll bar: a text that does not fit is
// cut short with "…" instead). `column` counts from 0; `columnWidths` are the columns' widths.
int VisibleCellWidth(const std::vector<int>& columnWidths, std::size_t column, int viewportWidth);

// Where a window of `size` opens beside a window that is on screen (`anchor`), so that it does
// not cover it: to its right with a small gap when that fits the screen, else to its left, else
// shifted down and right of the anchor's corner by kCascadeOffset (kept on the screen).
constexpr int kBesideGap = 8;
constexpr int kCascadeOffset = 40;
Point PlaceBeside(const Rect& anchor, Size size, Size screen);

}  // namespace ui
