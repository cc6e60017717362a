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
// The widest kernel available here, the choice before anything has been measured.
TurnKernel BestTurnKernel();
const char* TurnKernelName(TurnKernel kernel);

// Turns with the best kernel. geometry must be valid: W, H > 0, 3 or 4 bytes per pixel,
// strides of at least W and H pixels; src holds H rows, dst W rows.
void TurnFrame(const TurnGeometry& geometry, const uint8_t* src, uint8_t* dst);
// Turns with the given kernel, which must be available.
void TurnFrameWith(TurnKernel kernel, const TurnGeometry& geometry, const uint8_t* src,
                   uint8_t* dst);

// Which kernel is fastest depends on the pixel size, the frame size and the processor's
// caches, so it is measured on the frames themselves: the first frames of a geometry are
// turned by every available kernel in turn, kTrialRounds rounds, and the kernel whose fastest
// turn was the fastest turns all the frames after them. The fastest of each kernel's turns
// counts, which load on the machine in one round cannot sway. A new geometry is measured anew.
// Threads: one thread at a time.
class TurnChooser {
 public:
  static constexpr int kTrialRounds = 3;

  // The kernel for the next frame of this geometry.
  TurnKernel Next(const TurnGeometry& geometry);
  // How long the turn by the kernel Next gave took; not needed once Chosen() has a kernel.
  void Took(int64_t nanoseconds);
  // Whether the trial of the current geometry is over, and its choice.
  bool Decided() const { return m_decided; }
  TurnKernel Chosen() const { return m_chosen; }

  // Next, the turn and Took, timed by the steady clock.
  void Turn(const TurnGeometry& geometry, const uint8_t* src, uint8_t* dst);

 private:
  static constexpr int kKernels = 3;
  void Restart(const TurnGeometry& geometry);

  TurnGeometry m_geometry;
  TurnKernel m_candidates[kKernels] = {};
  int m_candidateCount = 0;
  int64_t m_fastest[kKernels] = {};
  int m_trial = 0;     // turns timed so far
  int m_current = -1;  // candidate index of the turn being timed
  bool m_decided = false;
  TurnKernel m_chosen = TurnKernel::Portable;
};

}  // namespace DShowPreview
