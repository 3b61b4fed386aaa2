// Plain value types of the skin layer: points, sizes and rectangles in pixels, text alignment,
// key modifiers and Windows colour references. They carry no toolkit type, so that the programs
// and their tests speak to every back end the same way.
#pragma once

#include <cstdint>
#include <ostream>

#include "common/text.h"

namespace ui {

using common::Text;

struct Point {
  int x = 0;
  int y = 0;
  friend bool operator==(const Point&, const Point&) = default;
  friend Point operator+(Point a, Point b) { return {a.x + b.x, a.y + b.y}; }
  friend Point operator-(Point a, Point b) { return {a.x - b.x, a.y - b.y}; }
};

struct Size {
  int width = 0;
  int height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
  Point TopLeft() const { return {x, y}; }
  Size GetSize() const { return {width, height}; }
};

inline std::ostream& operator<<(std::ostream& out, const Point& p) {
  return out << "(" << p.x << "," << p.y << ")";
}
inline std::ostream& operator<<(std::ostream& out, const Size& s) {
  return out << s.width << "x" << s.height;
}
inline std::ostream& operator<<(std::ostream& out, const Rect& r) {
  return out << "(" << r.x << "," << r.y << " " << r.width << "x" << r.height << ")";
}

// Text alignment inside an element: one horizontal and one vertical flag. Without a vertical
// flag the text is centred vertically.
enum Alignment : int {
  kAlignLeft = 0x1,
  kAlignRight = 0x2,
  kAlignHCenter = 0x4,
  kAlignTop = 0x20,
  kAlignBottom = 0x40,
  kAlignVCenter = 0x80,
  kAlignCenter = kAlignHCenter | kAlignVCenter,
};
constexpr int kAlignHorizontalMask = kAlignLeft | kAlignRight | kAlignHCenter;
constexpr int kAlignVerticalMask = kAlignTop | kAlignBottom | kAlignVCenter;

// Keys held with a mouse click.
enum KeyModifier : int {
  kNoModifier = 0,
  kShiftKey = 0x1,
  kControlKey = 0x2,
};
using KeyModifiers = int;

// A Windows colour reference 0x00BBGGRR, optionally with its alpha in the top byte
// (0xAABBGGRR). No alpha (0) means 254, and 255 is lowered to 254 where it is drawn.
using Colour = std::uint32_t;

constexpr Colour Rgb(int r, int g, int b) {
  return static_cast<Colour>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr Colour Rgba(int r, int g, int b, int a) {
  return Rgb(r, g, b) | (static_cast<Colour>(a & 0xFF) << 24);
}
constexpr int Red(Colour c) { return static_cast<int>(c & 0xFF); }
constexpr int Green(Colour c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int Blue(Colour c) { return static_cast<int>((c >> 16) & 0xFF); }
constexpr int Alpha(Colour c) { return static_cast<int>((c >> 24) & 0xFF); }

// The alpha a colour is drawn with: none given (0) and opaque (255) both become 254.
constexpr int DrawnAlpha(Colour c) {
  const int alpha = Alpha(c);
  return alpha == 0 || alpha == 255 ? 254 : alpha;
}

// The perceived brightness of a colour, 0..255.
constexpr double Luminance(Colour c) { return 0.299 * Red(c) + 0.587 * Green(c) + 0.114 * Blue(c); }

// A colour that reads well on the given one: near-black on light colours, white on dark ones.
constexpr Colour ContrastColour(Colour c) {
  return Luminance(c) > 150 ? Rgba(25, 25, 25, 254) : Rgba(255, 255, 255, 254);
}

}  // namespace ui
