// The skill code editor window: pick a texture folder, generate its patch script, copy or clear it.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "common/text.h"
#include "ui/skin.h"
#include "velmora/script/script_gen.h"

namespace velmora {

class ScriptWindow {
 public:
  // Builds the window (hidden). `closed` runs when the user has closed it (its close button);
  // the owner then destroys it, after the handler that closed it has returned.
  explicit ScriptWindow(std::function<void()> closed = {});
  ~ScriptWindow();
  ScriptWindow(const ScriptWindow&) = delete;
  ScriptWindow& operator=(const ScriptWindow&) = delete;

  ui::SkinWindow* Window() const { return window_.get(); }
  ui::EditBox* FolderBox() const { return folderBox_.get(); }
  ui::TextView* ScriptView() const { return scriptView_.get(); }
  // 选择贴图路径, 生成代码, 复制代码, 清空代码.
  std::array<ui::Button*, 4> Buttons() const;
  // The script buffer and the two hidden lists.
  const Text& Buffer() const { return generator_.Buffer(); }
  const std::vector<Text>& PackageFolders() { return generator_.PackageFolders(); }
  const std::vector<Text>& ImageFolders() { return generator_.ImageFolders(); }
  bool IsGenerating() const { return generating_; }
  bool IsClosing() const { return closing_; }

  // The element-event callback: reacts to clicks (code 7) on the four buttons only.
  void OnScriptWindowEvent(int elementId, int eventCode);

 private:
  void OnScriptWindowCreated();
  bool OnScriptWindowCanClose();
  void ChooseTextureFolder();
  void GenerateCode();
  void CopyCode();
  void ClearCode();

  std::function<void()> closed_;
  std::unique_ptr<ui::SkinWindow> window_;  // deleted after its elements
  std::unique_ptr<ui::EditBox> folderBox_;
  std::unique_ptr<ui::TextView> scriptView_;
  std::array<std::unique_ptr<ui::Button>, 4> buttons_;
  ScriptGenerator generator_;
  bool generating_ = false;
  bool closing_ = false;  // closed by the user; the owner destroys it once no handler runs
};

// The script window's place in the program: at most one open window, built afresh each time it
// is opened and brought to the front when it is open. A closed window is destroyed once the
// handler that closed it (a generation that lets events through, say) has returned; opening the
// window meanwhile builds a new one at once.
class ScriptWindowSlot {
 public:
  ScriptWindowSlot() = default;
  ~ScriptWindowSlot();
  ScriptWindowSlot(const ScriptWindowSlot&) = delete;
  ScriptWindowSlot& operator=(const ScriptWindowSlot&) = delete;

  // Opens the window (a new one beside the window `beside` covers, when given), or brings the
  // open one to the front where it is.
  void Open(std::optional<ui::Rect> beside = std::nullopt);
  // The open window, or nullptr.
  ScriptWindow* Current() const { return window_.get(); }
  // Closes the open window, if any (the end of the program).
  void Close();

 private:
  void OnClosed();
  std::unique_ptr<ScriptWindow> window_;
};

}  // namespace velmora
