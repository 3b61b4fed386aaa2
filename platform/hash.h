// Message digests: md5 (the share page's check of the package) and SHA-256.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

enum class HashKind { Md5, Sha256 };

// A digest computed piece by piece. Not copyable; use on one thread at a time.
class Hasher {
 public:
  explicit Hasher(HashKind kind);
  ~Hasher();
  Hasher(const Hasher&) = delete;
  Hasher& operator=(const Hasher&) = delete;

  // False once any step has failed (the digest is then empty).
  bool Ok() const;
  void Update(const char* data, std::size_t size);
  void Update(std::string_view bytes) { Update(bytes.data(), bytes.size()); }
  // The digest as lower-case hexadecimal digits (32 for md5, 64 for SHA-256); empty after a
  // failure. The hasher is used up.
  std::string FinishHex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The digest of bytes, as lower-case hexadecimal digits.
std::string HashHex(HashKind kind, std::string_view bytes);

// The digest of a file's content; empty when it cannot be read (a folder cannot).
std::string FileHashHex(HashKind kind, const std::filesystem::path& path);

}  // namespace platform
