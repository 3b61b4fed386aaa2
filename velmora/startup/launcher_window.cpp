/*
 * Builds the launcher window and its popup menu and hands each menu choice to one of the optional
 * Actions callbacks. The constructor stores the actions and creates the skin window.
 * OnLauncherCreated then binds the picture, places the window, sets its cursor, dragging and
 * right-click handler, and fills the menu; only after that is the window shown. Each menu callback
 * holds a weak pointer to Parts::alive, which expires once parts_ is destroyed after the
 * destructor body.
 */
#include "velmora/startup/launcher_window.h"

#include <string>

#include "platform/files.h"
#include "ui/app.h"

namespace velmora {

using namespace common::literals;

struct LauncherWindow::Parts {
  Actions actions;
  std::unique_ptr<ui::SkinWindow> window;
  std::unique_ptr<ui::PopupMenu> menu;
  // A menu choice runs after the menu has closed: by then the launcher may have gone.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

LauncherWindow::LauncherWindow(Actions actions) : parts_(std::make_unique<Parts>()) {
  parts_->actions = std::move(actions);
  parts_->window = std::make_unique<ui::SkinWindow>(kWidth, kHeight);
  parts_->window->SetSystemTitle("Velmora");
  OnLauncherCreated();
  parts_->window->Show();
}

LauncherWindow::~LauncherWindow() {
  parts_->menu.reset();
  parts_->window.reset();
}

ui::Point LauncherWindow::PlaceOnScreen(ui::Size screen) {
  // On a 1920 by 1080 screen this gives (1720, 230).
  return {screen.width - 200, screen.height - 850};
}

ui::SkinWindow* LauncherWindow::Window() const { return parts_->window.get(); }
ui::PopupMenu* LauncherWindow::Menu() const { return parts_->menu.get(); }

void LauncherWindow::OnLauncherCreated() {
  ui::SkinWindow* window = parts_->window.get();
  const std::string picture =
      platform::ReadFileBytes("皮肤图片\\Tamsel.png"_gbk).value_or(std::string());
  window->BindSkin(picture, ui::Rgb(255, 255, 255), 0);

  ui::Size screen = ui::ScreenSize();
  // An unknown screen size is replaced by one for which PlaceOnScreen yields (kWidth, kHeight),
  // that is (98, 49).
  if (screen.width <= 0 || screen.height <= 0) screen = {kWidth + 200, kHeight + 850};
  window->Move(PlaceOnScreen(screen));

  window->SetCursorFromFile("皮肤图片\\01.cur"_gbk);
  // It has no caption to drag by: the left button drags it by any point, the right one opens
  // the menu.
  window->SetDragAnywhere(true);
  window->SetRightPressHandler([this](ui::Point at) { OnRightButtonPressed(at); });

  parts_->menu = std::make_unique<ui::PopupMenu>("界面"_gbk);
  auto run = [this](void (LauncherWindow::*item)()) -> std::function<void()> {
    return [this, item, alive = std::weak_ptr<bool>(parts_->alive)] {
      // A choice that runs after the launcher has been destroyed finds the weak pointer expired
      // and does nothing.
      if (!alive.expired()) (this->*item)();
    };
  };
  parts_->menu->AddItem("显示脚本界面"_gbk, run(&LauncherWindow::ShowScriptWindow));
  parts_->menu->AddSeparator();
  parts_->menu->AddItem("显示清理界面"_gbk, run(&LauncherWindow::ShowCleanupWindow));
  parts_->menu->AddSeparator();
  parts_->menu->AddItem("退出所有程序"_gbk, run(&LauncherWindow::ExitAllPrograms));
}

void LauncherWindow::OnRightButtonPressed(ui::Point screenPosition) {
  parts_->menu->Popup(screenPosition);
}

void LauncherWindow::ShowScriptWindow() {
  // An empty action leaves its menu item doing nothing; the same holds for the other two items.
  if (parts_->actions.showScriptWindow) parts_->actions.showScriptWindow();
}

void LauncherWindow::ShowCleanupWindow() {
  if (parts_->actions.showCleanupWindow) parts_->actions.showCleanupWindow();
}

void LauncherWindow::ExitAllPrograms() {
  if (parts_->actions.endProgram) parts_->actions.endProgram();
}

}  // namespace velmora
