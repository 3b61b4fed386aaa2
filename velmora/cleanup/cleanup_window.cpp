#include "velmora/cleanup/cleanup_window.h"

#include <utility>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "ui/app.h"
#include "ui/dialogs.h"
#include "velmora/cleanup/file_actions.h"

namespace velmora {

using common::Text;
using namespace common::literals;

namespace {

const Text& NivraTitle() {
  static const Text title = "Nivra提示："_gbk;
  return title;
}

// The file menu's items, in order ("-" separates).
std::vector<Text> FileMenuItems() {
  return {
      "复制文件名称"_gbk, "-", "复文件至桌面"_gbk, "移文件至桌面"_gbk, "-", "清空文件列表"_gbk, "-",
      "逐个文件清理"_gbk, "-", "清理全部文件"_gbk};
}

constexpr ui::Colour kWhite = 0xFFFFFF;
constexpr ui::Colour kBlue = 0xFF0000;  // colour reference: blue in the high byte
constexpr ui::Colour kRed = 0x0000FF;
constexpr int kCaptionFlags = 102;            // title text, close, menu, skin
constexpr ui::Colour kPathText = 0x00402A1E;  // dark slate, for skins whose theme colour is pale

// The path box writes in the theme colour unless that colour would not read on its white.
ui::Colour PathTextColour(ui::Colour theme) {
  const int red = static_cast<int>(theme & 0xFF);
  const int green = static_cast<int>((theme >> 8) & 0xFF);
  const int blue = static_cast<int>((theme >> 16) & 0xFF);
  const int luminance = (299 * red + 587 * green + 114 * blue) / 1000;
  return luminance > 150 ? kPathText : (theme & 0x00FFFFFF);
}

}  // namespace

struct CleanupWindow::Parts {
  // The window first, so that the elements on it go before it.
  std::unique_ptr<ui::SkinWindow> window;
  std::unique_ptr<ui::List> list;
  std::unique_ptr<ui::Button> browse;
  std::unique_ptr<ui::Button> contact;
  std::unique_ptr<ui::Button> packageScan;
  std::unique_ptr<ui::Button> crossServer;
  std::unique_ptr<ui::EditBox> path;
  std::unique_ptr<ui::Picture> mascot;
  std::unique_ptr<ui::ProgressBar> progress;

  std::unique_ptr<ui::PopupMenu> skinMenu;
  std::unique_ptr<ui::PopupMenu> mainMenu;
  std::unique_ptr<ui::PopupMenu> fileMenu;
  std::unique_ptr<ui::PopupMenu> pathMenu;

  NameTables tables;
  std::string lastChosenPicture;  // the picture most recently chosen as the skin
  bool hideOnClose = false;
  bool busy = false;
  std::vector<Text> waitingDrops;  // drops that arrived while a scan or a drop ran
  // The file each row of the package list was made from (its name on disk), row by row; every
  // change of the list's rows goes through the window, which keeps the two in step.
  std::vector<std::filesystem::path> rowFiles;

