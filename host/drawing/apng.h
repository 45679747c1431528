// apng.h: an animated PNG of a run, frame by frame. Each frame after the first stores only
// the rectangle that changed, so long runs of a mostly still panel stay small.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/drawing/canvas.h"

namespace gaugehost {

class ApngWriter {
 public:
  // Every frame is width x height and shows for delayMs milliseconds; the animation loops.
  ApngWriter(int width, int height, int delayMs);
  // Throws DrawError for a frame of another size.
  void add(const Canvas& frame);
  size_t frames() const { return frames_; }
  // The animation as PNG file bytes; throws DrawError when there is no frame.
  std::string encode() const;
  // Throws DrawError when there is no frame or the file cannot be written.
  void write(const std::string& path) const;

 private:
  int width_, height_, delayMs_;
  size_t frames_ = 0;
  uint32_t sequence_ = 0;
  std::vector<uint32_t> last_;
  std::vector<uint8_t> chunks_;  // fcTL, IDAT and fdAT chunks, in order
};

// What a PNG file's chunks say about its animation, every chunk's CRC checked.
struct ApngInfo {
  uint32_t width = 0, height = 0;
  uint32_t frames = 0, plays = 0;  // from acTL; 0, 0 for a still PNG
  uint32_t frameControls = 0;      // fcTL chunks found
  bool sequenceInOrder = true;     // fcTL and fdAT numbered 0, 1, 2, ... in file order
};
// Nothing when the file is no PNG or a chunk is cut short or has a wrong CRC.
std::optional<ApngInfo> ReadApngInfo(const std::string& path);

}  // namespace gaugehost
