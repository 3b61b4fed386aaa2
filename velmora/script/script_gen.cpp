/*
 * Writes a patch script into a buffer from a folder tree. Each subfolder of the folder named by
 * the folderText hook becomes one OPEN/CLOSE block, and each of its own subfolders adds a LAUNCH
 * and a TEX line. The members holding the current package's name, path, launch prefix and image
 * list carry state from GenerateScript into AppendImageLines. The pump hook runs after each image
 * and each package.
 */
#include "velmora/script/script_gen.h"

#include "platform/files.h"

namespace velmora {

using namespace common::literals;

// Appends to list without clearing it; it skips "." and ".." along with every entry that is not a
// folder.
void ListSubfolders(const Text& folder, std::vector<Text>& list) {
  Text pattern = folder;
  if (pattern.empty() || pattern.back() != '\\') pattern += '\\';
  pattern += "*.*";
  for (auto& entry : platform::ListEntries(pattern)) {
    if (!entry.isFolder || entry.name == "." || entry.name == "..") continue;
    list.push_back(std::move(entry.name));
  }
}

// Drops ".npk" in any letter case, then turns every underscore into a slash: "a_b.NPK" gives
// "a/b".
Text LaunchPrefix(const Text& packageName) {
  return common::Replace(common::Replace(packageName, ".npk", "", /*ignoreCase=*/true), "_", "/");
}

Text ScriptGenerator::FolderText() const {
  return hooks_.folderText ? hooks_.folderText() : Text();
}

bool ScriptGenerator::Pump() const { return hooks_.pump ? hooks_.pump() : true; }

bool ScriptGenerator::GenerateScript() {
  static const Text kHeader = "//2013.3.15 星期五 修复无法运行\r\n\r\n"_gbk +
                              "//版本 1.1\r\n\r\n"_gbk + "VER 220\r\n\r\n" +
                              "SETMODE OPTIMIZE\r\n\r\n";
  const Text folder = FolderText();
  buffer_ += kHeader;
  for (const Text& entry : packageFolders_) {
    imageFolders_.clear();
    packageName_ = entry;
    packagePath_ = folder + "\\" + packageName_;
    launchPrefix_ = LaunchPrefix(packageName_);
    ListSubfolders(packagePath_, imageFolders_);
    buffer_ += "OPEN   ImagePacks2\\";
    buffer_ += packageName_;
    buffer_ += "\r\n";
    if (!AppendImageLines()) return false;
    buffer_ += "CLOSE\r\n\r\n";
    // A false pump answer stops the walk here, so show is skipped and the buffer keeps the
    // half-written script.
    if (!Pump()) return false;
  }
  if (hooks_.show) hooks_.show(buffer_);
  return true;
}

bool ScriptGenerator::AppendImageLines() {
  for (const Text& entry : imageFolders_) {
    launchPath_.assign(launchPrefix_).append("/").append(entry);
    const int slash = common::FindLast(launchPath_, "/");
    imageName_ = common::Mid(launchPath_, slash + 1);
    buffer_ += "LAUNCH  ";
    buffer_ += launchPath_;
    buffer_ += "\r\nTEX     N|ALL|32|";
    // The folder box is read again for every image, as the window has always done.
    buffer_ += FolderText();
    buffer_ += '\\';
    buffer_ += packageName_;
    buffer_ += '\\';
    buffer_ += imageName_;
    buffer_ += "\\\r\n";
    if (!Pump()) return false;
  }
  return true;
}

bool ScriptGenerator::Generate() {
  packageFolders_.clear();
  buffer_.clear();
  ListSubfolders(FolderText(), packageFolders_);
  return GenerateScript();
}

// With no pump hook, Pump always answers true, so the walk runs to the end; the buffer is then
// moved out of the local generator.
Text GenerateScriptText(const Text& folder) {
  ScriptGenerator generator(ScriptHooks{[&folder] { return folder; }, {}, {}});
  generator.Generate();
  return std::move(generator.Buffer());
}

}  // namespace velmora
