// dib.cpp: reading 8-bit uncompressed DIBs; no read happens before its range is checked.
#include "host/drawing/dib.h"

namespace gaugehost {

namespace {

// The size of BITMAPINFOHEADER, the smallest header accepted; a larger header is stepped over by
// its own size field.
constexpr size_t InfoHeaderSize = 40;
// The .bmp file header that comes before the info header; its bytes 10 to 13 hold the offset of
// the rows.
constexpr size_t FileHeaderSize = 14;

// DIB fields are little-endian; each byte is widened to 32 bits before its shift, so bytes 28 00
// 00 00 read as 40.
uint32_t ReadU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The bytes are promoted to int for the shift, and the cast keeps the low 16 bits.
uint16_t ReadU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

// The same bits read as signed, so a stored 0xFFFFFFF0 gives -16, a top-down height.
int32_t ReadI32(const uint8_t* p) { return static_cast<int32_t>(ReadU32(p)); }

[[noreturn]] void Fail(const std::string& what) { throw DrawError("bitmap: " + what); }

// The header fields that decide the layout, validated.
struct DibLayout {
  size_t headerSize = 0;
  int width = 0, height = 0;
  bool topDown = false;
  size_t paletteCount = 0;
  size_t rowStride = 0;
};

// Reads and checks the info header at the start of `data`; `size` bounds the header alone.
DibLayout ReadInfoHeader(const uint8_t* data, size_t size) {
  // The header's size field takes four bytes and must be readable before anything else is.
  if (size < 4) Fail("truncated: no room for the header size (" + std::to_string(size) + " bytes)");
  DibLayout d;
  d.headerSize = ReadU32(data);
  if (d.headerSize < InfoHeaderSize)
    Fail("unsupported header size " + std::to_string(d.headerSize) + " (at least 40 expected)");
  // With at least 40 bytes known to be present, every fixed-offset read below (the last ends at
  // byte 36) stays inside the input.
  if (d.headerSize > size)
    Fail("truncated: header of " + std::to_string(d.headerSize) + " bytes in " + std::to_string(size));
  const int32_t width = ReadI32(data + 4);
  // Kept in 64 bits so that negating the most negative 32-bit height cannot overflow.
  const int64_t rawHeight = ReadI32(data + 8);
  const uint16_t planes = ReadU16(data + 12);
  const uint16_t bitCount = ReadU16(data + 14);
  const uint32_t compression = ReadU32(data + 16);
  const uint32_t coloursUsed = ReadU32(data + 32);
  if (planes != 1) Fail("plane count " + std::to_string(planes) + " (1 expected)");
  if (bitCount != 8) Fail(std::to_string(bitCount) + " bits per pixel (only 8 is supported)");
  if (compression != 0) Fail("compression " + std::to_string(compression) + " (only uncompressed is supported)");
  const int64_t height = rawHeight < 0 ? -rawHeight : rawHeight;
  // MaxBitmapSide bounds both sides, which keeps width * height and the row bytes small enough for
  // the size arithmetic later on.
  if (width <= 0 || height == 0 || width > MaxBitmapSide || height > MaxBitmapSide)
    Fail("unreasonable size " + std::to_string(width) + " x " + std::to_string(rawHeight));
  if (coloursUsed > 256) Fail("palette of " + std::to_string(coloursUsed) + " colours (at most 256)");
  d.width = width;
  d.height = static_cast<int>(height);
  d.topDown = rawHeight < 0;
  // A count of zero means the full 256-entry palette of an 8-bit picture.
  d.paletteCount = coloursUsed == 0 ? 256 : coloursUsed;
  // Each row is padded to a multiple of 4 bytes: a width of 5 gives a stride of 8.
  d.rowStride = (static_cast<size_t>(width) + 3) / 4 * 4;
  return d;
}

// Decodes palette and rows once their ranges are known to lie inside the input.
IndexedBitmap Decode(const DibLayout& d, const uint8_t* palette, const uint8_t* rows) {
  IndexedBitmap b;
  b.width = d.width;
  b.height = d.height;
  b.palette.resize(d.paletteCount);
  for (size_t i = 0; i < d.paletteCount; ++i) {
    const uint8_t* e = palette + 4 * i;  // blue, green, red, unused
    b.palette[i] = uint32_t(e[2]) << 16 | uint32_t(e[1]) << 8 | e[0];
  }
  b.pixels.resize(static_cast<size_t>(d.width) * d.height);
  for (int y = 0; y < d.height; ++y) {
    // A bottom-up DIB stores the last row first: with a height of 3, output row 0 reads stored row
    // 2.
    const int stored = d.topDown ? y : d.height - 1 - y;
    const uint8_t* src = rows + static_cast<size_t>(stored) * d.rowStride;
    uint8_t* dst = b.pixels.data() + static_cast<size_t>(y) * d.width;
    for (int x = 0; x < d.width; ++x) {
      // An index past a short palette throws instead of being kept; with 256 colours no index can
      // fail.
      if (src[x] >= d.paletteCount)
        Fail("pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") uses colour " + std::to_string(src[x]) +
             " of a " + std::to_string(d.paletteCount) + "-colour palette");
      dst[x] = src[x];
    }
  }
  b.rgb.resize(b.pixels.size());
  // Every index has passed the palette check above, so each lookup here is in range.
  for (size_t i = 0; i < b.pixels.size(); ++i) b.rgb[i] = b.palette[b.pixels[i]];
  return b;
}

size_t PixelBytes(const DibLayout& d) { return d.rowStride * static_cast<size_t>(d.height); }

}  // namespace

