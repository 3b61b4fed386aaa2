// md5 and SHA-256 through CNG (bcrypt).
#include "platform/hash.h"

// <windows.h> comes first: the other system headers build on it.
// clang-format off
#include <windows.h>
#include <bcrypt.h>
// clang-format on

#include <algorithm>
#include <filesystem>
#include <vector>

namespace platform {

namespace {

// NTSTATUS success and informational codes are non-negative; error codes are negative.
bool Succeeded(NTSTATUS status) { return status >= 0; }

// Two lower-case hex digits per byte, high nibble first: byte 0xA7 gives "a7".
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

  // The hash goes before the provider it was made from.
  ~State() {
    if (hash != nullptr) BCryptDestroyHash(hash);
    if (algorithm != nullptr) BCryptCloseAlgorithmProvider(algorithm, 0);
  }
};

Hasher::Hasher(HashKind kind) : state_(std::make_unique<State>()) {
  const wchar_t* name = kind == HashKind::Md5 ? BCRYPT_MD5_ALGORITHM : BCRYPT_SHA256_ALGORITHM;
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

bool Hasher::Ok() const { return !state_->failed; }

// After any failure further calls do nothing, so a broken hasher stays broken.
void Hasher::Update(const char* data, std::size_t size) {
  while (!state_->failed && size > 0) {
    // BCryptHashData takes a ULONG length, so input goes in chunks of at most 1 GiB.
    const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(size, 1u << 30));
    // BCryptHashData does not write to the input.
    auto* bytes = reinterpret_cast<PUCHAR>(const_cast<char*>(data));
    state_->failed = !Succeeded(BCryptHashData(state_->hash, bytes, chunk, 0));
    data += chunk;
    size -= chunk;
  }
}

std::string Hasher::FinishHex() {
  if (state_->failed) return {};
  std::vector<unsigned char> digest(state_->digestSize);
  // A hash can be finished only once: afterwards Update does nothing and FinishHex returns an
  // empty string.
  state_->failed = true;  // used up
  if (!Succeeded(BCryptFinishHash(state_->hash, digest.data(), state_->digestSize, 0))) return {};
  // An empty string marks every failure, never a valid digest.
  return Hex(digest);
}

std::string HashHex(HashKind kind, std::string_view bytes) {
  Hasher hasher(kind);
  hasher.Update(bytes);
  return hasher.FinishHex();
}

std::string FileHashHex(HashKind kind, const std::filesystem::path& path) {
  if (path.empty()) return {};
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (file == INVALID_HANDLE_VALUE) return {};
  Hasher hasher(kind);
  // The file is hashed in 1 MiB reads until a read returns zero bytes.
  std::vector<char> buffer(1 << 20);
  bool ok = true;
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(file, buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
      ok = false;
      break;
    }
    if (got == 0) break;
    hasher.Update(buffer.data(), got);
  }
  CloseHandle(file);
  // A read error gives an empty string, as do an empty path, a failed open and a failed hasher.
  if (!ok) return {};
  return hasher.FinishHex();
}

}  // namespace platform
