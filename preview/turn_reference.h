// The turn pixel by pixel, in the order the rule is stated: the reference that the fast
// kernels are tested and measured against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frame_turn.h"

namespace DShowPreview {

inline void TurnFrameReference(const TurnGeometry& g, const uint8_t* src, uint8_t* dst) {
  const int w = g.width;
  const int h = g.height;
  const int bpp = g.bytesPerPixel;
  for (int y = 0; y < h; ++y) {
    const int memoryRow = g.bottomUp ? h - 1 - y : y;
    for (int x = 0; x < w; ++x) {
      const uint8_t* from = src + static_cast<ptrdiff_t>(memoryRow) * g.srcStride + x * bpp;
      uint8_t* to = dst + static_cast<ptrdiff_t>(x) * g.outStride + (h - 1 - y) * bpp;
      if (bpp == 3) {
        to[0] = from[0];
        to[1] = from[1];
        to[2] = from[2];
      } else {
        std::memcpy(to, from, 4);
      }
    }
  }
}

}  // namespace DShowPreview
