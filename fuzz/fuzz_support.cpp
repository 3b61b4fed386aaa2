/*
 * Fail prints to stderr and aborts. ScratchFolder makes its folder on first call through a
 * function-local static, so the folder is removed only at normal exit; an abort leaves it behind.
 * Snapshot flattens a tree into one string per entry, so two snapshots can be compared as maps.
 */
#include "fuzz/fuzz_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>

namespace fuzz {

namespace fs = std::filesystem;

void Fail(std::string_view property, std::string_view detail) {
  std::fprintf(stderr, "\n*** property failed: %.*s\n*** %.*s\n", static_cast<int>(property.size()),
               property.data(), static_cast<int>(detail.size()), detail.data());
  std::abort();
}

namespace {
struct Scratch {
  fs::path path;
  Scratch() {
    // Falls back to /tmp whenever /dev/shm is absent or not writable.
    const char* base = ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/velmora-fuzz-XXXXXX";
    // mkdtemp fills in the XXXXXX in place, so pattern then holds the created path.
    if (::mkdtemp(pattern.data()) == nullptr) Fail("a scratch folder", pattern);
    path = pattern;
  }
  ~Scratch() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing during static destruction.
    fs::remove_all(path, ignored);
  }
};
}  // namespace

const fs::path& ScratchFolder() {
  static Scratch scratch;
  return scratch.path;
}

void WriteBytes(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) Fail("writing a scratch file", path.string());
}

std::map<std::string, std::string> Snapshot(const fs::path& root) {
  std::map<std::string, std::string> tree;
  std::error_code error;
  // The first iteration error ends the loop quietly, so an unreadable subfolder cuts the snapshot
  // short.
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end;
       it.increment(error)) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    // The mask keeps the setuid, setgid and sticky bits with the permissions, written in decimal.
    std::string value = std::to_string(st.st_mode & 07777) + " ";
    if (S_ISLNK(st.st_mode)) {
      // A link's value has no mode, and a read_symlink error also ends the loop.
      value = "link " + fs::read_symlink(it->path(), error).string();
    } else if (S_ISDIR(st.st_mode)) {
      value = "folder " + value;
    } else {
      std::ifstream in(it->path(), std::ios::binary);
      value = "file " + value + std::string(std::istreambuf_iterator<char>(in), {});
    }
    tree[it->path().lexically_relative(root).string()] = value;
  }
  return tree;
}

std::string Printable(std::string_view bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (const unsigned char c : bytes) {
    // The backslash is escaped too, so "\x0a" in the output always means byte 0x0a.
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace fuzz
