// bmp.cpp: an 8-bit palette image written as the uncompressed Windows BMP a gauge resource holds.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tools/art/art.h"

namespace art {

namespace {

// Appends the low 16 bits of v in little-endian order, low byte first, which is how every BMP
// header field is stored.
void Put16(std::vector<uint8_t>& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

// Writes the low half first, so 0x00010436 becomes the bytes 36 04 01 00.
void Put32(std::vector<uint8_t>& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

}  // namespace

void WriteBmp(const std::string& path, const IndexedImage& image) {
  if (image.width <= 0 || image.height <= 0 || image.pixels.size() != static_cast<size_t>(image.width) * image.height)
    throw Error(path + ": image size and pixel count disagree");
  if (image.palette.empty() || image.palette.size() > 256) throw Error(path + ": palette must hold 1 to 256 colours");
  // Each index must name an entry the image supplies, so a 3-colour palette rejects index 3 even
  // though the file always carries 256 entries.
  for (uint8_t p : image.pixels)
    if (p >= image.palette.size()) throw Error(path + ": pixel index beyond the palette");

  // BMP rows are padded to a multiple of 4 bytes: a width of 158 gives (158 + 3) & ~3 = 160.
  const uint32_t stride = (static_cast<uint32_t>(image.width) + 3) & ~3u;
  // A 14-byte file header, a 40-byte info header and 256 four-byte palette entries make 1078
  // bytes, which is where the pixel data starts.
  const uint32_t headers = 14 + 40 + 256 * 4;
  const uint32_t imageBytes = stride * static_cast<uint32_t>(image.height);
  std::vector<uint8_t> b;
  b.reserve(headers + imageBytes);
  b.push_back('B');
  b.push_back('M');
  Put32(b, headers + imageBytes);
  Put32(b, 0);
  Put32(b, headers);
  Put32(b, 40);
  Put32(b, static_cast<uint32_t>(image.width));
  Put32(b, static_cast<uint32_t>(image.height));  // positive: rows bottom-up
  Put16(b, 1);
  Put16(b, 8);
  Put32(b, 0);  // BI_RGB
  Put32(b, imageBytes);
  Put32(b, 2835);  // 72 dpi
  Put32(b, 2835);
  Put32(b, 256);
  Put32(b, 0);
  for (size_t i = 0; i < 256; ++i) {
    // Entries past the image's palette are written as black, and each entry is stored as blue,
    // green, red and a zero byte.
    uint32_t c = i < image.palette.size() ? image.palette[i] : 0;
    b.push_back(static_cast<uint8_t>(c));
    b.push_back(static_cast<uint8_t>(c >> 8));
    b.push_back(static_cast<uint8_t>(c >> 16));
    b.push_back(0);
  }
  // Rows go out from the bottom one up, to match the positive height in the header.
  for (int y = image.height - 1; y >= 0; --y) {
    const uint8_t* row = &image.pixels[static_cast<size_t>(y) * image.width];
    b.insert(b.end(), row, row + image.width);
    b.insert(b.end(), stride - static_cast<uint32_t>(image.width), 0);
  }

  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) throw Error(path + ": cannot create: " + std::strerror(errno));
  bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
  // errno is saved before fclose can change it, and a close failure is reported only when the
  // write itself succeeded.
  int err = errno;
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (!ok) throw Error(path + ": write failed: " + std::strerror(err));
}

}  // namespace art
