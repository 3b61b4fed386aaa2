#include "velmora/cleanup/file_actions.h"

#include <array>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/files.h"
#include "platform/paths.h"

namespace velmora {

using common::Text;
using namespace common::literals;

namespace {

// True when anything at all (a file, a folder, a link) stands at the path.
bool AnythingAt(const Text& path) {
  std::error_code error;
  const auto status = std::filesystem::symlink_status(platform::NativePath(path), error);
  return !error && std::filesystem::exists(status);
}

bool SameFile(const Text& a, const Text& b) {
  std::error_code error;
  const bool same =
      std::filesystem::equivalent(platform::NativePath(a), platform::NativePath(b), error);
  return !error && same;
}

// A name that is one entry of its folder: not empty, not "." or "..", and without a separator
// of the program's paths ("\" or "/"). A Linux file may carry such a name; as a path it would
// lead out of the folder. The name is looked at in the form the file system gets: a double-byte
// character ending in the byte of "\" is one character, but a lead byte that makes no character
// with the byte after it leaves that byte on its own, separator or not.
bool IsPlainName(const Text& name) {
  const std::string native = common::GbkToUtf8(name);
  return !native.empty() && native != "." && native != ".." &&
         native.find_first_of("\\/") == std::string::npos;
}

bool SameNativeFile(const std::filesystem::path& a, const std::filesystem::path& b) {
  std::error_code error;
  const bool same = std::filesystem::equivalent(a, b, error);
  return !error && same;
}

bool AnythingAtNative(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::symlink_status(path, error);
  return !error && std::filesystem::exists(status);
}

// The desktop place of a row's file: the desktop path of its name, or, for a name without a GBK
// form, the desktop folder with the file's own name.
std::filesystem::path DesktopTarget(const Text& name, const std::filesystem::path& source) {
  if (!common::Contains(name, "?")) {
    const Text target = DesktopPackagePath(name);
    return target.empty() ? std::filesystem::path() : platform::NativePath(target);
  }
  const Text desktop = platform::DesktopFolder();
  if (desktop.empty()) return {};
  return platform::NativePath(desktop) / source.filename();
}

}  // namespace

Text LiveServerPathValue() { return "Software\\Tencent\\DNF\\Path"; }
Text TestServerPathValue() { return "Software\\Tencent\\DNFTest\\Path"; }

Text ServerPackageFolder(const Text& registryValue) {
  return common::Replace(registryValue + "\\ImagePacks2", "/", "\\");
}

Text PackagePath(const Text& folder, const Text& name) {
  // An empty path box names no folder: not the root folder of the drive.
  if (folder.empty() || !IsPlainName(name)) return {};
  return folder + "\\" + name;
}

Text DesktopPackagePath(const Text& desktopFolder, const Text& name) {
  // No desktop folder: no target, rather than a file in the root folder.
  if (desktopFolder.empty() || !IsPlainName(name)) return {};
  Text folder = desktopFolder;
  if (!common::EndsWith(folder, "\\")) folder += "\\";
  return folder + "\\" + name;
}

Text DesktopPackagePath(const Text& name) {
  return DesktopPackagePath(platform::DesktopFolder(), name);
}

DeleteOutcome DeletePackageFile(const Text& path) {
  if (path.empty()) return DeleteOutcome::Failed;
  if (platform::DeleteFileAt(path)) return DeleteOutcome::Deleted;
  return AnythingAt(path) ? DeleteOutcome::Failed : DeleteOutcome::AlreadyGone;
}

std::vector<DeleteOutcome> DeletePackageFiles(const Text& folder, const std::vector<Text>& names) {
  std::vector<DeleteOutcome> outcomes;
  outcomes.reserve(names.size());
  for (const Text& name : names) outcomes.push_back(DeletePackageFile(PackagePath(folder, name)));
  return outcomes;
}

RowFile FileOfRow(const Text& folder, const Text& name, const std::filesystem::path& file) {
  RowFile found;
  if (common::AsText(folder).empty()) {
    found.problem = FileProblem::NotFound;
    return found;
  }
  if (!file.empty()) {
    const std::filesystem::path own = platform::NativePath(folder) / file.filename();
    if (AnythingAtNative(own)) {
      found.path = own;
      return found;
    }
  }
  // "?" stands for a character GBK cannot hold; no file of the folder is named by it.
  if (common::Contains(name, "?")) {
    found.problem = FileProblem::NameNotRepresentable;
    return found;
  }
  // A name that is no plain entry of the folder names no file of it.
  const Text path = PackagePath(folder, name);
  if (!path.empty()) found.path = platform::NativePath(path);
  if (found.path.empty()) found.problem = FileProblem::NotFound;
  return found;
}

std::vector<RowDeletion> DeleteListedPackages(const Text& folder, const std::vector<Text>& names,
                                              const std::vector<bool>& chosen,
                                              const std::vector<std::filesystem::path>& files) {
  static const std::filesystem::path kNoFile;
  std::vector<RowDeletion> rows(names.size());
  for (std::size_t i = names.size(); i-- > 0;) {
    if (i >= chosen.size() || !chosen[i]) continue;
    RowDeletion& row = rows[i];
    row.chosen = true;
    if (common::AsText(folder).empty()) {
      // An emptied path box names no folder: the row stays, its file untouched.
      row.problem = FileProblem::NotFound;
      continue;
    }
    const RowFile target = FileOfRow(folder, names[i], i < files.size() ? files[i] : kNoFile);
    // A row whose file is not in the folder goes, as a deleted one does; the report says why.
    row.problem = target.problem != FileProblem::None ? target.problem
                                                      : platform::RemoveFileWithReason(target.path);
    switch (row.problem) {
      case FileProblem::None:
        row.outcome = DeleteOutcome::Deleted;
        break;
      case FileProblem::NotFound:
      case FileProblem::NameNotRepresentable:
        row.outcome = DeleteOutcome::AlreadyGone;
        break;
      default:
        row.outcome = DeleteOutcome::Failed;
        break;
    }
  }
  return rows;
}

bool CopyPackage(const Text& source, const Text& target) {
  if (source.empty() || target.empty()) return false;
  if (SameFile(source, target)) return true;
  return platform::CopyFileReplacing(source, target);
}

MoveOutcome MovePackage(const Text& source, const Text& target) {
  MoveOutcome outcome;
  if (source.empty() || target.empty()) return outcome;
  if (SameFile(source, target)) {
    // Copying over itself and deleting the "source" would lose the only copy.
    outcome.placed = true;
    return outcome;
  }
  if (platform::MoveFileNoReplace(source, target)) {
    outcome.placed = true;
  } else if (platform::CopyFileReplacing(source, target)) {
    outcome.placed = true;
    platform::DeleteFileAt(source);
  }
  outcome.leftFolder = !AnythingAt(source);
  return outcome;
}

DesktopOutcome CopyPackageToDesktop(const Text& folder, const Text& name,
                                    const std::filesystem::path& file) {
  DesktopOutcome outcome;
  const RowFile source = FileOfRow(folder, name, file);
  if (source.problem != FileProblem::None) {
    outcome.problem = source.problem;
    return outcome;
  }
  const std::filesystem::path target = DesktopTarget(name, source.path);
  if (target.empty()) {
    outcome.problem = FileProblem::Other;
    return outcome;
  }
  if (SameNativeFile(source.path, target) || platform::CopyFileReplacing(source.path, target)) {
    outcome.placed = true;
    return outcome;
  }
  outcome.problem = platform::WhyFailed(source.path, target, false);
  return outcome;
}

DesktopOutcome MovePackageToDesktop(const Text& folder, const Text& name,
                                    const std::filesystem::path& file) {
  DesktopOutcome outcome;
  const RowFile source = FileOfRow(folder, name, file);
  if (source.problem != FileProblem::None) {
    outcome.problem = source.problem;
    // Nothing of it is in the folder (an emptied path box names no folder at all).
    outcome.leftFolder = !common::AsText(folder).empty();
    return outcome;
  }
  const std::filesystem::path target = DesktopTarget(name, source.path);
  if (target.empty()) {
    outcome.problem = FileProblem::Other;
    return outcome;
  }
  if (SameNativeFile(source.path, target)) {
    // Copying over itself and deleting the "source" would lose the only copy.
    outcome.placed = true;
    return outcome;
  }
  // A file that another program holds stays where it is, as Windows would keep it.
  if (platform::FileInUse(source.path)) {
    outcome.problem = FileProblem::InUse;
    return outcome;
  }
  if (platform::MoveFileNoReplace(source.path, target)) {
    outcome.placed = true;
  } else if (platform::CopyFileReplacing(source.path, target)) {
    outcome.placed = true;
    const FileProblem removed = platform::RemoveFileWithReason(source.path);
    if (removed != FileProblem::None && removed != FileProblem::NotFound) outcome.problem = removed;
  } else {
    outcome.problem = platform::WhyFailed(source.path, target, true);
  }
  outcome.leftFolder = !AnythingAtNative(source.path);
  if (!outcome.placed && !AnythingAtNative(source.path)) outcome.problem = FileProblem::NotFound;
  return outcome;
}

Text FailureReportText(const Text& action, const std::vector<FileProblem>& problems) {
  static const std::array<std::pair<FileProblem, const char*>, 5> kReasons = {{
      {FileProblem::InUse, "文件正被其他程序使用"},
      {FileProblem::NoPermission, "没有权限"},
      {FileProblem::NotFound, "文件不存在"},
      {FileProblem::NameNotRepresentable, "文件名含有无法识别的字符"},
      {FileProblem::Other, "其他原因"},
  }};
  int failed = 0;
  for (FileProblem problem : problems) failed += problem == FileProblem::None ? 0 : 1;
  if (failed == 0) return {};
  Text text = std::to_string(failed) + "个文件未能"_gbk + common::AsText(action) + "："_gbk;
  for (const auto& [reason, words] : kReasons) {
    int count = 0;
    for (FileProblem problem : problems) count += problem == reason ? 1 : 0;
    if (count == 0) continue;
    text += "\r\n" + common::Utf8ToGbk(words) + "："_gbk + std::to_string(count) + "个"_gbk;
  }
  return text;
}

std::vector<Text> SplitDroppedPaths(const Text& paths) { return common::Split(paths, "\r\n"); }

bool IsPackagePath(const Text& path) {
  return path.size() >= 4 && common::ToLower(common::Right(path, 4)) == ".npk";
}

Text DroppedName(const Text& path) {
  const int slash = common::FindLast(path, "\\");
  if (slash < 0) return path;
  return common::Mid(path, slash + 1);
}

Text DroppedNoLabelText() { return "        未能分析文件"_gbk; }

Text DropReportText(int added, int failed) {
  return "恭喜你！成功增加："_gbk + std::to_string(added) + "个,失败："_gbk +
         std::to_string(failed) + "个"_gbk;
}

Text NotPackageText() { return "非NPK文件无法加入,请再选择正确的文件！"_gbk; }
Text NotPackageCaption() { return "信息："_gbk; }

Text StoredSkinPath() { return platform::RunDirectory() + "\\皮肤图片\\0.png"_gbk; }
Text SkinPictureFilter() { return "图像文件JPG,PNG|*.jpg;*.png"_gbk; }

bool StoreSkinPicture(const Text& chosenPath) { return CopyPackage(chosenPath, StoredSkinPath()); }

}  // namespace velmora
