// Structured hostile archives, installed with a kill at a step and recovered.
// The input chooses the entries (names built from parts that matter: "..", ".", both separators,
// case variants of existing names, the name of a link of the installation, the install's own
// names, a non-ASCII folder), their kind (file, folder, symbolic link, a file with Unix
// permission bits), their data and the step at which the install is killed.
// Properties:
//   - after a kill at any step and the recovery at the next start, the installation is exactly
//     the old one or exactly the one an uninterrupted install gives;
//   - an install that is refused changes nothing;
//   - nothing outside the installation is ever written, also not through its link, and nothing
//     of the install's own is left behind.
#include <minizip/zip.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "update/install.h"

namespace {

namespace fs = std::filesystem;

struct EntrySpec {
  std::string name;
  std::string data;
  unsigned long madeBy = 20;  // DOS
  unsigned long attributes = 0;
  int method = Z_DEFLATED;
};

const char* const kParts[] = {"a.txt",
                              "A.TXT",
                              "dir",
                              "Dir",
                              "lib",
                              "x",
                              "..",
                              ".",
                              ".velmora-update-staging",
                              "\xe7\x9a\xae\xe8\x82\xa4",
                              "new",
                              "b.txt",
                              "ro.txt",
                              "",
                              "lib2"};
constexpr std::size_t kPartCount = sizeof kParts / sizeof kParts[0];

std::string Name(fuzz::Input& input) {
  const int parts = 1 + input.Byte() % 3;
  std::string name;
  for (int i = 0; i < parts; ++i) {
    const std::uint8_t choice = input.Byte();
    if (i > 0) name += (choice & 0x80) ? "\\" : "/";
    name += kParts[choice % kPartCount];
  }
  return name;
}

std::vector<EntrySpec> Entries(fuzz::Input& input) {
  std::vector<EntrySpec> entries;
  const int count = 1 + input.Byte() % 5;
  for (int i = 0; i < count; ++i) {
    EntrySpec entry;
    entry.name = Name(input);
    const std::uint8_t kind = input.Byte();
    switch (kind % 6) {
      case 0:  // a folder
        entry.name += "/";
        break;
      case 1:  // a symbolic link made on Unix
        entry.madeBy = (3u << 8) | 30;
        entry.attributes = 0120777ul << 16;
        entry.data = "../outside";
        break;
      case 2:  // a file made on Unix, with permission bits
        entry.madeBy = (3u << 8) | 30;
        entry.attributes = (0100000ul | (kind & 0777)) << 16;
        break;
      default:
        break;
    }
    if (entry.data.empty() && kind % 6 != 0) entry.data = input.Bytes(16);
    entry.method = (kind & 0x40) ? 0 : Z_DEFLATED;
    entries.push_back(std::move(entry));
  }
  return entries;
}

bool MakeZip(const fs::path& path, const std::vector<EntrySpec>& entries) {
  zipFile zip = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
  if (zip == nullptr) return false;
  bool ok = true;
  for (const EntrySpec& entry : entries) {
    zip_fileinfo info{};
    info.external_fa = entry.attributes;
    const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(entry.data.data()),
                            static_cast<uInt>(entry.data.size()));
    ok = ok &&
         zipOpenNewFileInZip4_64(zip, entry.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                 entry.method, entry.method ? 6 : 0, 0, -MAX_WBITS, 8,
                                 Z_DEFAULT_STRATEGY, nullptr, crc, entry.madeBy, 1u << 11,
                                 0) == ZIP_OK &&
         zipWriteInFileInZip(zip, entry.data.data(), static_cast<unsigned>(entry.data.size())) ==
             ZIP_OK &&
         zipCloseFileInZip(zip) == ZIP_OK;
  }
  return zipClose(zip, nullptr) == ZIP_OK && ok;
}

// An installation with a link to a folder beside it, a read-only file and a sub-folder.
void MakeOldInstallation(const fs::path& base) {
  std::error_code ignored;
  fs::remove_all(base, ignored);
  fs::create_directories(base / "inst" / "dir");
  fs::create_directories(base / "outside");
  fuzz::WriteBytes(base / "inst" / "a.txt", "old a");
  fuzz::WriteBytes(base / "inst" / "dir" / "b.txt", "old b");
  fuzz::WriteBytes(base / "inst" / "ro.txt", "read-only");
  fs::permissions(base / "inst" / "ro.txt", fs::perms::owner_read);
  fuzz::WriteBytes(base / "outside" / "victim.txt", "outside");
  fs::create_directory_symlink("../outside", base / "inst" / "lib");
}

int g_killAt = -1;
int g_steps = 0;
void KillAtStep(const char*) {
  if (g_steps++ == g_killAt) ::_exit(10);
}
void CountStep(const char*) { ++g_steps; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  const std::uint8_t killChoice = input.Byte();
  const std::vector<EntrySpec> entries = Entries(input);
  const fs::path base = fuzz::ScratchFolder();
  const fs::path archive = base / "update.zip";
  if (!MakeZip(archive, entries)) return 0;

  // The uninterrupted install gives the new installation, or tells that there is none.
  const fs::path reference = base / "reference";
  MakeOldInstallation(reference);
  const auto oldTree = fuzz::Snapshot(reference);
  const auto outsideBefore = fuzz::Snapshot(reference / "outside");
  g_steps = 0;
  update::detail::SetStepHook(CountStep);
  const update::InstallOutcome outcome =
      update::InstallArchive(archive.string(), (reference / "inst").string());
  update::detail::SetStepHook(nullptr);
  const int steps = g_steps;
  const auto newTree = fuzz::Snapshot(reference);
  std::string detail = "archive:";
  for (const EntrySpec& entry : entries) detail += " \"" + fuzz::Printable(entry.name) + "\"";
  detail += "; result " + std::to_string(static_cast<int>(outcome.result)) + " " + outcome.reason;
  FUZZ_CHECK(fuzz::Snapshot(reference / "outside") == outsideBefore, "written outside; " + detail);
  if (outcome.result != update::InstallResult::Installed) {
    FUZZ_CHECK(newTree == oldTree, "a refused install changed something; " + detail);
  }
  for (const auto& [path, what] : newTree) {
    FUZZ_CHECK(path.rfind("inst/.velmora-update", 0) != 0, path + " left; " + detail);
  }

  // The same install, killed at one of its steps, then recovered.
  const int killAt = killChoice % (steps + 1);
  if (killAt == steps) return 0;  // no kill: that is the install above
  const fs::path killed = base / "killed";
  MakeOldInstallation(killed);
  const pid_t child = ::fork();
  if (child == 0) {
    g_killAt = killAt;
    g_steps = 0;
    update::detail::SetStepHook(KillAtStep);
    update::InstallArchive(archive.string(), (killed / "inst").string());
    ::_exit(12);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  update::RecoverInterruptedInstall((killed / "inst").string());
  const auto tree = fuzz::Snapshot(killed);
  detail += "; killed at step " + std::to_string(killAt);
  FUZZ_CHECK(
      tree == oldTree || (outcome.result == update::InstallResult::Installed && tree == newTree),
      "neither the old nor the new installation; " + detail);
  return 0;
}
