#include "compose_picture.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>

namespace DShowPreview {

int NearestSource(int destIndex, int destLength, int sourceLength) {
  const int64_t s = (2 * static_cast<int64_t>(destIndex) + 1) * sourceLength /
                    (2 * static_cast<int64_t>(destLength));
  return static_cast<int>(std::min<int64_t>(s, sourceLength - 1));
}

void ColumnMap::Prepare(int destWidth, int imageWidth, int bytesPerPixel) {
  if (destWidth == m_destWidth && imageWidth == m_imageWidth && bytesPerPixel == m_bytesPerPixel)
    return;
  m_offsets.resize(static_cast<size_t>(destWidth));
  for (int i = 0; i < destWidth; ++i) {
    m_offsets[static_cast<size_t>(i)] = NearestSource(i, destWidth, imageWidth) * bytesPerPixel;
  }
  m_destWidth = destWidth;
  m_imageWidth = imageWidth;
  m_bytesPerPixel = bytesPerPixel;
}

namespace {

inline uint32_t* CanvasRow(const Canvas& c, int y) {
  return reinterpret_cast<uint32_t*>(c.pixels + static_cast<ptrdiff_t>(y) * c.stride);
}

// Black words from a ready-made run: a copy is several times faster than storing word by word.
void FillBlack(uint32_t* out, int count) {
  static constexpr auto kRun = [] {
    std::array<uint32_t, 256> run{};
    run.fill(kCanvasBlack);
    return run;
  }();
  while (count > 0) {
    const int n = std::min<int>(count, static_cast<int>(kRun.size()));
    std::memcpy(out, kRun.data(), static_cast<size_t>(n) * 4);
    out += n;
    count -= n;
  }
}

// One destination row segment from one image row.
void ScaleRow(uint32_t* out, int count, const uint8_t* row, int rowBytes, const int32_t* offsets,
              int bpp) {
  constexpr bool kLittleEndian = std::endian::native == std::endian::little;
  int i = 0;
  if (bpp == 3) {
    // Four bytes are read per pixel while the fourth stays within the row's pixels.
    int wide = kLittleEndian ? count : 0;
    while (wide > 0 && offsets[wide - 1] + 4 > rowBytes) --wide;
#pragma GCC unroll 4
    for (; i < wide; ++i) {
      uint32_t word;
      std::memcpy(&word, row + offsets[i], 4);
      out[i] = kCanvasBlack | (word & 0x00FFFFFFu);
    }
    for (; i < count; ++i) {
      const uint8_t* p = row + offsets[i];
      out[i] = kCanvasBlack | p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
    }
  } else {
    for (; i < count; ++i) {
      const uint8_t* p = row + offsets[i];
      out[i] = kCanvasBlack | p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16);
    }
  }
}

}  // namespace

void ComposePicture(const Canvas& canvas, const DestRect& dest, const ImageView& image,
                    ColumnMap& map) {
  if (canvas.pixels == nullptr || canvas.width <= 0 || canvas.height <= 0) return;
  // The part of dest inside the canvas, in destination coordinates.
  const int left = std::max(dest.x, 0);
  const int top = std::max(dest.y, 0);
  const int right = std::min(dest.x + std::max(dest.width, 0), canvas.width);
  const int bottom = std::min(dest.y + std::max(dest.height, 0), canvas.height);
  const bool drawn = left < right && top < bottom && image.pixels != nullptr && image.width > 0 &&
                     image.height > 0 && (image.bytesPerPixel == 3 || image.bytesPerPixel == 4);
  if (!drawn) {
    for (int y = 0; y < canvas.height; ++y) FillBlack(CanvasRow(canvas, y), canvas.width);
    return;
  }
  map.Prepare(dest.width, image.width, image.bytesPerPixel);
  const int32_t* offsets = map.Offsets() + (left - dest.x);
  const int count = right - left;
  const int rowBytes = image.width * image.bytesPerPixel;
  int lastSource = -1;
  const uint32_t* lastRow = nullptr;
  for (int y = 0; y < canvas.height; ++y) {
    uint32_t* out = CanvasRow(canvas, y);
    if (y < top || y >= bottom) {
      FillBlack(out, canvas.width);
      continue;
    }
    FillBlack(out, left);
    FillBlack(out + right, canvas.width - right);
    const int source = NearestSource(y - dest.y, dest.height, image.height);
    if (source == lastSource) {
      // Enlarging repeats image rows: copy the row already scaled.
      std::memcpy(out + left, lastRow + left, static_cast<size_t>(count) * 4);
    } else {
      ScaleRow(out + left, count, image.pixels + static_cast<ptrdiff_t>(source) * image.stride,
               rowBytes, offsets, image.bytesPerPixel);
      lastSource = source;
    }
    lastRow = out;
  }
}

}  // namespace DShowPreview
