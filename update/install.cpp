// The archive check and the all-or-nothing install.
//
// Layout inside the installation folder while an install runs (the archive may not use these
// names: an entry whose first component starts with ".velmora-update" is refused):
//   .velmora-update-staging/   the extracted archive, same relative paths as the targets
//   .velmora-update-backup/    the replaced files of the installation, same relative paths
//   .velmora-update-journal    what the swap does; written whole to a temporary name, synced and
//                              renamed, so that it is either the old version or the new one
//
// The swap, in the journal's terms:
//   "swapping": the planned folders (D) and files (F, with whether an old file existed) are
//               listed before the first change. Rolling back means: move every backup back,
//               remove every new file that had no old one, remove the new folders.
//   "done":     every file is in place; what is left is removing the backups and the staging.
// A journal that is missing means that nothing of the installation was touched (a leftover
// staging folder is simply removed). Every step of the roll-back and of the clean-up can be run
// again after a kill, so recovery is the same routine whether the install stopped on its own or
// was cut short.
//
// The journal guards against a kill of the process and against a power cut: every staged file is
// sent to the disk when it is closed, and the staging folders before the journal is written, so a
// journal that allows the swap never points at files the disk does not hold yet.
// A journal may name the package archive ("A path"): it is removed once the swap is done, before
// the journal itself goes.
#include "update/install.h"

#include <minizip/unzip.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "common/text.h"
#include "platform/ascii.h"
#include "platform/file_io.h"

namespace update {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kBufferSize = 256 * 1024;
constexpr std::size_t kMaxReaders = 4;  // readers of the archive at once, at most one per core
constexpr std::string_view kReservedPrefix = ".velmora-update";
constexpr const char* kStagingName = ".velmora-update-staging";
constexpr const char* kBackupName = ".velmora-update-backup";
constexpr const char* kJournalName = ".velmora-update-journal";
constexpr const char* kJournalTempName = ".velmora-update-journal.new";
constexpr std::string_view kJournalHeader = "velmora-update journal 1";

// Limits on what an archive may expand to, checked on the sizes of the central directory before
// anything is written, and again while reading (an entry that inflates beyond the size it gave
// is cut off there). The installation is two programs and their pictures, a few tens of MiB:
// 4 GiB in all is far above any real version and still fits the disk of any player. Deflate
// reaches about 1000:1 only on data without content (runs of one byte); real files of the
// installation compress far less, so an entry above 1 MiB may expand at most 100 times its
// packed size. Below 1 MiB the ratio does not matter: such entries stay within the total.
constexpr std::uint64_t kMaxExpandedTotal = std::uint64_t{4} << 30;
constexpr std::uint64_t kMaxRatio = 100;
constexpr std::uint64_t kRatioFreeSize = std::uint64_t{1} << 20;

constexpr unsigned long kMadeByUnix = 3;
// The file type bits of a Unix mode, as an archive made on Unix stores them.
constexpr unsigned kTypeMask = 0170000;
constexpr unsigned kTypeLink = 0120000;
constexpr unsigned kTypeFolder = 0040000;
constexpr unsigned kTypeFile = 0100000;
constexpr unsigned kOwnerWrite = 0200;
constexpr unsigned long kFlagEncrypted = 1u << 0;
constexpr unsigned long kFlagUtf8 = 1u << 11;
constexpr unsigned long kDosFolderAttribute = 0x10;

std::atomic<detail::RenameHook> g_renameHook{nullptr};
std::atomic<detail::StepHook> g_stepHook{nullptr};

// The readers of the archive run on several threads; a test's hook sees one step at a time.
void Step(const char* name) {
  static std::mutex lock;
  if (const detail::StepHook hook = g_stepHook.load()) {
    const std::lock_guard<std::mutex> held(lock);
    hook(name);
  }
}

// One entry of the archive, checked and normalised.
struct Entry {
  std::string relative;  // UTF-8, components joined with '/', no empty, "." or ".." component
  bool folder = false;
  std::optional<unsigned> unixMode;  // permission bits of an entry made on Unix
  std::uint64_t size = 0;            // uncompressed size from the central directory
  std::uint64_t packedSize = 0;      // compressed size: what reading the entry costs
  unsigned long crc = 0;
  bool deflated = false;      // else stored
  unz64_file_pos position{};  // where its header is, for a reader of its own
};

// One target of the installation, resolved against what is there.
struct Target {
  std::string relative;  // relative to the installation, spelled as an existing name if one
                         // matches ignoring case, else as in the archive
  bool folder = false;
  bool oldExists = false;  // a file (or link) is there now and will be backed up
  bool inTheWay = false;   // a folder stands where the archive has a file, or a file where it
                           // has a folder
  unsigned mode = 0644;
};

struct ArchiveCloser {
  void operator()(void* file) const { unzClose(static_cast<unzFile>(file)); }
};
using Archive = std::unique_ptr<void, ArchiveCloser>;

// ---------------------------------------------------------------------------------------------
// Names and the safety rules

// Normalises an entry name (UTF-8); returns why it is unsafe, or an empty text.
std::string NormaliseName(const std::string& name, std::string& relative, bool& folder) {
  if (name.empty()) return "an entry without a name";
  if (name.front() == '/' || name.front() == '\\') return "an absolute path: " + name;
  relative.clear();
  folder = name.back() == '/' || name.back() == '\\';
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find_first_of("/\\", start);
    if (end == std::string::npos) end = name.size();
    const std::string_view part(name.data() + start, end - start);
    start = end + 1;
    if (part.empty() || part == ".") continue;
    if (part == "..") return "a path that climbs out: " + name;
    if (part.find(':') != std::string_view::npos) {
      return relative.empty() && part.size() >= 2 && part[1] == ':' ? "a drive letter: " + name
                                                                    : "a colon in a name: " + name;
    }
    for (const char c : part) {
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return "a control character in a name";
    }
    if (!relative.empty()) relative += '/';
    relative += part;
  }
  if (relative.empty()) return "an entry without a name: " + name;
  const std::string first = platform::detail::FoldAscii(relative.substr(0, relative.find('/')));
  if (first.compare(0, kReservedPrefix.size(), kReservedPrefix) == 0) {
    return "a name the install keeps for itself: " + name;
  }
  return {};
}

