// Popup menus in the skin's style: a drawn WS_POPUP of the back end's own, so that opening one
// returns at once (a system menu would hold its opener in a modal loop). The chosen item's action
// is posted, so it runs after the routine that opened the menu (and the one that chose it) has
// returned.
#include "ui/app.h"
#include "ui/win32/win32_access.h"

namespace ui {

namespace {
// Each PopupMenu owns a MenuWindow: a list of items and a hidden, never-activated topmost popup
// window that draws them itself. Popup sizes the window to the widest item, keeps it on screen,
// shows it and takes mouse capture, so MenuWindowProc sees every click. A release over an enabled
// item hides the menu and posts that item's action with PostToUi; a press outside, lost capture or
// Escape only hides it. g_lastOpened records the menu most recently passed to Popup and is cleared
// when that menu is destroyed or by ClearLastOpened.
PopupMenu* g_lastOpened = nullptr;
// Row heights and the inset above the first and below the last row, in pixels.
constexpr int kItemHeight = 24;
constexpr int kSeparatorHeight = 9;
constexpr int kPadding = 4;

void Post(const std::function<void()>& action) {
  // Empty actions are not posted.
  if (action) PostToUi(action);
}
}  // namespace

namespace win32 {
// Window class name passed to CreateWindowExW for each menu window.
const wchar_t kMenuWindowClass[] = L"VelmoraSkinMenu";
}  // namespace win32

namespace {
// Adds four quarter arcs of diameter 2 * radius, clockwise from the top-left corner, and closes
// them into a rounded rectangle.
void Rounded(Gdiplus::GraphicsPath& path, Gdiplus::RectF r, Gdiplus::REAL radius) {
  const Gdiplus::REAL d = radius * 2;
  path.AddArc(r.X, r.Y, d, d, 180, 90);
  path.AddArc(r.X + r.Width - d, r.Y, d, d, 270, 90);
  path.AddArc(r.X + r.Width - d, r.Y + r.Height - d, d, d, 0, 90);
  path.AddArc(r.X, r.Y + r.Height - d, d, d, 90, 90);
  path.CloseFigure();
}

// The menu's window and items.
struct MenuWindow {
  // Text given at construction, also used as the window title.
  Text holder;
  HWND hwnd = nullptr;
  struct Item {
    Text text;  // "-" for a separator
    // The text converted once for drawing and measuring.
    std::wstring shown;
    bool enabled = true;
    std::function<void()> run;
  };
  std::vector<Item> items;
  // Last position given to Popup, kept even when there is no window.
  Point lastPosition;
  // Index of the item under the mouse, or -1; it is drawn highlighted only if enabled.
  int hot = -1;
  // Set by Popup from the widest item.
  int width = 120;

