// md5 and SHA-256 over CNG. The digests are given as lower-case hexadecimal digits.
//
// Until the platform layer has a neutral header for hashes, this one is the Win32 back end's own;
// it names no Win32 type, so it can move there as it is.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/text.h"

namespace platform {

enum class HashAlgorithm { kMd5, kSha256 };

// A digest computed piece by piece (a download hashes its file as the bytes arrive).
class Hasher {
 public:
  explicit Hasher(HashAlgorithm algorithm);
  ~Hasher();
  Hasher(const Hasher&) = delete;
  Hasher& operator=(const Hasher&) = delete;

  // False once anything has failed; later calls then do nothing.
  bool Update(std::string_view bytes);
  // The digest of everything given so far; std::nullopt after a failure. The hasher is spent.
  std::optional<std::string> Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The digest of the bytes; empty on failure.
std::string HashHex(HashAlgorithm algorithm, std::string_view bytes);

// The digest of a file's content; empty when it cannot be read.
std::string FileHashHex(HashAlgorithm algorithm, const common::Text& path);

}  // namespace platform
