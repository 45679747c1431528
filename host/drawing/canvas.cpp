// canvas.cpp: clipped drawing of palette art, rotated needles and text onto an RGB canvas.
#include "host/drawing/canvas.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "host/drawing/fonts.h"

#define STBI_WRITE_NO_STDIO
#ifdef GAUGES_HAVE_ZLIB
// PNG data deflated by zlib rather than stb's own compressor: smaller files, in less time.
#include <zlib.h>

#include <cstdlib>
namespace {
unsigned char* ZlibCompress(unsigned char* data, int length, int* outLength, int) {
  uLongf room = compressBound(static_cast<uLong>(length));
  auto* out = static_cast<unsigned char*>(std::malloc(room));
  if (!out) return nullptr;
  if (compress2(out, &room, data, static_cast<uLong>(length), Z_DEFAULT_COMPRESSION) != Z_OK) {
    std::free(out);
    return nullptr;
  }
  *outLength = static_cast<int>(room);
  return out;
}
}  // namespace
#define STBIW_ZLIB_COMPRESS ZlibCompress
#endif
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace gaugehost {

namespace {

// Beyond these a size is a mistake of the caller, not a picture.
constexpr int MaxCanvasSide = 32768;
constexpr int64_t MaxCanvasPixels = int64_t(1) << 26;

// Readout text, sized from the box height, the only size a string record gives. Digits take
// 60% of it, never more than 16 pixels: a panel's boxes are drawn taller than the text they
// hold (38 pixels for rows 24 apart), and at 16 pixels a readout stays clear of the row below
// and of the labels painted beside it. Digit cells are 10 / 13.8 of the digit height wide:
// the radio stack's 10-pixel pitch in its 23-pixel boxes, which its mouse areas follow.
constexpr double DigitHeightShare = 0.6;
constexpr double MaxDigitHeight = 16;
constexpr double DigitPitchShare = 10.0 / 13.8;
// Capital height of DrawLabel's text.
constexpr double LabelCapHeight = 8.0;

// The clipped span [from, to) of `start + [0, length)` within [lo, hi).
struct Span {
  int from, to;
};
Span Clip(int start, int length, int lo, int hi) {
  const int64_t a = std::max<int64_t>(start, lo);
  const int64_t b = std::min<int64_t>(int64_t(start) + std::max(length, 0), hi);
  return {static_cast<int>(a), static_cast<int>(std::max(a, b))};
}

uint32_t Mix(uint32_t over, uint32_t under, unsigned alpha) {
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const unsigned f = (over >> shift) & 0xFF, b = (under >> shift) & 0xFF;
    out |= ((f * alpha + b * (255 - alpha) + 127) / 255) << shift;
  }
  return out;
}

}  // namespace

Canvas::Canvas(int width, int height, uint32_t fill) {
  if (width < 0 || height < 0 || width > MaxCanvasSide || height > MaxCanvasSide ||
      int64_t(width) * height > MaxCanvasPixels)
    throw DrawError("canvas: unreasonable size " + std::to_string(width) + " x " + std::to_string(height));
  width_ = width;
  height_ = height;
  pixels_.assign(static_cast<size_t>(width) * height, fill & 0xFFFFFF);
}

uint32_t Canvas::pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_)
    throw DrawError("canvas: pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") outside " +
                    std::to_string(width_) + " x " + std::to_string(height_));
  return pixels_[static_cast<size_t>(y) * width_ + x];
}

void Canvas::SetPixel(int x, int y, uint32_t rgb) {
  if (x >= 0 && y >= 0 && x < width_ && y < height_) pixels_[static_cast<size_t>(y) * width_ + x] = rgb & 0xFFFFFF;
}

void Canvas::Blend(int x, int y, uint32_t rgb, unsigned alpha) {
  if (alpha == 0 || x < 0 || y < 0 || x >= width_ || y >= height_) return;
  uint32_t& p = pixels_[static_cast<size_t>(y) * width_ + x];
  p = alpha >= 255 ? rgb & 0xFFFFFF : Mix(rgb, p, alpha);
}