  // E.g. two items and one separator give 8 + 48 + 9 = 65 pixels.
  int Height() const {
    int h = 2 * kPadding;
    for (const auto& item : items) h += item.text == "-" ? kSeparatorHeight : kItemHeight;
    return h;
  }
  // Walks the same layout as Height and Paint, returning -1 for separators, padding and points
  // past the last item.
  int ItemAt(int y) const {
    int top = kPadding;
    for (std::size_t i = 0; i < items.size(); ++i) {
      const int h = items[i].text == "-" ? kSeparatorHeight : kItemHeight;
      if (y >= top && y < top + h) return items[i].text == "-" ? -1 : static_cast<int>(i);
      top += h;
    }
    return -1;
  }
  void Hide() {
    if (hwnd != nullptr && IsWindowVisible(hwnd)) {
      // Releases capture only if this window holds it, leaving another window's capture alone.
      if (GetCapture() == hwnd) ReleaseCapture();
      ShowWindow(hwnd, SW_HIDE);
    }
    hot = -1;
  }
  void Choose(int index) {
    if (index < 0 || index >= static_cast<int>(items.size())) return;
    const Item& item = items[static_cast<std::size_t>(index)];
    if (!item.enabled || item.text == "-") return;
    // The menu is hidden first; the action runs later from the UI queue.
    Hide();
    Post(item.run);
  }
  void Paint() {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    const int h = Height();
    // Drawn into a memory bitmap and copied in one BitBlt; with WM_ERASEBKGND returning 1, the
    // window is never shown half-drawn.
    HDC memory = CreateCompatibleDC(dc);
    HBITMAP bitmap = CreateCompatibleBitmap(dc, width, h);
    HGDIOBJ old = SelectObject(memory, bitmap);
    {
      Gdiplus::Graphics g(memory);
      g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
      g.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAliasGridFit);
      Gdiplus::SolidBrush back(Gdiplus::Color(255, 252, 253, 255));
      Gdiplus::SolidBrush corner(Gdiplus::Color(255, 170, 170, 175));
      // Corners outside the rounded face get the frame colour.
      g.FillRectangle(&corner, 0, 0, width, h);
      Gdiplus::GraphicsPath face;
      Rounded(face, Gdiplus::RectF(0, 0, static_cast<Gdiplus::REAL>(width), static_cast<Gdiplus::REAL>(h)), 6);
      g.FillPath(&back, &face);
      Gdiplus::Pen frame(Gdiplus::Color(255, 170, 170, 175), 1);
      Gdiplus::GraphicsPath outline;
      // The half-pixel inset puts the 1-pixel frame on whole pixels.
      Rounded(outline, Gdiplus::RectF(0.5f, 0.5f, width - 1.0f, h - 1.0f), 6);
      g.DrawPath(&frame, &outline);
      auto font = win32::SkinFont({}, 12);
      Gdiplus::StringFormat format;
      format.SetLineAlignment(Gdiplus::StringAlignmentCenter);
      format.SetFormatFlags(Gdiplus::StringFormatFlagsNoWrap);
      int top = kPadding;
      for (std::size_t i = 0; i < items.size(); ++i) {
        const Item& item = items[i];
        if (item.text == "-") {
          Gdiplus::Pen line(Gdiplus::Color(255, 215, 215, 220), 1);
          // Line centred in the separator's 9 pixels, 10 pixels in from each side.
          g.DrawLine(&line, 10.0f, top + kSeparatorHeight / 2 + 0.5f, width - 10.0f,
                     top + kSeparatorHeight / 2 + 0.5f);
          top += kSeparatorHeight;
          continue;
        }
        const bool hotItem = static_cast<int>(i) == hot && item.enabled;
        if (hotItem) {
          Gdiplus::SolidBrush highlight(Gdiplus::Color(210, 60, 130, 210));
          Gdiplus::GraphicsPath row;
          Rounded(row, Gdiplus::RectF(5.0f, static_cast<Gdiplus::REAL>(top), width - 10.0f,
                                      static_cast<Gdiplus::REAL>(kItemHeight)), 4);
          g.FillPath(&highlight, &row);
        }
        Gdiplus::SolidBrush ink(!item.enabled ? Gdiplus::Color(255, 160, 160, 160)
                                : hotItem     ? Gdiplus::Color(255, 255, 255, 255)
                                              : Gdiplus::Color(255, 30, 30, 30));
        // Text starts 22 pixels in and is centred vertically in the 24-pixel row, without
        // wrapping.
        g.DrawString(item.shown.c_str(), static_cast<INT>(item.shown.size()), font.get(),
                     Gdiplus::RectF(22, static_cast<Gdiplus::REAL>(top),
                                    static_cast<Gdiplus::REAL>(width - 30), kItemHeight),
                     &format, &ink);
        top += kItemHeight;
      }
    }
    BitBlt(dc, 0, 0, width, h, memory, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    EndPaint(hwnd, &ps);
  }
};
}  // namespace

struct PopupMenu::Impl : MenuWindow {};

namespace win32 {
LRESULT CALLBACK MenuWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  // GWLP_USERDATA is set only after CreateWindowExW returns and cleared before DestroyWindow, so
  // messages outside that span get default handling.
  auto* impl = reinterpret_cast<MenuWindow*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (impl == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
  // Signed casts keep points left of or above the window negative; while the menu holds capture,
  // such points arrive here.
  const POINT p{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
  switch (message) {
    case WM_PAINT:
      impl->Paint();
      return 0;
    case WM_ERASEBKGND:
      return 1;
    case WM_MOUSEACTIVATE:
      // Clicking the menu does not activate it, so the window that opened it keeps focus.
      return MA_NOACTIVATE;
    case WM_MOUSEMOVE: {
      RECT client;
      GetClientRect(hwnd, &client);
      const int hot = PtInRect(&client, p) ? impl->ItemAt(p.y) : -1;
      // Repaints only when the item under the mouse changes.
      if (hot != impl->hot) {
        impl->hot = hot;
        InvalidateRect(hwnd, nullptr, FALSE);
      }
      return 0;
    }
    case WM_LBUTTONUP:
    case WM_RBUTTONUP: {
      RECT client;
      GetClientRect(hwnd, &client);
      // Choose ignores separators, disabled items and -1.
      if (PtInRect(&client, p)) impl->Choose(impl->ItemAt(p.y));
      return 0;
    }
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN: {
      // A press outside the menu (it holds the mouse while open) closes it without a choice.
      RECT client;
      GetClientRect(hwnd, &client);
      if (!PtInRect(&client, p)) impl->Hide();
      return 0;
    }
    case WM_CAPTURECHANGED:
      // Capture taken by another window closes an open menu.
      if (reinterpret_cast<HWND>(lParam) != hwnd && IsWindowVisible(hwnd)) impl->Hide();
      return 0;
    case WM_KEYDOWN:
      if (wParam == VK_ESCAPE) impl->Hide();
      return 0;
    default:
      return DefWindowProcW(hwnd, message, wParam, lParam);
  }
}
}  // namespace win32

PopupMenu::PopupMenu(const Text& holder) : impl_(std::make_unique<Impl>()) {
  win32::RegisterClasses();
  impl_->holder = common::AsText(holder);
  impl_->hwnd = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST | WS_EX_NOACTIVATE,
                                win32::kMenuWindowClass, win32::ToWide(impl_->holder).c_str(),
                                WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  if (impl_->hwnd != nullptr)
    SetWindowLongPtrW(impl_->hwnd, GWLP_USERDATA,
                      reinterpret_cast<LONG_PTR>(static_cast<MenuWindow*>(impl_.get())));
}

PopupMenu::~PopupMenu() {
  // Keeps g_lastOpened from pointing at a destroyed menu.
  if (g_lastOpened == this) g_lastOpened = nullptr;
  if (impl_->hwnd != nullptr) {
    // Cleared first, so messages sent while the window is destroyed no longer reach impl_.
    SetWindowLongPtrW(impl_->hwnd, GWLP_USERDATA, 0);
    DestroyWindow(impl_->hwnd);
  }
}

void PopupMenu::AddItem(const Text& text, std::function<void()> action) {
  MenuWindow::Item item;
  item.text = common::AsText(text);
  item.shown = win32::ToWide(item.text);
  item.run = std::move(action);
  impl_->items.push_back(std::move(item));
}

void PopupMenu::AddSeparator() {
  MenuWindow::Item item;
  item.text = "-";
  // Separators have no action and cannot be chosen.
  impl_->items.push_back(std::move(item));
}

Text PopupMenu::Holder() const { return impl_->holder; }

std::vector<Text> PopupMenu::Items() const {
  std::vector<Text> out;
  out.reserve(impl_->items.size());
  for (const auto& item : impl_->items) out.push_back(item.text);
  return out;
}

void PopupMenu::SetItemEnabled(const Text& text, bool enabled) {
  for (auto& item : impl_->items) {
    // Applies to every item with that text; separators are not affected.
    if (item.text == text && item.text != "-") item.enabled = enabled;
  }
  if (impl_->hwnd != nullptr) InvalidateRect(impl_->hwnd, nullptr, FALSE);
}

bool PopupMenu::IsItemEnabled(const Text& text) const {
  for (const auto& item : impl_->items) {
    // The first match decides; text with no match reports false.
    if (item.text == text && item.text != "-") return item.enabled;
  }
  return false;
}

void PopupMenu::Popup(Point screenPosition) {
  // Recorded before the window check, so a menu without a window still counts as last opened.
  g_lastOpened = this;
  impl_->lastPosition = screenPosition;
  if (impl_->hwnd == nullptr) return;
  // Reopening an open menu first hides it and clears hot.
  impl_->Hide();
  // As wide as the longest item.
  int widest = 80;
  {
    HDC dc = GetDC(impl_->hwnd);
    Gdiplus::Graphics g(dc);
    auto font = win32::SkinFont({}, 12);
    for (const auto& item : impl_->items) {
      Gdiplus::RectF box;
      g.MeasureString(item.shown.c_str(), static_cast<INT>(item.shown.size()), font.get(),
                      Gdiplus::PointF(0, 0), &box);
      widest = std::max(widest, static_cast<int>(box.Width) + 1);
    }
    ReleaseDC(impl_->hwnd, dc);
  }
  // The extra 50 pixels cover the 22-pixel text indent and margins; the narrowest menu is 130
  // pixels wide.
  impl_->width = widest + 50;
  const int h = impl_->Height();
  // Kept on the screen.
  const Size screen = ScreenSize();
  int x = screenPosition.x, y = screenPosition.y;
  // A menu that would run off the right or bottom edge opens on the other side of the point; e.g.
  // on a 1920-pixel-wide screen, x 1850 with width 130 gives x 1720. A zero screen size skips the
  // check.
  if (screen.width > 0 && x + impl_->width > screen.width) x = std::max(0, x - impl_->width);
  if (screen.height > 0 && y + h > screen.height) y = std::max(0, y - h);
  // Clips the window to rounded corners of diameter 12, matching the 6-pixel radius Paint draws;
  // the region is one pixel larger than the window on each axis.
  SetWindowRgn(impl_->hwnd, CreateRoundRectRgn(0, 0, impl_->width + 1, h + 1, 12, 12), FALSE);
  SetWindowPos(impl_->hwnd, HWND_TOPMOST, x, y, impl_->width, h, SWP_NOACTIVATE | SWP_SHOWWINDOW);
  // Capture brings clicks outside the menu to this window so they can close it.
  SetCapture(impl_->hwnd);
  InvalidateRect(impl_->hwnd, nullptr, FALSE);
}

void PopupMenu::Close() { impl_->Hide(); }

Point PopupMenu::LastPosition() const { return impl_->lastPosition; }

void PopupMenu::Choose(const Text& text) {
  for (std::size_t i = 0; i < impl_->items.size(); ++i) {
    const auto& item = impl_->items[i];
    if (item.text != text || item.text == "-") continue;
    // A disabled first match ends the search without trying later items with the same text.
    if (!item.enabled) return;
    impl_->Choose(static_cast<int>(i));
    return;
  }
}

bool PopupMenu::IsOpen() const {
  return impl_->hwnd != nullptr && IsWindowVisible(impl_->hwnd) != FALSE;
}

PopupMenu* PopupMenu::LastOpened() { return g_lastOpened; }

void PopupMenu::ClearLastOpened() { g_lastOpened = nullptr; }

}  // namespace ui