// Tracks every path of the archive, folded, to refuse names that collide ignoring case and a
// path that is both a file and a folder.
class NameSet {
 public:
  std::string Add(const std::string& relative, bool folder) {
    std::size_t slash = relative.find('/');
    while (slash != std::string::npos) {
      if (std::string why = Put(relative.substr(0, slash), true); !why.empty()) return why;
      slash = relative.find('/', slash + 1);
    }
    return Put(relative, folder);
  }

 private:
  std::string Put(const std::string& path, bool folder) {
    const auto [it, added] = seen_.try_emplace(platform::detail::FoldAscii(path), path, folder);
    if (added) return {};
    if (it->second.first != path)
      return "names that differ only in case: " + it->second.first + " and " + path;
    if (!folder || !it->second.second) return "a path given twice or as file and folder: " + path;
    return {};
  }

  std::unordered_map<std::string, std::pair<std::string, bool>> seen_;  // folded -> name, folder
};

// The UTF-8 name of the current entry from its Unicode path extra field (0x7075, which some
// tools write instead of setting flag bit 11), when the field belongs to the name as it stands.
bool UnicodePathField(unzFile archive, const std::string& raw, std::vector<unsigned char>& extra,
                      std::string& utf8) {
  unz_file_info64 info{};
  if (unzGetCurrentFileInfo64(archive, &info, nullptr, 0, extra.data(), extra.size(), nullptr, 0) !=
      UNZ_OK) {
    return false;
  }
  const std::size_t size = std::min<std::size_t>(info.size_file_extra, extra.size());
  for (std::size_t at = 0; at + 4 <= size;) {
    const unsigned id = extra[at] | (extra[at + 1] << 8);
    const std::size_t length = extra[at + 2] | (extra[at + 3] << 8);
    const unsigned char* data = extra.data() + at + 4;
    at += 4 + length;
    if (at > size) break;
    if (id != 0x7075 || length < 5 || data[0] != 1) continue;
    const unsigned long nameCrc =
        data[1] | (data[2] << 8) | (data[3] << 16) | (static_cast<unsigned long>(data[4]) << 24);
    if (nameCrc !=
        crc32(0, reinterpret_cast<const Bytef*>(raw.data()), static_cast<uInt>(raw.size()))) {
      return false;  // the name was changed after the field was written
    }
    utf8.assign(reinterpret_cast<const char*>(data + 5), length - 5);
    return true;
  }
  return false;
}

// The sizes of a zip64 entry from its extra field (0x0001), for the 32-bit fields that say
// 0xFFFFFFFF. Debian's minizip 1.1 compares those fields with (unsigned long)-1, which on a
// 64-bit system is never 0xFFFFFFFF, so it leaves them as they are; an entry of 2 GiB or more
// would then read past its data. False when a size is in no such field.
bool Zip64Sizes(const unsigned char* extra, std::size_t size, unz_file_info64& info) {
  constexpr ZPOS64_T kMarked = 0xFFFFFFFFu;
  if (info.uncompressed_size != kMarked && info.compressed_size != kMarked) return true;
  for (std::size_t at = 0; at + 4 <= size;) {
    const unsigned id = extra[at] | (extra[at + 1] << 8);
    const std::size_t length = extra[at + 2] | (extra[at + 3] << 8);
    const unsigned char* data = extra + at + 4;
    at += 4 + length;
    if (at > size) return false;
    if (id != 0x0001) continue;
    std::size_t used = 0;
    auto take = [&](ZPOS64_T& value) {
      if (used + 8 > length) return false;
      value = 0;
      for (int i = 7; i >= 0; --i) value = (value << 8) | data[used + static_cast<std::size_t>(i)];
      used += 8;
      return true;
    };
    if (info.uncompressed_size == kMarked && !take(info.uncompressed_size)) return false;
    if (info.compressed_size == kMarked && !take(info.compressed_size)) return false;
    return true;
  }
  return false;
}