void Canvas::Blit(const Canvas& picture, int x, int y) {
  const Span xs = Clip(x, picture.width_, 0, width_), ys = Clip(y, picture.height_, 0, height_);
  for (int row = ys.from; row < ys.to; ++row)
    std::copy_n(picture.pixels_.data() + static_cast<size_t>(row - y) * picture.width_ + (xs.from - x), xs.to - xs.from,
                pixels_.data() + static_cast<size_t>(row) * width_ + xs.from);
}

void Canvas::DrawOver(const Canvas& picture, int x, int y) {
  const Span xs = Clip(x, picture.width_, 0, width_), ys = Clip(y, picture.height_, 0, height_);
  for (int row = ys.from; row < ys.to; ++row) {
    const uint32_t* from = picture.pixels_.data() + static_cast<size_t>(row - y) * picture.width_ + (xs.from - x);
    uint32_t* to = pixels_.data() + static_cast<size_t>(row) * width_ + xs.from;
    for (int i = 0; i < xs.to - xs.from; ++i)
      if (from[i]) to[i] = from[i];
  }
}

void Canvas::DrawBitmap(const IndexedBitmap& bitmap, int x, int y) {
  DrawBitmapRegion(bitmap, 0, 0, bitmap.width, bitmap.height, x, y);
}

namespace {

// A bitmap's colours with every index looked up once: 256 entries, black (transparent) for
// an index beyond its palette.
std::array<uint32_t, 256> Colours(const IndexedBitmap& b) {
  std::array<uint32_t, 256> out{};
  std::copy_n(b.palette.begin(), std::min<size_t>(b.palette.size(), out.size()), out.begin());
  return out;
}

// to[k] = from[k] wherever from[k] is not pure black (transparent). Four pixels at a time
// where the target has SSE2: the compiler, left to itself, stores behind a branch.
void CopyOpaque(uint32_t* to, const uint32_t* from, int n) {
  int k = 0;
#if defined(__SSE2__)
  const __m128i black = _mm_setzero_si128();
  for (; k + 4 <= n; k += 4) {
    const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k));
    const __m128i old = _mm_loadu_si128(reinterpret_cast<const __m128i*>(to + k));
    const __m128i keep = _mm_cmpeq_epi32(c, black);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + k), _mm_or_si128(c, _mm_and_si128(keep, old)));
  }
#endif
  for (; k < n; ++k) to[k] = from[k] ? from[k] : to[k];
}

bool Whole(const IndexedBitmap& b) {
  return b.width > 0 && b.height > 0 && b.pixels.size() >= static_cast<size_t>(b.width) * b.height;
}

}  // namespace

