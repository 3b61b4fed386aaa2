// Windows .cur files: an icon directory of type 2 whose entries carry the hot spot, with a PNG
// or a device-independent bitmap (colour rows and a one-bit AND mask, bottom-up) per image.
#include <QImage>
#include <QPixmap>
#include <cstdint>
#include <cstring>

#include "ui/qt/qt_access.h"

namespace ui {

namespace {

// Reads a little-endian 16-bit value at the given offset with no bounds check, so callers must
// first make sure two bytes exist there; for example, bytes 0x02 0x00 give 2.
std::uint32_t Read16(const std::string& b, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8);
}

// Joins two little-endian halves, so four bytes must exist from the given offset.
std::uint32_t Read32(const std::string& b, std::size_t at) {
  return Read16(b, at) | (Read16(b, at + 2) << 16);
}

// A DIB of a cursor (height counts the colour rows and the mask rows together).
QImage DecodeDib(const std::string& b, std::size_t at, std::size_t length) {
  // A header needs at least 40 bytes, and the whole image span must lie inside the file.
  if (length < 40 || at + length > b.size()) return {};
  std::uint32_t headerSize = Read32(b, at);
  if (headerSize < 40 || headerSize > length) return {};
  auto width = static_cast<std::int32_t>(Read32(b, at + 4));
  auto fullHeight = static_cast<std::int32_t>(Read32(b, at + 8));
  std::uint32_t bits = Read16(b, at + 14);
  std::uint32_t compression = Read32(b, at + 16);
  std::uint32_t coloursUsed = Read32(b, at + 32);
  if (width <= 0 || width > 512 || fullHeight <= 0 || fullHeight > 1024 || compression != 0)
    return {};
  // The stored height covers the colour rows and the mask rows, so 32x64 in the header means a
  // 32x32 image; a stored height of 1 halves to 0 and is rejected.
  int height = fullHeight / 2;
  if (height <= 0) return {};
  if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return {};

  std::size_t pos = at + headerSize;
  std::vector<QRgb> palette;
  if (bits <= 8) {
    // A colour count of zero means the full palette for the depth; for example, 4 bits gives 16
    // entries of 4 bytes each, stored blue, green, red, reserved.
    std::size_t count = coloursUsed != 0 ? coloursUsed : (1u << bits);
    if (count > 256) return {};
    if (pos + count * 4 > at + length) return {};
    for (std::size_t i = 0; i < count; ++i) {
      std::size_t p = pos + i * 4;
      palette.push_back(qRgb(static_cast<unsigned char>(b[p + 2]),
                             static_cast<unsigned char>(b[p + 1]),
                             static_cast<unsigned char>(b[p])));
    }
    pos += count * 4;
  }
  // Rows are padded to 4 bytes. For example, width 20 at 4 bits gives (80+31)/32*4 = 12 bytes per
  // colour row, and (20+31)/32*4 = 4 bytes per mask row.
  std::size_t colourStride = ((static_cast<std::size_t>(width) * bits + 31) / 32) * 4;
  std::size_t maskStride = ((static_cast<std::size_t>(width) + 31) / 32) * 4;
  std::size_t colourBytes = colourStride * static_cast<std::size_t>(height);
  // A mask that does not fit is tolerated: every pixel is then treated as opaque.
  bool hasMask = pos + colourBytes + maskStride * static_cast<std::size_t>(height) <= at + length;
  if (pos + colourBytes > at + length) return {};

  QImage image(width, height, QImage::Format_ARGB32);
  bool anyAlpha = false;
  for (int y = 0; y < height; ++y) {
    // Rows are stored bottom-up, so image row 0 comes from the last stored row.
    std::size_t row = pos + colourStride * static_cast<std::size_t>(height - 1 - y);
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) {
      QRgb pixel = 0;
      if (bits == 32) {
        std::size_t p = row + static_cast<std::size_t>(x) * 4;
        int alpha = static_cast<unsigned char>(b[p + 3]);
        if (alpha != 0) anyAlpha = true;
        pixel = qRgba(static_cast<unsigned char>(b[p + 2]), static_cast<unsigned char>(b[p + 1]),
                      static_cast<unsigned char>(b[p]), alpha);
      } else if (bits == 24) {
        std::size_t p = row + static_cast<std::size_t>(x) * 3;
        pixel = qRgb(static_cast<unsigned char>(b[p + 2]), static_cast<unsigned char>(b[p + 1]),
                     static_cast<unsigned char>(b[p]));
      } else {
        std::size_t bitPos = static_cast<std::size_t>(x) * bits;
        unsigned byte = static_cast<unsigned char>(b[row + bitPos / 8]);
        // Packed pixels are stored leftmost in the high bits. For example, at 4 bits x=3 gives
        // bitPos 12, which reads byte 1 with shift 8-4-4=0, so the low nibble.
        unsigned shift = 8 - bits - (bitPos % 8);
        unsigned index = (byte >> shift) & ((1u << bits) - 1);
        // An index past the palette draws black rather than reading outside it.
        pixel = index < palette.size() ? palette[index] : qRgb(0, 0, 0);
      }
      line[x] = pixel;
    }
  }
  // A 32-bit image with any nonzero alpha keeps its own alpha and ignores the mask; if every alpha
  // is zero, the mask decides instead.
  if (bits == 32 && anyAlpha) return image;
  // The AND mask: 1 is transparent (or, over a non-black colour, the screen inverted, which a
  // plain image cannot show; black keeps such pixels visible).
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    std::size_t row = pos + colourBytes + maskStride * static_cast<std::size_t>(height - 1 - y);
    for (int x = 0; x < width; ++x) {
      bool transparent = false;
      if (hasMask) {
        unsigned byte = static_cast<unsigned char>(b[row + static_cast<std::size_t>(x) / 8]);
        // Mask bits are stored most significant first, so x=0 is bit 7 of its byte.
        transparent = ((byte >> (7 - x % 8)) & 1u) != 0;
      }
      QRgb colour = line[x];
      if (!transparent) {
        line[x] = qRgba(qRed(colour), qGreen(colour), qBlue(colour), 255);
      } else if ((colour & 0xFFFFFFu) != 0) {
        line[x] = qRgba(0, 0, 0, 255);
      } else {
        line[x] = qRgba(0, 0, 0, 0);
      }
    }
  }
  return image;
}

}  // namespace