// Reads the central directory: every entry, normalised and checked, in archive order.
std::string ListEntries(unzFile archive, std::vector<Entry>& entries) {
  unz_global_info64 global{};
  if (unzGetGlobalInfo64(archive, &global) != UNZ_OK) return "unreadable central directory";
  if (global.number_entry == 0) return "an archive without entries";
  std::vector<char> name(65536 + 1);
  std::vector<unsigned char> extra(65536);
  NameSet names;
  std::uint64_t total = 0;
  int rc = unzGoToFirstFile(archive);
  while (rc == UNZ_OK) {
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(archive, &info, name.data(), name.size(), extra.data(),
                                extra.size(), nullptr, 0) != UNZ_OK ||
        !Zip64Sizes(extra.data(), std::min<std::size_t>(info.size_file_extra, extra.size()),
                    info)) {
      return "unreadable entry header";
    }
    const std::string raw(name.data(), std::min<std::size_t>(info.size_filename, name.size() - 1));
    if (raw.find('\0') != std::string::npos) return "a zero byte in a name";
    std::string utf8;
    if (info.flag & kFlagUtf8) {
      utf8 = raw;
    } else if (!UnicodePathField(archive, raw, extra, utf8)) {
      utf8 = common::GbkToUtf8(raw);
    }
    if (utf8.find('\0') != std::string::npos) return "a zero byte in a name";
    if (info.flag & kFlagEncrypted) return "an encrypted entry: " + utf8;
    if (info.compression_method != 0 && info.compression_method != Z_DEFLATED) {
      return "an unsupported compression method: " + utf8;
    }
    Entry entry;
    if (std::string why = NormaliseName(utf8, entry.relative, entry.folder); !why.empty()) {
      return why;
    }
    entry.size = info.uncompressed_size;
    entry.packedSize = info.compressed_size;
    entry.crc = info.crc;
    entry.deflated = info.compression_method == Z_DEFLATED;
    if (entry.size > kRatioFreeSize && entry.size / kMaxRatio > entry.packedSize) {
      return "an entry that expands beyond the limit: " + utf8;
    }
    if (entry.size > kMaxExpandedTotal - total) {
      return "entries that expand beyond the limit in all";
    }
    total += entry.size;
    if (unzGetFilePos64(archive, &entry.position) != UNZ_OK) return "unreadable entry header";
    if ((info.version >> 8) == kMadeByUnix && (info.external_fa >> 16) != 0) {
      const unsigned mode = static_cast<unsigned>(info.external_fa >> 16);
      switch (mode & kTypeMask) {
        case kTypeLink:
          return "a symbolic link: " + utf8;
        case kTypeFolder:
          entry.folder = true;
          break;
        case 0:
        case kTypeFile:
          break;
        default:
          return "a special file: " + utf8;
      }
      entry.unixMode = mode & 0777;
    } else if ((info.version >> 8) == 0 && (info.external_fa & kDosFolderAttribute) &&
               info.uncompressed_size == 0) {
      entry.folder = true;
    }
    if (std::string why = names.Add(entry.relative, entry.folder); !why.empty()) return why;
    entries.push_back(std::move(entry));
    rc = unzGoToNextFile(archive);
  }
  if (rc != UNZ_END_OF_LIST_OF_FILE) return "unreadable central directory";
  if (entries.size() != global.number_entry) return "entry count differs from the directory";
  return {};
}

// ---------------------------------------------------------------------------------------------
// Files

using platform::Exists;
using platform::IsFolder;
using platform::MakeFolder;

// Every missing folder up to path, each rwx for the owner only (the staging and backup trees).
bool MakeFolders(const fs::path& path) { return platform::MakeFolders(path, 0700); }

void RemoveTree(const fs::path& path) { platform::RemoveTree(path); }

// True when relative is a path of the installation's own form ("a/b": no empty, "." or ".."
// component, not absolute) and no folder on the way to it below root is a symbolic link. The
// last component itself may be a link: renaming or removing it never follows it.
bool InsideWithoutLinks(const fs::path& root, std::string_view relative) {
  if (relative.empty() || relative.front() == '/') return false;
  std::string walked;
  for (std::size_t start = 0; start <= relative.size();) {
    std::size_t end = relative.find('/', start);
    if (end == std::string_view::npos) end = relative.size();
    const std::string_view part = relative.substr(start, end - start);
    if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string_view::npos) {
      return false;
    }
    if (end == relative.size()) return true;
    if (!walked.empty()) walked += '/';
    walked += part;
    // A symbolic link, or a junction where the system has them.
    if (platform::Inspect(root / walked, /*followLinks=*/false).link) return false;
    start = end + 1;
  }
  return true;
}

