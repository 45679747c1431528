// palette.cpp: a canvas as an 8-bit palette image, transparent black kept apart; median cut
// where the colours are more than a palette holds.
#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "tools/art/art_internal.h"

namespace art {

namespace {

// A distinct visible colour and the number of pixels that have it.
struct ColourCount {
  uint32_t rgb;
  uint32_t count;
};

// Channel 0 is red, 1 is green and 2 is blue, taken from 0x00RRGGBB.
int Channel(uint32_t rgb, int c) { return static_cast<int>((rgb >> (16 - 8 * c)) & 0xFF); }

uint32_t Pack(int r, int g, int b) {
  return (static_cast<uint32_t>(r) << 16) | (static_cast<uint32_t>(g) << 8) | static_cast<uint32_t>(b);
}

// The squared RGB distance is at most 3·255² = 195075, so it fits in an int.
int Distance2(uint32_t a, uint32_t b) {
  int d = 0;
  for (int c = 0; c < 3; ++c) {
    int e = Channel(a, c) - Channel(b, c);
    d += e * e;
  }
  return d;
}

// Mean colour of a set, never the transparent black.
uint32_t MeanColour(const std::vector<ColourCount>& set, size_t begin, size_t end) {
  // Each colour is weighted by its pixel count. An empty range averages to 0, which then becomes
  // (1,1,1), because 0 is the transparent marker.
  double sum[3] = {0, 0, 0}, n = 0;
  for (size_t i = begin; i < end; ++i) {
    for (int c = 0; c < 3; ++c) sum[c] += double(Channel(set[i].rgb, c)) * set[i].count;
    n += set[i].count;
  }
  int v[3];
  for (int c = 0; c < 3; ++c) v[c] = n > 0 ? static_cast<int>(std::lround(sum[c] / n)) : 0;
  uint32_t rgb = Pack(v[0], v[1], v[2]);
  return rgb == 0 ? Pack(1, 1, 1) : rgb;
}

// Median cut of the visible colours into at most `slots` entries, then a few rounds of
// moving each entry to the mean of the colours nearest it.
std::vector<uint32_t> Quantise(std::vector<ColourCount> colours, size_t slots) {
  struct Box {
    size_t begin, end;
  };
  // Boxes are disjoint index ranges of `colours`, which is sorted in place inside a box whenever
  // that box is split.
  std::vector<Box> boxes{{0, colours.size()}};
  // Returns the widest channel range and sets `channel` to it. Ties go to the lower channel.
  auto spread = [&](const Box& b, int& channel) {
    int best = -1;
    for (int c = 0; c < 3; ++c) {
      int lo = 255, hi = 0;
      for (size_t i = b.begin; i < b.end; ++i) {
        lo = std::min(lo, Channel(colours[i].rgb, c));
        hi = std::max(hi, Channel(colours[i].rgb, c));
      }
      if (hi - lo > best) {
        best = hi - lo;
        channel = c;
      }
    }
    return best;
  };
  // Each pass splits one box: the one with the largest range × sqrt(pixel weight). Single-colour
  // boxes and boxes with zero spread are skipped, and the loop ends early when nothing can be
  // split.
  while (boxes.size() < slots) {
    int pick = -1, pickChannel = 0;
    double pickScore = 0;
    for (size_t k = 0; k < boxes.size(); ++k) {
      if (boxes[k].end - boxes[k].begin < 2) continue;
      int channel = 0;
      int s = spread(boxes[k], channel);
      double weight = 0;
      for (size_t i = boxes[k].begin; i < boxes[k].end; ++i) weight += colours[i].count;
      double score = s * std::sqrt(weight);
      if (s > 0 && score > pickScore) {
        pickScore = score;
        pick = static_cast<int>(k);
        pickChannel = channel;
      }
    }
    if (pick < 0) break;
    Box b = boxes[pick];
    std::sort(colours.begin() + b.begin, colours.begin() + b.end, [&](const ColourCount& x, const ColourCount& y) {
      return Channel(x.rgb, pickChannel) < Channel(y.rgb, pickChannel);
    });
    double total = 0, run = 0;
    for (size_t i = b.begin; i < b.end; ++i) total += colours[i].count;
    // The cut is the weighted median, capped so the upper box keeps at least one colour. For
    // counts 1, 1, 6, run reaches 2 < 4 at i = 1, so the loop ends with cut = 2, giving boxes
    // {0,2} and {2,3}.
    size_t cut = b.begin + 1;
    for (size_t i = b.begin; i + 1 < b.end; ++i) {
      run += colours[i].count;
      cut = i + 1;
      if (run >= total / 2) break;
    }
    boxes[pick] = {b.begin, cut};
    boxes.push_back({cut, b.end});
  }
  std::vector<uint32_t> palette;
  for (const Box& b : boxes) palette.push_back(MeanColour(colours, b.begin, b.end));

  // Four refinement rounds follow. Each colour is assigned to its nearest entry (ties go to the
  // lower index), and each entry moves to the weighted mean of the colours assigned to it. An
  // entry with no colours stays where it is.
  for (int round = 0; round < 4; ++round) {
    std::vector<double> sum(palette.size() * 3, 0.0), n(palette.size(), 0.0);
    for (const ColourCount& cc : colours) {
      size_t best = 0;
      int bestD = Distance2(cc.rgb, palette[0]);
      for (size_t k = 1; k < palette.size(); ++k) {
        int d = Distance2(cc.rgb, palette[k]);
        if (d < bestD) {
          bestD = d;
          best = k;
        }
      }
      for (int c = 0; c < 3; ++c) sum[best * 3 + c] += double(Channel(cc.rgb, c)) * cc.count;
      n[best] += cc.count;
    }
    for (size_t k = 0; k < palette.size(); ++k) {
      if (n[k] <= 0) continue;
      uint32_t rgb =
          Pack(static_cast<int>(std::lround(sum[k * 3] / n[k])), static_cast<int>(std::lround(sum[k * 3 + 1] / n[k])),
               static_cast<int>(std::lround(sum[k * 3 + 2] / n[k])));
      // 0 is reserved for transparent, so a mean of black becomes (1,1,1).
      palette[k] = rgb == 0 ? Pack(1, 1, 1) : rgb;
    }
  }
  return palette;
}

}  // namespace

// Pixels with alpha below `threshold` become index 0.
IndexedImage ToIndexed(const Canvas& canvas, double threshold) {
  IndexedImage out;
  out.width = canvas.width();
  out.height = canvas.height();
  // Each pixel as 0x00RRGGBB, or 0 for transparent.
  std::vector<uint32_t> rgb(static_cast<size_t>(out.width) * out.height, 0);
  std::unordered_map<uint32_t, uint32_t> counts;
  for (int y = 0; y < out.height; ++y)
    for (int x = 0; x < out.width; ++x) {
      Colour c = canvas.At(x, y);
      if (c.a < threshold) continue;
      // Each channel is multiplied by alpha, which is the colour over black. For example, r = 1.0
      // with a = 0.5 gives lround(127.5) = 128.
      auto over = [&](double v) { return std::clamp(static_cast<int>(std::lround(v * c.a)), 0, 255); };
      uint32_t v = Pack(over(c.r), over(c.g), over(c.b));
      // Visible black would collide with the transparent marker 0.
      if (v == 0) v = Pack(1, 1, 1);
      rgb[static_cast<size_t>(y) * out.width + x] = v;
      ++counts[v];
    }

  std::vector<ColourCount> colours;
  for (const auto& [v, n] : counts) colours.push_back({v, n});
  // Sorting by value fixes the palette order, which would otherwise follow the map's unordered
  // iteration.
  std::sort(colours.begin(), colours.end(), [](const ColourCount& a, const ColourCount& b) { return a.rgb < b.rgb; });

  // Palette entry 0 is the transparent slot, and visible colours take entries 1 to 255.
  out.palette.push_back(0);
  // Up to 255 distinct colours are kept exactly. More than that go through median cut.
  if (colours.size() <= 255) {
    for (const ColourCount& cc : colours) out.palette.push_back(cc.rgb);
  } else {
    for (uint32_t p : Quantise(colours, 255)) out.palette.push_back(p);
  }

  std::unordered_map<uint32_t, uint8_t> index;
  // Each distinct colour is mapped to its nearest entry from 1 on, and the search stops at an
  // exact match. With no visible colours this loop never runs, so palette[1] is never read.
  for (const ColourCount& cc : colours) {
    size_t best = 1;
    int bestD = Distance2(cc.rgb, out.palette[1]);
    for (size_t k = 2; k < out.palette.size() && bestD > 0; ++k) {
      int d = Distance2(cc.rgb, out.palette[k]);
      if (d < bestD) {
        bestD = d;
        best = k;
      }
    }
    index[cc.rgb] = static_cast<uint8_t>(best);
  }
  out.pixels.resize(rgb.size());
  // Index 0 is written only for pixels left transparent.
  for (size_t i = 0; i < rgb.size(); ++i) out.pixels[i] = rgb[i] == 0 ? 0 : index[rgb[i]];
  return out;
}

}  // namespace art
