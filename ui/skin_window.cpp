// The shared half of the skinned window: its element registry, its events and the handlers that
// the back end calls. Nothing here touches the toolkit.
#include <algorithm>

#include "ui/app.h"
#include "ui/backend.h"
#include "ui/skin.h"

namespace ui {

namespace {
// A function-local static, so the registry exists on first use by whichever caller comes first. It
// holds raw pointers in creation order and owns none of the windows.
std::vector<SkinWindow*>& Windows() {
  static std::vector<SkinWindow*> windows;
  return windows;
}
}  // namespace

namespace backend {
// Appending keeps the list in creation order, which All() and every walk over it follow.
void WindowCreated(SkinWindow* window) { Windows().push_back(window); }
void WindowDestroyed(SkinWindow* window) {
  auto& windows = Windows();
  // Erase-remove drops every entry equal to the pointer; a pointer that was never added leaves the
  // list unchanged.
  windows.erase(std::remove(windows.begin(), windows.end(), window), windows.end());
}
}  // namespace backend

// Returns a copy, so windows made or destroyed while a caller walks the result do not change the
// list being walked.
std::vector<SkinWindow*> SkinWindow::All() { return Windows(); }

Text SkinWindow::Title() const { return title_; }

// A flag without a tip gives an empty Text.
Text SkinWindow::CaptionTip(int flag) const {
  auto it = tips_.find(flag);
  return it == tips_.end() ? Text() : it->second;
}

int SkinWindow::CaptionFlags() const { return captionFlags_; }

// 0 when the flag has no caption button at the moment.
int SkinWindow::CaptionButtonId(int flag) const {
  auto it = captionIds_.find(flag);
  return it == captionIds_.end() ? 0 : it->second;
}

// The reverse of captionIds_; SetCaptionFlags keeps both maps in step.
int SkinWindow::CaptionFlag(int elementId) const {
  auto it = captionFlagOfId_.find(elementId);
  return it == captionFlagOfId_.end() ? 0 : it->second;
}

void SkinWindow::SetWindowSetting(int value) { windowSetting_ = value; }
int SkinWindow::WindowSetting() const { return windowSetting_; }

void SkinWindow::SetEventCallback(EventCallback callback) { callback_ = std::move(callback); }

void SkinWindow::ReportEvent(int elementId, int eventCode) {
  // A copy: the callback may replace itself or close the window. The window outlives the
  // handler even when the handler closes it.
  EventCallback callback = callback_;
  // With no callback the event is dropped and no scope is opened.
  if (!callback) return;
  HandlerScope scope(this);
  callback(elementId, eventCode);
}

void SkinWindow::SetCanCloseHandler(std::function<bool()> handler) {
  canClose_ = std::move(handler);
}

bool SkinWindow::AcceptsDrops() const { return static_cast<bool>(dropped_); }

// Nothing happens for an empty list or when no drop handler is set. The paths reach the handler as
// one text joined by CRLF, e.g. {"a", "b"} becomes "a\r\nb", and the handler is copied first, as
// in ReportEvent.
void SkinWindow::DropFiles(const std::vector<Text>& paths) {
  if (paths.empty()) return;
  auto handler = dropped_;
  if (!handler) return;
  Text joined;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i > 0) joined += "\r\n";
    joined += paths[i];
  }
  HandlerScope scope(this);
  handler(joined);
}

void SkinWindow::SetRightPressHandler(std::function<void(Point screenPosition)> handler) {
  rightPress_ = std::move(handler);
}

void SkinWindow::RightPress(Point screenPosition) {
  auto handler = rightPress_;
  if (!handler) return;
  HandlerScope scope(this);
  handler(screenPosition);
}

// Post-increment: returns the current id and advances, so no two calls return the same id.
int SkinWindow::NextElementId() { return nextId_++; }

// Two passes. First, every flag set in captionFlags, taken in kCaptionOrder, gets a button id:
// try_emplace keeps an existing one, so ids stay stable across calls, and only a new flag draws a
// fresh id. Second, buttons whose flag is now clear are dropped from both maps. Example: A|B then
// A keeps A's id and erases B; setting B again later gives it a new id.
void SkinWindow::SetCaptionFlags(int captionFlags) {
  captionFlags_ = captionFlags;
  for (int flag : kCaptionOrder) {
    if ((captionFlags & flag) == 0) continue;
    auto [it, added] = captionIds_.try_emplace(flag, 0);
    if (added) it->second = NextElementId();
    captionFlagOfId_[it->second] = flag;
  }
  for (auto it = captionIds_.begin(); it != captionIds_.end();) {
    if ((captionFlags & it->first) == 0) {
      captionFlagOfId_.erase(it->second);
      it = captionIds_.erase(it);
    } else {
      ++it;
    }
  }
}

Element* SkinWindow::FindElement(int id) const {
  auto it = elements_.find(id);
  return it == elements_.end() ? nullptr : it->second;
}

void SkinWindow::RegisterElement(Element* element) {
  // A second element with the same id replaces the first; null is ignored.
  if (element != nullptr) elements_[element->Id()] = element;
}

void SkinWindow::UnregisterElement(Element* element) {
  if (element == nullptr) return;
  auto it = elements_.find(element->Id());
  // Erases only when the entry is this very element, so unregistering an element whose id was
  // taken over leaves its successor registered.
  if (it != elements_.end() && it->second == element) elements_.erase(it);
}

// In the registry's own iteration order, which FindByText's "first" follows.
std::vector<Element*> SkinWindow::Elements() const {
  std::vector<Element*> out;
  out.reserve(elements_.size());
  for (const auto& [id, element] : elements_) out.push_back(element);
  return out;
}

}  // namespace ui