// Resolves archive paths against the installation: a component that does not exist under its
// own name takes the name of an existing one that matches it ignoring ASCII case, as the system
// the programs were made for would.
class InstallTree {
 public:
  explicit InstallTree(fs::path root) : root_(std::move(root)) {}

  std::string Resolve(const std::string& relative) {
    std::string resolved;
    bool parentExists = true;
    std::size_t start = 0;
    while (start < relative.size()) {
      std::size_t end = relative.find('/', start);
      if (end == std::string::npos) end = relative.size();
      std::string part = relative.substr(start, end - start);
      start = end + 1;
      const std::string parent = resolved;
      if (!resolved.empty()) resolved += '/';
      if (parentExists && !Exists(root_ / (resolved + part))) {
        const auto& names = Listing(parent);
        const auto it = names.find(platform::detail::FoldAscii(part));
        if (it != names.end()) {
          part = it->second;
        } else {
          parentExists = false;
        }
      }
      resolved += part;
    }
    return resolved;
  }

 private:
  // Folded name -> name of the folder's entries (the first one met for each folded name).
  const std::unordered_map<std::string, std::string>& Listing(const std::string& folder) {
    auto [it, added] = listings_.try_emplace(folder);
    if (added) {
      if (const auto entries = platform::ListFolder(root_ / folder)) {
        for (const platform::FolderEntry& entry : *entries) {
          const std::string name = entry.name.string();
          it->second.try_emplace(platform::detail::FoldAscii(name), name);
        }
      }
    }
    return it->second;
  }

  fs::path root_;
  std::unordered_map<std::string, std::unordered_map<std::string, std::string>> listings_;
};

std::vector<Target> PlanTargets(const fs::path& root, const std::vector<Entry>& entries) {
  InstallTree tree(root);
  std::vector<Target> targets;
  targets.reserve(entries.size());
  for (const Entry& entry : entries) {
    Target target;
    target.relative = tree.Resolve(entry.relative);
    target.folder = entry.folder;
    const platform::NodeInfo st = platform::Inspect(root / target.relative, /*followLinks=*/false);
    const bool exists = st.kind != platform::NodeKind::Missing;
    // A link to a folder is not a folder of the installation: nothing is written through it.
    const bool existingFolder = st.kind == platform::NodeKind::Folder;
    if (!InsideWithoutLinks(root, target.relative)) {
      target.inTheWay = true;
    } else if (entry.folder) {
      target.inTheWay = exists && !existingFolder;
      target.mode = entry.unixMode ? (*entry.unixMode | 0700) : 0755;
    } else {
      target.inTheWay = existingFolder;
      target.oldExists = exists && !existingFolder;
      if (entry.unixMode) {
        target.mode = *entry.unixMode;
      } else if (st.kind == platform::NodeKind::File && st.mode) {
        target.mode = (*st.mode & 0777) | kOwnerWrite;  // read-only is cleared, the rest kept
      }
    }
    targets.push_back(std::move(target));
  }
  return targets;
}

// ---------------------------------------------------------------------------------------------
// Reading the archive

// Writes the files of the archive below a staging folder.
class Stager {
 public:
  Stager(fs::path root, const std::vector<Target>& targets)
      : root_(std::move(root)), targets_(targets) {}

  // Opens the staged file of entry index; false when it cannot be created.
  bool Open(std::size_t index) {
    Step("stage");
    const fs::path path = root_ / targets_[index].relative;
    if (!MakeFolders(path.parent_path())) return false;
    file_ = platform::File::CreateNew(path, 0600);
    index_ = index;
    return file_.IsOpen();
  }
  bool Write(const char* data, std::size_t size) { return file_.Append(data, size); }
  bool Close() {
    const bool ok = file_.SetMode(targets_[index_].mode);
    const bool flushed = file_.Flush();
    return file_.Close() && ok && flushed;
  }
  void Abort() { file_ = platform::File(); }

 private:
  fs::path root_;
  const std::vector<Target>& targets_;
  std::size_t index_ = 0;
  platform::File file_;
};

enum class ReadFailure { None, Damaged, Unwritable };

Archive OpenArchive(const std::string& path) { return Archive(unzOpen64(path.c_str())); }

