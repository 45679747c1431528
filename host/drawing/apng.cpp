/*
 * Builds an animated PNG in memory, one frame at a time. Each add call compares the new frame with
 * the previous one and deflates only the rectangle that holds the changes, as filtered RGB rows.
 * It then appends an fcTL chunk and either an IDAT (first frame) or an fdAT chunk to chunks_.
 * encode wraps those stored chunks in the signature, IHDR, acTL and IEND, so it needs at least one
 * add first. ReadApngInfo walks a file's chunks, checking lengths and CRCs and counting frame
 * controls and sequence numbers; frames must be added in display order.
 */
#include "host/drawing/apng.h"
#include "host/base/file_bytes.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

// Our canvas already builds stb's PNG writer; its deflate serves the animation too.
extern "C" unsigned char* stbi_zlib_compress(unsigned char* data, int data_len, int* out_len, int quality);

namespace gaugehost {

namespace {

const uint8_t Signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// CRC-32 over the reflected polynomial, with its table built on the first call; callers invert the
// result themselves, as Chunk and ReadApngInfo do.
uint32_t Crc(const uint8_t* p, size_t n, uint32_t crc = 0xffffffffu) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  for (size_t i = 0; i < n; ++i) crc = table[(crc ^ p[i]) & 0xff] ^ (crc >> 8);
  return crc;
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}
void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v >> 8));
  out.push_back(static_cast<uint8_t>(v));
}
uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// The CRC covers the type and data but not the length, which is why start is taken only after the
// length is written.
void Chunk(std::vector<uint8_t>& out, const char type[5], const std::vector<uint8_t>& data) {
  Put32(out, static_cast<uint32_t>(data.size()));
  size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  Put32(out, Crc(out.data() + start, out.size() - start) ^ 0xffffffffu);
}

// Returns whichever of left a, above b or upper-left c is closest to a+b-c, ties going to a, then
// b; a=10, b=20, c=15 gives p=15, distances 5, 5, 0, so c.
int Paeth(int a, int b, int c) {
  int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// The rectangle's rows, each with the PNG filter that leaves the smallest residues.
std::vector<uint8_t> CompressedRows(const std::vector<uint32_t>& pixels, int stride, int x0, int y0, int w, int h) {
  // prior starts as all zeros, so the first row's Up, Average and Paeth filters predict from a
  // zero row.
  const size_t rowBytes = static_cast<size_t>(w) * 3;
  std::vector<uint8_t> prior(rowBytes, 0), row(rowBytes), best, trial(rowBytes), raw;
  raw.reserve((rowBytes + 1) * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint32_t c = pixels[static_cast<size_t>(y0 + y) * stride + x0 + x];
      row[x * 3] = static_cast<uint8_t>(c >> 16), row[x * 3 + 1] = static_cast<uint8_t>(c >> 8),
              row[x * 3 + 2] = static_cast<uint8_t>(c);
    }
    // Cost sums residues read as signed bytes, so 255 counts as 1; only a strictly smaller cost
    // wins, so ties keep the lower filter number.
    long bestCost = -1;
    uint8_t bestFilter = 0;
    for (uint8_t filter = 0; filter < 5; ++filter) {
      long cost = 0;
      for (size_t i = 0; i < rowBytes; ++i) {
        int a = i >= 3 ? row[i - 3] : 0, b = prior[i], c = i >= 3 ? prior[i - 3] : 0;
        int predictor = filter == 0   ? 0
                        : filter == 1 ? a
                        : filter == 2 ? b
                        : filter == 3 ? (a + b) / 2
                                      : Paeth(a, b, c);
        // The subtraction wraps modulo 256, matching how a decoder adds the predictor back.
        trial[i] = static_cast<uint8_t>(row[i] - predictor);
        cost += std::abs(static_cast<int8_t>(trial[i]));
      }
      if (bestCost < 0 || cost < bestCost) bestCost = cost, bestFilter = filter, best = trial;
    }
    raw.push_back(bestFilter);
    raw.insert(raw.end(), best.begin(), best.end());
    // prior keeps the unfiltered row, because every filter predicts from the original bytes, not
    // from residues.
    prior = row;
  }
  int length = 0;
  // The returned buffer is copied out and then released with std::free.
  unsigned char* z = stbi_zlib_compress(raw.data(), static_cast<int>(raw.size()), &length, 8);
  if (!z) throw DrawError("animation: compression failed");
  std::vector<uint8_t> out(z, z + length);
  std::free(z);
  return out;
}

}  // namespace

ApngWriter::ApngWriter(int width, int height, int delayMs) : width_(width), height_(height), delayMs_(delayMs) {
  // fcTL stores the delay as a 16-bit numerator, hence the 65535 limit.
  if (width <= 0 || height <= 0 || delayMs < 0 || delayMs > 65535) throw DrawError("animation: bad size or delay");
}

