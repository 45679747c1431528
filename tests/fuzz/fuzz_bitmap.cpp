// Fuzz target: the bitmap readers: a module's DIB resource, a .bmp file, and a panel's
// background bitmap of any depth; what they accept is drawn, also turned and stretched.
#include <cmath>

#include "host/drawing/canvas.h"
#include "host/drawing/dib.h"
#include "host/window/panel_window.h"
#include "tests/fuzz/fuzz_support.h"

using namespace gaugehost;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Canvas canvas(64, 48, 0x202020);
  for (bool file : {false, true}) {
    try {
      IndexedBitmap b = file ? ParseBmpFile(data, size) : ParseDib(data, size);
      canvas.DrawBitmap(b, -3, 5);
      canvas.DrawBitmapRegion(b, 2, 3, 40, 40, 1, 1, &b);
      canvas.DrawRotated(b, 3, 4, 30, 20, size % 7);
    } catch (const DrawError&) {
    }
  }
  if (std::optional<Canvas> background = DecodePanelBitmap(std::vector<unsigned char>(data, data + size)))
    DrawStretched(canvas, *background, 2, 2, 61, 45);
  return 0;
}
