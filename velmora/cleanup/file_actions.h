// The file side of the cleanup window's actions, without the window: deleting the packages of
// listed rows, copying and moving them to the desktop, the server folders from the registry,
// the dropped-file paths and the custom skin file. The window decides what the player sees;
// these routines only touch files and say what happened.
#pragma once

#include <filesystem>
#include <vector>

#include "common/text.h"
#include "platform/file_problems.h"

namespace velmora {

// Registry values of the game's two installations (HKEY_CURRENT_USER).
common::Text LiveServerPathValue();  // Software\Tencent\DNF\Path
common::Text TestServerPathValue();  // Software\Tencent\DNFTest\Path

// The ImagePacks2 folder of an installation: the registry text + "\ImagePacks2", every "/"
// written as "\". A missing value gives "\ImagePacks2".
common::Text ServerPackageFolder(const common::Text& registryValue);

// The full path of a row: folder + "\" + name (a folder ending in "\" gives a doubled
// separator, which the file system accepts). An empty folder gives an empty path, which every
// action below refuses: an emptied path box must not point the deletions at the root folder.
// So does a name that is no single entry of the folder (empty, ".", "..", or holding "\" or
// "/"): the action then acts on nothing rather than on a file outside the folder.
common::Text PackagePath(const common::Text& folder, const common::Text& name);

// The desktop folder with a final "\", then "\" + name; empty when there is no desktop folder
// or the name is no single entry (as above).
common::Text DesktopPackagePath(const common::Text& desktopFolder, const common::Text& name);
// The same with the user's desktop folder.
common::Text DesktopPackagePath(const common::Text& name);

// What became of one package file that was to be deleted.
enum class DeleteOutcome {
  Deleted,      // removed now
  AlreadyGone,  // nothing of that name was there
  Failed,       // still there (in use, no permission, read-only folder, a folder of that name),
                // or no path at all
};

DeleteOutcome DeletePackageFile(const common::Text& path);

// Deletes folder\name for every name, in the order given; one outcome per name.
std::vector<DeleteOutcome> DeletePackageFiles(const common::Text& folder,
                                              const std::vector<common::Text>& names);

// A row goes when its file is no longer in the folder.
inline bool RowGoes(DeleteOutcome outcome) { return outcome != DeleteOutcome::Failed; }

using platform::FileProblem;

// What a deletion of the file menu did to one row of the list.
struct RowDeletion {
  bool chosen = false;                            // the row was to be deleted
  DeleteOutcome outcome = DeleteOutcome::Failed;  // its file's fate (when chosen)
  FileProblem problem = FileProblem::None;        // why it was not deleted (NotFound: gone)
  bool Goes() const { return chosen && RowGoes(outcome); }
};

// The file of a row in the folder that the path box names when the action runs: the file the
// row was made from (`file`, its name on disk) when that folder holds it; otherwise the file the
// path rule names, folder\name (found ignoring case). A name that has no GBK form (its text holds
// "?" where the file's name does not) names no file by the path rule: NameNotRepresentable. An
// empty folder names nothing: NotFound.
struct RowFile {
  std::filesystem::path path;  // native; empty with a problem
  FileProblem problem = FileProblem::None;
};
RowFile FileOfRow(const common::Text& folder, const common::Text& name,
                  const std::filesystem::path& file);

// The file menu's deletion over the listed rows: `names` are the rows' names in list order,
// `files` the files they were made from (empty or shorter: names only) and `chosen` says which
// rows are to go (the same length as names). The files go from the last chosen row to the
// first. One result per row, in list order.
std::vector<RowDeletion> DeleteListedPackages(const common::Text& folder,
                                              const std::vector<common::Text>& names,
                                              const std::vector<bool>& chosen,
                                              const std::vector<std::filesystem::path>& files = {});

// Copies a package onto the desktop, replacing a file of that name. True when the target is a
// complete copy afterwards. Copying a file onto itself leaves it as it is and succeeds.
bool CopyPackage(const common::Text& source, const common::Text& target);

struct MoveOutcome {
  bool placed = false;      // the target holds the package
  bool leftFolder = false;  // the source is no longer there
};

// Moves a package; when the plain move fails (the target exists, another drive), copies it
// replacing the target and deletes the source once the copy is complete. A source and target
// that are one and the same file are left alone (the package stays where it is).
MoveOutcome MovePackage(const common::Text& source, const common::Text& target);

// The file menu's copy and move of a listed package (its row's file, see FileOfRow) onto the
// user's desktop, under the name the file has on disk. `problem` says why it failed.
struct DesktopOutcome {
  bool placed = false;      // the desktop holds the package
  bool leftFolder = false;  // move: the source is no longer there
  FileProblem problem = FileProblem::None;
};
DesktopOutcome CopyPackageToDesktop(const common::Text& folder, const common::Text& name,
                                    const std::filesystem::path& file = {});
DesktopOutcome MovePackageToDesktop(const common::Text& folder, const common::Text& name,
                                    const std::filesystem::path& file = {});

// The one message after a deletion, copy or move of the file menu when files could not be
// handled: how many, and how many for each reason, in the program's words. `action` is the
// verb ("删除", "复制", "移动"). Empty when every file was handled.
common::Text FailureReportText(const common::Text& action,
                               const std::vector<FileProblem>& problems);

// The paths of a drop: the text split on "\r\n".
std::vector<common::Text> SplitDroppedPaths(const common::Text& paths);

// A dropped path is taken when its last four bytes, lower-cased, are ".npk".
bool IsPackagePath(const common::Text& path);

// The part of a path after its last "\" (the whole path when it has none), case kept.
common::Text DroppedName(const common::Text& path);

// The row texts of a dropped package: the no-label text of a drop and the final message.
common::Text DroppedNoLabelText();                   // "        未能分析文件" (eight spaces)
common::Text DropReportText(int added, int failed);  // "恭喜你！成功增加：N个,失败：M个"
common::Text NotPackageText();     // "非NPK文件无法加入,请再选择正确的文件！"
common::Text NotPackageCaption();  // "信息："

// Where a custom skin is kept: the run folder + "\皮肤图片\0.png".
common::Text StoredSkinPath();
// The file filter of the skin picture choice.
common::Text SkinPictureFilter();  // "图像文件JPG,PNG|*.jpg;*.png"

// Copies the chosen picture byte for byte to StoredSkinPath() (replacing it). True on success.
bool StoreSkinPicture(const common::Text& chosenPath);

}  // namespace velmora
