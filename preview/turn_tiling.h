// Shared by the turn kernels: the turn seen as a transpose, and the tiled walk over it.
// Included by each kernel's source file, which is compiled for its own instruction set, so
// everything here has internal linkage and no standard template is instantiated: a shared
// instantiation could be linked from the AVX2 file into code that runs anywhere.
//
// Output column c (0 .. H-1) of the turned image holds picture row H-1-c: memory row c of a
// bottom-up frame, memory row H-1-c of a top-down one. With base and step chosen per
// orientation, output row x column c is source pixel x of the row at base + c * step, so the
// turn is a transpose whatever the orientation.
//
// Wide stores may spill a few bytes past the block they write, into the next output columns of
// the same row. The walk writes every output row in ascending columns (column tiles outermost,
// blocks in ascending order, the tail of a row last and exactly), so a spill is always
// overwritten later, and never lands beyond the row's last pixel.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "frame_turn.h"

namespace DShowPreview {
namespace {

constexpr int MinOf(int a, int b) { return a < b ? a : b; }

struct TurnView {
  const uint8_t* base;  // source row of output column 0
  ptrdiff_t step;       // from the source row of one output column to that of the next
  uint8_t* dst;
  ptrdiff_t outStride;
  int columns;  // output columns: H
  int rows;     // output rows: W

  TurnView(const TurnGeometry& g, const uint8_t* src, uint8_t* out)
      : base(g.bottomUp ? src : src + static_cast<ptrdiff_t>(g.height - 1) * g.srcStride),
        step(g.bottomUp ? g.srcStride : -static_cast<ptrdiff_t>(g.srcStride)),
        dst(out),
        outStride(g.outStride),
        columns(g.height),
        rows(g.width) {}

