// The Win32 half of the test driver: the application of a test binary, mouse and keyboard input
// sent as the system's own window messages, drops as a real HDROP, and pictures of the windows
// through GDI+ (grabbed from the window's own drawing, PNG from GDI+'s encoder).
#include "ui/testing.h"

#include "ui/win32/win32_access.h"  // windows.h before the other system headers

#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cstring>

#include "platform/paths.h"
#include "ui/app.h"
#include "ui/backend.h"

namespace ui::testing {

// Test helpers that work a skin window through its native handle: input goes in by SendMessageW,
// so each helper returns only after the window procedure has handled the message, and RunPending
// or WaitUntil pump the backend's queue between steps. Handles and per-window state come from
// backend::Access. An element backed by a native child gets its input on that child; any other
// element gets it on its window, at the centre of the element's geometry. Grabs paint into a
// top-down 32-bit DIB and copy it into a GDI+ bitmap, which becomes a Picture or encoded bytes.
// DecodeCursor rebuilds a cursor resource from cursor-file bytes and reads the cursor's own
// bitmaps back into a Picture.
void EnsureApplication() {
  if (Application::Exists()) return;
  // Static so argc and argv stay valid for the rest of the process; name is a writable array
  // because argv holds char*, not const char*.
  static int argc = 1;
  static char name[] = "velmora-test";
  static char* argv[] = {name, nullptr};
  // Kept until the process ends: windows of a test binary may outlive any one test.
  static auto* application = new Application(argc, argv, "velmora-test");
  (void)application;
}

// Five passes, so messages sent while handling an earlier pass are handled too, up to five rounds
// deep.
void RunPending() {
  for (int i = 0; i < 5; ++i) backend::ProcessEvents();
}

// Returns true at once when the condition already holds, without pumping; otherwise returns false
// only after a check made past the deadline finds the condition still false.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::seconds limit) {
  if (condition()) return true;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // What another thread or process does may send no message: look again every 10 ms.
    MsgWaitForMultipleObjectsEx(0, nullptr, 10, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    backend::ProcessEvents();
  }
  return true;
}

namespace {
// nullptr when the window has no backend state.
HWND HwndOf(const SkinWindow& window) {
  win32::WindowState* state = backend::Access::State(window);
  return state == nullptr ? nullptr : state->hwnd;
}

// Client coordinates are packed as low and high words; a negative value keeps its 16-bit two's
// complement, so -1 becomes 0xFFFF and GET_X_LPARAM reads it back as -1.
LPARAM At(int x, int y) { return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)); }

void ClickAt(HWND hwnd, int x, int y) {
  // The move comes first so hover state is set before the press, as it would be for a real mouse.
  SendMessageW(hwnd, WM_MOUSEMOVE, 0, At(x, y));
  SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, At(x, y));
  SendMessageW(hwnd, WM_LBUTTONUP, 0, At(x, y));
}
}  // namespace

// Returns false and sends nothing for an element with no window, or one that is hidden or
// disabled; otherwise returns true once the messages are sent.
bool Click(Element& element) {
  SkinWindow* window = element.Window();
  if (window == nullptr || !element.IsVisible() || !element.IsEnabled()) return false;
  backend::ElementPeer* peer = backend::Access::Peer(element);
  const Rect r = element.Geometry();
  // A native child is clicked at the centre of its own client area, in its own coordinates.
  if (peer->child != nullptr) {
    RECT client;
    GetClientRect(peer->child, &client);
    ClickAt(peer->child, client.right / 2, client.bottom / 2);
  } else {
    // The geometry is taken as client coordinates of the window: Rect{10, 20, 100, 30} is clicked
    // at (60, 35).
    ClickAt(HwndOf(*window), r.x + r.width / 2, r.y + r.height / 2);
  }
  return true;
}