void Canvas::DrawBitmapRegion(const IndexedBitmap& picture, int srcX, int srcY, int w, int h, int dstX, int dstY,
                              const IndexedBitmap* window) {
  if (!Whole(picture) || (window != nullptr && !Whole(*window))) return;
  // The destination clipped to the canvas, to the picture (outside it is transparent) and
  // to the window (outside it nothing shows).
  Span xs = Clip(dstX, w, 0, width_), ys = Clip(dstY, h, 0, height_);
  const auto narrow = [](Span& s, int64_t from, int64_t to) {
    s.from = static_cast<int>(std::max<int64_t>(s.from, from));
    s.to = static_cast<int>(std::max<int64_t>(s.from, std::min<int64_t>(s.to, to)));
  };
  narrow(xs, int64_t(dstX) - srcX, int64_t(dstX) - srcX + picture.width);
  narrow(ys, int64_t(dstY) - srcY, int64_t(dstY) - srcY + picture.height);
  if (window != nullptr)
    narrow(xs, dstX, int64_t(dstX) + window->width), narrow(ys, dstY, int64_t(dstY) + window->height);
  const std::array<uint32_t, 256> colours = Colours(picture);
  std::array<uint32_t, 256> shows{};
  if (window != nullptr) shows = Colours(*window);
  const int n = xs.to - xs.from;
  for (int y = ys.from; y < ys.to; ++y) {
    const uint8_t* src =
        picture.pixels.data() + static_cast<size_t>(srcY + y - dstY) * picture.width + (srcX + xs.from - dstX);
    uint32_t* to = pixels_.data() + static_cast<size_t>(y) * width_ + xs.from;
    // Every pixel is written, its old colour kept where the picture is transparent: a select
    // rather than a branch, which faces with scattered transparent pixels mispredict.
    if (window == nullptr && picture.rgb.size() == picture.pixels.size()) {
      // The colours ready: no lookup, and a loop the compiler can do four pixels at a time.
      CopyOpaque(to, picture.rgb.data() + (src - picture.pixels.data()), n);
    } else if (window == nullptr) {
      for (int k = 0; k < n; ++k) {
        const uint32_t c = colours[src[k]];
        to[k] = c ? c : to[k];
      }
    } else {
      const uint8_t* win = window->pixels.data() + static_cast<size_t>(y - dstY) * window->width + (xs.from - dstX);
      for (int k = 0; k < n; ++k) {
        const uint32_t c = shows[win[k]] ? colours[src[k]] : 0;
        to[k] = c ? c : to[k];
      }
    }
  }
}

void Canvas::DrawRotated(const IndexedBitmap& needle, double pivotX, double pivotY, double posX, double posY,
                         double angle) {
  if (needle.width <= 0 || needle.height <= 0 || !std::isfinite(angle)) return;
  const double c = std::cos(angle), s = std::sin(angle);
  // Pixel centres sit at +0.5: the pivot pixel's centre goes onto the target pixel's centre.
  const double srcCx = pivotX + 0.5, srcCy = pivotY + 0.5;
  const double dstCx = posX + 0.5, dstCy = posY + 0.5;
  double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
  for (int corner = 0; corner < 4; ++corner) {
    const double u = (corner & 1 ? needle.width : 0) - srcCx;
    const double v = (corner & 2 ? needle.height : 0) - srcCy;
    const double x = dstCx + u * c - v * s, y = dstCy + u * s + v * c;
    minX = std::min(minX, x), maxX = std::max(maxX, x);
    minY = std::min(minY, y), maxY = std::max(maxY, y);
  }
  if (!(minX < width_ && minY < height_ && maxX > 0 && maxY > 0)) return;
  const int x0 = static_cast<int>(std::floor(std::max(minX, 0.0)));
  const int y0 = static_cast<int>(std::floor(std::max(minY, 0.0)));
  const int x1 = static_cast<int>(std::ceil(std::min<double>(maxX, width_)));
  const int y1 = static_cast<int>(std::ceil(std::min<double>(maxY, height_)));
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) {
      // Inverse mapping: turn the offset from the target centre back by -angle.
      const double dx = x + 0.5 - dstCx, dy = y + 0.5 - dstCy;
      const double u = srcCx + dx * c + dy * s, v = srcCy - dx * s + dy * c;
      if (!(u >= 0 && v >= 0 && u < needle.width && v < needle.height)) continue;
      const uint32_t colour = needle.colour(static_cast<int>(u), static_cast<int>(v));
      if (colour != 0) pixels_[static_cast<size_t>(y) * width_ + x] = colour;
    }
}

void Canvas::DrawText(const std::string& text, int x, int y, int boxW, int boxH, uint32_t rgb) {
  if (text.empty() || boxW <= 0 || boxH <= 0) return;
  const double digitHeight = std::min(DigitHeightShare * boxH, MaxDigitHeight);
  const TextMask& mask = RenderSegmentText(text, digitHeight, DigitPitchShare * digitHeight);
  const int baseline = static_cast<int>(std::lround(y + boxH / 2.0 + digitHeight / 2.0));
  const int left = x - mask.penX, top = baseline - mask.baseline;
  const Span xs = Clip(x, boxW, 0, width_), ys = Clip(y, boxH, 0, height_);
  for (int py = std::max(ys.from, top); py < std::min(ys.to, top + mask.height); ++py)
    for (int px = std::max(xs.from, left); px < std::min(xs.to, left + mask.width); ++px)
      Blend(px, py, rgb, mask.at(px - left, py - top));
}

