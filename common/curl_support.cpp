/*
 * Shared libcurl helpers: one-time library initialisation, percent-escaping of URL bytes and a
 * size-capped body append.
 */
#include "common/curl_support.h"

#include <algorithm>

#include <mutex>

namespace common::curl {

void InitialiseLibrary() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string EscapeUrlBytes(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  escaped.reserve(text.size());
  for (const unsigned char byte : text) {
    // Spaces, control bytes, DEL and all bytes from 0x80 up are escaped; byte 0xC4 becomes %C4.
    if (byte <= 0x20 || byte >= 0x7F) {
      escaped.push_back('%');
      escaped.push_back(kHex[byte >> 4]);
      escaped.push_back(kHex[byte & 0x0F]);
    } else {
      escaped.push_back(static_cast<char>(byte));
    }
  }
  return escaped;
}

bool AppendWithin(std::string& body, std::string_view piece, std::size_t limit) {
  // Compared against the room left, not summed, so it cannot overflow; limit 10, body 8, piece 3
  // is refused.
  if (body.size() > limit || piece.size() > limit - body.size()) return false;
  const std::size_t needed = body.size() + piece.size();
  if (needed > body.capacity()) body.reserve(std::min(limit, std::max(needed, body.capacity() * 2)));
  body.append(piece);
  return true;
}

}  // namespace common::curl
