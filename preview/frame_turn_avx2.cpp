// The turn in 8 x 8 pixel blocks: eight source rows of eight pixels are widened to 32-bit
// words (each 128-bit lane holds four pixels), transposed as an 8 x 8 matrix of words and
// narrowed back to 3-byte pixels, lane by lane; 4-byte pixels are transposed as they are.
// This file is compiled with -mavx2 and is called only when the processor has AVX2.
#include "turn_kernels.h"

#if ORLIN_TURN_X86
#include <immintrin.h>

#include "turn_tiling.h"

namespace DShowPreview {
namespace {

inline __m256i LoadWidened(const uint8_t* s, __m256i widen) {
  // Pixels 0-3 from bytes 0-11 into the low lane, pixels 4-7 from bytes 12-23 into the high one.
  const __m256i raw = _mm256_inserti128_si256(
      _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s))),
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 12)), 1);
  return _mm256_shuffle_epi8(raw, widen);
}

inline void StoreNarrowed(uint8_t* d, __m256i words, __m256i narrow) {
  const __m256i packed = _mm256_shuffle_epi8(words, narrow);
  // 12 bytes from each lane; the first store's spill is overwritten by the second.
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm256_castsi256_si128(packed));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 12), _mm256_extracti128_si256(packed, 1));
}

// Rows [x0, x0+8), columns [c0, c0+8); reads 28 bytes per source row, stores 28 bytes per
// output row (the last 4 spill into column c0+8).
inline void Block8x8(const TurnView& v, int x0, int c0) {
  const __m256i widen = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                         0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m256i narrow =
      _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                       0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const uint8_t* s = v.Source(c0, x0, 3);
  const __m256i r0 = LoadWidened(s, widen);
  const __m256i r1 = LoadWidened(s + v.step, widen);
  const __m256i r2 = LoadWidened(s + 2 * v.step, widen);
  const __m256i r3 = LoadWidened(s + 3 * v.step, widen);
  const __m256i r4 = LoadWidened(s + 4 * v.step, widen);
  const __m256i r5 = LoadWidened(s + 5 * v.step, widen);
  const __m256i r6 = LoadWidened(s + 6 * v.step, widen);
  const __m256i r7 = LoadWidened(s + 7 * v.step, widen);

  const __m256i t0 = _mm256_unpacklo_epi32(r0, r1);
  const __m256i t1 = _mm256_unpackhi_epi32(r0, r1);
  const __m256i t2 = _mm256_unpacklo_epi32(r2, r3);
  const __m256i t3 = _mm256_unpackhi_epi32(r2, r3);
  const __m256i t4 = _mm256_unpacklo_epi32(r4, r5);
  const __m256i t5 = _mm256_unpackhi_epi32(r4, r5);
  const __m256i t6 = _mm256_unpacklo_epi32(r6, r7);
  const __m256i t7 = _mm256_unpackhi_epi32(r6, r7);

  // u0-u3: pixels 0-3 (low lanes) and 4-7 (high lanes) of rows 0-3; u4-u7 the same of rows 4-7.
  const __m256i u0 = _mm256_unpacklo_epi64(t0, t2);
  const __m256i u1 = _mm256_unpackhi_epi64(t0, t2);
  const __m256i u2 = _mm256_unpacklo_epi64(t1, t3);
  const __m256i u3 = _mm256_unpackhi_epi64(t1, t3);
  const __m256i u4 = _mm256_unpacklo_epi64(t4, t6);
  const __m256i u5 = _mm256_unpackhi_epi64(t4, t6);
  const __m256i u6 = _mm256_unpacklo_epi64(t5, t7);
  const __m256i u7 = _mm256_unpackhi_epi64(t5, t7);

  uint8_t* d = v.Out(x0, c0, 3);
  const ptrdiff_t o = v.outStride;
  StoreNarrowed(d, _mm256_permute2x128_si256(u0, u4, 0x20), narrow);
  StoreNarrowed(d + o, _mm256_permute2x128_si256(u1, u5, 0x20), narrow);
  StoreNarrowed(d + 2 * o, _mm256_permute2x128_si256(u2, u6, 0x20), narrow);
  StoreNarrowed(d + 3 * o, _mm256_permute2x128_si256(u3, u7, 0x20), narrow);
  StoreNarrowed(d + 4 * o, _mm256_permute2x128_si256(u0, u4, 0x31), narrow);
  StoreNarrowed(d + 5 * o, _mm256_permute2x128_si256(u1, u5, 0x31), narrow);
  StoreNarrowed(d + 6 * o, _mm256_permute2x128_si256(u2, u6, 0x31), narrow);
  StoreNarrowed(d + 7 * o, _mm256_permute2x128_si256(u3, u7, 0x31), narrow);
}

// Rows [x0, x0+8), columns [c0, c0+8) of 4-byte pixels: 32 bytes read and stored per row.
inline void Block8x8Words(const TurnView& v, int x0, int c0) {
  const uint8_t* s = v.Source(c0, x0, 4);
  __m256i r[8];
  for (int k = 0; k < 8; ++k)
    r[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + k * v.step));
  const __m256i t0 = _mm256_unpacklo_epi32(r[0], r[1]);
  const __m256i t1 = _mm256_unpackhi_epi32(r[0], r[1]);
  const __m256i t2 = _mm256_unpacklo_epi32(r[2], r[3]);
  const __m256i t3 = _mm256_unpackhi_epi32(r[2], r[3]);
  const __m256i t4 = _mm256_unpacklo_epi32(r[4], r[5]);
  const __m256i t5 = _mm256_unpackhi_epi32(r[4], r[5]);
  const __m256i t6 = _mm256_unpacklo_epi32(r[6], r[7]);
  const __m256i t7 = _mm256_unpackhi_epi32(r[6], r[7]);
  const __m256i u0 = _mm256_unpacklo_epi64(t0, t2);
  const __m256i u1 = _mm256_unpackhi_epi64(t0, t2);
  const __m256i u2 = _mm256_unpacklo_epi64(t1, t3);
  const __m256i u3 = _mm256_unpackhi_epi64(t1, t3);
  const __m256i u4 = _mm256_unpacklo_epi64(t4, t6);
  const __m256i u5 = _mm256_unpackhi_epi64(t4, t6);
  const __m256i u6 = _mm256_unpacklo_epi64(t5, t7);
  const __m256i u7 = _mm256_unpackhi_epi64(t5, t7);
  uint8_t* d = v.Out(x0, c0, 4);
  const ptrdiff_t o = v.outStride;
  const auto store = [](uint8_t* at, __m256i words) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), words);
  };
  store(d, _mm256_permute2x128_si256(u0, u4, 0x20));
  store(d + o, _mm256_permute2x128_si256(u1, u5, 0x20));
  store(d + 2 * o, _mm256_permute2x128_si256(u2, u6, 0x20));
  store(d + 3 * o, _mm256_permute2x128_si256(u3, u7, 0x20));
  store(d + 4 * o, _mm256_permute2x128_si256(u0, u4, 0x31));
  store(d + 5 * o, _mm256_permute2x128_si256(u1, u5, 0x31));
  store(d + 6 * o, _mm256_permute2x128_si256(u2, u6, 0x31));
  store(d + 7 * o, _mm256_permute2x128_si256(u3, u7, 0x31));
}

}  // namespace

void TurnAvx2(const TurnGeometry& g, const uint8_t* src, uint8_t* dst) {
  TurnWithBlocks<8, 28, 4, Block8x8, 8, Block8x8Words>(g, src, dst);
}

}  // namespace DShowPreview
#endif