void Canvas::OutlineRect(int x, int y, int w, int h, uint32_t rgb) {
  if (w <= 0 || h <= 0) return;
  const Span xs = Clip(x, w, 0, width_), ys = Clip(y, h, 0, height_);
  const int64_t right = int64_t(x) + w - 1, bottom = int64_t(y) + h - 1;
  for (int i = xs.from; i < xs.to; ++i) {
    SetPixel(i, y, rgb);
    if (bottom < height_) SetPixel(i, static_cast<int>(bottom), rgb);
  }
  for (int j = ys.from; j < ys.to; ++j) {
    SetPixel(x, j, rgb);
    if (right < width_) SetPixel(static_cast<int>(right), j, rgb);
  }
}

void Canvas::DrawLabel(const std::string& text, int x, int y, uint32_t rgb) {
  if (text.empty()) return;
  const TextMask& mask = RenderPlainText(text, LabelCapHeight);
  // Caps start one row below y, so accents and the tallest letters stay inside LabelHeight.
  const int baseline = y + 1 + static_cast<int>(LabelCapHeight);
  const int left = x - mask.penX, top = baseline - mask.baseline;
  for (int j = 0; j < mask.height; ++j)
    for (int i = 0; i < mask.width; ++i) Blend(left + i, top + j, rgb, mask.at(i, j));
}

Canvas Canvas::Scaled(int k) const {
  if (k < 1) throw DrawError("canvas: scale factor " + std::to_string(k) + " (at least 1)");
  if (int64_t(width_) * k > MaxCanvasSide || int64_t(height_) * k > MaxCanvasSide)
    throw DrawError("canvas: scaling " + std::to_string(width_) + " x " + std::to_string(height_) + " by " +
                    std::to_string(k) + " is too large");
  Canvas out(width_ * k, height_ * k);
  for (int y = 0; y < out.height_; ++y) {
    const uint32_t* src = pixels_.data() + static_cast<size_t>(y / k) * width_;
    uint32_t* dst = out.pixels_.data() + static_cast<size_t>(y) * out.width_;
    for (int x = 0; x < out.width_; ++x) dst[x] = src[x / k];
  }
  return out;
}

std::string Canvas::EncodePng() const {
  if (width_ == 0 || height_ == 0) throw DrawError("png: cannot encode an empty canvas");
  std::vector<uint8_t> rgb(pixels_.size() * 3);
  for (size_t i = 0; i < pixels_.size(); ++i) {
    rgb[3 * i] = static_cast<uint8_t>(pixels_[i] >> 16);
    rgb[3 * i + 1] = static_cast<uint8_t>(pixels_[i] >> 8);
    rgb[3 * i + 2] = static_cast<uint8_t>(pixels_[i]);
  }
  std::string png;
  auto append = [](void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<char*>(data), static_cast<size_t>(size));
  };
  if (stbi_write_png_to_func(append, &png, width_, height_, 3, rgb.data(), width_ * 3) == 0 || png.empty())
    throw DrawError("png: encoding " + std::to_string(width_) + " x " + std::to_string(height_) + " failed");
  return png;
}

Canvas::Canvas(int width, int height, std::vector<uint32_t> pixels)
    : width_(width), height_(height), pixels_(std::move(pixels)) {
  if (width_ < 0 || height_ < 0 || pixels_.size() != static_cast<size_t>(width_) * static_cast<size_t>(height_))
    throw DrawError("canvas: " + std::to_string(pixels_.size()) + " pixels for " + std::to_string(width_) + " x " +
                    std::to_string(height_));
}