// Returns false when the window has no state, when flag is not among its CaptionFlags, or when a
// visible window lists no button for flag.
bool PressCaptionButton(SkinWindow& window, int flag) {
  win32::WindowState* state = backend::Access::State(window);
  if (state == nullptr || (window.CaptionFlags() & flag) == 0) return false;
  // A hidden window's buttons take no mouse: press them the way the pack's own call does.
  if (!window.IsVisible()) {
    window.PressCaptionButton(flag);
    return true;
  }
  for (const auto& [buttonFlag, rect] : state->CaptionButtons()) {
    if (buttonFlag != flag) continue;
    // Centre of the button's rectangle, in the window's client coordinates.
    ClickAt(state->hwnd, (rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
    return true;
  }
  return false;
}

// One WM_CHAR per byte, with a repeat count of 1 in lParam and no key-down or key-up messages. A
// multibyte UTF-8 character therefore arrives as several WM_CHARs, one per byte.
void TypeKeys(Element& element, const std::string& keys) {
  if (element.Window() == nullptr) return;
  backend::ElementPeer* peer = backend::Access::Peer(element);
  HWND target = peer->child != nullptr ? peer->child : HwndOf(*element.Window());
  for (char key : keys) {
    // Going through unsigned char stops sign extension: the byte 0xE9 is sent as 233, not as a
    // huge WPARAM.
    SendMessageW(target, WM_CHAR, static_cast<WPARAM>(static_cast<unsigned char>(key)), 1);
  }
}

// A right press and release at a client point, with no move before it.
void RightPressAt(SkinWindow& window, Point local) {
  HWND hwnd = HwndOf(window);
  SendMessageW(hwnd, WM_RBUTTONDOWN, MK_RBUTTON, At(local.x, local.y));
  SendMessageW(hwnd, WM_RBUTTONUP, 0, At(local.x, local.y));
}

// A single move message carries the whole offset: from (5, 5) by (30, -10), the mouse moves to
// (35, -5) and is released there.
void DragBy(SkinWindow& window, Point from, Point by) {
  HWND hwnd = HwndOf(window);
  // Local points are taken before the window moves, as the system reports them.
  SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, At(from.x, from.y));
  SendMessageW(hwnd, WM_MOUSEMOVE, MK_LBUTTON, At(from.x + by.x, from.y + by.y));
  SendMessageW(hwnd, WM_LBUTTONUP, 0, At(from.x + by.x, from.y + by.y));
}

void DropFilesOn(SkinWindow& window, const std::vector<Text>& paths) {
  HWND hwnd = HwndOf(window);
  // Does nothing for a window with no handle, or one whose extended style lacks WS_EX_ACCEPTFILES.
  if (hwnd == nullptr || (GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_ACCEPTFILES) == 0) return;
  // The HDROP the shell would hand over: a DROPFILES header and the wide paths, each ended by a
  // zero character, with one more at the end.
  std::wstring list;
  for (const Text& path : paths) {
    list += platform::NativePath(path).wstring();
    list.push_back(L'\0');
  }
  list.push_back(L'\0');
  // Two paths "a" and "bc" give the list a\0bc\0\0, six wide characters, so size is
  // sizeof(DROPFILES) + 12.
  const std::size_t size = sizeof(DROPFILES) + list.size() * sizeof(wchar_t);
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, size);
  if (memory == nullptr) return;
  auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
  // pFiles is the offset of the list from the start of the block, placing it right after the
  // header.
  drop->pFiles = sizeof(DROPFILES);
  RECT client;
  GetClientRect(hwnd, &client);
  // The drop point is the client centre; fNC FALSE marks it as a client-area point.
  drop->pt = POINT{client.right / 2, client.bottom / 2};
  drop->fNC = FALSE;
  drop->fWide = TRUE;
  std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), list.data(),
              list.size() * sizeof(wchar_t));
  GlobalUnlock(memory);
  // The window frees it with DragFinish.
  SendMessageW(hwnd, WM_DROPFILES, reinterpret_cast<WPARAM>(memory), 0);
}