// Reads the given entries to their ends, verifying each CRC and size; with a stager, writes the
// files as they are read. Stops early once `stop` is set (another reader failed). Returns the
// first failing entry's index, or entries.size() when all passed.
//
// minizip finds an entry's data (and checks its local header); the data itself is read here
// from the file and inflated with zlib, bounded by the sizes of the central directory, because
// minizip's own reading relies on the 32-bit size fields (see Zip64Sizes).
std::size_t ReadSomeEntries(unzFile archive, platform::File& archiveFile,
                            const std::vector<Entry>& entries,
                            const std::vector<std::size_t>& indices, Stager* stager,
                            const std::atomic<bool>& stop, ReadFailure& failure, std::string& why) {
  std::unique_ptr<char[]> packed(new char[kBufferSize]);
  std::unique_ptr<char[]> plain(new char[kBufferSize]);
  z_stream stream{};
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
    why = "cannot inflate";
    failure = ReadFailure::Unwritable;
    return indices.empty() ? entries.size() : indices.front();
  }
  struct InflateEnd {
    z_stream& stream;
    ~InflateEnd() { inflateEnd(&stream); }
  } inflateEnd{stream};

  for (const std::size_t i : indices) {
    if (stop.load()) break;
    const Entry& entry = entries[i];
    unz64_file_pos position = entry.position;
    int method = 0;
    int level = 0;
    ZPOS64_T dataAt = 0;
    if (unzGoToFilePos64(archive, &position) != UNZ_OK ||
        unzOpenCurrentFile2(archive, &method, &level, 1) != UNZ_OK) {
      why = "unreadable entry: " + entry.relative;
      failure = ReadFailure::Damaged;
      return i;
    }
    dataAt = unzGetCurrentFileZStreamPos64(archive);
    unzCloseCurrentFile(archive);
    const bool writing = stager != nullptr && !entry.folder;
    if (writing && !stager->Open(i)) {
      why = "cannot stage " + entry.relative + ": " + std::strerror(errno);
      failure = ReadFailure::Unwritable;
      return i;
    }
    auto damaged = [&](const char* what) {
      if (writing) stager->Abort();
      why = what + entry.relative;
      failure = ReadFailure::Damaged;
      return i;
    };
    auto unwritable = [&] {
      stager->Abort();
      why = "cannot stage " + entry.relative + ": " + std::strerror(errno);
      failure = ReadFailure::Unwritable;
      return i;
    };
    if (entry.deflated) inflateReset(&stream);
    std::uint64_t count = 0;
    uLong crc = crc32(0, nullptr, 0);
    std::uint64_t left = entry.packedSize;
    bool ended = !entry.deflated || entry.packedSize == 0;  // no data: an empty entry
    while (left > 0 && !(entry.deflated && ended)) {  // data after the deflate stream is ignored
      const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, kBufferSize));
      const std::int64_t got =
          archiveFile.ReadAt(static_cast<std::int64_t>(dataAt), packed.get(), want);
      if (got <= 0) return damaged("broken data in ");
      dataAt += static_cast<ZPOS64_T>(got);
      left -= static_cast<std::uint64_t>(got);
      auto emit = [&](const char* data, std::size_t size) {
        count += size;
        crc = crc32_z(crc, reinterpret_cast<const Bytef*>(data), size);
        return !writing || stager->Write(data, size);
      };
      if (!entry.deflated) {
        if (count + static_cast<std::uint64_t>(got) > entry.size) return damaged("wrong size of ");
        if (!emit(packed.get(), static_cast<std::size_t>(got))) return unwritable();
        continue;
      }
      stream.next_in = reinterpret_cast<Bytef*>(packed.get());
      stream.avail_in = static_cast<uInt>(got);
      while (stream.avail_in > 0 && !ended) {
        stream.next_out = reinterpret_cast<Bytef*>(plain.get());
        stream.avail_out = static_cast<uInt>(kBufferSize);
        const int rc = inflate(&stream, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) return damaged("broken data in ");
        ended = rc == Z_STREAM_END;
        const std::size_t made = kBufferSize - stream.avail_out;
        // An entry that inflates beyond the size it gave stops here, before it is written.
        if (count + made > entry.size) return damaged("wrong size of ");
        if (!emit(plain.get(), made)) return unwritable();
      }
    }
    if (!ended) return damaged("broken data in ");
    if (count != entry.size) return damaged("wrong size of ");
    if (crc != entry.crc) return damaged("CRC error in ");
    if (writing && !stager->Close()) {
      why = "cannot stage " + entry.relative + ": " + std::strerror(errno);
      failure = ReadFailure::Unwritable;
      return i;
    }
  }
  return entries.size();
}

