// The quarter turn clockwise of a video frame into the callback's image buffer.
//
// For picture row y and column x of a W x H frame, the pixel moves to row x, column H - 1 - y
// of the turned image (H wide, W high). The bytes of each pixel are copied as they are.
// Every kernel gives exactly the bytes of TurnFrameReference (turn_reference.h); bytes of the
// image buffer beyond each row's pixels are never written, and no byte of the frame beyond
// each row's W pixels is read.
//
// Threads: pure functions over the caller's buffers; any thread.
#pragma once

#include <cstdint>

namespace DShowPreview {

struct TurnGeometry {
  int width = 0;          // W, frame width in pixels
  int height = 0;         // H, frame height in pixels
  int bytesPerPixel = 0;  // 3 or 4
  int srcStride = 0;      // bytes per frame row
  int outStride = 0;      // bytes per row of the turned image
  bool bottomUp = true;   // the frame holds the picture's bottom row first
};

enum class TurnKernel {
  Portable,  // cache-blocked, plain C++
  Ssse3,     // cache-blocked, 4 x 4 pixel blocks in SSE registers
  Avx2,      // cache-blocked, 8 x 8 pixel blocks in AVX registers
};

// Whether this processor (and this build) can run the kernel. Portable always can.
bool TurnKernelAvailable(TurnKernel kernel);
// The fastest kernel available here; chosen once.
TurnKernel BestTurnKernel();
const char* TurnKernelName(TurnKernel kernel);

// Turns with the best kernel. geometry must be valid: W, H > 0, 3 or 4 bytes per pixel,
// strides of at least W and H pixels; src holds H rows, dst W rows.
void TurnFrame(const TurnGeometry& geometry, const uint8_t* src, uint8_t* dst);
// Turns with the given kernel, which must be available.
void TurnFrameWith(TurnKernel kernel, const TurnGeometry& geometry, const uint8_t* src,
                   uint8_t* dst);

}  // namespace DShowPreview