namespace {
// EnumThreadWindows callback: LPARAM carries a pointer to the int counter, and TRUE keeps the
// enumeration going.
BOOL CALLBACK CountVisible(HWND hwnd, LPARAM count) {
  // Only top-level windows are enumerated; owned ones (the box over its owner) count too.
  if (IsWindowVisible(hwnd)) ++*reinterpret_cast<int*>(count);
  return TRUE;
}
}  // namespace

// Counts only visible top-level windows of the calling thread; windows of other threads are not
// counted.
int VisibleTopLevelCount() {
  int count = 0;
  EnumThreadWindows(GetCurrentThreadId(), CountVisible, reinterpret_cast<LPARAM>(&count));
  return count;
}

namespace {
// Pixels are stored row by row, top row first. LockBits hands them over as 32bppARGB whatever the
// bitmap's own format.
Picture FromBitmap(Gdiplus::Bitmap& bitmap) {
  Picture picture;
  picture.width = static_cast<int>(bitmap.GetWidth());
  picture.height = static_cast<int>(bitmap.GetHeight());
  Gdiplus::Rect all(0, 0, picture.width, picture.height);
  Gdiplus::BitmapData data;
  picture.pixels.reserve(static_cast<std::size_t>(picture.width) *
                         static_cast<std::size_t>(picture.height));
  // If the bitmap cannot be locked, the picture keeps its size but every pixel is zero.
  if (bitmap.LockBits(&all, Gdiplus::ImageLockModeRead, PixelFormat32bppARGB, &data) !=
      Gdiplus::Ok) {
    picture.pixels.assign(static_cast<std::size_t>(picture.width) * picture.height, 0);
    return picture;
  }
  for (int y = 0; y < picture.height; ++y) {
    // Rows are addressed through Stride, which may include padding, rather than through width * 4.
    const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const char*>(data.Scan0) +
                                                             static_cast<std::ptrdiff_t>(y) * data.Stride);
    for (int x = 0; x < picture.width; ++x) {
      const std::uint32_t argb = row[x];
      // 0xAARRGGBB is unpacked, so 0x80FF2010 becomes Rgba(255, 32, 16, 128).
      picture.pixels.push_back(Rgba(static_cast<int>((argb >> 16) & 0xFF),
                                    static_cast<int>((argb >> 8) & 0xFF),
                                    static_cast<int>(argb & 0xFF),
                                    static_cast<int>(argb >> 24)));
    }
  }
  bitmap.UnlockBits(&data);
  return picture;
}

std::unique_ptr<Gdiplus::Bitmap> ToBitmap(const Picture& picture) {
  // The bitmap is never zero-sized in either dimension. The lock still uses the picture's own
  // size, so an empty picture leaves a blank 1x1 bitmap.
  auto bitmap = std::make_unique<Gdiplus::Bitmap>(std::max(1, picture.width),
                                                  std::max(1, picture.height), PixelFormat32bppARGB);
  Gdiplus::Rect all(0, 0, picture.width, picture.height);
  Gdiplus::BitmapData data;
  if (bitmap->LockBits(&all, Gdiplus::ImageLockModeWrite, PixelFormat32bppARGB, &data) != Gdiplus::Ok)
    return bitmap;
  for (int y = 0; y < picture.height; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(static_cast<char*>(data.Scan0) +
                                                 static_cast<std::ptrdiff_t>(y) * data.Stride);
    for (int x = 0; x < picture.width; ++x) {
      const Colour c = picture.At(x, y);
      // Packs back into 0xAARRGGBB, the inverse of FromBitmap.
      row[x] = (static_cast<std::uint32_t>(Alpha(c)) << 24) |
               (static_cast<std::uint32_t>(Red(c)) << 16) |
               (static_cast<std::uint32_t>(Green(c)) << 8) | static_cast<std::uint32_t>(Blue(c));
    }
  }
  bitmap->UnlockBits(&data);
  return bitmap;
}