// Reads every entry of the archive to its end, verifying its CRC and its size; with a staging
// root, writes the files below it. Inflating is the cost, so the entries are shared out, largest
// first, between readers on threads of their own, each with its own handle of the archive. When
// several entries fail, the first in archive order is the one reported.
ReadFailure ReadEntries(const std::string& archivePath, const std::vector<Entry>& entries,
                        const fs::path* stagingRoot, const std::vector<Target>* targets,
                        std::string& why) {
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  const std::size_t readers = std::min<std::size_t>({cores, kMaxReaders, entries.size()});
  std::vector<std::vector<std::size_t>> shares(std::max<std::size_t>(readers, 1));
  {
    std::vector<std::size_t> order(entries.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
      return entries[a].packedSize > entries[b].packedSize;
    });
    std::vector<std::uint64_t> load(shares.size(), 0);
    for (const std::size_t i : order) {
      const std::size_t least =
          static_cast<std::size_t>(std::min_element(load.begin(), load.end()) - load.begin());
      shares[least].push_back(i);
      load[least] += entries[i].packedSize + 1;
    }
    for (auto& share : shares) std::sort(share.begin(), share.end());  // archive order
  }

  struct Result {
    std::size_t failedAt;
    ReadFailure failure = ReadFailure::None;
    std::string why;
  };
  std::vector<Result> results(shares.size(), Result{entries.size(), ReadFailure::None, {}});
  std::atomic<bool> stop{false};
  auto read = [&](std::size_t reader) {
    Result& result = results[reader];
    const Archive archive = OpenArchive(archivePath);
    platform::File file = platform::File::OpenForReading(fs::path(archivePath));
    if (!archive || !file.IsOpen()) {
      result = {0, ReadFailure::Damaged, "not a readable archive"};
    } else {
      std::optional<Stager> stager;
      if (stagingRoot != nullptr) stager.emplace(*stagingRoot, *targets);
      result.failedAt =
          ReadSomeEntries(archive.get(), file, entries, shares[reader], stager ? &*stager : nullptr,
                          stop, result.failure, result.why);
    }
    if (result.failure != ReadFailure::None) stop.store(true);
  };

  std::vector<std::thread> threads;
  for (std::size_t reader = 1; reader < shares.size(); ++reader) {
    try {
      threads.emplace_back(read, reader);
    } catch (const std::system_error&) {
      // No thread to be had: this thread reads that share as well.
      shares[0].insert(shares[0].end(), shares[reader].begin(), shares[reader].end());
      shares[reader].clear();
    }
  }
  std::sort(shares[0].begin(), shares[0].end());
  read(0);
  for (std::thread& thread : threads) thread.join();

  const Result* first = nullptr;
  for (const Result& result : results) {
    if (result.failure != ReadFailure::None &&
        (first == nullptr || result.failedAt < first->failedAt))
      first = &result;
  }
  if (first == nullptr) return ReadFailure::None;
  why = first->why;
  return first->failure;
}

// ---------------------------------------------------------------------------------------------
// The journal

struct Journal {
  bool done = false;
  std::vector<std::string> folders;                 // created, top-down
  std::vector<std::pair<std::string, bool>> files;  // relative path, old file existed
  std::string archive;  // native path of the package archive to remove once done; may be empty
};

// Sends the entries of the folder and of each folder holding a target below `base` to the disk.
void FlushFolders(const fs::path& base, const std::vector<Target>& targets) {
  std::set<fs::path> folders{base};
  for (const Target& target : targets) {
    const fs::path path = base / target.relative;
    folders.insert(target.folder ? path : path.parent_path());
  }
  for (const fs::path& folder : folders) platform::FlushFolder(folder);
}

bool WriteJournal(const fs::path& root, const Journal& journal) {
  std::string text(kJournalHeader);
  text += journal.done ? "\ndone\n" : "\nswapping\n";
  for (const std::string& folder : journal.folders) text += "D " + folder + "\n";
  for (const auto& [file, old] : journal.files) text += (old ? "F 1 " : "F 0 ") + file + "\n";
  if (!journal.archive.empty()) text += "A " + journal.archive + "\n";
  const fs::path temp = root / kJournalTempName;
  platform::RemoveFile(temp);
  platform::File file = platform::File::CreateNew(temp, 0600);
  if (!file.IsOpen()) return false;
  const bool written = file.Append(text.data(), text.size()) && file.Flush();
  if (!file.Close() || !written || !platform::RenameReplacing(temp, root / kJournalName)) {
    platform::RemoveFile(temp);
    return false;
  }
  platform::FlushFolder(root);
  return true;
}