std::optional<QCursor> CursorFromCurBytes(const std::string& b) {
  // The file needs at least the 6-byte directory header and one 16-byte entry.
  if (b.size() < 6 + 16) return std::nullopt;
  // The reserved word must be 0 and the type must be 2 (a cursor).
  if (Read16(b, 0) != 0 || Read16(b, 2) != 2) return std::nullopt;
  std::uint32_t count = Read16(b, 4);
  // Every directory entry must fit inside the file before any entry is read.
  if (count == 0 || 6 + 16 * static_cast<std::size_t>(count) > b.size()) return std::nullopt;
  // The largest image that decodes.
  QImage best;
  QPoint hotSpot;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::size_t entry = 6 + 16 * static_cast<std::size_t>(i);
    // In a cursor entry, bytes 4 to 7 hold the hot spot's x and y.
    int hotX = static_cast<int>(Read16(b, entry + 4));
    int hotY = static_cast<int>(Read16(b, entry + 6));
    std::size_t length = Read32(b, entry + 8);
    std::size_t offset = Read32(b, entry + 12);
    // Skips entries whose data lies outside the file, and entries shorter than the 8 bytes that
    // the signature comparison reads.
    if (offset >= b.size() || length > b.size() - offset || length < 8) continue;
    QImage image;
    static const char kPng[] = "\x89PNG\r\n\x1a\n";
    if (std::memcmp(b.data() + offset, kPng, 8) == 0) {
      image.loadFromData(reinterpret_cast<const uchar*>(b.data() + offset),
                         static_cast<int>(length), "PNG");
    } else {
      image = DecodeDib(b, offset, length);
    }
    if (image.isNull()) continue;
    // The largest area wins; on a tie the earlier entry stays.
    if (best.isNull() || image.width() * image.height() > best.width() * best.height()) {
      best = image;
      // The hot spot is clamped into the chosen image; for example, y 40 on a 32-pixel-high image
      // becomes 31.
      hotSpot = QPoint(std::min(hotX, image.width() - 1), std::min(hotY, image.height() - 1));
    }
  }
  if (best.isNull()) return std::nullopt;
  return QCursor(QPixmap::fromImage(best), hotSpot.x(), hotSpot.y());
}

}  // namespace ui