bool EncoderOf(const wchar_t* mime, CLSID& clsid) {
  UINT count = 0, size = 0;
  // The first call gives the encoder count and the byte size of one block. That block holds the
  // ImageCodecInfo array and its strings together, so the buffer is sized in bytes, not in
  // entries.
  Gdiplus::GetImageEncodersSize(&count, &size);
  if (size == 0) return false;
  std::vector<char> buffer(size);
  auto* encoders = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
  if (Gdiplus::GetImageEncoders(count, size, encoders) != Gdiplus::Ok) return false;
  for (UINT i = 0; i < count; ++i) {
    // The MIME type must match exactly, including case.
    if (std::wcscmp(encoders[i].MimeType, mime) == 0) {
      clsid = encoders[i].Clsid;
      return true;
    }
  }
  return false;
}

std::string Encode(Gdiplus::Bitmap& bitmap, const char* format) {
  // A null format means PNG, and names are matched in any case. An unknown format, a missing
  // encoder or any failure below gives an empty string.
  std::string name = format == nullptr ? "PNG" : format;
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const wchar_t* mime = name == "PNG"                   ? L"image/png"
                        : name == "JPG" || name == "JPEG" ? L"image/jpeg"
                        : name == "BMP"                   ? L"image/bmp"
                                                          : nullptr;
  CLSID clsid;
  if (mime == nullptr || !EncoderOf(mime, clsid)) return {};
  IStream* stream = nullptr;
  if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream))) return {};
  std::string out;
  if (bitmap.Save(stream, &clsid, nullptr) == Gdiplus::Ok) {
    HGLOBAL memory = nullptr;
    if (SUCCEEDED(GetHGlobalFromStream(stream, &memory))) {
      STATSTG stat{};
      stream->Stat(&stat, STATFLAG_NONAME);
      // The length comes from Stat because the stream's HGLOBAL can be larger than the data
      // written to it.
      const auto size = static_cast<std::size_t>(stat.cbSize.QuadPart);
      if (const void* bytes = GlobalLock(memory)) {
        out.assign(static_cast<const char*>(bytes), size);
        GlobalUnlock(memory);
      }
    }
  }
  stream->Release();
  return out;
}

// The window as it is on screen: its own drawing with the native children on it.
std::unique_ptr<Gdiplus::Bitmap> GrabBitmap(SkinWindow& window) {
  win32::WindowState* state = backend::Access::State(window);
  // Width and height come from the backend state, each at least 1.
  const int w = std::max(1, state->width), h = std::max(1, state->height);
  HWND hwnd = state->hwnd;
  // RDW_UPDATENOW finishes painting, children included, before the copy is taken.
  RedrawWindow(hwnd, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  HDC screen = GetDC(hwnd);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = -h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, dib);
  // A window on screen is taken as it is drawn there, native children included. A hidden one
  // is painted anew, with every native child printed in its place.
  const bool onScreen = IsWindowVisible(hwnd) != FALSE;
  if (onScreen) {
    BitBlt(memory, 0, 0, w, h, screen, 0, 0, SRCCOPY);
  } else {
    Gdiplus::Graphics g(memory);
    win32::PaintWindow(*state, g);
  }
  for (backend::ElementPeer* peer : state->peers) {
    // On screen, BitBlt has already captured the children, so the loop prints them only for a
    // hidden window.
    if (onScreen) break;
    if (peer->child == nullptr || !IsWindowVisible(peer->child)) continue;
    RECT place;
    GetWindowRect(peer->child, &place);
    // The child's screen rectangle becomes client coordinates of the window. The viewport origin
    // then shifts the child's printing into that place, and is reset after each child.
    MapWindowPoints(nullptr, hwnd, reinterpret_cast<POINT*>(&place), 2);
    SetViewportOrgEx(memory, place.left, place.top, nullptr);
    SendMessageW(peer->child, WM_PRINT, reinterpret_cast<WPARAM>(memory),
                 PRF_CLIENT | PRF_NONCLIENT | PRF_CHILDREN | PRF_ERASEBKGND);
    SetViewportOrgEx(memory, 0, 0, nullptr);
  }
  // Flushes GDI's batched drawing into the DIB before its bits are read directly.
  GdiFlush();
  auto bitmap = std::make_unique<Gdiplus::Bitmap>(w, h, PixelFormat32bppARGB);
  Gdiplus::Rect all(0, 0, w, h);
  Gdiplus::BitmapData data;
  if (bitmap->LockBits(&all, Gdiplus::ImageLockModeWrite, PixelFormat32bppARGB, &data) == Gdiplus::Ok) {
    // Outside the window's rounded shape nothing is drawn: transparent there, opaque inside.
    HRGN shape = CreateRectRgn(0, 0, 0, 0);
    // ERROR means the window has no region, so every pixel counts as inside.
    const bool shaped = GetWindowRgn(hwnd, shape) != ERROR;
    for (int y = 0; y < h; ++y) {
      const auto* source = static_cast<const std::uint32_t*>(bits) + static_cast<std::ptrdiff_t>(y) * w;
      auto* target = reinterpret_cast<std::uint32_t*>(static_cast<char*>(data.Scan0) +
                                                      static_cast<std::ptrdiff_t>(y) * data.Stride);
      for (int x = 0; x < w; ++x) {
        const bool inside = !shaped || PtInRegion(shape, x, y);
        // GDI's 32-bit pixels carry no usable alpha, so inside pixels are made opaque.
        target[x] = inside ? (source[x] | 0xFF000000u) : 0u;
      }
    }
    DeleteObject(shape);
    bitmap->UnlockBits(&data);
  }
  // The DIB is selected out of the memory DC before it is deleted.
  SelectObject(memory, old);
  DeleteObject(dib);
  DeleteDC(memory);
  ReleaseDC(hwnd, screen);
  return bitmap;
}
}  // namespace