// The journal, or nullopt when there is none. A journal that cannot be parsed, or that names a
// path outside the installation (absolute, with "..", or through a symbolic link), is damaged
// and gives an empty "swapping" journal: the backups found are still put back, and nothing the
// journal names is touched.
std::optional<Journal> ReadJournal(const fs::path& root) {
  platform::File file = platform::File::OpenForReading(root / kJournalName);
  if (!file.IsOpen()) return std::nullopt;
  std::string text;
  char buffer[65536];
  std::int64_t n = 0;
  while ((n = file.Read(buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<std::size_t>(n));
  file.Close();
  Journal journal;
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  if (lines.size() < 2 || lines[0] != kJournalHeader) return journal;
  journal.done = lines[1] == "done";
  for (std::size_t i = 2; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.rfind("D ", 0) == 0) {
      journal.folders.push_back(line.substr(2));
      if (!InsideWithoutLinks(root, journal.folders.back())) return Journal{};
    } else if (line.rfind("F 0 ", 0) == 0 || line.rfind("F 1 ", 0) == 0) {
      journal.files.emplace_back(line.substr(4), line[2] == '1');
      if (!InsideWithoutLinks(root, journal.files.back().first)) return Journal{};
    } else if (line.rfind("A ", 0) == 0) {
      // The archive is removed by recovery only where the install put it: a file directly in
      // the installation folder. A journal naming any other place leaves that place alone.
      const fs::path archive = fs::path(line.substr(2));
      if (archive.parent_path() == root && InsideWithoutLinks(root, archive.filename().string())) {
        journal.archive = line.substr(2);
      }
    }
  }
  return journal;
}

// ---------------------------------------------------------------------------------------------
// Roll-back and clean-up, both safe to run again after a kill

// Every file (or link) below a folder, in listing order, folders before what they hold.
void FilesBelow(const fs::path& folder, std::vector<fs::path>& files) {
  const auto entries = platform::ListFolder(folder);
  if (!entries) return;
  for (const platform::FolderEntry& entry : *entries) {
    const fs::path path = folder / entry.name;
    if (entry.kind == platform::NodeKind::Folder && !platform::Inspect(path, false).link) {
      FilesBelow(path, files);
    } else {
      files.push_back(path);
    }
  }
}

// Puts the old installation back; false when some file could not be put back (the journal and
// the backups then stay for the next recovery).
bool RollBack(const fs::path& root, const Journal& journal) {
  const fs::path backup = root / kBackupName;
  bool complete = true;
  for (auto it = journal.files.rbegin(); it != journal.files.rend(); ++it) {
    const fs::path target = root / it->first;
    const fs::path saved = backup / it->first;
    if (Exists(saved)) {
      if (!platform::RenameReplacing(saved, target)) complete = false;
    } else if (!it->second && Exists(target) && !IsFolder(target)) {
      if (!platform::RemoveFile(target)) complete = false;
    }
  }
  // Whatever else is in the backup came from the installation.
  std::vector<fs::path> left;
  FilesBelow(backup, left);
  for (const fs::path& saved : left) {
    const std::string relative = saved.lexically_relative(backup).generic_string();
    // A backup never goes back through a link: it stays, and so does the journal.
    if (!InsideWithoutLinks(root, relative) || !platform::RenameReplacing(saved, root / relative)) {
      complete = false;
    }
  }
  for (auto it = journal.folders.rbegin(); it != journal.folders.rend(); ++it) {
    platform::RemoveFolder(root / *it);
  }
  return complete;
}

void CleanUp(const fs::path& root) {
  Step("cleanup");
  RemoveTree(root / kBackupName);
  RemoveTree(root / kStagingName);
  platform::RemoveFile(root / kJournalTempName);
  platform::RemoveFile(root / kJournalName);
  platform::FlushFolder(root);
}

// Finishes or undoes whatever the journal says; true when the installation is consistent.
bool Recover(const fs::path& root, const Journal& journal) {
  if (!journal.done && !RollBack(root, journal)) return false;
  if (journal.done && !journal.archive.empty()) platform::RemoveFile(journal.archive);
  CleanUp(root);
  return true;
}

bool RenameAllowed(const fs::path& target) {
  const detail::RenameHook hook = g_renameHook.load();
  return hook == nullptr || hook(target.string());
}

InstallOutcome Refused(std::string why) {
  InstallOutcome outcome;
  outcome.result = InstallResult::Damaged;
  outcome.reason = std::move(why);
  return outcome;
}

InstallOutcome Unchanged(std::string why) {
  InstallOutcome outcome;
  outcome.result = InstallResult::RolledBack;
  outcome.reason = std::move(why);
  return outcome;
}

}  // namespace

std::string CheckArchive(const std::string& archiveNativePath) {
  const Archive archive = OpenArchive(archiveNativePath);
  if (!archive) return "not a readable archive";
  std::vector<Entry> entries;
  if (std::string why = ListEntries(archive.get(), entries); !why.empty()) return why;
  std::string why;
  ReadEntries(archiveNativePath, entries, nullptr, nullptr, why);
  return why;
}