Canvas Canvas::Region(int x, int y, int w, int h) const {
  const int x0 = std::clamp(x, 0, std::max(0, width_ - 1)), y0 = std::clamp(y, 0, std::max(0, height_ - 1));
  const int x1 = std::clamp(x + w, x0 + 1, std::max(x0 + 1, width_)),
            y1 = std::clamp(y + h, y0 + 1, std::max(y0 + 1, height_));
  Canvas out(x1 - x0, y1 - y0);
  for (int row = y0; row < y1 && row < height_; ++row)
    std::copy(pixels_.begin() + static_cast<long>(static_cast<size_t>(row) * width_ + x0),
              pixels_.begin() + static_cast<long>(static_cast<size_t>(row) * width_ + std::min(x1, width_)),
              out.pixels_.begin() + static_cast<long>(static_cast<size_t>(row - y0) * out.width_));
  return out;
}

std::string Canvas::EncodePngFast() const {
#ifdef GAUGES_HAVE_ZLIB
  if (width_ == 0 || height_ == 0) throw DrawError("png: cannot encode an empty canvas");
  // Rows filtered "Sub" (each byte less the one three to its left): flat panels deflate well
  // with it, and it costs a subtraction a byte.
  const size_t stride = static_cast<size_t>(width_) * 3 + 1;
  std::vector<uint8_t> raw(stride * static_cast<size_t>(height_));
  for (int y = 0; y < height_; ++y) {
    uint8_t* row = raw.data() + stride * static_cast<size_t>(y);
    row[0] = 1;
    uint8_t prev[3] = {0, 0, 0};
    const uint32_t* px = pixels_.data() + static_cast<size_t>(y) * width_;
    for (int x = 0; x < width_; ++x) {
      const uint8_t c[3] = {static_cast<uint8_t>(px[x] >> 16), static_cast<uint8_t>(px[x] >> 8),
                            static_cast<uint8_t>(px[x])};
      for (int k = 0; k < 3; ++k) row[1 + 3 * x + k] = static_cast<uint8_t>(c[k] - prev[k]), prev[k] = c[k];
    }
  }
  uLongf deflatedSize = compressBound(static_cast<uLong>(raw.size()));
  std::string deflated(deflatedSize, '\0');
  if (compress2(reinterpret_cast<Bytef*>(deflated.data()), &deflatedSize, raw.data(), static_cast<uLong>(raw.size()),
                1) != Z_OK)
    throw DrawError("png: deflating " + std::to_string(width_) + " x " + std::to_string(height_) + " failed");
  deflated.resize(deflatedSize);
  std::string png("\x89PNG\r\n\x1a\n", 8);
  auto chunk = [&png](const char* type, const std::string& data) {
    const uint32_t n = static_cast<uint32_t>(data.size());
    for (int i = 3; i >= 0; --i) png.push_back(static_cast<char>(n >> (8 * i)));
    const size_t start = png.size();
    png.append(type, 4);
    png += data;
    const uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(png.data() + start), static_cast<uInt>(png.size() - start)));
    for (int i = 3; i >= 0; --i) png.push_back(static_cast<char>(crc >> (8 * i)));
  };
  std::string header;
  for (uint32_t v : {static_cast<uint32_t>(width_), static_cast<uint32_t>(height_)})
    for (int i = 3; i >= 0; --i) header.push_back(static_cast<char>(v >> (8 * i)));
  header += std::string("\x08\x02\x00\x00\x00", 5);  // 8 bits, RGB, deflate, no filter method, no interlace
  chunk("IHDR", header);
  chunk("IDAT", deflated);
  chunk("IEND", "");
  return png;
#else
  return EncodePng();
#endif
}

void Canvas::WritePng(const std::string& path) const {
  if (width_ == 0 || height_ == 0) throw DrawError("png: cannot write an empty canvas to " + path);
  std::string png = EncodePng();
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) throw DrawError("png: cannot create " + path);
  file.write(png.data(), static_cast<std::streamsize>(png.size()));
  file.close();
  if (!file) throw DrawError("png: writing " + path + " failed");
}

}  // namespace gaugehost