std::optional<Picture> DecodePicture(const std::string& bytes) {
  // Decoding is left to win32::DecodeBitmap; nullopt when that gives no bitmap.
  auto bitmap = win32::DecodeBitmap(bytes);
  if (!bitmap) return std::nullopt;
  return FromBitmap(*bitmap);
}

std::string EncodePicture(const Picture& picture, const char* format) {
  // Zero or negative sizes give an empty string without touching GDI+.
  if (picture.width <= 0 || picture.height <= 0) return {};
  auto bitmap = ToBitmap(picture);
  return Encode(*bitmap, format);
}

std::string GrabPng(SkinWindow& window) {
  auto bitmap = GrabBitmap(window);
  return Encode(*bitmap, "PNG");
}

Picture Grab(SkinWindow& window) { return FromBitmap(*GrabBitmap(window)); }

// Only the first image entry is read. The 22-byte minimum is the 6-byte header plus one 16-byte
// entry: hot spot at 10 and 12, image size at 14, image offset at 18, all little-endian.
std::optional<CursorShape> DecodeCursor(const std::string& bytes) {
  // ICONDIR (reserved 0, type 2 for a cursor, count) and the first entry, whose two "planes"
  // and "bit count" words hold the hot spot.
  if (bytes.size() < 22) return std::nullopt;
  auto word = [&](std::size_t at) {
    return static_cast<int>(static_cast<unsigned char>(bytes[at]) |
                            (static_cast<unsigned char>(bytes[at + 1]) << 8));
  };
  auto dword = [&](std::size_t at) {
    return static_cast<std::size_t>(word(at)) | (static_cast<std::size_t>(word(at + 2)) << 16);
  };
  if (word(0) != 0 || word(2) != 2 || word(4) < 1) return std::nullopt;
  const Point hotSpot{word(10), word(12)};
  const std::size_t size = dword(14), offset = dword(18);
  // The check is written as size > bytes.size() - offset, not offset + size, so it cannot
  // overflow. 40 is the size of a BITMAPINFOHEADER.
  if (offset > bytes.size() || size > bytes.size() - offset || size < 40) return std::nullopt;
  // CreateIconFromResourceEx wants a cursor resource: the hot spot, then the image.
  std::string resource;
  // The hot spot is written as two little-endian 16-bit words ahead of the image bytes.
  resource.push_back(static_cast<char>(hotSpot.x & 0xFF));
  resource.push_back(static_cast<char>(hotSpot.x >> 8));
  resource.push_back(static_cast<char>(hotSpot.y & 0xFF));
  resource.push_back(static_cast<char>(hotSpot.y >> 8));
  resource.append(bytes, offset, size);
  HICON cursor = CreateIconFromResourceEx(
      reinterpret_cast<PBYTE>(resource.data()), static_cast<DWORD>(resource.size()), FALSE,
      0x00030000, 0, 0, LR_DEFAULTCOLOR);
  if (cursor == nullptr) return std::nullopt;
  // The picture from the cursor's own bitmaps: the colour one with its alpha (or the mask's
  // transparency when it has none), or a monochrome cursor's AND and XOR masks.
  ICONINFO info{};
  GetIconInfo(cursor, &info);
  BITMAP shape{};
  GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof(shape), &shape);
  const int w = shape.bmWidth;
  // A monochrome cursor has only a mask bitmap, holding the AND mask above the XOR mask at twice
  // the height: a 32x64 mask gives a 32x32 picture.
  const int h = info.hbmColor != nullptr ? shape.bmHeight : shape.bmHeight / 2;
  // Reads any bitmap as top-down 32-bit pixels; monochrome bits come out as 0x000000 or 0xFFFFFF.
  auto bitsOf = [](HBITMAP bitmap, int width, int height) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    BITMAPINFO request{};
    request.bmiHeader.biSize = sizeof(request.bmiHeader);
    request.bmiHeader.biWidth = width;
    request.bmiHeader.biHeight = -height;
    request.bmiHeader.biPlanes = 1;
    request.bmiHeader.biBitCount = 32;
    request.bmiHeader.biCompression = BI_RGB;
    HDC dc = GetDC(nullptr);
    GetDIBits(dc, bitmap, 0, static_cast<UINT>(height), pixels.data(), &request, DIB_RGB_COLORS);
    ReleaseDC(nullptr, dc);
    return pixels;
  };
  Picture picture;
  picture.width = std::max(0, w);
  picture.height = std::max(0, h);
  if (info.hbmColor != nullptr) {
    const auto colour = bitsOf(info.hbmColor, w, h);
    const auto mask = bitsOf(info.hbmMask, w, h);
    // If every alpha byte is zero, the colour bitmap is taken to have no alpha, and a set mask bit
    // makes a pixel transparent.
    const bool hasAlpha =
        std::any_of(colour.begin(), colour.end(), [](std::uint32_t p) { return (p >> 24) != 0; });
    for (std::size_t i = 0; i < colour.size(); ++i) {
      const std::uint32_t p = colour[i];
      const int alpha = hasAlpha ? static_cast<int>(p >> 24) : ((mask[i] & 0xFFFFFF) != 0 ? 0 : 255);
      picture.pixels.push_back(Rgba(static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
                                    static_cast<int>(p & 0xFF), alpha));
    }
  } else {
    const auto masks = bitsOf(info.hbmMask, w, h * 2);
    for (int i = 0; i < w * h; ++i) {
      // A set AND bit makes a pixel transparent even when its XOR bit is also set, so
      // screen-inverting pixels come out transparent.
      const bool transparent = (masks[static_cast<std::size_t>(i)] & 0xFFFFFF) != 0;
      const bool white = (masks[static_cast<std::size_t>(i + w * h)] & 0xFFFFFF) != 0;
      picture.pixels.push_back(transparent ? Rgba(0, 0, 0, 0)
                                           : white ? Rgba(255, 255, 255, 255) : Rgba(0, 0, 0, 255));
    }
  }
  // GetIconInfo creates these bitmaps for the caller, so they are deleted here along with the
  // cursor.
  if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
  if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
  DestroyCursor(cursor);
  return CursorShape{std::move(picture), hotSpot};
}

}  // namespace ui::testing
