// The Win32 back end's view of the handles: the top-level window behind a skinned window, the
// drawn parts and native children behind the elements, and the conversions between the layer's
// values and the wide API's. Private to ui/win32/.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// The layer has a MessageBox of its own.
#undef MessageBox
#undef DrawText
#undef ReportEvent
// GDI+ wants min and max from somewhere.
#include <algorithm>
namespace Gdiplus {
using std::max;
using std::min;
}  // namespace Gdiplus
#include <gdiplus.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/wide.h"
#include "ui/line_index.h"
#include "ui/skin.h"

namespace ui {
namespace win32 {

using platform::win32::FromWide;
using platform::win32::ToWide;

enum class Kind { Button, Label, Edit, List, Progress, Picture, TextView };

// Private messages of the back end.
constexpr UINT kRunPosted = WM_APP + 1;  // the message window: run one posted routine
constexpr UINT kQuitLoop = WM_APP + 2;   // the message window: Application::Run ends

struct WindowState;

// The GDI+ colour of a colour reference: alpha 0 (none given) and 255 become 254.
inline Gdiplus::Color ToColor(Colour c) {
  return Gdiplus::Color(static_cast<BYTE>(DrawnAlpha(c)), static_cast<BYTE>(Red(c)),
                        static_cast<BYTE>(Green(c)), static_cast<BYTE>(Blue(c)));
}
inline Gdiplus::Color WithAlpha(Colour c, int alpha) {
  return Gdiplus::Color(static_cast<BYTE>(alpha), static_cast<BYTE>(Red(c)),
                        static_cast<BYTE>(Green(c)), static_cast<BYTE>(Blue(c)));
}
// The opaque colour that a translucent colour gives over another one.
inline COLORREF Blend(Colour top, Colour under) {
  const int a = DrawnAlpha(top);
  auto mix = [a](int t, int u) { return (t * a + u * (255 - a)) / 255; };
  return RGB(mix(Red(top), Red(under)), mix(Green(top), Green(under)), mix(Blue(top), Blue(under)));
}

// A picture from encoded bytes (PNG, JPEG, BMP, GIF); nullptr when they do not decode.
std::unique_ptr<Gdiplus::Bitmap> DecodeBitmap(const std::string& bytes);

// The GDI+ family of a pack font name (GBK), falling back to the system's message font.
std::unique_ptr<Gdiplus::FontFamily> SkinFamily(const Text& family);
std::unique_ptr<Gdiplus::Font> SkinFont(const Text& family, int pixelSize);
// A GDI font for the native children (EDIT, ListView); cached, never freed.
HFONT SkinHFont(const Text& family, int pixelSize);

// The HWND of the hidden message window (posted routines, the timers' wake-up, the clipboard).
HWND MessageWindow();
// Registers the window classes once.
void RegisterClasses();
extern const wchar_t kSkinWindowClass[];
extern const wchar_t kMenuWindowClass[];
extern const wchar_t kTextViewClass[];

}  // namespace win32

namespace backend {

struct ElementPeer {
  win32::Kind kind = win32::Kind::Label;
  std::weak_ptr<win32::WindowState> window;
  Element* element = nullptr;
  int id = 0;
  Rect rect;
  bool visible = true;
  bool enabled = true;
  HWND child = nullptr;  // EDIT, ListView, the text view's EDIT

  // Drawn texts (button, label) and their look.
  std::wstring text;
  Text textGbk;
  Colour textColour = 0;
  bool textColourGiven = false;
  Text family;  // empty: the default 宋体
  int pixelSize = 12;
  int alignment = kAlignLeft | kAlignVCenter;
  bool wrap = true;
  std::optional<Colour> top, bottom;
  int border = 0;
  // The edit box.
  Colour editText = 0xE6000000u;
  Colour editBack = 0xA0FFFFFFu;
  HBRUSH editBrush = nullptr;
  // Progress bar and picture.
  double position = 0;
  Colour barColour = Rgb(70, 150, 230);
  std::unique_ptr<Gdiplus::Bitmap> picture;
  // Mouse state of a button.
  bool hovered = false;
  bool pressed = false;
  // The text view: its lines, the first line shown and the horizontal scroll in pixels.
  std::unique_ptr<LineIndex> lines;
  int firstLine = 0;
  int xOffset = 0;
  // List hooks (set by List).
  std::function<bool(NMHDR*, LRESULT*)> notify;

  ~ElementPeer();
};

struct WindowPeer {
  std::shared_ptr<win32::WindowState> state;
};

struct Access {
  static ElementPeer* Peer(const Element& element) { return element.peer_.get(); }
  static win32::WindowState* State(const SkinWindow& window) { return window.peer_->state.get(); }
  static std::shared_ptr<win32::WindowState> SharedState(const SkinWindow& window) {
    return window.peer_->state;
  }
  static const std::map<int, int>& CaptionIds(const SkinWindow& w) { return w.captionIds_; }
  static const std::function<bool()>& CanClose(const SkinWindow& w) { return w.canClose_; }
  static bool HasDropHandler(const SkinWindow& w) { return static_cast<bool>(w.dropped_); }
  static const std::function<void(Point)>& RightPress(const SkinWindow& w) { return w.rightPress_; }
  static const std::map<int, Text>& Tips(const SkinWindow& w) { return w.tips_; }
};

}  // namespace backend

namespace win32 {

// The data of a skinned window's HWND.
struct WindowState {
  HWND hwnd = nullptr;
  SkinWindow* owner = nullptr;
  std::unique_ptr<Gdiplus::Bitmap> picture;
  std::unique_ptr<Gdiplus::Bitmap> scaled;  // the picture as drawn at the current size
  std::optional<Colour> background;
  std::optional<Colour> captionColour;  // the message box: its owner's theme colour
  Colour theme = Rgb(255, 255, 255);
  bool sizing = false;
  bool dragAnywhere = false;
  bool dragging = false;
  POINT dragFrom{};   // screen point of the press
  POINT dragOrigin{};  // window place at the press
  int hoverFlag = 0;
  int pressFlag = 0;
  backend::ElementPeer* pressedPeer = nullptr;
  backend::ElementPeer* hoveredPeer = nullptr;
  bool tracking = false;
  HCURSOR cursor = nullptr;
  HWND tips = nullptr;
  std::vector<backend::ElementPeer*> peers;  // in the order of creation
  std::function<bool(UINT key)> keyHandler;  // the message box's Enter and Esc
  int width = 1;
  int height = 1;

  // Caption buttons from the right edge leftwards, with their rectangles.
  std::vector<std::pair<int, RECT>> CaptionButtons() const;
  int CaptionAt(POINT p) const;
  backend::ElementPeer* DrawnAt(POINT p) const;
  void Invalidate(const Rect& r) const;
  void InvalidateAll() const;
  void UpdateTips();
};

WindowState* StateOf(HWND hwnd);
// Paints the whole window (skin, caption, drawn elements) into a graphics of its size.
void PaintWindow(WindowState& state, Gdiplus::Graphics& g);

}  // namespace win32
}  // namespace ui