void ApngWriter::add(const Canvas& frame) {
  if (frame.width() != width_ || frame.height() != height_)
    throw DrawError("animation: a frame of " + std::to_string(frame.width()) + " x " + std::to_string(frame.height()) +
                    " in an animation of " + std::to_string(width_) + " x " + std::to_string(height_));
  const std::vector<uint32_t>& px = frame.pixels();
  int x0 = 0, y0 = 0, x1 = width_, y1 = height_;
  // The first frame always covers the whole canvas, because its fcTL describes the IDAT.
  if (frames_) {
    // Only what changed since the last frame; an unchanged frame keeps one pixel.
    x0 = width_, y0 = height_, x1 = 0, y1 = 0;
    for (int y = 0; y < height_; ++y)
      for (int x = 0; x < width_; ++x) {
        size_t i = static_cast<size_t>(y) * width_ + x;
        if (px[i] == last_[i]) continue;
        // Grows a half-open bounding box; changes at (3,5) and (7,2) give x 3..8 and y 2..6, a 5 x
        // 4 rectangle at (3,2).
        x0 = std::min(x0, x), x1 = std::max(x1, x + 1), y0 = std::min(y0, y), y1 = std::max(y1, y + 1);
      }
    // x1 still 0 means no pixel differed; a 1 x 1 rectangle at the origin is written instead.
    if (x1 == 0) x0 = 0, y0 = 0, x1 = 1, y1 = 1;
  }
  std::vector<uint8_t> control;
  // fcTL and fdAT draw from one counter: frame 0 uses 0, frame 1 uses 1 and 2, frame 2 uses 3 and
  // 4.
  Put32(control, sequence_++);
  Put32(control, static_cast<uint32_t>(x1 - x0));
  Put32(control, static_cast<uint32_t>(y1 - y0));
  Put32(control, static_cast<uint32_t>(x0));
  Put32(control, static_cast<uint32_t>(y0));
  Put16(control, static_cast<uint16_t>(delayMs_));
  // A denominator of 1000 makes the numerator a count of milliseconds.
  Put16(control, 1000);
  control.push_back(0);  // dispose: leave the frame in place
  control.push_back(0);  // blend: replace what is there
  Chunk(chunks_, "fcTL", control);
  std::vector<uint8_t> data = CompressedRows(px, width_, x0, y0, x1 - x0, y1 - y0);
  if (frames_ == 0) {
    Chunk(chunks_, "IDAT", data);
  } else {
    std::vector<uint8_t> numbered;
    Put32(numbered, sequence_++);
    numbered.insert(numbered.end(), data.begin(), data.end());
    Chunk(chunks_, "fdAT", numbered);
  }
  // The whole frame is kept so the next add can diff against it.
  last_ = px;
  ++frames_;
}

std::string ApngWriter::encode() const {
  if (!frames_) throw DrawError("animation: no frames to write");
  // Everything is rebuilt from chunks_ on each call, so encode may run repeatedly, with more
  // frames added in between.
  std::vector<uint8_t> out(Signature, Signature + 8), header, control;
  Put32(header, static_cast<uint32_t>(width_));
  Put32(header, static_cast<uint32_t>(height_));
  header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB, deflate, adaptive filters, no interlace
  Chunk(out, "IHDR", header);
  Put32(control, static_cast<uint32_t>(frames_));
  Put32(control, 0);  // plays forever
  Chunk(out, "acTL", control);
  out.insert(out.end(), chunks_.begin(), chunks_.end());
  Chunk(out, "IEND", {});
  return std::string(out.begin(), out.end());
}

void ApngWriter::write(const std::string& path) const {
  const std::string bytes = encode();
  std::ofstream f(path, std::ios::binary);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Checked after writing, so a failed open and a failed write both throw.
  if (!f) throw DrawError("cannot write " + path);
}

std::optional<ApngInfo> ReadApngInfo(const std::string& path) {
  std::vector<uint8_t> b;
  if (!ReadFileBytes(path, b) || b.size() < 8 || std::memcmp(b.data(), Signature, 8) != 0) return std::nullopt;
  ApngInfo info;
  uint32_t expected = 0;
  for (size_t at = 8; at < b.size();) {
    // 12 bytes are the length, type and CRC fields; this test keeps the subtraction below from
    // underflowing.
    if (b.size() - at < 12) return std::nullopt;
    uint32_t length = Get32(&b[at]);
    // Comparing against the bytes left, rather than adding length to at, stays correct even for a
    // huge declared length.
    if (length > b.size() - at - 12) return std::nullopt;
    const uint8_t* type = &b[at + 4];
    const uint8_t* data = type + 4;
    if ((Crc(type, length + 4) ^ 0xffffffffu) != Get32(data + length)) return std::nullopt;
    std::string name(reinterpret_cast<const char*>(type), 4);
    if (name == "IHDR" && length >= 8) info.width = Get32(data), info.height = Get32(data + 4);
    if (name == "acTL" && length >= 8) info.frames = Get32(data), info.plays = Get32(data + 4);
    if ((name == "fcTL" || name == "fdAT") && length >= 4) {
      // Once a number is out of order the flag stays false; expected advances on every numbered
      // chunk, matched or not.
      info.sequenceInOrder = info.sequenceInOrder && Get32(data) == expected;
      ++expected;
      if (name == "fcTL") ++info.frameControls;
    }
    at += 12 + length;
    // Anything after IEND is ignored; a file that ends cleanly without IEND still returns its
    // info.
    if (name == "IEND") break;
  }
  return info;
}

}  // namespace gaugehost
