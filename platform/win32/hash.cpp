// md5 and SHA-256 through CNG (bcrypt).
#include "platform/win32/hash.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <vector>

#include "platform/win32/wide.h"

namespace platform {

namespace {

bool Succeeded(NTSTATUS status) { return status >= 0; }

std::string Hex(const std::vector<unsigned char>& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(digest.size() * 2);
  for (const unsigned char byte : digest) {
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0F]);
  }
  return text;
}

}  // namespace

struct Hasher::State {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  DWORD digestSize = 0;
  bool failed = false;

  ~State() {
    if (hash != nullptr) BCryptDestroyHash(hash);
    if (algorithm != nullptr) BCryptCloseAlgorithmProvider(algorithm, 0);
  }
};

Hasher::Hasher(HashAlgorithm algorithm) : state_(std::make_unique<State>()) {
  const wchar_t* name = algorithm == HashAlgorithm::kMd5 ? BCRYPT_MD5_ALGORITHM : BCRYPT_SHA256_ALGORITHM;
  DWORD got = 0;
  // Since Windows 7 CNG keeps the hash object itself when it is given no buffer for it.
  state_->failed =
      !Succeeded(BCryptOpenAlgorithmProvider(&state_->algorithm, name, nullptr, 0)) ||
      !Succeeded(BCryptGetProperty(state_->algorithm, BCRYPT_HASH_LENGTH,
                                   reinterpret_cast<PUCHAR>(&state_->digestSize),
                                   sizeof state_->digestSize, &got, 0)) ||
      !Succeeded(BCryptCreateHash(state_->algorithm, &state_->hash, nullptr, 0, nullptr, 0, 0));
}

Hasher::~Hasher() = default;

bool Hasher::Update(std::string_view bytes) {
  while (!state_->failed && !bytes.empty()) {
    const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(bytes.size(), 1u << 30));
    // BCryptHashData does not write to the input.
    auto* data = reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data()));
    state_->failed = !Succeeded(BCryptHashData(state_->hash, data, chunk, 0));
    bytes.remove_prefix(chunk);
  }
  return !state_->failed;
}

std::optional<std::string> Hasher::Finish() {
  if (state_->failed) return std::nullopt;
  std::vector<unsigned char> digest(state_->digestSize);
  state_->failed = true;  // spent
  if (!Succeeded(BCryptFinishHash(state_->hash, digest.data(), state_->digestSize, 0))) {
    return std::nullopt;
  }
  return Hex(digest);
}

std::string HashHex(HashAlgorithm algorithm, std::string_view bytes) {
  Hasher hasher(algorithm);
  hasher.Update(bytes);
  return hasher.Finish().value_or(std::string());
}

std::string FileHashHex(HashAlgorithm algorithm, const common::Text& path) {
  const std::wstring wide = win32::ToWide(common::AsText(path));
  if (wide.empty()) return {};
  const HANDLE file =
      CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  Hasher hasher(algorithm);
  std::vector<char> buffer(1 << 20);
  bool ok = true;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
      ok = false;
      break;
    }
    if (got == 0) break;
    if (!hasher.Update(std::string_view(buffer.data(), got))) {
      ok = false;
      break;
    }
  }
  CloseHandle(file);
  if (!ok) return {};
  return hasher.Finish().value_or(std::string());
}

}  // namespace platform
