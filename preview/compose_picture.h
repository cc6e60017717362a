// The picture shown for one frame: the client-sized canvas black, and the turned image scaled
// into the destination rectangle with nearest-neighbour sampling (rows and columns that
// shrinking drops are left out, nothing is blended).
//
// Threads: the caller's buffers only; the column map belongs to one caller at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "fit_and_centre.h"
#include "frame_sink.h"

namespace DShowPreview {

// An image of width x height pixels of 3 (B, G, R) or 4 (B, G, R, unused) bytes, rows
// `stride` bytes apart, top row first.
struct ImageView {
  const uint8_t* pixels = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;
  int bytesPerPixel = 0;
};

// Destination column i samples image column floor((i + 0.5) * imageWidth / destWidth), and
// likewise for rows: the source pixel under the centre of each destination pixel.
int NearestSource(int destIndex, int destLength, int sourceLength);

// The source byte offset of every destination column; rebuilt only when the destination
// width, the image width or the pixel size changes, so steady frames allocate nothing.
class ColumnMap {
 public:
  void Prepare(int destWidth, int imageWidth, int bytesPerPixel);
  const int32_t* Offsets() const { return m_offsets.data(); }

 private:
  int m_destWidth = -1;
  int m_imageWidth = -1;
  int m_bytesPerPixel = -1;
  std::vector<int32_t> m_offsets;
};

// Fills the canvas: black outside dest, the scaled image inside. Byte for byte the same as a
// black fill of the whole canvas followed by the scaled copy. dest is clipped to the canvas.
void ComposePicture(const Canvas& canvas, const DestRect& dest, const ImageView& image,
                    ColumnMap& map);

// 0xFFRRGGBB, the canvas word of black.
inline constexpr uint32_t kCanvasBlack = 0xFF000000u;

}  // namespace DShowPreview
