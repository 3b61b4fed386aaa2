// What the fuzz targets share: a check that stops the run with a message (libFuzzer then keeps
// the input), a private scratch folder per process, and a snapshot of a folder tree.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace fuzz {

// Prints the property that failed and what it saw, then aborts: the input is a crash.
[[noreturn]] void Fail(std::string_view property, std::string_view detail);

#define FUZZ_CHECK(condition, detail)                     \
  do {                                                    \
    if (!(condition)) ::fuzz::Fail(#condition, (detail)); \
  } while (false)

// A folder of this process for scratch files, made once (in /dev/shm when there is one), and
// removed when the process ends normally.
const std::filesystem::path& ScratchFolder();

void WriteBytes(const std::filesystem::path& path, std::string_view bytes);

// Every entry below root (links not followed): its kind, permission bits and content or link
// target, by path relative to root.
std::map<std::string, std::string> Snapshot(const std::filesystem::path& root);

// Bytes shown for a failure: printable ASCII as is, everything else as \xHH.
std::string Printable(std::string_view bytes);

// Takes the input apart: small numbers and byte strings, from the front.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size)
      : data_(reinterpret_cast<const char*>(data)), size_(size) {}
  bool Empty() const { return at_ >= size_; }
  std::uint8_t Byte() { return at_ < size_ ? static_cast<std::uint8_t>(data_[at_++]) : 0; }
  // Up to `most` bytes, as many as the next byte says.
  std::string Bytes(std::size_t most) {
    const std::size_t want = Byte() % (most + 1);
    const std::size_t take = std::min(want, size_ - std::min(at_, size_));
    std::string out(data_ + at_, take);
    at_ += take;
    return out;
  }
  std::string Rest() {
    std::string out(data_ + std::min(at_, size_), size_ - std::min(at_, size_));
    at_ = size_;
    return out;
  }

 private:
  const char* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

}  // namespace fuzz
