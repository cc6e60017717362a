// Frames whose pixels say where they come from: pixel (x, y) of the picture holds bytes that
// encode its column and row, so any misplaced pixel shows which one it is.
#pragma once

#include <cstdint>
#include <vector>

#include "frame_turn.h"

namespace DShowPreview::test {

// Bytes of picture pixel (x, y); x and y below 4096. A fourth byte, when there is one, mixes both.
inline void PatternPixel(int x, int y, int bpp, uint8_t* out) {
  out[0] = static_cast<uint8_t>(x);
  out[1] = static_cast<uint8_t>(y);
  out[2] = static_cast<uint8_t>(((x >> 8) << 4) | (y >> 8));
  if (bpp == 4) out[3] = static_cast<uint8_t>(x * 7 + y * 13);
}

inline int StrideFor(int pixels, int bpp) { return (pixels * bpp + 3) & ~3; }

inline TurnGeometry Geometry(int width, int height, int bpp, bool bottomUp) {
  TurnGeometry g;
  g.width = width;
  g.height = height;
  g.bytesPerPixel = bpp;
  g.srcStride = StrideFor(width, bpp);
  g.outStride = StrideFor(height, bpp);
  g.bottomUp = bottomUp;
  return g;
}

// The frame of the pattern picture in memory: H rows of the stride, padding bytes 0, bottom
// row first when bottomUp. Exactly H x stride bytes, so reading past it is an overflow.
inline std::vector<uint8_t> PatternFrame(const TurnGeometry& g) {
  std::vector<uint8_t> frame(static_cast<size_t>(g.srcStride) * g.height, 0);
  for (int y = 0; y < g.height; ++y) {
    const int memoryRow = g.bottomUp ? g.height - 1 - y : y;
    for (int x = 0; x < g.width; ++x) {
      PatternPixel(x, y, g.bytesPerPixel,
                   &frame[static_cast<size_t>(memoryRow) * g.srcStride + x * g.bytesPerPixel]);
    }
  }
  return frame;
}

}  // namespace DShowPreview::test
