// Popup menus in the skin's style. The chosen item's action is posted to the event loop, so it
// runs after the routine that opened the menu (and the one that chose it) has returned.
#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QPointer>
#include <memory>

#include "ui/app.h"
#include "ui/qt/qt_access.h"
#include "ui/skin.h"

namespace ui {

namespace {
// Popup sets this and only the destructor of that same menu or ClearLastOpened resets it, so
// LastOpened never hands out a destroyed menu.
PopupMenu* g_lastOpened = nullptr;

// The choice runs later, like a posted menu command, even when the menu has gone meanwhile: the
// owner of the action guards what it reaches.
void Post(const std::function<void()>& action) {
  // An item added with an empty function has nothing to post, so choosing it does nothing.
  if (action) PostToUi(action);
}

// Each menu gets this sheet in the constructor; the translucent background set there lets the
// rounded border and semi-transparent fill show through.
const QString kMenuStyle = QStringLiteral(
    "QMenu { background: rgba(252,253,255,240); border: 1px solid rgba(0,0,0,80); "
    "border-radius: 6px; padding: 4px 3px; }"
    "QMenu::item { color: rgb(30,30,30); padding: 5px 26px 5px 22px; border-radius: 4px; "
    "margin: 0px 2px; }"
    "QMenu::item:selected { background: rgba(60,130,210,210); color: white; }"
    "QMenu::item:disabled { color: rgba(0,0,0,95); }"
    "QMenu::item:disabled:selected { background: rgba(0,0,0,20); color: rgba(0,0,0,95); }"
    "QMenu::separator { height: 1px; background: rgba(0,0,0,40); margin: 4px 10px; }");
}  // namespace

struct PopupMenu::Impl {
  Text holder;
  QMenu* menu = nullptr;
  struct Item {
    Text text;  // "-" for a separator
    QAction* action = nullptr;
    std::function<void()> run;
  };
  // Items are kept in insertion order, separators included; Items, SetItemEnabled, IsItemEnabled
  // and Choose all search this list by text.
  std::vector<Item> items;
  Point lastPosition;
};

PopupMenu::PopupMenu(const Text& holder) : impl_(std::make_unique<Impl>()) {
  impl_->holder = common::AsText(holder);
  // The QMenu has no parent: this object owns it and the destructor deletes it.
  impl_->menu = new QMenu();
  // Without the frameless and no-shadow hints and the translucent background, the platform frame
  // would be drawn around the style sheet's rounded border.
  impl_->menu->setWindowFlags(impl_->menu->windowFlags() | Qt::FramelessWindowHint |
                              Qt::NoDropShadowWindowHint);
  impl_->menu->setAttribute(Qt::WA_TranslucentBackground, true);
  impl_->menu->setFont(SkinFont());
  impl_->menu->setStyleSheet(kMenuStyle);
  impl_->menu->setTitle(ToQ(impl_->holder));
}

PopupMenu::~PopupMenu() {
  if (g_lastOpened == this) g_lastOpened = nullptr;
  delete impl_->menu;
}

void PopupMenu::AddItem(const Text& text, std::function<void()> action) {
  Impl::Item item;
  item.text = common::AsText(text);
  item.run = std::move(action);
  item.action = impl_->menu->addAction(ToQ(item.text));
  // The lambda keeps its own copy of the function rather than referring into items, whose storage
  // can move when later items are pushed.
  std::function<void()> run = item.run;
  // The menu is the connection's context, so the connection ends when the menu is deleted.
  QObject::connect(item.action, &QAction::triggered, impl_->menu, [run] { Post(run); });
  impl_->items.push_back(std::move(item));
}

void PopupMenu::AddSeparator() {
  Impl::Item item;
  item.text = "-";
  item.action = impl_->menu->addSeparator();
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
    // Every item with this text changes, not only the first; a separator never matches.
    if (item.text == text && item.text != "-") item.action->setEnabled(enabled);
  }
}

bool PopupMenu::IsItemEnabled(const Text& text) const {
  for (const auto& item : impl_->items) {
    // Only the first item with this text is asked; a text that names no item reads as disabled.
    if (item.text == text && item.text != "-") return item.action->isEnabled();
  }
  return false;
}

void PopupMenu::Popup(Point screenPosition) {
  g_lastOpened = this;
  impl_->lastPosition = screenPosition;
  // Hiding first lets a menu that is still open reappear at the new position.
  if (impl_->menu->isVisible()) impl_->menu->hide();
  impl_->menu->popup(ToQ(screenPosition));
}

void PopupMenu::Close() {
  if (impl_->menu->isVisible()) impl_->menu->hide();
}

Point PopupMenu::LastPosition() const { return impl_->lastPosition; }

// Acts like a user's pick: the first item with the text decides, and if it is disabled nothing is
// hidden or posted.
void PopupMenu::Choose(const Text& text) {
  for (const auto& item : impl_->items) {
    if (item.text != text || item.text == "-") continue;
    if (!item.action->isEnabled()) return;
    if (impl_->menu->isVisible()) impl_->menu->hide();
    Post(item.run);
    return;
  }
}

bool PopupMenu::IsOpen() const { return impl_->menu->isVisible(); }

QMenu* backend::Access::Menu(const PopupMenu& menu) { return menu.impl_->menu; }

QMenu* qt::MenuOf(const PopupMenu* menu) {
  return menu == nullptr ? nullptr : backend::Access::Menu(*menu);
}

PopupMenu* PopupMenu::LastOpened() { return g_lastOpened; }

void PopupMenu::ClearLastOpened() { g_lastOpened = nullptr; }

}  // namespace ui
