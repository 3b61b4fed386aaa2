// The test driver of the skin layer: what a window test does and reads, in the layer's own terms,
// so that the same test runs on every back end. It drives the toolkit the way the user would
// (mouse presses, keys, drops) where that matters, and reads back texts, rows, places and the
// picture on screen. The dialogs are answered through ui/dialogs.h's answerers.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/clock.h"
#include "ui/dialogs.h"
#include "ui/skin.h"
#include "ui/types.h"

namespace ui::testing {

// --- the application ----------------------------------------------------------------------

// Makes the application of the test binary once (the offscreen platform unless one is set) and
// keeps it until the process ends.
void EnsureApplication();

// Lets the work that is queued now run: menu choices, posted routines, deferred destruction.
void RunPending();

// Runs the event loop until the condition holds (another thread or process brings it about);
// false when it did not come within the real time given.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::seconds limit = std::chrono::seconds(20));

// --- finding ------------------------------------------------------------------------------

Element* FindById(const SkinWindow& window, int id);
// The first element whose text (button, label, edit box) is the text, byte for byte.
Element* FindByText(const SkinWindow& window, const Text& text);
// The element's text: a button's, a label's, an edit box's or a text view's; empty otherwise.
Text TextOf(const Element& element);

// --- acting -------------------------------------------------------------------------------

// Clicks the element with the mouse at its centre; false when it is hidden or disabled.
bool Click(Element& element);
// Presses a caption button of the window with the mouse.
bool PressCaptionButton(SkinWindow& window, int flag);
// Right-clicks a row of the list (0: below the last row) with keys held.
void RightClickRow(List& list, int row, KeyModifiers modifiers = kNoModifier);
// Chooses the item of the menu and lets its action run; false for a disabled or unknown item.
bool ChooseItem(PopupMenu& menu, const Text& item);
// Types the text (ASCII) into the element as key presses.
void TypeKeys(Element& element, const std::string& keys);
// Mouse presses on the window itself at a point of its own.
void RightPressAt(SkinWindow& window, Point local);
// Presses the left button at `from` (window coordinates), moves by `by`, and releases.
void DragBy(SkinWindow& window, Point from, Point by);
// Drops files (program path texts) on the window as the file manager would.
void DropFilesOn(SkinWindow& window, const std::vector<Text>& paths);

// --- reading ------------------------------------------------------------------------------

std::vector<std::vector<Text>> Rows(const List& list);
// The skinned windows that are on screen, in the order of creation.
std::vector<SkinWindow*> VisibleWindows();
// Every top-level window of the toolkit on screen (menus and dialogs included).
int VisibleTopLevelCount();
// The menu that is open at the moment (the last opened one), or nullptr.
PopupMenu* OpenMenu();

// --- pictures -----------------------------------------------------------------------------

// A decoded picture: width × height colour references with alpha (0xAABBGGRR), row by row.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<Colour> pixels;
  Colour At(int x, int y) const {
    return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(x)];
  }
  Size GetSize() const { return {width, height}; }
};
std::optional<Picture> DecodePicture(const std::string& bytes);
// The picture in a file format ("PNG", "JPG", "BMP"); empty when it cannot be written.
std::string EncodePicture(const Picture& picture, const char* format);

// The window as it is drawn now, as PNG bytes.
std::string GrabPng(SkinWindow& window);
// The window as it is drawn now.
Picture Grab(SkinWindow& window);

// A Windows cursor file as the layer reads it: the picture and the hot spot.
struct CursorShape {
  Picture picture;
  Point hotSpot;
};
std::optional<CursorShape> DecodeCursor(const std::string& bytes);

// --- seams --------------------------------------------------------------------------------

// Addresses given to OpenUrl go to the routine instead of the browser (nullptr: the browser).
void SetUrlOpener(std::function<void(const Text& url)> opener);

}  // namespace ui::testing
