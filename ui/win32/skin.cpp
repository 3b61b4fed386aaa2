// The Win32 back end of the skinned window and its elements. A skinned window is a WS_POPUP
// shaped with a rounded region and painted with GDI+ (a layered window would hide the native
// children under Wine). Buttons, labels, progress bars and pictures are drawn parts of the
// window; the edit box, the list and the text view are native children in the skin's colours.
// clang-format off
#include "ui/win32/win32_access.h"  // windows.h before the other system headers

#include <commctrl.h>
#include <shellapi.h>

#include <cmath>
#include <cstring>
#include <cwchar>
#include <filesystem>

#include "platform/files.h"
#include "platform/paths.h"
#include "ui/app.h"
#include "ui/backend.h"
// clang-format on

namespace ui {

using namespace common::literals;

namespace win32 {

// Implements the Win32 side of the skinned window: class registration, picture decoding into GDI+
// bitmaps, font choice, per-window hit testing and tooltips, off-screen painting, the window
// procedure, the element classes, a line-based text view child and the SkinWindow methods. A
// SkinWindow owns a WindowState through a shared pointer. Each element keeps its data in an
// ElementPeer that holds only a weak reference to that state and is listed in the state's peers.
// That list sets paint order and hit testing, so later elements draw on top and win clicks. Input
// flows from SkinWindowProc through CaptionAt and DrawnAt into hover, press and drag fields on the
// state, and then into PressCaptionButton or ReportEvent on release. RegisterClasses must run
// before any window of these classes is created; the SkinWindow constructor calls it first. Once
// the destructor resets the state, every element method finds its weak reference expired and does
// nothing.
const wchar_t kSkinWindowClass[] = L"VelmoraSkinWindow";

namespace {
// Caption buttons are laid out from right to left in slots of this size. The corner diameter is
// shared by the window region made in Shape and the frame drawn in PaintWindow, so the drawn
// outline follows the clipped edge.
constexpr int kCaptionButtonWidth = 28;
constexpr int kCaptionButtonHeight = 22;
constexpr int kCornerDiameter = 12;

// Declared here so RegisterClasses can name procedures that are defined further down in this
// anonymous namespace.
LRESULT CALLBACK SkinWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK MenuWindowProcForward(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK TextViewProcForward(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace

const wchar_t kTextViewClass[] = L"VelmoraTextView";
LRESULT CALLBACK TextViewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

LRESULT CALLBACK MenuWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Registers three classes, once per process: the skin window, the text view and the menu popup.
// The static flag is set before the first registration, so a failed RegisterClassExW is never
// retried. CS_DBLCLKS is needed for WM_LBUTTONDBLCLK to arrive at all; the window procedure treats
// it like a second press. The text view and menu classes copy the skin class and then override
// style, procedure and name; only the menu gets a drop shadow.
void RegisterClasses() {
  static bool done = false;
  if (done) return;
  done = true;
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = SkinWindowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = kSkinWindowClass;
  RegisterClassExW(&wc);
  WNDCLASSEXW view = wc;
  view.style = 0;
  view.lpfnWndProc = TextViewProcForward;
  view.lpszClassName = kTextViewClass;
  RegisterClassExW(&view);
  WNDCLASSEXW menu = wc;
  menu.style = CS_DROPSHADOW;
  menu.lpfnWndProc = MenuWindowProcForward;
  menu.lpszClassName = kMenuWindowClass;
  RegisterClassExW(&menu);
}

namespace {
// Trampolines with internal linkage that pass every message to the handlers declared in the win32
// namespace, giving RegisterClasses addresses it can name before those handlers are defined.
LRESULT CALLBACK MenuWindowProcForward(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return MenuWindowProc(hwnd, message, wParam, lParam);
}
LRESULT CALLBACK TextViewProcForward(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return TextViewProc(hwnd, message, wParam, lParam);
}

// Copies the bytes into a movable global block and wraps it in an IStream created with
// fDeleteOnRelease TRUE, so releasing the stream also frees the block. At least one byte is
// allocated so that empty input still gets a valid block. If the stream cannot be made, the block
// is freed here and null is returned; otherwise the caller must release the stream.
IStream* StreamOf(const std::string& bytes) {
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, std::max<std::size_t>(1, bytes.size()));
  if (memory == nullptr) return nullptr;
  if (void* target = GlobalLock(memory)) {
    std::memcpy(target, bytes.data(), bytes.size());
    GlobalUnlock(memory);
  }
  IStream* stream = nullptr;
  if (FAILED(CreateStreamOnHGlobal(memory, TRUE, &stream))) {
    GlobalFree(memory);
    return nullptr;
  }
  return stream;
}
}  // namespace

// Decodes image bytes with GDI+ and returns an independent 32-bit premultiplied copy. It returns
// null when the bytes are empty, the stream cannot be made, decoding fails or either dimension is
// zero. The copy is made by locking both bitmaps and copying w * 4 bytes per row, and each side's
// own stride is honoured because strides may differ from the row width. Example: a 3x2 image
// copies 2 rows of 12 bytes each.
std::unique_ptr<Gdiplus::Bitmap> DecodeBitmap(const std::string& bytes) {
  if (bytes.empty()) return nullptr;
  IStream* stream = StreamOf(bytes);
  if (stream == nullptr) return nullptr;
  std::unique_ptr<Gdiplus::Bitmap> decoded(Gdiplus::Bitmap::FromStream(stream));
  std::unique_ptr<Gdiplus::Bitmap> copy;
  if (decoded && decoded->GetLastStatus() == Gdiplus::Ok && decoded->GetWidth() > 0 &&
      decoded->GetHeight() > 0) {
    // A copy of its own: the decoded bitmap keeps reading the stream.
    const int w = static_cast<int>(decoded->GetWidth());
    const int h = static_cast<int>(decoded->GetHeight());
    // Pixel for pixel: drawing it over would resample small pictures.
    copy = std::make_unique<Gdiplus::Bitmap>(w, h, PixelFormat32bppPARGB);
    Gdiplus::Rect all(0, 0, w, h);
    Gdiplus::BitmapData source, target;
    // Both locks ask for the same pixel format, so each copied row is already premultiplied ARGB
    // and needs no conversion.
    if (decoded->LockBits(&all, Gdiplus::ImageLockModeRead, PixelFormat32bppPARGB, &source) ==
        Gdiplus::Ok) {
      if (copy->LockBits(&all, Gdiplus::ImageLockModeWrite, PixelFormat32bppPARGB, &target) ==
          Gdiplus::Ok) {
        for (int y = 0; y < h; ++y) {
          std::memcpy(
              static_cast<char*>(target.Scan0) + static_cast<std::ptrdiff_t>(y) * target.Stride,
              static_cast<const char*>(source.Scan0) +
                  static_cast<std::ptrdiff_t>(y) * source.Stride,
              static_cast<std::size_t>(w) * 4);
        }
        copy->UnlockBits(&target);
      }
      decoded->UnlockBits(&source);
    }
  }
  // The decoded bitmap is destroyed before Release, so it can never read from a released stream;
  // the returned copy does not depend on the stream.
  decoded.reset();
  stream->Release();
  return copy;
}

namespace {
// Returns the face name of the system message font from the nonclient metrics, or a fixed fallback
// face when the query fails.
std::wstring MessageFontFace() {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof(metrics);
  if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0)) {
    return metrics.lfMessageFont.lfFaceName;
  }
  return L"Tahoma";
}
}  // namespace

// Returns the first family, in a fixed order of preference, that GDI+ can build and reports as
// installed: the requested family (or a built-in default face when the name is empty), then two
// fixed faces, then the system message font. Each candidate that fails is freed by its unique_ptr
// before the next is tried. If none is available, the result is a clone of the generic sans-serif
// family, which the caller owns.
std::unique_ptr<Gdiplus::FontFamily> SkinFamily(const Text& family) {
  std::vector<std::wstring> names;
  names.push_back(family.empty() ? std::wstring(L"\u5b8b\u4f53") : ToWide(family));
  names.push_back(L"SimSun");
  names.push_back(L"WenQuanYi Micro Hei");
  names.push_back(MessageFontFace());
  for (const std::wstring& name : names) {
    auto candidate = std::make_unique<Gdiplus::FontFamily>(name.c_str());
    if (candidate->GetLastStatus() == Gdiplus::Ok && candidate->IsAvailable()) return candidate;
  }
  return std::unique_ptr<Gdiplus::FontFamily>(Gdiplus::FontFamily::GenericSansSerif()->Clone());
}

// Builds a regular-weight GDI+ font measured in pixels rather than points, so pixelSize matches
// the pixel rectangles used for layout. Sizes below 1 become 1. Callers build a fresh font on each
// paint.
std::unique_ptr<Gdiplus::Font> SkinFont(const Text& family, int pixelSize) {
  auto fontFamily = SkinFamily(family);
  return std::make_unique<Gdiplus::Font>(fontFamily.get(),
                                         static_cast<Gdiplus::REAL>(std::max(1, pixelSize)),
                                         Gdiplus::FontStyleRegular, Gdiplus::UnitPixel);
}

// Returns a GDI font for native children and the text view. Fonts are cached for the life of the
// process by family and pixelSize, so repeated paints and WM_SETFONT calls reuse one handle, and
// cached handles are never deleted. A negative height asks GDI for the character height in pixels
// rather than the cell height; for example, pixelSize 12 gives -12 and pixelSize 0 gives -1. The
// charset is always GB2312_CHARSET.
HFONT SkinHFont(const Text& family, int pixelSize) {
  static std::map<std::pair<std::string, int>, HFONT> fonts;
  auto key = std::make_pair(family, pixelSize);
  auto it = fonts.find(key);
  if (it != fonts.end()) return it->second;
  std::wstring face = family.empty() ? std::wstring(L"\u5b8b\u4f53") : ToWide(family);
  HFONT font = CreateFontW(-std::max(1, pixelSize), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                           GB2312_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                           CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face.c_str());
  fonts[key] = font;
  return font;
}

// Reads the state pointer that the SkinWindow constructor stores in GWLP_USERDATA. It is null
// before that store and after the destructor clears it.
WindowState* StateOf(HWND hwnd) {
  return reinterpret_cast<WindowState*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

// Lays out the caption buttons whose flags the owner has set, in kCaptionOrder, working leftwards
// from a 6 pixel margin at the right edge and centred vertically in the caption strip. Example: at
// width 400 with two flags set, the first button spans x 366..394 and the second 338..366. The
// result is empty when the window has no owner.
std::vector<std::pair<int, RECT>> WindowState::CaptionButtons() const {
  std::vector<std::pair<int, RECT>> out;
  if (owner == nullptr) return out;
  int right = width - 6;
  const int top = (SkinWindow::kCaptionHeight - kCaptionButtonHeight) / 2;
  for (int flag : kCaptionOrder) {
    if ((owner->CaptionFlags() & flag) == 0) continue;
    right -= kCaptionButtonWidth;
    out.push_back(
        {flag, RECT{right, top, right + kCaptionButtonWidth, top + kCaptionButtonHeight}});
  }
  return out;
}

// Returns the flag of the caption button under p, or 0 when there is none. The layout is rebuilt
// on each call, so it always follows the current width and flags.
int WindowState::CaptionAt(POINT p) const {
  for (const auto& [flag, rect] : CaptionButtons()) {
    if (PtInRect(&rect, p)) return flag;
  }
  return 0;
}

// Hit-tests drawn elements only: those without a native child and currently visible. It walks
// peers from the end so the element added last, which paints on top, wins. Right and bottom edges
// are exclusive.
backend::ElementPeer* WindowState::DrawnAt(POINT p) const {
  for (auto it = peers.rbegin(); it != peers.rend(); ++it) {
    backend::ElementPeer* peer = *it;
    if (!peer->visible || peer->child != nullptr) continue;
    const Rect& r = peer->rect;
    if (p.x >= r.x && p.x < r.x + r.width && p.y >= r.y && p.y < r.y + r.height) return peer;
  }
  return nullptr;
}

// Grows the rectangle by one pixel on each side so antialiased edges and outlines drawn half a
// pixel outside, such as the list frame, are repainted too. FALSE leaves erasing out, since
// WM_ERASEBKGND is swallowed anyway.
void WindowState::Invalidate(const Rect& r) const {
  if (hwnd == nullptr) return;
  RECT rect{r.x - 1, r.y - 1, r.x + r.width + 1, r.y + r.height + 1};
  InvalidateRect(hwnd, &rect, FALSE);
}

void WindowState::InvalidateAll() const {
  if (hwnd != nullptr) InvalidateRect(hwnd, nullptr, FALSE);
}

// Rebuilds the tooltip control from scratch. It creates the control on first use, deletes every
// existing tool, then adds one tool per caption button with a tip and one per drawn element with a
// non-empty tip. Tool rectangles are copies, so this must run again whenever layout, tips or
// elements change; WM_SIZE, SetTip, BindSkin and element destruction all call it.
void WindowState::UpdateTips() {
  if (hwnd == nullptr || owner == nullptr) return;
  if (tips == nullptr) {
    tips = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP,
                           CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd,
                           nullptr, GetModuleHandleW(nullptr), nullptr);
    if (tips == nullptr) return;
    SendMessageW(tips, WM_SETFONT, reinterpret_cast<WPARAM>(SkinHFont({}, 12)), FALSE);
  }
  // One tool per caption button and per element with a tip, re-made whenever they change.
  const int count = static_cast<int>(SendMessageW(tips, TTM_GETTOOLCOUNT, 0, 0));
  // Deleting from the last index downwards keeps the indices of the tools not yet enumerated valid
  // while tools are removed.
  for (int i = count - 1; i >= 0; --i) {
    TTTOOLINFOW info{};
    info.cbSize = sizeof(info);
    if (SendMessageW(tips, TTM_ENUMTOOLSW, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(&info)))
      SendMessageW(tips, TTM_DELTOOLW, 0, reinterpret_cast<LPARAM>(&info));
  }
  // TTF_SUBCLASS lets the control watch the window's mouse messages itself, so the window
  // procedure never has to relay them. An empty tip adds no tool.
  auto add = [&](UINT_PTR id, RECT rect, const Text& tip) {
    if (tip.empty()) return;
    std::wstring text = ToWide(tip);
    TTTOOLINFOW info{};
    info.cbSize = sizeof(info);
    info.uFlags = TTF_SUBCLASS;
    info.hwnd = hwnd;
    info.uId = id;
    info.rect = rect;
    info.lpszText = text.data();
    SendMessageW(tips, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
  };
  const auto& captionTips = backend::Access::Tips(*owner);
  for (const auto& [flag, rect] : CaptionButtons()) {
    auto tip = captionTips.find(flag);
    // A caption tool's id is 0x10000 plus its flag; an element tool's id is the element's id.
    if (tip != captionTips.end()) add(static_cast<UINT_PTR>(0x10000 + flag), rect, tip->second);
  }
  for (backend::ElementPeer* peer : peers) {
    // Elements with a native child get no tool here, because the child covers the rectangle and
    // receives the mouse there instead of the parent.
    if (peer->element == nullptr || peer->child != nullptr) continue;
    const Rect& r = peer->rect;
    add(static_cast<UINT_PTR>(peer->id), RECT{r.x, r.y, r.x + r.width, r.y + r.height},
        peer->element->Tip());
  }
}

// ---------------------------------------------------------------------------------------------
// Painting

namespace {
// Converts an integer rectangle into the GDI+ float form used by fills and text boxes.
Gdiplus::RectF RectFOf(const Rect& r) {
  return Gdiplus::RectF(static_cast<Gdiplus::REAL>(r.x), static_cast<Gdiplus::REAL>(r.y),
                        static_cast<Gdiplus::REAL>(r.width), static_cast<Gdiplus::REAL>(r.height));
}

// Adds a rounded rectangle built from four arcs, clockwise from the top-left corner. A
// non-positive radius, or a rectangle too small to hold two arcs across or down, gives a plain
// rectangle instead. Example: a rectangle 5 pixels high with radius 3 (d = 6) becomes plain.
void RoundedPath(Gdiplus::GraphicsPath& path, Gdiplus::RectF r, Gdiplus::REAL radius) {
  const Gdiplus::REAL d = radius * 2;
  if (d <= 0 || r.Width < d || r.Height < d) {
    path.AddRectangle(r);
    return;
  }
  path.AddArc(r.X, r.Y, d, d, 180, 90);
  path.AddArc(r.X + r.Width - d, r.Y, d, d, 270, 90);
  path.AddArc(r.X + r.Width - d, r.Y + r.Height - d, d, d, 0, 90);
  path.AddArc(r.X, r.Y + r.Height - d, d, d, 90, 90);
  path.CloseFigure();
}

// Fills a panel with the optional vertical gradient and draws its border style (0 none,
// 4 dashed one-pixel frame black at alpha 90, any other a solid one).
void PaintPanel(Gdiplus::Graphics& g, const Rect& r, const std::optional<Colour>& top,
                const std::optional<Colour>& bottom, int border) {
  if (r.width <= 0 || r.height <= 0) return;
  // The gradient is drawn only when both colours are given. Its end points reach half a pixel past
  // the rectangle so the first and last rows take the pure end colours and do not pick up colour
  // from the brush repeating.
  if (top && bottom) {
    Gdiplus::LinearGradientBrush brush(
        Gdiplus::PointF(0, static_cast<Gdiplus::REAL>(r.y) - 0.5f),
        Gdiplus::PointF(0, static_cast<Gdiplus::REAL>(r.y + r.height) + 0.5f), ToColor(*top),
        ToColor(*bottom));
    g.FillRectangle(&brush, RectFOf(r));
  }
  if (border != 0) {
    Gdiplus::Pen pen(Gdiplus::Color(90, 0, 0, 0), 1);
    if (border == 4) pen.SetDashStyle(Gdiplus::DashStyleDash);
    // Offsetting by 0.5 and shrinking by 1 puts the one-pixel pen on pixel centres, so the outline
    // covers exactly the outermost row and column.
    g.DrawRectangle(&pen, Gdiplus::RectF(r.x + 0.5f, r.y + 0.5f, r.width - 1.0f, r.height - 1.0f));
  }
}

// Converts the readable ink colour that ContrastColour picks for c into a GDI+ colour.
Gdiplus::Color Contrast(Colour c) {
  const Colour ink = ContrastColour(c);
  return ToColor(ink);
}

// Maps alignment bits onto a StringFormat. Horizontally, right wins over centre and left is the
// default; vertically, top wins over bottom and centre is the default. Unwrapped text stays on one
// line and ends in an ellipsis when it does not fit, while wrapped text is trimmed at a word.
// Trailing spaces are measured so that aligned text keeps its spacing.
void DrawSkinText(Gdiplus::Graphics& g, const std::wstring& text, const Gdiplus::Font& font,
                  Gdiplus::RectF box, int alignment, bool wrap, Gdiplus::Color colour) {
  Gdiplus::StringFormat format;
  if (alignment & kAlignRight)
    format.SetAlignment(Gdiplus::StringAlignmentFar);
  else if (alignment & kAlignHCenter)
    format.SetAlignment(Gdiplus::StringAlignmentCenter);
  else
    format.SetAlignment(Gdiplus::StringAlignmentNear);
  if (alignment & kAlignTop)
    format.SetLineAlignment(Gdiplus::StringAlignmentNear);
  else if (alignment & kAlignBottom)
    format.SetLineAlignment(Gdiplus::StringAlignmentFar);
  else
    format.SetLineAlignment(Gdiplus::StringAlignmentCenter);
  INT flags = Gdiplus::StringFormatFlagsMeasureTrailingSpaces;
  if (!wrap) flags |= Gdiplus::StringFormatFlagsNoWrap;
  format.SetFormatFlags(flags);
  format.SetTrimming(wrap ? Gdiplus::StringTrimmingWord : Gdiplus::StringTrimmingEllipsisCharacter);
  Gdiplus::SolidBrush brush(colour);
  g.DrawString(text.c_str(), static_cast<INT>(text.size()), &font, box, &format, &brush);
}

// Lightness on a 0..255 scale: the mean of the largest and smallest channel. Example: (200, 40,
// 40) gives (200 + 40) / 2 = 120.
int Lightness(Colour c) {
  const int hi = std::max({Red(c), Green(c), Blue(c)});
  const int lo = std::min({Red(c), Green(c), Blue(c)});
  return (hi + lo) / 2;
}

// Paints one element inside its rectangle and skips hidden or empty ones. Native-child kinds get
// only a frame, because the child paints its own contents over the window.
void PaintElement(Gdiplus::Graphics& g, const WindowState& state, backend::ElementPeer& peer) {
  const Rect& r = peer.rect;
  if (!peer.visible || r.width <= 0 || r.height <= 0) return;
  switch (peer.kind) {
    case Kind::Button: {
      Gdiplus::GraphicsPath path;
      // Half-pixel offsets keep the one-pixel outline crisp; the corner radius is fixed at 3
      // pixels.
      RoundedPath(path, Gdiplus::RectF(r.x + 0.5f, r.y + 0.5f, r.width - 1.0f, r.height - 1.0f), 3);
      // Fill alpha is chosen by state with disabled tested first, so a disabled button stays faint
      // even while hovered or pressed.
      const int alpha = !peer.enabled ? 70 : peer.pressed ? 230 : peer.hovered ? 200 : 150;
      Gdiplus::LinearGradientBrush fill(
          Gdiplus::PointF(0, static_cast<Gdiplus::REAL>(r.y)),
          Gdiplus::PointF(0, static_cast<Gdiplus::REAL>(r.y + r.height)),
          Gdiplus::Color(static_cast<BYTE>(alpha), 255, 255, 255),
          Gdiplus::Color(static_cast<BYTE>(alpha * 3 / 4), 235, 240, 248));
      g.FillPath(&fill, &path);
      Gdiplus::Pen pen(peer.hovered && peer.enabled ? Gdiplus::Color(150, 40, 110, 200)
                                                    : Gdiplus::Color(80, 0, 0, 0),
                       1);
      g.DrawPath(&pen, &path);
      auto font = SkinFont(peer.family, peer.pixelSize);
      Gdiplus::Color ink =
          peer.textColourGiven ? ToColor(peer.textColour) : Gdiplus::Color(254, 0, 0, 0);
      if (!peer.enabled) ink = Gdiplus::Color(110, ink.GetR(), ink.GetG(), ink.GetB());
      Gdiplus::RectF box = RectFOf(r);
      // Pressed text shifts one pixel right and down to look pushed in.
      if (peer.pressed) box.Offset(1, 1);
      DrawSkinText(g, peer.text, *font, box, kAlignCenter, false, ink);
      break;
    }
    case Kind::Label: {
      PaintPanel(g, r, peer.top, peer.bottom, peer.border);
      auto font = SkinFont(peer.family, peer.pixelSize);
      Gdiplus::Color ink =
          peer.textColourGiven ? ToColor(peer.textColour) : Gdiplus::Color(254, 0, 0, 0);
      // Label text is inset 2 pixels on each side, so it does not touch a border drawn by
      // PaintPanel.
      Gdiplus::RectF box(r.x + 2.0f, static_cast<Gdiplus::REAL>(r.y), r.width - 4.0f,
                         static_cast<Gdiplus::REAL>(r.height));
      DrawSkinText(g, peer.text, *font, box, peer.alignment, peer.wrap, ink);
      break;
    }
    case Kind::Progress: {
      Gdiplus::GraphicsPath track;
      // The track's radius is capped at half its height, so thin bars still get round ends.
      RoundedPath(track, Gdiplus::RectF(r.x + 0.5f, r.y + 0.5f, r.width - 1.0f, r.height - 1.0f),
                  std::min(4.0f, r.height / 2.0f));
      Gdiplus::SolidBrush trackBrush(Gdiplus::Color(120, 255, 255, 255));
      g.FillPath(&trackBrush, &track);
      // The fill width is the inner width (two pixels less than the bar) scaled by the percentage.
      // Example: width 102 at 37.5 gives 100 * 0.375 = 37.5 pixels. Below one pixel no fill is
      // drawn at all.
      const double filled = (r.width - 2) * peer.position / 100.0;
      if (filled >= 1) {
        Gdiplus::GraphicsPath bar;
        RoundedPath(bar,
                    Gdiplus::RectF(r.x + 1.0f, r.y + 1.0f, static_cast<Gdiplus::REAL>(filled),
                                   r.height - 2.0f),
                    std::min(3.0f, (r.height - 2) / 2.0f));
        Gdiplus::LinearGradientBrush brush(
            Gdiplus::PointF(0, static_cast<Gdiplus::REAL>(r.y)),
            Gdiplus::PointF(0, static_cast<Gdiplus::REAL>(r.y + r.height)),
            WithAlpha(peer.barColour, 254), WithAlpha(peer.barColour, 200));
        g.FillPath(&brush, &bar);
      }
      Gdiplus::Pen pen(Gdiplus::Color(80, 0, 0, 0), 1);
      g.DrawPath(&pen, &track);
      // The percentage is shown only on bars at least 14 pixels high, with one decimal place, for
      // example "37.5%". A pale copy offset by one pixel is drawn first as a shadow under the dark
      // text.
      if (r.height >= 14) {
        wchar_t label[16];
        swprintf(label, 16, L"%.1f%%", peer.position);
        auto font = SkinFont(peer.family, peer.pixelSize);
        Gdiplus::RectF box = RectFOf(r);
        Gdiplus::RectF shadow = box;
        shadow.Offset(1, 1);
        DrawSkinText(g, label, *font, shadow, kAlignCenter, false,
                     Gdiplus::Color(200, 255, 255, 255));
        DrawSkinText(g, label, *font, box, kAlignCenter, false, Gdiplus::Color(254, 30, 30, 30));
      }
      break;
    }
    case Kind::Picture: {
      if (!peer.picture) break;
      // Fits the picture inside the rectangle keeping its aspect ratio, then centres it. Example:
      // a 200x100 picture in a 50x50 box gives scale 0.25, drawn at 50x25 and offset 12.5 pixels
      // down.
      const double pw = peer.picture->GetWidth(), ph = peer.picture->GetHeight();
      const double scale = std::min(r.width / pw, r.height / ph);
      const double w = pw * scale, h = ph * scale;
      g.DrawImage(peer.picture.get(),
                  Gdiplus::RectF(static_cast<Gdiplus::REAL>(r.x + (r.width - w) / 2),
                                 static_cast<Gdiplus::REAL>(r.y + (r.height - h) / 2),
                                 static_cast<Gdiplus::REAL>(w), static_cast<Gdiplus::REAL>(h)));
      break;
    }
    case Kind::Edit:
    case Kind::TextView:
      // Native children paint themselves; the frame of their border style is the window's.
      PaintPanel(g, r, std::nullopt, std::nullopt, peer.border);
      break;
    // A list gets only a faint outline half a pixel outside its rectangle, because PlaceChild
    // gives lists no inset and the native list fills the rectangle.
    case Kind::List: {
      Gdiplus::Pen pen(Gdiplus::Color(70, 0, 0, 0), 1);
      g.DrawRectangle(&pen,
                      Gdiplus::RectF(r.x - 0.5f, r.y - 0.5f, r.width + 0.0f, r.height + 0.0f));
      break;
    }
  }
  (void)state;
}

void PaintCaptionGlyph(Gdiplus::Graphics& g, int flag, const RECT& rect, Gdiplus::Color ink) {
  Gdiplus::Pen pen(ink, 1.4f);
  const Gdiplus::REAL cx = (rect.left + rect.right) / 2.0f;
  const Gdiplus::REAL cy = (rect.top + rect.bottom) / 2.0f;
  switch (flag) {
    case kCaptionClose:
      g.DrawLine(&pen, cx - 4, cy - 4, cx + 4, cy + 4);
      g.DrawLine(&pen, cx - 4, cy + 4, cx + 4, cy - 4);
      break;
    case kCaptionMaximise:
      g.DrawRectangle(&pen, cx - 4.5f, cy - 4.5f, 9.0f, 9.0f);
      break;
    case kCaptionMinimise:
      g.DrawLine(&pen, cx - 5, cy + 3, cx + 5, cy + 3);
      break;
    case kCaptionMenu:
      for (int i = -1; i <= 1; ++i) g.DrawLine(&pen, cx - 5, cy + i * 3.5f, cx + 5, cy + i * 3.5f);
      break;
    case kCaptionSkin: {
      // A shirt: the skin's sign.
      Gdiplus::PointF shirt[] = {{cx - 2.5f, cy - 5}, {cx - 6, cy - 2.5f}, {cx - 4.5f, cy},
                                 {cx - 3, cy - 1},    {cx - 3, cy + 5},    {cx + 3, cy + 5},
                                 {cx + 3, cy - 1},    {cx + 4.5f, cy},     {cx + 6, cy - 2.5f},
                                 {cx + 2.5f, cy - 5}};
      g.DrawPolygon(&pen, shirt, 10);
      break;
    }
    default:
      break;
  }
}
}  // namespace

// Paints the whole client area, back to front: background colour, skin picture, the caption strip
// with icon dot, title and buttons, the drawn elements in list order, then the frame. It
// dereferences owner without checking, which holds because the window procedure only calls it when
// owner is set.
void PaintWindow(WindowState& state, Gdiplus::Graphics& g) {
  const int w = state.width, h = state.height;
  g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
  g.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAliasGridFit);
  g.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
  SkinWindow* owner = state.owner;
  Gdiplus::SolidBrush background(ToColor(owner->BackgroundColour()));
  g.FillRectangle(&background, 0, 0, w, h);
  if (state.picture) {
    // Cropped when larger than the window, scaled up to cover it when smaller.
    if (!state.scaled || static_cast<int>(state.scaled->GetWidth()) != w ||
        static_cast<int>(state.scaled->GetHeight()) != h) {
      state.scaled = std::make_unique<Gdiplus::Bitmap>(w, h, PixelFormat32bppPARGB);
      Gdiplus::Graphics sg(state.scaled.get());
      sg.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
      const double pw = state.picture->GetWidth(), ph = state.picture->GetHeight();
      double scale = 1.0;
      // A smaller picture is scaled by the larger ratio so that it covers both dimensions.
      // Example: a 300x200 picture in a 400x300 window gives max(1.33, 1.5) = 1.5 and is drawn
      // 450x300, so 50 pixels are cut on the right. A picture at least as large as the window in
      // both dimensions is drawn at its own size from the top-left, cutting the right and bottom.
      if (pw < w || ph < h) scale = std::max(w / pw, h / ph);
      sg.DrawImage(state.picture.get(), Gdiplus::RectF(0, 0, static_cast<Gdiplus::REAL>(pw * scale),
                                                       static_cast<Gdiplus::REAL>(ph * scale)));
    }
    g.DrawImage(state.scaled.get(), 0, 0, w, h);
  }

  const int flags = owner->CaptionFlags();
  if (flags != 0) {
    // The caption tint uses the state's captionColour when set and the theme colour otherwise, as
    // a translucent gradient from alpha 150 down to 90 over the picture.
    const Colour theme = state.captionColour.value_or(owner->ThemeColour());
    const int ch = SkinWindow::kCaptionHeight;
    Gdiplus::LinearGradientBrush veil(Gdiplus::PointF(0, -0.5f),
                                      Gdiplus::PointF(0, static_cast<Gdiplus::REAL>(ch) + 0.5f),
                                      WithAlpha(theme, 150), WithAlpha(theme, 90));
    g.FillRectangle(&veil, 0, 0, w, ch);
    Gdiplus::Pen line(Gdiplus::Color(60, 255, 255, 255), 1);
    g.DrawLine(&line, 0.0f, ch - 0.5f, static_cast<Gdiplus::REAL>(w), ch - 0.5f);
    const Gdiplus::Color ink = Contrast(theme);
    int textLeft = 10;
    // The icon dot pushes the title start from 10 to 30 pixels.
    if (flags & kCaptionIcon) {
      Gdiplus::SolidBrush dot(ink);
      g.FillEllipse(&dot, 11.0f, (ch - 10) / 2.0f, 10.0f, 10.0f);
      textLeft = 30;
    }
    auto buttons = state.CaptionButtons();
    if (flags & kCaptionTitle) {
      // The title box ends 4 pixels before the leftmost caption button, or 8 pixels from the right
      // edge when there are no buttons; its width never goes below zero.
      int right = w - 8;
      for (const auto& [flag, rect] : buttons)
        right = std::min(right, static_cast<int>(rect.left) - 4);
      // CRLF pairs become one space first and any stray CR or LF then becomes a space too, so a
      // two-line title stays on one line without a double space.
      std::wstring title = ToWide(common::Replace(owner->Title(), "\r\n", " "));
      for (wchar_t& c : title) {
        if (c == L'\r' || c == L'\n') c = L' ';
      }
      auto font = SkinFont({}, 12);
      Gdiplus::RectF box(static_cast<Gdiplus::REAL>(textLeft), 0,
                         static_cast<Gdiplus::REAL>(std::max(0, right - textLeft)),
                         static_cast<Gdiplus::REAL>(ch));
      // The shadow is the opposite of the ink: dark under light ink and pale under dark ink,
      // judged by the ink's red channel alone.
      const bool lightInk = ink.GetR() > 128;
      Gdiplus::RectF shadowBox = box;
      shadowBox.Offset(1, 1);
      DrawSkinText(g, title, *font, shadowBox, kAlignLeft | kAlignVCenter, false,
                   lightInk ? Gdiplus::Color(90, 0, 0, 0) : Gdiplus::Color(110, 255, 255, 255));
      DrawSkinText(g, title, *font, box, kAlignLeft | kAlignVCenter, false, ink);
    }
    for (const auto& [flag, rect] : buttons) {
      // Hovered and pressed buttons get a rounded highlight, stronger when pressed. The close
      // button's highlight is red, and the others are white at half that alpha.
      if (state.hoverFlag == flag || state.pressFlag == flag) {
        const bool close = flag == kCaptionClose;
        const BYTE alpha = state.pressFlag == flag ? 200 : 150;
        Gdiplus::SolidBrush hover(
            close ? Gdiplus::Color(alpha, 220, 60, 50)
                  : Gdiplus::Color(static_cast<BYTE>(alpha / 2), 255, 255, 255));
        Gdiplus::GraphicsPath path;
        RoundedPath(path,
                    Gdiplus::RectF(static_cast<Gdiplus::REAL>(rect.left),
                                   static_cast<Gdiplus::REAL>(rect.top), kCaptionButtonWidth,
                                   kCaptionButtonHeight),
                    3);
        g.FillPath(&hover, &path);
      }
      // The close glyph turns white while it sits on its red highlight, so it stays readable.
      const bool onRed =
          flag == kCaptionClose && (state.hoverFlag == flag || state.pressFlag == flag);
      PaintCaptionGlyph(g, flag, rect, onRed ? Gdiplus::Color(254, 255, 255, 255) : ink);
    }
  }

  // Elements are painted after the caption strip, so one placed in the strip covers it.
  for (backend::ElementPeer* peer : state.peers) PaintElement(g, state, *peer);

  // A fine frame around the whole window.
  Gdiplus::GraphicsPath frame;
  // The frame radius matches the region's corner diameter, so the outline follows the clipped
  // corners.
  RoundedPath(frame, Gdiplus::RectF(0.5f, 0.5f, w - 1.0f, h - 1.0f), kCornerDiameter / 2.0f);
  Gdiplus::Pen framePen(Gdiplus::Color(110, 0, 0, 0), 1);
  g.DrawPath(&framePen, &frame);
}

namespace {

// Clips the window to a rounded rectangle of the current stored size. It must run again after
// every size change, which the WM_SIZE handler does.
void Shape(WindowState& state) {
  if (state.hwnd == nullptr) return;
  HRGN region =
      CreateRoundRectRgn(0, 0, state.width + 1, state.height + 1, kCornerDiameter, kCornerDiameter);
  SetWindowRgn(state.hwnd, region, TRUE);  // the system owns the region now
}

// Double-buffers the paint. The whole window is drawn into a compatible bitmap and copied in one
// BitBlt, so a half-drawn frame is never seen. The full client area is repainted whatever the
// update region is. The Graphics object is scoped so that it is destroyed, and its drawing
// flushed, before the copy.
void OnPaint(WindowState& state) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(state.hwnd, &ps);
  const int w = std::max(1, state.width), h = std::max(1, state.height);
  HDC memory = CreateCompatibleDC(dc);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, w, h);
  HGDIOBJ old = SelectObject(memory, bitmap);
  {
    Gdiplus::Graphics g(memory);
    PaintWindow(state, g);
  }
  BitBlt(dc, 0, 0, w, h, memory, 0, 0, SRCCOPY);
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  EndPaint(state.hwnd, &ps);
}

// Client coordinates are signed 16-bit values. Going through short keeps negative positions
// negative, which happens during capture when the pointer is left of or above the window: -1 stays
// -1 instead of becoming 65535.
POINT PointOf(LPARAM lParam) {
  return POINT{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
}

// Tracks the hovered caption flag and the hovered button separately. A caption change repaints the
// whole caption strip. A button change clears the old button's hovered flag, sets the new one's,
// and repaints both.
void SetHover(WindowState& state, int flag, backend::ElementPeer* peer) {
  if (state.hoverFlag != flag) {
    state.hoverFlag = flag;
    RECT caption{0, 0, state.width, SkinWindow::kCaptionHeight};
    InvalidateRect(state.hwnd, &caption, FALSE);
  }
  if (state.hoveredPeer != peer) {
    if (state.hoveredPeer != nullptr) {
      state.hoveredPeer->hovered = false;
      state.Invalidate(state.hoveredPeer->rect);
    }
    state.hoveredPeer = peer;
    if (peer != nullptr) {
      peer->hovered = true;
      state.Invalidate(peer->rect);
    }
  }
}

// Passes WM_NOTIFY to the peer that owns the sending child. It returns false when no peer has a
// handler, and the message then falls through to DefWindowProcW.
bool OnNotify(WindowState& state, NMHDR* header, LRESULT* result) {
  for (backend::ElementPeer* peer : state.peers) {
    if (peer->child == header->hwndFrom && peer->notify) return peer->notify(header, result);
  }
  return false;
}

backend::ElementPeer* PeerOfChild(WindowState& state, HWND child) {
  for (backend::ElementPeer* peer : state.peers) {
    if (peer->child == child) return peer;
  }
  return nullptr;
}

// Whether the window agrees to close; asks the can-be-closed handler inside a handler scope.
bool AgreesToClose(WindowState& state) {
  // With no handler set, the window always agrees to close; the handler scope is entered only
  // around an actual handler call.
  auto handler = backend::Access::CanClose(*state.owner);
  if (!handler) return true;
  HandlerScope scope(state.owner);
  return handler();
}

// Window procedure of the skin window. Until the constructor stores the state pointer, and after
// the destructor clears it, every message gets default handling.
LRESULT CALLBACK SkinWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  WindowState* state = StateOf(hwnd);
  if (state == nullptr || state->owner == nullptr)
    return DefWindowProcW(hwnd, message, wParam, lParam);
  SkinWindow* owner = state->owner;
  switch (message) {
    // Erasing is suppressed because OnPaint covers every pixel; erasing first would only add
    // flicker.
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      OnPaint(*state);
      return 0;
    // Paints straight into the DC supplied by the caller, without the off-screen bitmap.
    case WM_PRINTCLIENT: {
      Gdiplus::Graphics g(reinterpret_cast<HDC>(wParam));
      PaintWindow(*state, g);
      return 0;
    }
    // Stores the new client size (at least 1 in each direction) and reshapes the region to it.
    // Tips are rebuilt because caption button positions follow the width, and then everything is
    // repainted.
    case WM_SIZE:
      state->width = std::max(1, static_cast<int>(LOWORD(lParam)));
      state->height = std::max(1, static_cast<int>(HIWORD(lParam)));
      Shape(*state);
      state->UpdateTips();
      state->InvalidateAll();
      return 0;
    case WM_MOUSEMOVE: {
      const POINT p = PointOf(lParam);
      // Asks for WM_MOUSELEAVE once each time the pointer enters, so hover can be cleared when it
      // leaves; the leave handler resets the flag.
      if (!state->tracking) {
        TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, hwnd, 0};
        state->tracking = TrackMouseEvent(&track) != FALSE;
      }
      // While dragging, the window's new position is its top-left at the press plus the pointer's
      // movement in screen coordinates; client coordinates cannot be used because they move with
      // the window. Example: pressed at (500, 300) with the window at (400, 280), pointer now at
      // (520, 310), gives (420, 290).
      if (state->dragging) {
        POINT screen = p;
        ClientToScreen(hwnd, &screen);
        SetWindowPos(hwnd, nullptr, state->dragOrigin.x + screen.x - state->dragFrom.x,
                     state->dragOrigin.y + screen.y - state->dragFrom.y, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
      }
      backend::ElementPeer* peer = state->DrawnAt(p);
      // Only enabled buttons take hover; other drawn kinds never highlight.
      SetHover(*state, state->CaptionAt(p),
               peer != nullptr && peer->kind == Kind::Button && peer->enabled ? peer : nullptr);
      return 0;
    }
    case WM_MOUSELEAVE:
      state->tracking = false;
      SetHover(*state, 0, nullptr);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      const POINT p = PointOf(lParam);
      // A press is tested against caption buttons first, then drawn buttons, then dragging. A
      // press on a disabled button is swallowed without starting a drag.
      if (const int flag = state->CaptionAt(p)) {
        state->pressFlag = flag;
        SetCapture(hwnd);
        state->InvalidateAll();
        return 0;
      }
      backend::ElementPeer* peer = state->DrawnAt(p);
      if (peer != nullptr && peer->kind == Kind::Button) {
        if (peer->enabled) {
          state->pressedPeer = peer;
          peer->pressed = true;
          SetCapture(hwnd);
          state->Invalidate(peer->rect);
        }
        return 0;
      }
      // Dragging starts only in the caption strip unless dragAnywhere is set. Capture keeps mouse
      // moves arriving when a quick drag leaves the window.
      if (state->dragAnywhere || p.y < SkinWindow::kCaptionHeight) {
        state->dragging = true;
        state->dragFrom = p;
        ClientToScreen(hwnd, &state->dragFrom);
        RECT place;
        GetWindowRect(hwnd, &place);
        state->dragOrigin = POINT{place.left, place.top};
        SetCapture(hwnd);
      }
      return 0;
    }
    case WM_LBUTTONUP: {
      const POINT p = PointOf(lParam);
      // What the press began, taken before the capture goes (which clears it).
      const bool dragged = state->dragging;
      const int flag = state->pressFlag;
      backend::ElementPeer* peer = state->pressedPeer;
      state->dragging = false;
      state->pressFlag = 0;
      state->pressedPeer = nullptr;
      if (peer != nullptr) peer->pressed = false;
      // ReleaseCapture sends WM_CAPTURECHANGED, which clears the press state; the fields were
      // copied and cleared above so that the handler finds nothing left to undo.
      if (GetCapture() == hwnd) ReleaseCapture();
      // A release that ends a drag never counts as a click.
      if (dragged) return 0;
      if (flag != 0) {
        state->InvalidateAll();
        // A caption press counts only if the release is over the same button; moving off it first
        // cancels the press.
        if (state->CaptionAt(p) == flag) owner->PressCaptionButton(flag);
        return 0;
      }
      if (peer != nullptr) {
        state->Invalidate(peer->rect);
        // An element click likewise needs the release over the same button, and that button must
        // still be enabled and visible.
        if (state->DrawnAt(p) == peer && peer->enabled && peer->visible) {
          owner->ReportEvent(peer->id, kEventClick);
        }
      }
      return 0;
    }
    // Capture lost some other way, for example taken by another window, cancels any drag or press
    // without a click and repaints the highlights.
    case WM_CAPTURECHANGED:
      state->dragging = false;
      if (state->pressedPeer != nullptr) {
        state->pressedPeer->pressed = false;
        state->Invalidate(state->pressedPeer->rect);
        state->pressedPeer = nullptr;
      }
      if (state->pressFlag != 0) {
        state->pressFlag = 0;
        state->InvalidateAll();
      }
      return 0;
    case WM_RBUTTONDOWN: {
      const POINT p = PointOf(lParam);
      // A right press is reported only when the owner has a right-press handler; the point is
      // passed in screen coordinates.
      if (backend::Access::RightPress(*owner)) {
        POINT screen = p;
        ClientToScreen(hwnd, &screen);
        owner->RightPress({screen.x, screen.y});
      }
      return 0;
    }
    case WM_SETCURSOR:
      // The custom cursor applies only over the client area. Returning TRUE stops default handling
      // from setting the class arrow again.
      if (state->cursor != nullptr && LOWORD(lParam) == HTCLIENT) {
        SetCursor(state->cursor);
        return TRUE;
      }
      break;
    case WM_KEYDOWN:
      // The key handler sees keys first; keys it does not handle go on to default handling.
      if (state->keyHandler && state->keyHandler(static_cast<UINT>(wParam))) return 0;
      break;
    case WM_CLOSE:
      // Closing hides the window instead of destroying it, so the SkinWindow object and its HWND
      // stay usable. A handler that refuses leaves the window as it is.
      if (AgreesToClose(*state)) ShowWindow(hwnd, SW_HIDE);
      return 0;
    case WM_DROPFILES: {
      HDROP drop = reinterpret_cast<HDROP>(wParam);
      std::vector<Text> paths;
      // Index 0xFFFFFFFF asks for the file count. Each reported length excludes the terminator, so
      // the buffer gets one extra slot and is trimmed afterwards. DragFinish always frees the drop
      // handle, even when there is no handler to receive the paths.
      const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
      for (UINT i = 0; i < count; ++i) {
        const UINT length = DragQueryFileW(drop, i, nullptr, 0);
        std::wstring path(length + 1, L'\0');
        DragQueryFileW(drop, i, path.data(), length + 1);
        path.resize(length);
        if (!path.empty()) paths.push_back(FromWide(path));
      }
      DragFinish(drop);
      if (backend::Access::HasDropHandler(*owner)) owner->DropFiles(paths);
      return 0;
    }
    case WM_NOTIFY: {
      LRESULT result = 0;
      if (OnNotify(*state, reinterpret_cast<NMHDR*>(lParam), &result)) return result;
      break;
    }
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC: {
      // Colours the native children. The background is the child's possibly translucent colour
      // blended over the theme colour into an opaque COLORREF, because a child cannot be
      // translucent. The returned brush must outlive the child's painting, so it is kept in the
      // peer, and the previous one is deleted each time the message arrives.
      backend::ElementPeer* peer = PeerOfChild(*state, reinterpret_cast<HWND>(lParam));
      if (peer == nullptr) break;
      HDC dc = reinterpret_cast<HDC>(wParam);
      const Colour under = owner->ThemeColour();
      if (peer->kind == Kind::Edit) {
        const COLORREF back = Blend(peer->editBack, under);
        SetTextColor(dc, Blend(peer->editText, back));
        SetBkColor(dc, back);
        if (peer->editBrush != nullptr) DeleteObject(peer->editBrush);
        peer->editBrush = CreateSolidBrush(back);
        return reinterpret_cast<LRESULT>(peer->editBrush);
      }
      // The text view: its gradient's top colour (or a pale veil) behind its text colour.
      const COLORREF back = Blend(peer->top.value_or(Rgba(255, 255, 255, 200)), under);
      SetTextColor(dc, peer->textColourGiven ? Blend(peer->textColour, back) : RGB(0, 0, 0));
      SetBkColor(dc, back);
      if (peer->editBrush != nullptr) DeleteObject(peer->editBrush);
      peer->editBrush = CreateSolidBrush(back);
      return reinterpret_cast<LRESULT>(peer->editBrush);
    }
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace
}  // namespace win32

// ---------------------------------------------------------------------------------------------
// Elements

namespace backend {
// Destroys the native child only if it is still a window; the window destructor nulls child
// handles because children are destroyed with their parent.
ElementPeer::~ElementPeer() {
  if (child != nullptr && IsWindow(child)) DestroyWindow(child);
  if (editBrush != nullptr) DeleteObject(editBrush);
}
}  // namespace backend

namespace {
using backend::ElementPeer;
using win32::Kind;
using win32::WindowState;

// Peers are created here and handed to the Element constructor, which keeps them in peer_.
ElementPeer* NewPeer(Kind kind) {
  auto* peer = new ElementPeer;
  peer->kind = kind;
  return peer;
}

ElementPeer* P(const Element* element) { return backend::Access::Peer(*element); }

// Locking yields null once ~SkinWindow resets the shared state; every element method relies on
// this to detect a dead window.
std::shared_ptr<WindowState> StateOfPeer(const ElementPeer* peer) { return peer->window.lock(); }

// Repaints the element's rectangle, or does nothing when its window is gone.
void Refresh(const ElementPeer* peer) {
  if (auto state = StateOfPeer(peer)) state->Invalidate(peer->rect);
}

// Creates a visible native child of the window with zero size and the default 12 pixel skin font;
// PlaceChild positions it afterwards. It returns null when there is no window.
HWND MakeChild(SkinWindow* window, const wchar_t* cls, DWORD style, DWORD exStyle) {
  if (window == nullptr) return nullptr;
  WindowState* state = backend::Access::State(*window);
  HWND child = CreateWindowExW(exStyle, cls, L"", WS_CHILD | WS_VISIBLE | style, 0, 0, 0, 0,
                               state->hwnd, nullptr, GetModuleHandleW(nullptr), nullptr);
  SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(win32::SkinHFont({}, 12)), FALSE);
  return child;
}

// A native child sits inside its element's frame.
void PlaceChild(const ElementPeer* peer) {
  if (peer->child == nullptr) return;
  const Rect& r = peer->rect;
  // Lists fill their whole rectangle; other children shrink by one pixel inside a border, so the
  // frame drawn by PaintPanel stays visible. Example: a 100x24 edit with a border and pixelSize 12
  // becomes 98x22 at (x+1, y+1); the line height is 16, so y moves down a further 3 and the height
  // becomes 16.
  const int inset = peer->kind == Kind::List ? 0 : (peer->border != 0 ? 1 : 0);
  int x = r.x + inset, y = r.y + inset, w = std::max(0, r.width - 2 * inset),
      h = std::max(0, r.height - 2 * inset);
  if (peer->kind == Kind::Edit) {
    // A single-line EDIT draws from its top: centre the line in the box.
    const int line = peer->pixelSize + 4;
    if (h > line) {
      y += (h - line) / 2;
      h = line;
    }
  }
  SetWindowPos(peer->child, nullptr, x, y, w, h, SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

// Attaches the element to its window. It takes a fresh id, links the peer to the shared state by
// weak reference, appends the peer to the paint and hit-test list (so later elements draw on top),
// registers with the window and repaints the area. With a null window the element stays detached
// with id 0, and Alive is false from the start.
Element::Element(SkinWindow* window, backend::ElementPeer* peer, int x, int y, int width,
                 int height)
    : window_(window), id_(0), peer_(peer) {
  peer_->element = this;
  peer_->rect = Rect{x, y, std::max(0, width), std::max(0, height)};
  if (window != nullptr) {
    id_ = window->NextElementId();
    peer_->id = id_;
    auto state = backend::Access::SharedState(*window);
    peer_->window = state;
    state->peers.push_back(peer_.get());
    window->RegisterElement(this);
    state->Invalidate(peer_->rect);
  }
}

// While the window still lives, the destructor removes the peer from the list and clears any press
// or hover that points at it, so the window procedure never touches a freed peer. Tips are rebuilt
// only if this element had one. When the window is already gone, the child died with its parent,
// so the handle is cleared to keep the peer destructor from destroying it again.
Element::~Element() {
  if (auto state = StateOfPeer(peer_.get())) {
    window_->UnregisterElement(this);
    auto& peers = state->peers;
    peers.erase(std::remove(peers.begin(), peers.end(), peer_.get()), peers.end());
    if (state->pressedPeer == peer_.get()) state->pressedPeer = nullptr;
    if (state->hoveredPeer == peer_.get()) state->hoveredPeer = nullptr;
    state->Invalidate(peer_->rect);
    if (!Tip().empty()) state->UpdateTips();
  } else {
    peer_->child = nullptr;  // gone with its window
  }
}

// An element is alive exactly while its window's shared state exists.
bool Element::Alive() const { return !peer_->window.expired(); }

SkinWindow* Element::Window() const { return Alive() ? window_ : nullptr; }

void Element::SetVisible(bool visible) {
  if (!Alive()) return;
  peer_->visible = visible;
  // SW_SHOWNA shows the child without activating it, so making an element visible does not take
  // focus.
  if (peer_->child != nullptr) ShowWindow(peer_->child, visible ? SW_SHOWNA : SW_HIDE);
  Refresh(peer_.get());
}

bool Element::IsVisible() const { return Alive() && peer_->visible; }

void Element::SetEnabled(bool enabled) {
  if (!Alive()) return;
  peer_->enabled = enabled;
  if (peer_->child != nullptr) EnableWindow(peer_->child, enabled);
  Refresh(peer_.get());
}

bool Element::IsEnabled() const { return Alive() && peer_->enabled; }

Rect Element::Geometry() const { return Alive() ? peer_->rect : Rect(); }

// The tip is stored even when the window is gone. Elements with a native child get no tool,
// matching UpdateTips.
void Element::SetTip(const Text& tip) {
  tip_ = common::AsText(tip);
  if (auto state = StateOfPeer(peer_.get())) {
    if (peer_->child != nullptr) return;
    state->UpdateTips();
  }
}

Text Element::Tip() const { return tip_; }

// ---- Button

Button::Button(SkinWindow* window, const Text& text, int x, int y, int width, int height)
    : Element(window, NewPeer(Kind::Button), x, y, width, height) {
  // The text is kept both in its narrow form, returned by GetText, and as a wide string for
  // drawing.
  P(this)->textGbk = common::AsText(text);
  P(this)->text = win32::ToWide(P(this)->textGbk);
}

void Button::SetText(const Text& text) {
  if (!Alive()) return;
  P(this)->textGbk = common::AsText(text);
  P(this)->text = win32::ToWide(P(this)->textGbk);
  Refresh(P(this));
}

Text Button::GetText() const { return Alive() ? P(this)->textGbk : Text(); }

void Button::SetTextColour(Colour colour) {
  if (!Alive()) return;
  P(this)->textColour = colour;
  P(this)->textColourGiven = true;
  Refresh(P(this));
}

Colour Button::TextColour() const { return Alive() ? P(this)->textColour : 0; }

void Button::SetFont(const Text& family, int pixelSize) {
  if (!Alive()) return;
  P(this)->family = common::AsText(family);
  P(this)->pixelSize = pixelSize;
  Refresh(P(this));
}

// A programmatic click reports the same event as a mouse click, and only while the button is
// enabled.
void Button::Click() {
  if (Alive() && P(this)->enabled) window_->ReportEvent(id_, kEventClick);
}

// ---- EditBox

EditBox::EditBox(SkinWindow* window, const Text& text, int x, int y, int width, int height)
    : Element(window, NewPeer(Kind::Edit), x, y, width, height) {
  ElementPeer* peer = P(this);
  // ES_AUTOHSCROLL lets the text scroll past the box width; the margins below add 3 pixels on each
  // side.
  peer->child = MakeChild(window, L"EDIT", ES_AUTOHSCROLL | ES_LEFT | WS_TABSTOP, 0);
  if (peer->child != nullptr) {
    SendMessageW(peer->child, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(3, 3));
    SetWindowTextW(peer->child, win32::ToWide(text).c_str());
    PlaceChild(peer);
  }
}

void EditBox::SetText(const Text& text) {
  if (!Alive() || P(this)->child == nullptr) return;
  SetWindowTextW(P(this)->child, win32::ToWide(text).c_str());
  // Puts the caret at the start after replacing the text.
  SendMessageW(P(this)->child, EM_SETSEL, 0, 0);
}

Text EditBox::GetText() const {
  if (!Alive() || P(this)->child == nullptr) return {};
  // The buffer holds one more character for the terminator and is then trimmed to the count
  // actually copied; a failed read gives an empty string.
  const int length = GetWindowTextLengthW(P(this)->child);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int got = GetWindowTextW(P(this)->child, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(std::max(0, got)));
  return win32::FromWide(text);
}

void EditBox::SetBorderStyle(int style) {
  if (!Alive()) return;
  P(this)->border = style;
  // The child is placed again because its inset depends on the border style.
  PlaceChild(P(this));
  Refresh(P(this));
}

void EditBox::SetColours(Colour text, Colour background) {
  if (!Alive()) return;
  P(this)->editText = text;
  P(this)->editBack = background;
  // Erasing with TRUE makes the edit repaint and ask for WM_CTLCOLOREDIT again, which picks up the
  // new colours.
  if (P(this)->child != nullptr) InvalidateRect(P(this)->child, nullptr, TRUE);
}

int EditBox::BorderStyle() const { return Alive() ? P(this)->border : 0; }
Colour EditBox::TextColour() const { return Alive() ? P(this)->editText : 0; }
Colour EditBox::BackgroundColour() const { return Alive() ? P(this)->editBack : 0; }

// ---- Label

Label::Label(SkinWindow* window, const Text& text, int x, int y, int width, int height)
    : Element(window, NewPeer(Kind::Label), x, y, width, height) {
  // Labels store LF line ends, and GetText turns them back into CRLF. Example: "a\r\nb" is stored
  // as "a\nb" and returned as "a\r\nb"; a lone LF passed in also comes back as CRLF.
  P(this)->textGbk = common::Replace(text, "\r\n", "\n");
  P(this)->text = win32::ToWide(P(this)->textGbk);
}

void Label::SetText(const Text& text) {
  if (!Alive()) return;
  P(this)->textGbk = common::Replace(text, "\r\n", "\n");
  P(this)->text = win32::ToWide(P(this)->textGbk);
  Refresh(P(this));
}

Text Label::GetText() const {
  return Alive() ? common::Replace(P(this)->textGbk, "\n", "\r\n") : Text();
}

void Label::SetTextColour(Colour colour) {
  if (!Alive()) return;
  P(this)->textColour = colour;
  P(this)->textColourGiven = true;
  Refresh(P(this));
}

Colour Label::TextColour() const { return Alive() ? P(this)->textColour : 0; }

void Label::SetFont(const Text& family, int pixelSize) {
  if (!Alive()) return;
  P(this)->family = common::AsText(family);
  P(this)->pixelSize = pixelSize;
  Refresh(P(this));
}

Text Label::FontFamily() const {
  if (!Alive()) return {};
  // An empty family is reported as a fixed default face name instead of an empty string.
  return P(this)->family.empty() ? "宋体"_gbk : P(this)->family;
}

void Label::SetAlignment(int alignment) {
  if (!Alive()) return;
  // Alignment without vertical bits is centred vertically; for example, kAlignRight alone becomes
  // kAlignRight | kAlignVCenter.
  if ((alignment & kAlignVerticalMask) == 0) alignment |= kAlignVCenter;
  P(this)->alignment = alignment;
  Refresh(P(this));
}

int Label::GetAlignment() const { return Alive() ? P(this)->alignment : 0; }

void Label::SetWrap(bool wrap) {
  if (!Alive()) return;
  P(this)->wrap = wrap;
  Refresh(P(this));
}

bool Label::Wraps() const { return Alive() && P(this)->wrap; }

void Label::SetGradient(Colour top, Colour bottom) {
  if (!Alive()) return;
  P(this)->top = top;
  P(this)->bottom = bottom;
  Refresh(P(this));
}

void Label::SetBorderStyle(int style) {
  if (!Alive()) return;
  P(this)->border = style;
  Refresh(P(this));
}

// ---- TextView: a window of the back end's own over the shared line index. It converts and
// draws only the lines on screen, so a script of megabytes shows at once; wrapped lines are laid
// out as they are drawn, and the scroll bar counts lines.

namespace win32 {
namespace {
// The line pitch includes external leading and is never below 1, since callers divide by it.
int LineHeight(HDC dc) {
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  return std::max(1, static_cast<int>(metrics.tmHeight + metrics.tmExternalLeading));
}

// The bytes of a line that can be on screen: an endless line is cut (a window is never wider).
std::wstring ShownLine(std::string_view line) {
  constexpr std::size_t kMostBytes = 16384;
  if (line.size() > kMostBytes) line = line.substr(0, kMostBytes);
  return ToWide(line);
}

// Recomputes the scroll bars from the current font and client size. The vertical bar counts lines:
// its range is 0..count-1, its page is the number of whole lines that fit, and firstLine is
// clamped into range. The horizontal bar exists only without wrapping, and its width is estimated
// from the longest line's byte count rather than measured.
void UpdateScrollBars(HWND hwnd, backend::ElementPeer& peer) {
  RECT client;
  GetClientRect(hwnd, &client);
  HDC dc = GetDC(hwnd);
  HGDIOBJ old = SelectObject(dc, SkinHFont(peer.family, peer.pixelSize));
  const int lineHeight = LineHeight(dc);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(hwnd, dc);
  const int count = peer.lines ? peer.lines->LineCount() : 1;
  // Example: a client area 200 pixels high with a 16 pixel line gives a page of 12 lines.
  const int page = std::max(1, static_cast<int>(client.bottom) / lineHeight);
  peer.firstLine = std::clamp(peer.firstLine, 0, std::max(0, count - 1));
  SCROLLINFO vertical{sizeof(vertical),
                      SIF_RANGE | SIF_PAGE | SIF_POS,
                      0,
                      std::max(0, count - 1),
                      static_cast<UINT>(page),
                      peer.firstLine,
                      0};
  SetScrollInfo(hwnd, SB_VERT, &vertical, TRUE);
  if (!peer.wrap) {
    const std::size_t longest = peer.lines ? peer.lines->LongestBytes() : 0;
    // Example: a longest line of 120 bytes with an average character width of 7 gives 848 pixels;
    // in a 400 pixel client xOffset can reach 448.
    const int width = static_cast<int>(std::min<std::size_t>(longest, 16384)) *
                          std::max(1, static_cast<int>(metrics.tmAveCharWidth)) +
                      8;
    peer.xOffset = std::clamp(peer.xOffset, 0, std::max(0, width - static_cast<int>(client.right)));
    SCROLLINFO horizontal{sizeof(horizontal),
                          SIF_RANGE | SIF_PAGE | SIF_POS,
                          0,
                          width,
                          static_cast<UINT>(std::max<LONG>(1, client.right)),
                          peer.xOffset,
                          0};
    SetScrollInfo(hwnd, SB_HORZ, &horizontal, TRUE);
  }
}

// Paints only the lines that fit, starting at firstLine and stopping once y passes the bottom,
// into an off-screen bitmap that is copied in one BitBlt.
void PaintTextView(HWND hwnd, backend::ElementPeer& peer) {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd, &ps);
  RECT client;
  GetClientRect(hwnd, &client);
  const int w = std::max<LONG>(1, client.right), h = std::max<LONG>(1, client.bottom);
  HDC memory = CreateCompatibleDC(dc);
  HBITMAP bitmap = CreateCompatibleBitmap(dc, w, h);
  HGDIOBJ oldBitmap = SelectObject(memory, bitmap);
  // The gradient (or a pale veil) over the window's theme colour: the child cannot be
  // translucent, so the blend is done here.
  const auto state = peer.window.lock();
  // Without a live window the gradient is blended over white.
  const Colour under = state && state->owner ? state->owner->ThemeColour() : Rgb(255, 255, 255);
  const Colour top = peer.top.value_or(Rgba(255, 255, 255, 200));
  const Colour bottom = peer.bottom.value_or(top);
  {
    const COLORREF a = Blend(top, under), b = Blend(bottom, under);
    Gdiplus::Graphics g(memory);
    Gdiplus::LinearGradientBrush fill(
        Gdiplus::PointF(0, -0.5f), Gdiplus::PointF(0, static_cast<Gdiplus::REAL>(h) + 0.5f),
        Gdiplus::Color(255, GetRValue(a), GetGValue(a), GetBValue(a)),
        Gdiplus::Color(255, GetRValue(b), GetGValue(b), GetBValue(b)));
    g.FillRectangle(&fill, 0, 0, w, h);
  }
  HGDIOBJ oldFont = SelectObject(memory, SkinHFont(peer.family, peer.pixelSize));
  SetBkMode(memory, TRANSPARENT);
  SetTextColor(memory,
               peer.textColourGiven ? Blend(peer.textColour, Blend(top, under)) : RGB(0, 0, 0));
  const int lineHeight = LineHeight(memory);
  if (peer.lines) {
    int y = 1;
    for (int line = peer.firstLine; line < peer.lines->LineCount() && y < h; ++line) {
      const std::wstring text = ShownLine(peer.lines->Line(line));
      if (peer.wrap) {
        // A wrapped line is measured first with DT_CALCRECT so y advances by its wrapped height.
        // The box reaches well past the bottom, so a paragraph that starts near the bottom still
        // draws its visible rows. Each logical line takes at least one line height, so empty lines
        // still take a row.
        RECT box{3, y, w - 3, h + 10 * lineHeight};
        RECT measured = box;
        DrawTextW(memory, text.c_str(), static_cast<int>(text.size()), &measured,
                  DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX | DT_EXPANDTABS | DT_CALCRECT);
        DrawTextW(memory, text.c_str(), static_cast<int>(text.size()), &box,
                  DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX | DT_EXPANDTABS);
        y += std::max(lineHeight, static_cast<int>(measured.bottom - measured.top));
      } else {
        // An unwrapped line is shifted left by xOffset into a wide box and drawn without clipping,
        // one row per line.
        RECT box{3 - peer.xOffset, y, w + 16384, y + lineHeight};
        DrawTextW(memory, text.c_str(), static_cast<int>(text.size()), &box,
                  DT_SINGLELINE | DT_NOPREFIX | DT_EXPANDTABS | DT_NOCLIP);
        y += lineHeight;
      }
    }
  }
  SelectObject(memory, oldFont);
  BitBlt(dc, 0, 0, w, h, memory, 0, 0, SRCCOPY);
  SelectObject(memory, oldBitmap);
  DeleteObject(bitmap);
  DeleteDC(memory);
  EndPaint(hwnd, &ps);
}

// Turns a scroll request into a new position. Line steps come from the caller (1 line vertically,
// 16 pixels horizontally), page steps use nPage, and thumb requests use the track position. The
// result is not clamped; callers clamp it.
int ScrollTo(int bar, int request, const SCROLLINFO& info, int step) {
  switch (request) {
    case SB_LINEUP:
      return info.nPos - step;
    case SB_LINEDOWN:
      return info.nPos + step;
    case SB_PAGEUP:
      return info.nPos - static_cast<int>(info.nPage);
    case SB_PAGEDOWN:
      return info.nPos + static_cast<int>(info.nPage);
    case SB_THUMBTRACK:
    case SB_THUMBPOSITION:
      return info.nTrackPos;
    case SB_TOP:
      return info.nMin;
    case SB_BOTTOM:
      return info.nMax;
    default:
      (void)bar;
      return info.nPos;
  }
}
}  // namespace

LRESULT CALLBACK TextViewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // MakeTextViewWindow stores the peer pointer right after creation, so messages sent during
  // creation get default handling.
  auto* peer = reinterpret_cast<backend::ElementPeer*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (peer == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
  // Clamps the requested first line into the text, moves the scroll thumb to it and repaints.
  auto scrollLines = [&](int first) {
    const int count = peer->lines ? peer->lines->LineCount() : 1;
    peer->firstLine = std::clamp(first, 0, std::max(0, count - 1));
    SetScrollPos(hwnd, SB_VERT, peer->firstLine, TRUE);
    InvalidateRect(hwnd, nullptr, FALSE);
  };
  switch (message) {
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT:
      PaintTextView(hwnd, *peer);
      return 0;
    case WM_SIZE:
      UpdateScrollBars(hwnd, *peer);
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    case WM_VSCROLL: {
      SCROLLINFO info{};
      info.cbSize = sizeof(info);
      info.fMask = SIF_ALL;
      GetScrollInfo(hwnd, SB_VERT, &info);
      scrollLines(ScrollTo(SB_VERT, LOWORD(wParam), info, 1));
      return 0;
    }
    case WM_HSCROLL: {
      SCROLLINFO info{};
      info.cbSize = sizeof(info);
      info.fMask = SIF_ALL;
      GetScrollInfo(hwnd, SB_HORZ, &info);
      // Clamped so the last page ends at the end of the range.
      peer->xOffset = std::clamp(ScrollTo(SB_HORZ, LOWORD(wParam), info, 16), 0,
                                 std::max(0, info.nMax - static_cast<int>(info.nPage)));
      SetScrollPos(hwnd, SB_HORZ, peer->xOffset, TRUE);
      InvalidateRect(hwnd, nullptr, FALSE);
      return 0;
    }
    case WM_MOUSEWHEEL:
      // Three lines per wheel notch, with a positive delta scrolling back. Example: +120 gives
      // firstLine - 3 and -240 gives firstLine + 6.
      scrollLines(peer->firstLine - 3 * GET_WHEEL_DELTA_WPARAM(wParam) / WHEEL_DELTA);
      return 0;
    case WM_LBUTTONDOWN:
      // Clicking takes focus so the view receives the keys handled below.
      SetFocus(hwnd);
      return 0;
    case WM_KEYDOWN: {
      SCROLLINFO info{};
      info.cbSize = sizeof(info);
      info.fMask = SIF_ALL;
      GetScrollInfo(hwnd, SB_VERT, &info);
      const int page = std::max(1, static_cast<int>(info.nPage));
      switch (wParam) {
        case VK_UP:
          scrollLines(peer->firstLine - 1);
          return 0;
        case VK_DOWN:
          scrollLines(peer->firstLine + 1);
          return 0;
        case VK_PRIOR:
          scrollLines(peer->firstLine - page);
          return 0;
        case VK_NEXT:
          scrollLines(peer->firstLine + page);
          return 0;
        case VK_HOME:
          scrollLines(0);
          return 0;
        case VK_END:
          scrollLines(info.nMax - page + 1);
          return 0;
        default:
          break;
      }
      break;
    }
    case WM_GETDLGCODE:
      // Asks dialog navigation to leave arrow keys to the view.
      return DLGC_WANTARROWS;
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}
}  // namespace win32

namespace {
// The horizontal bar is created only when the view does not wrap, and the window starts visible
// only if the element is. The peer pointer is stored for TextViewProc.
HWND MakeTextViewWindow(ElementPeer* peer, HWND parent) {
  DWORD style = WS_CHILD | WS_VSCROLL | WS_TABSTOP;
  if (!peer->wrap) style |= WS_HSCROLL;
  if (peer->visible) style |= WS_VISIBLE;
  HWND child = CreateWindowExW(0, win32::kTextViewClass, L"", style, 0, 0, 0, 0, parent, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
  if (child != nullptr) SetWindowLongPtrW(child, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(peer));
  return child;
}

// After a change to content, font, colour or wrapping, recomputes the scroll ranges and repaints
// the child.
void TextChanged(ElementPeer* peer) {
  if (peer->child == nullptr) return;
  win32::UpdateScrollBars(peer->child, *peer);
  InvalidateRect(peer->child, nullptr, FALSE);
}
}  // namespace

TextView::TextView(SkinWindow* window, int x, int y, int width, int height)
    : Element(window, NewPeer(Kind::TextView), x, y, width, height) {
  ElementPeer* peer = P(this);
  // The line index is created even without a window, so methods on a live view can use lines
  // without checking it.
  peer->lines = std::make_unique<LineIndex>();
  if (window == nullptr) return;
  peer->child = MakeTextViewWindow(peer, backend::Access::State(*window)->hwnd);
  PlaceChild(peer);
}

void TextView::SetText(const Text& text) {
  if (!Alive()) return;
  P(this)->lines->SetText(common::AsText(text));
  // New text starts scrolled to the top-left.
  P(this)->firstLine = 0;
  P(this)->xOffset = 0;
  TextChanged(P(this));
}

Text TextView::GetText() const { return Alive() ? P(this)->lines->GetText() : Text(); }

void TextView::SetTextColour(Colour colour) {
  if (!Alive()) return;
  P(this)->textColour = colour;
  P(this)->textColourGiven = true;
  TextChanged(P(this));
}

Colour TextView::TextColour() const { return Alive() ? P(this)->textColour : 0; }

void TextView::SetFont(const Text& family, int pixelSize) {
  if (!Alive()) return;
  P(this)->family = common::AsText(family);
  P(this)->pixelSize = pixelSize;
  TextChanged(P(this));
}

Text TextView::FontFamily() const {
  if (!Alive()) return {};
  return P(this)->family.empty() ? "宋体"_gbk : P(this)->family;
}

void TextView::SetWrap(bool wrap) {
  if (!Alive() || P(this)->wrap == wrap) return;
  P(this)->wrap = wrap;
  P(this)->xOffset = 0;
  // Hides the horizontal bar when wrapping starts and shows it when wrapping stops.
  if (P(this)->child != nullptr) ShowScrollBar(P(this)->child, SB_HORZ, wrap ? FALSE : TRUE);
  TextChanged(P(this));
}

bool TextView::Wraps() const { return Alive() && P(this)->wrap; }

void TextView::SetGradient(Colour top, Colour bottom) {
  if (!Alive()) return;
  P(this)->top = top;
  P(this)->bottom = bottom;
  // Both the frame drawn on the parent and the child's gradient are repainted.
  Refresh(P(this));
  TextChanged(P(this));
}

void TextView::SetBorderStyle(int style) {
  if (!Alive()) return;
  P(this)->border = style;
  PlaceChild(P(this));
  Refresh(P(this));
}

// ---- ProgressBar

ProgressBar::ProgressBar(SkinWindow* window, int x, int y, int width, int height)
    : Element(window, NewPeer(Kind::Progress), x, y, width, height) {
  if (window != nullptr) {
    // Example: a theme of (240, 240, 250) has lightness 245, so the default bar colour stays; (40,
    // 110, 200) has lightness 120 and becomes the bar colour.
    const Colour theme = window->ThemeColour();
    // A pale theme colour would vanish on the track; keep the default blue then.
    if (win32::Lightness(theme) <= 200) P(this)->barColour = theme;
  }
}

void ProgressBar::SetPosition(double percent) {
  if (!Alive()) return;
  // NaN and infinities become 0 before clamping; 150 becomes 100.
  if (!std::isfinite(percent)) percent = 0;
  P(this)->position = std::clamp(percent, 0.0, 100.0);
  Refresh(P(this));
}

double ProgressBar::Position() const { return Alive() ? P(this)->position : 0.0; }

// ---- Picture

Picture::Picture(SkinWindow* window, const std::string& bytes, int x, int y, int width, int height)
    : Element(window, NewPeer(Kind::Picture), x, y, width, height) {
  SetBytes(bytes);
}

void Picture::SetBytes(const std::string& bytes) {
  if (!Alive()) return;
  // Undecodable or empty bytes clear the picture, because DecodeBitmap returns null.
  P(this)->picture = win32::DecodeBitmap(bytes);
  Refresh(P(this));
}

bool Picture::HasPicture() const { return Alive() && P(this)->picture != nullptr; }

// ---------------------------------------------------------------------------------------------
// The skinned window

namespace {
WindowState* S(const SkinWindow* window) { return backend::Access::State(*window); }
}  // namespace

// The order matters: classes are registered before creation, the state exists before the window,
// and the state pointer is stored before Shape. Messages sent during CreateWindowExW find no state
// and get default handling. WS_MINIMIZEBOX and WS_SYSMENU on a popup give it a system menu and a
// minimise command.
SkinWindow::SkinWindow(int width, int height, int x, int y)
    : peer_(std::make_unique<backend::WindowPeer>()) {
  win32::RegisterClasses();
  peer_->state = std::make_shared<WindowState>();
  WindowState* state = peer_->state.get();
  state->owner = this;
  state->width = std::max(1, width);
  state->height = std::max(1, height);
  state->hwnd =
      CreateWindowExW(WS_EX_APPWINDOW, win32::kSkinWindowClass, L"",
                      WS_POPUP | WS_CLIPCHILDREN | WS_MINIMIZEBOX | WS_SYSMENU, x, y, state->width,
                      state->height, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (state->hwnd != nullptr) {
    SetWindowLongPtrW(state->hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
    win32::Shape(*state);
  }
  backend::WindowCreated(this);
}

// Teardown order: notify, detach the state from the HWND so no later message reaches it, destroy
// the window (its children go with it), null the child handles so peer destructors skip them, then
// reset the shared state so every surviving element turns dead.
SkinWindow::~SkinWindow() {
  backend::WindowDestroyed(this);
  WindowState* state = S(this);
  HWND hwnd = state->hwnd;
  if (hwnd != nullptr) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    DestroyWindow(hwnd);  // the native children go with it
  }
  for (backend::ElementPeer* peer : state->peers) peer->child = nullptr;
  state->hwnd = nullptr;
  state->owner = nullptr;
  peer_->state.reset();  // the elements' handles now do nothing
}

// Caption flags are set before the repaint that Redraw asks for, and tips are rebuilt last because
// caption button positions depend on the flags.
void SkinWindow::BindSkin(const std::string& pictureBytes, std::optional<Colour> background,
                          int captionFlags, bool sizingBorder) {
  WindowState* state = S(this);
  state->background = background;
  state->sizing = sizingBorder;
  SetCaptionFlags(captionFlags);
  Redraw(pictureBytes);
  state->UpdateTips();
}

// Replaces the skin picture, drops the scaled cache and takes the theme colour from the pixel at
// 85 percent across and down, or white when there is no picture. Example: a 200x100 picture
// samples (170, 85). Native children are repainted with erasing so they ask for their colours
// again.
void SkinWindow::Redraw(const std::string& pictureBytes) {
  WindowState* state = S(this);
  state->picture = win32::DecodeBitmap(pictureBytes);
  state->scaled.reset();
  state->theme = Rgb(255, 255, 255);
  if (state->picture) {
    const int w = static_cast<int>(state->picture->GetWidth());
    const int h = static_cast<int>(state->picture->GetHeight());
    Gdiplus::Color pixel;
    // 85 % in whole numbers: the x87 unit of a 32-bit build would make 100 * 0.85 come out as 84.
    state->picture->GetPixel(std::min(w - 1, w * 85 / 100), std::min(h - 1, h * 85 / 100), &pixel);
    // The bitmap is premultiplied: the colour of an opaque pixel is its own.
    state->theme = Rgb(pixel.GetR(), pixel.GetG(), pixel.GetB());
  }
  state->InvalidateAll();
  for (backend::ElementPeer* peer : state->peers) {
    if (peer->child != nullptr) InvalidateRect(peer->child, nullptr, TRUE);
  }
}

bool SkinWindow::HasSkinPicture() const { return S(this)->picture != nullptr; }

Colour SkinWindow::BackgroundColour() const {
  const auto& background = S(this)->background;
  return background ? *background : Rgb(255, 255, 255);
}

Colour SkinWindow::ThemeColour() const {
  if (S(this)->picture) return S(this)->theme;
  // Without a picture the theme is the background colour with its top byte cleared.
  return BackgroundColour() & 0x00FFFFFFu;
}

void SkinWindow::Show() {
  if (S(this)->hwnd != nullptr) ShowWindow(S(this)->hwnd, SW_SHOW);
}

void SkinWindow::Hide() {
  if (S(this)->hwnd != nullptr) ShowWindow(S(this)->hwnd, SW_HIDE);
}

// Asks the same close handler as WM_CLOSE, and on agreement hides the window rather than
// destroying it.
bool SkinWindow::Close() {
  WindowState* state = S(this);
  if (!win32::AgreesToClose(*state)) return false;
  Hide();
  return true;
}

bool SkinWindow::IsVisible() const {
  return S(this)->hwnd != nullptr && IsWindowVisible(S(this)->hwnd) != FALSE;
}

void SkinWindow::BringToFront() {
  HWND hwnd = S(this)->hwnd;
  if (hwnd == nullptr) return;
  ShowWindow(hwnd, SW_SHOW);
  // The window is raised to the top of the z-order, made foreground and given focus.
  SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  SetForegroundWindow(hwnd);
  SetFocus(hwnd);
}

void SkinWindow::Repaint() {
  if (S(this)->hwnd != nullptr) {
    // RDW_UPDATENOW paints at once instead of waiting for WM_PAINT, and RDW_ALLCHILDREN includes
    // the native children.
    RedrawWindow(S(this)->hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  }
}

Rect SkinWindow::Geometry() const {
  WindowState* state = S(this);
  RECT r{};
  if (state->hwnd != nullptr) GetWindowRect(state->hwnd, &r);
  // Position comes from the window rectangle and size from the stored state, which WM_SIZE keeps
  // equal to the client size.
  return Rect{r.left, r.top, state->width, state->height};
}

void SkinWindow::Move(Point topLeft) {
  if (S(this)->hwnd != nullptr) {
    SetWindowPos(S(this)->hwnd, nullptr, topLeft.x, topLeft.y, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

// The size is stored before SetWindowPos; the resulting WM_SIZE stores it again and reshapes the
// region.
void SkinWindow::Resize(Size size) {
  WindowState* state = S(this);
  const int w = std::max(1, size.width), h = std::max(1, size.height);
  state->width = w;
  state->height = h;
  if (state->hwnd != nullptr) {
    SetWindowPos(state->hwnd, nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

void SkinWindow::SetTitle(const Text& title) {
  WindowState* state = S(this);
  title_ = common::AsText(title);
  if (state->hwnd != nullptr) {
    // The native window text gets a trimmed single-line form of the title, and the caption strip
    // is repainted to show it.
    std::wstring shown = win32::ToWide(common::Trim(common::Replace(title_, "\r\n", " ")));
    SetWindowTextW(state->hwnd, shown.c_str());
    RECT caption{0, 0, state->width, kCaptionHeight};
    InvalidateRect(state->hwnd, &caption, FALSE);
  }
}

// Sets only the native window text; title_ and the painted caption stay as they were.
void SkinWindow::SetSystemTitle(const Text& title) {
  if (S(this)->hwnd != nullptr) SetWindowTextW(S(this)->hwnd, win32::ToWide(title).c_str());
}

void SkinWindow::SetCaptionTip(int flag, const Text& tip) {
  tips_[flag] = common::AsText(tip);
  S(this)->UpdateTips();
}

// Flags the window does not show are ignored. Close goes through Close, so the close handler can
// refuse. Minimise minimises and is then reported, and every other flag is only reported.
void SkinWindow::PressCaptionButton(int flag) {
  WindowState* state = S(this);
  if ((captionFlags_ & flag) == 0) return;
  if (flag == kCaptionClose) {
    Close();
    return;
  }
  if (flag == kCaptionMinimise && state->hwnd != nullptr) ShowWindow(state->hwnd, SW_MINIMIZE);
  ReportEvent(CaptionButtonId(flag), kEventCaptionPress);
}

// A cursor that fails to load leaves the previous cursor in place.
void SkinWindow::SetCursorFromFile(const Text& path) {
  const std::wstring native = platform::NativePath(path).wstring();
  HANDLE cursor =
      LoadImageW(nullptr, native.c_str(), IMAGE_CURSOR, 0, 0, LR_LOADFROMFILE | LR_DEFAULTSIZE);
  if (cursor == nullptr) return;
  S(this)->cursor = static_cast<HCURSOR>(cursor);
}

bool SkinWindow::HasCustomCursor() const { return S(this)->cursor != nullptr; }

void SkinWindow::SetFilesDroppedHandler(std::function<void(const Text& paths)> handler) {
  dropped_ = std::move(handler);
  // The window accepts dropped files only while a handler is set.
  if (S(this)->hwnd != nullptr) DragAcceptFiles(S(this)->hwnd, dropped_ ? TRUE : FALSE);
}

void SkinWindow::SetDragAnywhere(bool drag) { S(this)->dragAnywhere = drag; }

}  // namespace ui
