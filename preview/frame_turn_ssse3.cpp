// The turn in 4 x 4 pixel blocks: four source rows are loaded, each widened to four 32-bit
// pixels, transposed as a 4 x 4 matrix of words and narrowed back to 3-byte pixels; 4-byte
// pixels are transposed as they are.
// This file is compiled with -mssse3 and is called only when the processor has SSSE3.
#include "turn_kernels.h"

#if ORLIN_TURN_X86
#include <immintrin.h>

#include "turn_tiling.h"

namespace DShowPreview {
namespace {

// Rows [x0, x0+4), columns [c0, c0+4); reads 16 bytes per source row, stores 16 bytes per
// output row (the last 4 spill into column c0+4).
inline void Block4x4(const TurnView& v, int x0, int c0) {
  const __m128i widen = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m128i narrow = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const uint8_t* s = v.Source(c0, x0, 3);
  const __m128i r0 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s)), widen);
  const __m128i r1 =
      _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + v.step)), widen);
  const __m128i r2 =
      _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2 * v.step)), widen);
  const __m128i r3 =
      _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 3 * v.step)), widen);
  const __m128i t0 = _mm_unpacklo_epi32(r0, r1);
  const __m128i t1 = _mm_unpacklo_epi32(r2, r3);
  const __m128i t2 = _mm_unpackhi_epi32(r0, r1);
  const __m128i t3 = _mm_unpackhi_epi32(r2, r3);
  uint8_t* d = v.Out(x0, c0, 3);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d),
                   _mm_shuffle_epi8(_mm_unpacklo_epi64(t0, t1), narrow));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d + v.outStride),
                   _mm_shuffle_epi8(_mm_unpackhi_epi64(t0, t1), narrow));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 2 * v.outStride),
                   _mm_shuffle_epi8(_mm_unpacklo_epi64(t2, t3), narrow));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 3 * v.outStride),
                   _mm_shuffle_epi8(_mm_unpackhi_epi64(t2, t3), narrow));
}

// Rows [x0, x0+4), columns [c0, c0+4) of 4-byte pixels: 16 bytes read and stored per row.
inline void Block4x4Words(const TurnView& v, int x0, int c0) {
  const uint8_t* s = v.Source(c0, x0, 4);
  const __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
  const __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + v.step));
  const __m128i r2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2 * v.step));
  const __m128i r3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 3 * v.step));
  const __m128i t0 = _mm_unpacklo_epi32(r0, r1);
  const __m128i t1 = _mm_unpacklo_epi32(r2, r3);
  const __m128i t2 = _mm_unpackhi_epi32(r0, r1);
  const __m128i t3 = _mm_unpackhi_epi32(r2, r3);
  uint8_t* d = v.Out(x0, c0, 4);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm_unpacklo_epi64(t0, t1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d + v.outStride), _mm_unpackhi_epi64(t0, t1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 2 * v.outStride), _mm_unpacklo_epi64(t2, t3));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 3 * v.outStride), _mm_unpackhi_epi64(t2, t3));
}

}  // namespace

void TurnSsse3(const TurnGeometry& g, const uint8_t* src, uint8_t* dst) {
  TurnWithBlocks<4, 16, 4, Block4x4, 4, Block4x4Words>(g, src, dst);
}

}  // namespace DShowPreview
#endif