  const uint8_t* Source(int column, int row, int bpp) const {
    return base + column * step + static_cast<ptrdiff_t>(row) * bpp;
  }
  uint8_t* Out(int row, int column, int bpp) const {
    return dst + row * outStride + static_cast<ptrdiff_t>(column) * bpp;
  }
};

// Rows [x0, x1), columns [c0, c1), every pixel written exactly.
inline void CopyExact3(const TurnView& v, int x0, int x1, int c0, int c1) {
  for (int x = x0; x < x1; ++x) {
    uint8_t* d = v.Out(x, c0, 3);
    const uint8_t* s = v.Source(c0, x, 3);
    for (int c = c0; c < c1; ++c, d += 3, s += v.step) {
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
    }
  }
}

// Rows [x0, x1), columns [c0, c1) with one 4-byte load and store per pixel where the fourth
// byte stays inside the source row and the output row's pixels.
inline void CopyWide3(const TurnView& v, int x0, int x1, int c0, int c1) {
  const int wideEnd = c1 < v.columns ? c1 : c1 - 1;
  for (int x = x0; x < x1; ++x) {
    if (x + 1 >= v.rows) {
      CopyExact3(v, x, x + 1, c0, c1);
      continue;
    }
    uint8_t* d = v.Out(x, c0, 3);
    const uint8_t* s = v.Source(c0, x, 3);
    int c = c0;
    for (; c < wideEnd; ++c, d += 3, s += v.step) {
      uint32_t pixel;
      std::memcpy(&pixel, s, 4);
      std::memcpy(d, &pixel, 4);
    }
    CopyExact3(v, x, x + 1, c, c1);
  }
}

// Rows [x0, x1), columns [c0, c1), kRows rows by two columns at a time: 8-byte loads 6 bytes
// apart give the pixels of two rows each, and the two columns' pixels of one row are joined
// into one 8-byte store, whose last 2 bytes spill.
template <int kRows>
inline void CopyWide3Block(const TurnView& v, int x0, int x1, int c0, int c1) {
  static_assert(kRows % 2 == 0);
  constexpr uint64_t kPixel = 0xFFFFFF;
  int x = x0;
  // The last load reads up to byte 3 * kRows + 1 from pixel x: within the row's W pixels.
  for (; std::endian::native == std::endian::little && x + kRows <= x1 &&
         3 * x + 3 * kRows + 2 <= 3 * v.rows;
       x += kRows) {
    uint8_t* d = v.Out(x, c0, 3);
    const uint8_t* s = v.Source(c0, x, 3);
    int c = c0;
    for (; c + 2 <= c1 && c + 2 < v.columns; c += 2, d += 6, s += 2 * v.step) {
#pragma GCC unroll 8
      for (int k = 0; k < kRows / 2; ++k) {
        uint64_t a;
        uint64_t b;
        std::memcpy(&a, s + 6 * k, 8);
        std::memcpy(&b, s + v.step + 6 * k, 8);
        const uint64_t even = (a & kPixel) | ((b & kPixel) << 24);
        const uint64_t odd = ((a >> 24) & kPixel) | (((b >> 24) & kPixel) << 24);
        std::memcpy(d + (2 * k) * v.outStride, &even, 8);
        std::memcpy(d + (2 * k + 1) * v.outStride, &odd, 8);
      }
    }
    CopyExact3(v, x, x + kRows, c, c1);
  }
  CopyWide3(v, x, x1, c0, c1);
}

inline void Copy4(const TurnView& v, int x0, int x1, int c0, int c1) {
  for (int x = x0; x < x1; ++x) {
    uint8_t* d = v.Out(x, c0, 4);
    const uint8_t* s = v.Source(c0, x, 4);
    for (int c = c0; c < c1; ++c, d += 4, s += v.step) std::memcpy(d, s, 4);
  }
}

// Rows [x0, x1), columns [c0, c1) of 4-byte pixels, kRows rows by two columns at a time: one
// 8-byte load gives two rows' pixels of a column, and two columns' pixels of a row are joined
// into one 8-byte store.
template <int kRows>
inline void CopyWide4Block(const TurnView& v, int x0, int x1, int c0, int c1) {
  static_assert(kRows % 2 == 0);
  constexpr uint64_t kLow = 0xFFFFFFFFu;
  int x = x0;
  for (; std::endian::native == std::endian::little && x + kRows <= x1; x += kRows) {
    uint8_t* d = v.Out(x, c0, 4);
    const uint8_t* s = v.Source(c0, x, 4);
    int c = c0;
    for (; c + 2 <= c1; c += 2, d += 8, s += 2 * v.step) {
#pragma GCC unroll 8
      for (int k = 0; k < kRows / 2; ++k) {
        uint64_t a;
        uint64_t b;
        std::memcpy(&a, s + 8 * k, 8);
        std::memcpy(&b, s + v.step + 8 * k, 8);
        const uint64_t even = (a & kLow) | (b << 32);
        const uint64_t odd = (a >> 32) | (b & ~kLow);
        std::memcpy(d + (2 * k) * v.outStride, &even, 8);
        std::memcpy(d + (2 * k + 1) * v.outStride, &odd, 8);
      }
    }
    Copy4(v, x, x + kRows, c, c1);
  }
  Copy4(v, x, x1, c0, c1);
}

// The tiled walk: Block(v, x0, x1, c0, c1) turns one tile; tiles are visited column tile by
// column tile, so each output row is written in ascending columns.
template <int kTileColumns, int kTileRows, class Block>
inline void WalkTiles(const TurnView& v, Block block) {
  for (int c0 = 0; c0 < v.columns; c0 += kTileColumns) {
    const int c1 = MinOf(c0 + kTileColumns, v.columns);
    for (int x0 = 0; x0 < v.rows; x0 += kTileRows) {
      block(v, x0, MinOf(x0 + kTileRows, v.rows), c0, c1);
    }
  }
}

// A kernel that turns 3-byte pixels in kBlock x kBlock blocks in vector registers:
// kBlockFn(v, x, c) turns rows [x, x + kBlock) and columns [c, c + kBlock), loading kLoadBytes
// from pixel x of each source row and storing 3 * kBlock + kSpillBytes bytes per output row.
// The spill lands in the columns after the block, so a block is taken only where those exist
// (never in the row padding) and are written later; the rest of a tile is copied exactly.
template <int kBlock, int kLoadBytes, int kSpillBytes, void (*kBlockFn)(const TurnView&, int, int)>
inline void TileOfBlocks3(const TurnView& v, int x0, int x1, int c0, int c1) {
  constexpr int kSpillColumns = (kSpillBytes + 2) / 3;
  int x = x0;
  // The loads must lie within the row's W pixels.
  for (; x + kBlock <= x1 && 3 * x + kLoadBytes <= 3 * v.rows; x += kBlock) {
    int c = c0;
    for (; c + kBlock <= c1 && c + kBlock + kSpillColumns <= v.columns; c += kBlock)
      kBlockFn(v, x, c);
    CopyExact3(v, x, x + kBlock, c, c1);
  }
  CopyWide3(v, x, x1, c0, c1);
}

// Tiles of 4-byte pixels: output columns by output rows.
constexpr int kTileColumns4 = 32;
constexpr int kTileRows4 = 32;

// The same for 4-byte pixels, whose blocks read and write exactly their own pixels.
template <int kBlock, void (*kBlockFn)(const TurnView&, int, int)>
inline void TileOfBlocks4(const TurnView& v, int x0, int x1, int c0, int c1) {
  int x = x0;
  for (; x + kBlock <= x1; x += kBlock) {
    int c = c0;
    for (; c + kBlock <= c1; c += kBlock) kBlockFn(v, x, c);
    Copy4(v, x, x + kBlock, c, c1);
  }
  Copy4(v, x, x1, c0, c1);
}

template <int kBlock, int kLoadBytes, int kSpillBytes, void (*kBlockFn)(const TurnView&, int, int),
          int kBlock4, void (*kBlockFn4)(const TurnView&, int, int)>
inline void TurnWithBlocks(const TurnGeometry& g, const uint8_t* src, uint8_t* dst) {
  const TurnView v(g, src, dst);
  if (g.bytesPerPixel == 3) {
    WalkTiles<512, 16>(v, TileOfBlocks3<kBlock, kLoadBytes, kSpillBytes, kBlockFn>);
  } else {
    WalkTiles<kTileColumns4, kTileRows4>(v, TileOfBlocks4<kBlock4, kBlockFn4>);
  }
}

inline void TurnPortable(const TurnGeometry& g, const uint8_t* src, uint8_t* dst) {
  const TurnView v(g, src, dst);
  if (g.bytesPerPixel == 3) {
    WalkTiles<256, 32>(v, CopyWide3Block<8>);
  } else {
    WalkTiles<kTileColumns4, kTileRows4>(v, CopyWide4Block<8>);
  }
}

}  // namespace
}  // namespace DShowPreview