uint32_t IndexedBitmap::colour(int x, int y) const {
  // Outside the bitmap, or for an index beyond the palette, the answer is 0, pure black, which
  // drawing treats as transparent.
  if (x < 0 || y < 0 || x >= width || y >= height) return 0;
  const size_t at = static_cast<size_t>(y) * width + x;
  if (at >= pixels.size() || pixels[at] >= palette.size()) return 0;
  return palette[pixels[at]];
}

IndexedBitmap ParseDib(const uint8_t* data, size_t size) {
  // A null pointer counts as zero bytes, so ReadInfoHeader fails with its truncation message.
  if (data == nullptr) size = 0;
  const DibLayout d = ReadInfoHeader(data, size);
  const size_t paletteBytes = 4 * d.paletteCount;
  // Header, palette and rows lie back to back: 5 x 3 with 256 colours needs 40 + 1024 + 24 = 1088
  // bytes.
  const size_t needed = d.headerSize + paletteBytes + PixelBytes(d);
  if (size < needed)
    Fail("truncated: " + std::to_string(d.width) + " x " + std::to_string(d.height) + " with " +
         std::to_string(d.paletteCount) + " colours needs " + std::to_string(needed) + " bytes, " +
         std::to_string(size) + " given");
  return Decode(d, data + d.headerSize, data + d.headerSize + paletteBytes);
}

IndexedBitmap ParseBmpFile(const uint8_t* data, size_t size) {
  if (data == nullptr) size = 0;
  if (size < FileHeaderSize) Fail("truncated: " + std::to_string(size) + " bytes, no file header");
  if (data[0] != 'B' || data[1] != 'M') Fail("not a .bmp file (no 'BM' signature)");
  const size_t pixelOffset = ReadU32(data + 10);
  // The info header is bounded by the bytes that follow the file header.
  const DibLayout d = ReadInfoHeader(data + FileHeaderSize, size - FileHeaderSize);
  const size_t paletteStart = FileHeaderSize + d.headerSize;
  const size_t paletteBytes = 4 * d.paletteCount;
  // The rows may start after the palette, leaving a gap, but must not overlap it.
  if (pixelOffset < paletteStart + paletteBytes)
    Fail("pixel offset " + std::to_string(pixelOffset) + " lies inside the header or the " +
         std::to_string(d.paletteCount) + "-colour palette");
  // The offset is checked against size first, so that the subtraction after it cannot wrap around.
  if (pixelOffset > size || size - pixelOffset < PixelBytes(d))
    Fail("truncated: rows of " + std::to_string(PixelBytes(d)) + " bytes at offset " + std::to_string(pixelOffset) +
         " in a file of " + std::to_string(size));
  // The palette directly follows the info header, while the rows start wherever the file header
  // says.
  return Decode(d, data + paletteStart, data + pixelOffset);
}

}  // namespace gaugehost