  // The file of a row (1-based); none for a row the list got some other way.
  std::filesystem::path FileOfRow(int row) const {
    const bool inStep = rowFiles.size() == static_cast<std::size_t>(list->Count());
    if (!inStep || row < 1 || row > list->Count()) return {};
    return rowFiles[static_cast<std::size_t>(row - 1)];
  }
  void RemoveAllRows() {
    list->RemoveAll();
    rowFiles.clear();
  }
  void DeleteRow(int row) {
    const bool inStep = rowFiles.size() == static_cast<std::size_t>(list->Count());
    list->DeleteRow(row);
    if (inStep && row >= 1 && static_cast<std::size_t>(row) <= rowFiles.size()) {
      rowFiles.erase(rowFiles.begin() + (row - 1));
    }
  }
  // Work posted for later holds a weak copy: it does nothing once the window has gone.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

CleanupWindow::CleanupWindow() : parts_(std::make_unique<Parts>()) { BuildMenus(); }

CleanupWindow::~CleanupWindow() = default;

std::unique_ptr<CleanupWindow> CleanupWindow::Load() {
  std::unique_ptr<CleanupWindow> loaded(new CleanupWindow());
  if (!loaded->OnCleanupWindowCreated()) return nullptr;  // the game runs: the window is gone
  return loaded;
}

void CleanupWindow::Later(void (CleanupWindow::*routine)(const Text&), Text argument) {
  ui::PostToUi(
      [this, routine, argument = std::move(argument), alive = std::weak_ptr<bool>(parts_->alive)] {
        if (!alive.expired()) (this->*routine)(argument);
      });
}

ui::SkinWindow* CleanupWindow::Window() { return parts_->window.get(); }
ui::List* CleanupWindow::PackageList() { return parts_->list.get(); }
ui::EditBox* CleanupWindow::PathBox() { return parts_->path.get(); }
ui::ProgressBar* CleanupWindow::ScanProgress() { return parts_->progress.get(); }
ui::Button* CleanupWindow::BrowseButton() { return parts_->browse.get(); }
ui::Button* CleanupWindow::ContactButton() { return parts_->contact.get(); }
ui::Button* CleanupWindow::PackageScanButton() { return parts_->packageScan.get(); }
ui::Button* CleanupWindow::CrossServerButton() { return parts_->crossServer.get(); }
ui::Picture* CleanupWindow::Mascot() { return parts_->mascot.get(); }
ui::PopupMenu* CleanupWindow::FileMenu() { return parts_->fileMenu.get(); }
ui::PopupMenu* CleanupWindow::PathMenu() { return parts_->pathMenu.get(); }
ui::PopupMenu* CleanupWindow::SkinMenu() { return parts_->skinMenu.get(); }
ui::PopupMenu* CleanupWindow::MainMenu() { return parts_->mainMenu.get(); }
const NameTables& CleanupWindow::Tables() const { return parts_->tables; }

void CleanupWindow::SetHideOnClose(bool hide) { parts_->hideOnClose = hide; }
bool CleanupWindow::HidesOnClose() const { return parts_->hideOnClose; }
bool CleanupWindow::Busy() const { return parts_->busy; }

Text CleanupWindow::ContactAddress() { return "https://velmora.example.org/contact"; }

Text CleanupWindow::AboutText() {
  return "Velmora 清理工具 · Nivra 出品，愿你的游戏目录清清爽爽。"_gbk + "\r\n" + "联系作者："_gbk +
         ContactAddress() + "\r\n" + "本软件采用Ex_DUI模块制作界面。"_gbk;
}

Text CleanupWindow::BrowseTitle() {
  return "               【浏览游戏目录】\r\n      选择『地下城与勇士\\ImagePacks2』目录"_gbk;
}

void CleanupWindow::BuildMenus() {
  Parts& p = *parts_;
  // A chosen item runs later, from the event loop: by then this window may have gone.
  auto run = [this](void (CleanupWindow::*handler)()) -> std::function<void()> {
    return [this, handler, alive = std::weak_ptr<bool>(parts_->alive)] {
      if (!alive.expired()) (this->*handler)();
    };
  };

  p.skinMenu = std::make_unique<ui::PopupMenu>("lumo");
  p.skinMenu->AddItem("自定义皮肤"_gbk, run(&CleanupWindow::OnCustomSkin));

  p.mainMenu = std::make_unique<ui::PopupMenu>("rask");
  p.mainMenu->AddItem("关于"_gbk, run(&CleanupWindow::OnAbout));

  p.fileMenu = std::make_unique<ui::PopupMenu>("pelq");
  const std::vector<void (CleanupWindow::*)()> fileActions = {
      &CleanupWindow::CopyPackageName,
      nullptr,
      &CleanupWindow::CopyPackageToDesktop,
      &CleanupWindow::MovePackageToDesktop,
      nullptr,
      &CleanupWindow::ClearPackageList,
      nullptr,
      &CleanupWindow::DeleteSelectedPackages,
      nullptr,
      &CleanupWindow::DeleteAllPackages};
  const std::vector<Text> fileItems = FileMenuItems();
  for (std::size_t i = 0; i < fileItems.size(); ++i) {
    if (fileItems[i] == "-") {
      p.fileMenu->AddSeparator();
    } else {
      p.fileMenu->AddItem(fileItems[i], run(fileActions[i]));
    }
  }

  p.pathMenu = std::make_unique<ui::PopupMenu>("路径"_gbk);
  p.pathMenu->AddItem("正式服路径"_gbk, run(&CleanupWindow::SelectLiveServerFolder));
  p.pathMenu->AddSeparator();
  p.pathMenu->AddItem("体验服路径"_gbk, run(&CleanupWindow::SelectTestServerFolder));
}

bool CleanupWindow::OnCleanupWindowCreated() {
  Parts& p = *parts_;
  p.window = std::make_unique<ui::SkinWindow>(718, 420, 50, 50);
  ui::SkinWindow* window = p.window.get();

  // The skin and its caption buttons.
  window->BindSkin(platform::ReadFileBytes("皮肤图片\\0.png"_gbk).value_or(std::string()), kWhite,
                   kCaptionFlags);
  window->SetCaptionTip(ui::kCaptionClose, "关闭"_gbk);
  window->SetCaptionTip(ui::kCaptionSkin, "换肤"_gbk);
  window->SetCaptionTip(ui::kCaptionMenu, "菜单"_gbk);
  window->SetWindowSetting(6);
  window->SetEventCallback([this](int element, int code) { OnCleanupWindowEvent(element, code); });
  window->SetCanCloseHandler([this] {
    if (!parts_->hideOnClose) return true;
    parts_->window->Hide();
    return false;
  });

  const ui::Colour theme = window->ThemeColour();

  // The package list.
  p.list = std::make_unique<ui::List>(window, 9, 70, 700, 309);
  p.list->SetColour(theme);
  p.list->AddColumn(" 当前显示非官方文件名称："_gbk, 380);
  p.list->AddColumn(" 智能-ImagePacks2文件列表-名称核对"_gbk, 210);
  p.list->AddColumn("文件修改时间"_gbk, 100, true);
  p.list->SetRightClickHandler([this] { OnPackageListRightClick(); });

  // The four buttons.
  p.browse = std::make_unique<ui::Button>(window, "浏览目录"_gbk, 600, 38, 90, 22);
  p.browse->SetTextColour(theme);
  p.contact = std::make_unique<ui::Button>(window, "联系作者"_gbk, 630, 387, 71, 22);
  p.contact->SetTextColour(kBlue);
  p.contact->SetTip("联系作者"_gbk);
  p.packageScan = std::make_unique<ui::Button>(window, "非官方文件清理"_gbk, 12, 387, 100, 22);
  p.packageScan->SetTextColour(kRed);
  p.packageScan->SetTip("清理非官方文件"_gbk);
  p.crossServer = std::make_unique<ui::Button>(window, "跨服跳跃清理"_gbk, 124, 387, 100, 22);
  p.crossServer->SetTextColour(kRed);
  p.crossServer->SetTip("清理任何服"_gbk);

  // The path box: the game folder of the registry, then every "/" as "\".
  p.path = std::make_unique<ui::EditBox>(
      window, ServerPackageFolder(platform::ReadRegistryText(LiveServerPathValue())), 195, 39, 390,
      20);
  p.path->SetColours(PathTextColour(theme), kWhite);

  p.mascot = std::make_unique<ui::Picture>(
      window, platform::ReadFileBytes("皮肤图片\\Tamsel启动.png"_gbk).value_or(std::string()), 60,
      34, 90, 30);

  p.progress = std::make_unique<ui::ProgressBar>(window, 236, 385, 370, 24);
  p.progress->SetVisible(false);

  // No cleaning while the game runs.
  if (platform::IsProcessRunning("DNF.exe")) {
    ui::MessageBox(window, "游戏正在进行,清理功能无法使用！"_gbk, 0, NivraTitle());
    return false;
  }

  // The drop is taken after the drop event has returned, so that the boxes it may show never run
  // inside the drag-and-drop exchange with the file manager.
  window->SetFilesDroppedHandler(
      [this](const Text& paths) { Later(&CleanupWindow::OnFilesDropped, paths); });

  const Text version =
      common::AsText(platform::ReadFileBytes("皮肤图片\\版本.txt"_gbk).value_or(std::string()));
  window->SetTitle("  Velmora " + version);
  window->SetCursorFromFile("皮肤图片\\01.cur"_gbk);

  // The window shows while the tables load; the scans wait for them.
  window->Show();
  SetBusy(true);
  p.tables.LoadNameCheckTable(NameCheckTablePath(), ui::PumpEvents);
  p.tables.LoadOfficialNameList(OfficialNameListPath(), ui::PumpEvents);
  SetBusy(false);
  return true;
}

void CleanupWindow::SetBusy(bool busy) {
  Parts& p = *parts_;
  p.busy = busy;
  if (p.packageScan) p.packageScan->SetEnabled(!busy);
  if (p.crossServer) p.crossServer->SetEnabled(!busy);
  for (const Text& item : FileMenuItems()) {
    if (item != "-") p.fileMenu->SetItemEnabled(item, !busy);
  }
  if (!busy && !p.waitingDrops.empty() && p.window) {
    // A drop that came while the window was busy is taken now, after the running work.
    for (Text& paths : std::exchange(p.waitingDrops, {})) {
      Later(&CleanupWindow::OnFilesDropped, std::move(paths));
    }
  }
}

void CleanupWindow::OnCleanupWindowEvent(int element, int code) {
  Parts& p = *parts_;
  if (code == ui::kEventCaptionPress) {
    if (p.window->CaptionFlag(element) == ui::kCaptionMenu) ui::PopupAtCursor(*p.mainMenu);
    if (p.window->CaptionFlag(element) == ui::kCaptionSkin) ui::PopupAtCursor(*p.skinMenu);
    return;
  }
  if (code != ui::kEventClick) return;
  if (element == p.browse->Id()) {
    // The chooser opens where the path box points.
    p.path->SetText(ui::ChooseFolder(p.window.get(), BrowseTitle(), p.path->GetText()));
  } else if (element == p.contact->Id()) {
    ui::OpenUrl(ContactAddress());
  } else if (element == p.packageScan->Id()) {
    PackageScan();
  } else if (element == p.crossServer->Id()) {
    CrossServerScan();
  }
}

void CleanupWindow::OnPackageListRightClick() {
  Parts& p = *parts_;
  // The chosen item runs only after this routine returns, so the two tests see the same
  // selection and exactly one menu opens.
  int row = p.list->CurrentRow();
  if (row > 0 && p.list->IsSelected(row)) ui::PopupAtCursor(*p.fileMenu, {0, 0});
  row = p.list->CurrentRow();
  if (row <= 0 || !p.list->IsSelected(row)) ui::PopupAtCursor(*p.pathMenu, {0, 0});
}

void CleanupWindow::ShowRows(const std::vector<PackageRow>& rows) {
  std::vector<std::vector<Text>> cells;
  cells.reserve(rows.size());
  std::vector<std::filesystem::path> files;
  files.reserve(rows.size());
  for (const PackageRow& row : rows) {
    cells.push_back({row.name, row.label, row.date});
    files.push_back(row.file);
  }
  ui::List& list = *parts_->list;
  list.SuspendRedraw();
  parts_->RemoveAllRows();
  list.AppendRows(std::move(cells));
  parts_->rowFiles = std::move(files);
  list.ResumeRedraw();
}

void CleanupWindow::PackageScan() {
  Parts& p = *parts_;
  if (p.busy) return;
  SetBusy(true);
  const Text folder = p.path->GetText();
  p.RemoveAllRows();
  const ScanResult result = RunPackageScan(folder, p.tables, ui::PumpEvents);
  if (result.officialListMissing) {
    // Without the official list every package of the game would look unofficial.
    p.RemoveAllRows();
    ui::MessageBox(p.window.get(), OfficialListFailedText(), 0, NivraTitle());
  } else {
    ShowRows(result.rows);
    ui::MessageBox(p.window.get(), ScanReportText(p.list->Count()), 0, ReportTitle());
  }
  SetBusy(false);
}

void CleanupWindow::CrossServerScan() {
  Parts& p = *parts_;
  if (p.busy) return;
  SetBusy(true);
  const Text folder = p.path->GetText();
  p.RemoveAllRows();
  p.progress->SetPosition(0);
  p.progress->SetVisible(true);
  const ScanResult result = RunCrossServerScan(
      folder, p.tables, [this](double percent) { parts_->progress->SetPosition(percent); },
      ui::PumpEvents);
  ShowRows(result.rows);
  ui::MessageBox(p.window.get(), ScanReportText(p.list->Count()), 0, ReportTitle());
  p.progress->SetVisible(false);
  SetBusy(false);
}

// --- The file menu -------------------------------------------------------------------------

void CleanupWindow::CopyPackageName() {
  Parts& p = *parts_;
  const int row = p.list->CurrentRow();
  if (p.busy || row <= 0) return;
  ui::SetClipboardText(p.list->Cell(row, 1));
}

void CleanupWindow::CopyPackageToDesktop() {
  Parts& p = *parts_;
  const int row = p.list->CurrentRow();
  if (p.busy || row <= 0) return;
  const DesktopOutcome outcome =
      velmora::CopyPackageToDesktop(p.path->GetText(), p.list->Cell(row, 1), p.FileOfRow(row));
  ReportFailures("复制"_gbk, {outcome.problem});
}

void CleanupWindow::MovePackageToDesktop() {
  Parts& p = *parts_;
  const int row = p.list->CurrentRow();
  if (p.busy || row <= 0) return;
  const DesktopOutcome outcome =
      velmora::MovePackageToDesktop(p.path->GetText(), p.list->Cell(row, 1), p.FileOfRow(row));
  // The row goes only when the package has left the folder.
  if (outcome.leftFolder) p.DeleteRow(row);
  ReportFailures("移动"_gbk, {outcome.problem});
}

void CleanupWindow::ReportFailures(const Text& action, const std::vector<FileProblem>& problems) {
  const Text report = FailureReportText(action, problems);
  if (!report.empty()) ui::MessageBox(parts_->window.get(), report, 0, NivraTitle());
}

void CleanupWindow::ClearPackageList() {
  if (parts_->busy) return;
  parts_->RemoveAllRows();
}

void CleanupWindow::DeleteSelectedPackages() { DeleteRows(true); }
void CleanupWindow::DeleteAllPackages() { DeleteRows(false); }

void CleanupWindow::DeleteRows(bool selectedOnly) {
  Parts& p = *parts_;
  if (p.busy) return;
  const Text question = selectedOnly ? "逐个文件清理,删除文件后无法恢复,确定删除吗？"_gbk
                                     : "全部文件清理,删除文件后无法恢复,确定删除吗？"_gbk;
  // Deleting cannot be undone: Enter answers "否".
  if (ui::MessageBox(p.window.get(), question, 4, NivraTitle(), ui::kAnswerNo) != ui::kAnswerYes) {
    return;
  }

  ui::List& list = *p.list;
  const int count = list.Count();
  std::vector<Text> names;
  std::vector<std::filesystem::path> files;
  names.reserve(static_cast<std::size_t>(count));
  files.reserve(static_cast<std::size_t>(count));
  for (int row = 1; row <= count; ++row) {
    names.push_back(list.Cell(row, 1));
    files.push_back(p.FileOfRow(row));
  }
  std::vector<bool> wasSelected(static_cast<std::size_t>(count), false);
  for (int row : list.SelectedRows()) wasSelected[static_cast<std::size_t>(row - 1)] = true;
  const std::vector<bool> chosen =
      selectedOnly ? wasSelected : std::vector<bool>(static_cast<std::size_t>(count), true);

  // A package that could not be deleted keeps its row; one that is gone loses it.
  const std::vector<RowDeletion> deleted =
      DeleteListedPackages(p.path->GetText(), names, chosen, files);
  std::vector<FileProblem> problems;
  bool anyGoes = false;
  for (const RowDeletion& row : deleted) {
    anyGoes = anyGoes || row.Goes();
    if (row.chosen) problems.push_back(row.problem);
  }
  if (anyGoes) RebuildAfterDeletion(deleted, wasSelected);
  ReportFailures("删除"_gbk, problems);
}

void CleanupWindow::RebuildAfterDeletion(const std::vector<RowDeletion>& deleted,
                                         const std::vector<bool>& wasSelected) {
  Parts& p = *parts_;
  ui::List& list = *p.list;
  const int count = list.Count();

  // The list is rebuilt from the rows that stay in one step: taking thousands of rows out one
  // by one costs the list far more than filling it again.
  const int columns = list.ColumnCount();
  std::vector<std::vector<Text>> kept;
  std::vector<std::filesystem::path> keptFiles;
  std::vector<int> keptSelected;
  for (int row = 1; row <= count; ++row) {
    if (deleted[static_cast<std::size_t>(row - 1)].Goes()) continue;
    std::vector<Text> cells;
    for (int column = 1; column <= columns; ++column) cells.push_back(list.Cell(row, column));
    kept.push_back(std::move(cells));
    keptFiles.push_back(p.FileOfRow(row));
    if (wasSelected[static_cast<std::size_t>(row - 1)]) {
      keptSelected.push_back(static_cast<int>(kept.size()));
    }
  }
  list.SuspendRedraw();
  p.RemoveAllRows();
  list.AppendRows(std::move(kept));
  p.rowFiles = std::move(keptFiles);
  for (int row : keptSelected) list.SetSelected(row, true);
  list.ResumeRedraw();
}

// --- The path menu and dropped files -------------------------------------------------------

void CleanupWindow::SelectLiveServerFolder() {
  parts_->path->SetText(ServerPackageFolder(platform::ReadRegistryText(LiveServerPathValue())));
}

void CleanupWindow::SelectTestServerFolder() {
  parts_->path->SetText(ServerPackageFolder(platform::ReadRegistryText(TestServerPathValue())));
}

void CleanupWindow::OnFilesDropped(const Text& paths) {
  Parts& p = *parts_;
  if (p.busy) {
    p.waitingDrops.push_back(paths);
    return;
  }
  SetBusy(true);
  ui::List& list = *p.list;
  p.RemoveAllRows();
  int added = 0;
  int failed = 0;
  for (const Text& path : SplitDroppedPaths(paths)) {
    if (!IsPackagePath(path)) {
      ui::SystemMessageBox(NotPackageCaption(), NotPackageText());
      ++failed;
    } else {
      const Text folder = p.path->GetText();
      // Only a package that is in the folder afterwards gets a row and counts as added.
      if (ui::CopyFileIntoFolder(p.window.get(), path, folder) == ui::CopyOutcome::Copied) {
        const Text name = DroppedName(path);
        const int row = list.AppendRow();
        // The row's file is the copy in the folder.
        const std::filesystem::path copy =
            platform::NativePath(PackagePath(p.path->GetText(), name));
        p.rowFiles.push_back(copy.filename());
        list.SetCell(row, 1, name);
        list.SetCell(row, 2, DroppedNoLabelText());
        list.SetCell(row, 3, platform::ModifiedDateText(PackagePath(p.path->GetText(), name)));
        ++added;
      } else {
        ++failed;
      }
    }
    ui::PumpEvents();
  }
  ui::MessageBox(p.window.get(), DropReportText(added, failed));
  SetBusy(false);
}

// --- The skin menu and the main menu -------------------------------------------------------

void CleanupWindow::OnCustomSkin() {
  Parts& p = *parts_;
  const std::optional<Text> chosen = ui::ChooseOpenFile(p.window.get(), SkinPictureFilter());
  if (!chosen || chosen->empty()) return;
  const std::optional<std::string> bytes = platform::ReadFileBytes(*chosen);
  // A file that is no picture would leave every later start without a skin: the skin stays.
  if (!bytes || !ui::IsPicture(*bytes)) return;
  p.lastChosenPicture = *bytes;
  // Kept for the next start beside the program; this run shows the picture either way.
  StoreSkinPicture(*chosen);
  p.window->Redraw(p.lastChosenPicture);
  // The elements drawn in the theme colour follow the new picture.
  const ui::Colour theme = p.window->ThemeColour();
  p.list->SetColour(theme);
  p.browse->SetTextColour(theme);
  p.path->SetColours(PathTextColour(theme), kWhite);
}

void CleanupWindow::OnAbout() {
  ui::MessageBox(parts_->window.get(), AboutText(), 0, NivraTitle());
}

}  // namespace velmora