InstallOutcome InstallArchive(const std::string& archiveNativePath,
                              const std::string& installNativeFolder, bool removeArchiveWhenDone) {
  const fs::path root(installNativeFolder);
  RecoverInterruptedInstall(installNativeFolder);
  if (Exists(root / kJournalName)) return Unchanged("an earlier install could not be undone");

  const Archive archive = OpenArchive(archiveNativePath);
  if (!archive) return Refused("not a readable archive");
  std::vector<Entry> entries;
  if (std::string why = ListEntries(archive.get(), entries); !why.empty()) return Refused(why);
  if (!IsFolder(root)) return Unchanged("no installation folder");

  // Extract and check in one pass; nothing outside the staging folder is written.
  const std::vector<Target> targets = PlanTargets(root, entries);
  const fs::path staging = root / kStagingName;
  RemoveTree(staging);
  if (!MakeFolder(staging, 0700)) return Unchanged("cannot create the staging folder");
  std::string why;
  const ReadFailure failure = ReadEntries(archiveNativePath, entries, &staging, &targets, why);
  if (failure != ReadFailure::None) {
    RemoveTree(staging);
    return failure == ReadFailure::Damaged ? Refused(why) : Unchanged(why);
  }
  // Checked before the installation is touched: a folder made below a link would already be
  // outside it. (A damaged archive is refused as such first.)
  for (const Target& target : targets) {
    if (target.inTheWay) {
      RemoveTree(staging);
      return Unchanged("something else is in the way of " + target.relative);
    }
  }

  // The staged files went to the disk as they were closed; their folders go now.
  FlushFolders(staging, targets);

  // The plan goes to the journal before the installation is touched.
  Journal journal;
  if (removeArchiveWhenDone && archiveNativePath.find('\n') == std::string::npos) {
    journal.archive = archiveNativePath;
  }
  std::set<std::string> planned;
  auto planFolder = [&](const std::string& folder) {
    if (!planned.insert(folder).second) return;
    if (!IsFolder(root / folder)) journal.folders.push_back(folder);
  };
  for (const Target& target : targets) {
    for (std::size_t slash = target.relative.find('/'); slash != std::string::npos;
         slash = target.relative.find('/', slash + 1)) {
      planFolder(target.relative.substr(0, slash));
    }
    if (target.folder) {
      planFolder(target.relative);
    } else {
      journal.files.emplace_back(target.relative, target.oldExists);
    }
  }
  Step("journal");
  if (!WriteJournal(root, journal)) {
    CleanUp(root);
    return Unchanged("cannot write the journal");
  }

  auto fail = [&](std::string reason) {
    if (!Recover(root, journal)) reason += "; some files could not be put back yet";
    return Unchanged(std::move(reason));
  };

  // New folders, top-down, each with the mode of its entry.
  std::map<std::string, unsigned> folderModes;
  for (const Target& target : targets) {
    if (target.folder) folderModes[target.relative] = target.mode;
  }
  for (const std::string& folder : journal.folders) {
    const auto mode = folderModes.find(folder);
    Step("folder");
    if (!MakeFolder(root / folder, mode == folderModes.end() ? 0755 : mode->second)) {
      return fail("cannot create the folder " + folder + ": " + std::strerror(errno));
    }
  }

  // The files, in archive order, each old one moved aside first.
  const fs::path backup = root / kBackupName;
  for (const Target& target : targets) {
    if (target.folder) continue;
    const fs::path path = root / target.relative;
    if (target.oldExists) {
      const fs::path saved = backup / target.relative;
      if (!MakeFolders(saved.parent_path())) return fail("cannot create the backup folder");
      Step("backup");
      if (!RenameAllowed(saved) || !platform::RenameReplacing(path, saved)) {
        return fail("cannot move aside " + target.relative);
      }
    }
    Step("place");
    if (!RenameAllowed(path) || !platform::RenameReplacing(staging / target.relative, path)) {
      return fail("cannot replace " + target.relative);
    }
  }

  // Every rename of the swap is on the disk before the journal says it is done.
  FlushFolders(root, targets);
  FlushFolders(backup, targets);
  journal.done = true;
  Step("commit");
  if (!WriteJournal(root, journal)) return fail("cannot write the journal");
  if (!journal.archive.empty()) platform::RemoveFile(journal.archive);
  CleanUp(root);

  InstallOutcome outcome;
  outcome.result = InstallResult::Installed;
  for (const Target& target : targets) outcome.written.push_back(target.relative);
  return outcome;
}

bool RecoverInterruptedInstall(const std::string& installNativeFolder) {
  const fs::path root(installNativeFolder);
  if (const std::optional<Journal> journal = ReadJournal(root)) {
    Recover(root, *journal);
    return true;
  }
  bool leftovers = false;
  for (const char* name : {kStagingName, kBackupName, kJournalTempName}) {
    if (Exists(root / name)) leftovers = true;
  }
  if (leftovers) CleanUp(root);
  return leftovers;
}

namespace detail {
void SetRenameHook(RenameHook hook) { g_renameHook.store(hook); }
void SetStepHook(StepHook hook) { g_stepHook.store(hook); }
}  // namespace detail

}  // namespace update
