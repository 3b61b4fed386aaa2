// The shared half of the test driver: finding elements and reading them through the handles.
#include "ui/testing.h"

#include "ui/app.h"

namespace ui::testing {

Element* FindById(const SkinWindow& window, int id) { return window.FindElement(id); }

// The kinds are tried in turn and the first match wins. Any other element gives an empty Text, so
// FindByText with an empty text can match such an element.
Text TextOf(const Element& element) {
  if (auto* button = dynamic_cast<const Button*>(&element)) return button->GetText();
  if (auto* label = dynamic_cast<const Label*>(&element)) return label->GetText();
  if (auto* edit = dynamic_cast<const EditBox*>(&element)) return edit->GetText();
  if (auto* view = dynamic_cast<const TextView*>(&element)) return view->GetText();
  return {};
}

// Walks a snapshot from Elements() and returns the first exact match, or nullptr.
Element* FindByText(const SkinWindow& window, const Text& text) {
  for (Element* element : window.Elements()) {
    if (TextOf(*element) == text) return element;
  }
  return nullptr;
}

void RightClickRow(List& list, int row, KeyModifiers modifiers) {
  list.RightClickRow(row, modifiers);
}

// A disabled item returns false without being chosen. RunPending runs the queued action before
// returning, so its effects are visible to the test at once.
bool ChooseItem(PopupMenu& menu, const Text& item) {
  if (!menu.IsItemEnabled(item)) return false;
  menu.Choose(item);
  RunPending();
  return true;
}

// Rows and columns are numbered from 1 through Count and ColumnCount; a list with no rows gives an
// empty result.
std::vector<std::vector<Text>> Rows(const List& list) {
  std::vector<std::vector<Text>> rows;
  const int count = list.Count();
  const int columns = list.ColumnCount();
  rows.reserve(static_cast<std::size_t>(count));
  for (int row = 1; row <= count; ++row) {
    std::vector<Text> cells;
    for (int column = 1; column <= columns; ++column) cells.push_back(list.Cell(row, column));
    rows.push_back(std::move(cells));
  }
  return rows;
}

std::vector<SkinWindow*> VisibleWindows() {
  std::vector<SkinWindow*> visible;
  for (SkinWindow* window : SkinWindow::All()) {
    if (window->IsVisible()) visible.push_back(window);
  }
  return visible;
}

// The last menu opened may have closed since, so only one still open is returned.
PopupMenu* OpenMenu() {
  PopupMenu* menu = PopupMenu::LastOpened();
  return menu != nullptr && menu->IsOpen() ? menu : nullptr;
}

}  // namespace ui::testing
