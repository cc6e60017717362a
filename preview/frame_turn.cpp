/*
 * Dispatches a frame's turn to one of the kernels and finds out which is fastest. TurnFrame goes
 * by processor support alone, while TurnChooser times real frames: Next hands out a kernel, the
 * turn runs, and Took records the time and settles the choice after the last trial. Both paths end
 * in TurnFrameWith.
 */
#include "frame_turn.h"

#include <chrono>
#include <limits>

#include "turn_kernels.h"
#include "turn_tiling.h"

namespace DShowPreview {

bool TurnKernelAvailable(TurnKernel kernel) {
  switch (kernel) {
    case TurnKernel::Portable:
      return true;
#if ORLIN_TURN_X86
    case TurnKernel::Ssse3:
      __builtin_cpu_init();
      return __builtin_cpu_supports("ssse3");
    case TurnKernel::Avx2:
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2");
#else
    case TurnKernel::Ssse3:
    case TurnKernel::Avx2:
      return false;
#endif
  }
  return false;
}

TurnKernel BestTurnKernel() {
  static const TurnKernel best = [] {
    if (TurnKernelAvailable(TurnKernel::Avx2)) return TurnKernel::Avx2;
    if (TurnKernelAvailable(TurnKernel::Ssse3)) return TurnKernel::Ssse3;
    return TurnKernel::Portable;
  }();
  return best;
}

const char* TurnKernelName(TurnKernel kernel) {
  switch (kernel) {
    case TurnKernel::Portable:
      return "portable";
    case TurnKernel::Ssse3:
      return "ssse3";
    case TurnKernel::Avx2:
      return "avx2";
  }
  return "?";
}

void TurnFrameWith(TurnKernel kernel, const TurnGeometry& g, const uint8_t* src, uint8_t* dst) {
  switch (kernel) {
#if ORLIN_TURN_X86
    case TurnKernel::Ssse3:
      TurnSsse3(g, src, dst);
      return;
    case TurnKernel::Avx2:
      TurnAvx2(g, src, dst);
      return;
#endif
    // In a build without the x86 kernels, Ssse3 and Avx2 land here too.
    default:
      TurnPortable(g, src, dst);
      return;
  }
}

void TurnFrame(const TurnGeometry& g, const uint8_t* src, uint8_t* dst) {
  TurnFrameWith(BestTurnKernel(), g, src, dst);
}

namespace {

bool SameGeometry(const TurnGeometry& a, const TurnGeometry& b) {
  return a.width == b.width && a.height == b.height && a.bytesPerPixel == b.bytesPerPixel &&
         a.srcStride == b.srcStride && a.outStride == b.outStride && a.bottomUp == b.bottomUp;
}

}  // namespace

void TurnChooser::Restart(const TurnGeometry& geometry) {
  m_geometry = geometry;
  m_candidateCount = 0;
  for (TurnKernel kernel : {TurnKernel::Portable, TurnKernel::Ssse3, TurnKernel::Avx2}) {
    if (TurnKernelAvailable(kernel)) m_candidates[m_candidateCount++] = kernel;
  }
  for (int64_t& fastest : m_fastest) fastest = std::numeric_limits<int64_t>::max();
  m_trial = 0;
  m_current = -1;
  // Portable is always a candidate, so the count is at least 1; when it stands alone there is
  // nothing to compare and no trial runs.
  m_decided = m_candidateCount == 1;
  m_chosen = m_candidates[0];
}

TurnKernel TurnChooser::Next(const TurnGeometry& geometry) {
  if (m_candidateCount == 0 || !SameGeometry(geometry, m_geometry)) Restart(geometry);
  if (m_decided) return m_chosen;
  // Rounds alternate their order, so that no kernel always follows the same one.
  const int round = m_trial / m_candidateCount;
  const int k = m_trial % m_candidateCount;
  // With three candidates the nine trials run 0 1 2, 2 1 0, 0 1 2.
  m_current = round % 2 == 0 ? k : m_candidateCount - 1 - k;
  return m_candidates[m_current];
}

void TurnChooser::Took(int64_t nanoseconds) {
  // m_current is reset after each recorded time, so a second Took without a new Next is ignored
  // and one turn never counts as two trials.
  if (m_decided || m_current < 0) return;
  if (nanoseconds < m_fastest[m_current]) m_fastest[m_current] = nanoseconds;
  m_current = -1;
  if (++m_trial < kTrialRounds * m_candidateCount) return;
  int best = 0;
  for (int i = 1; i < m_candidateCount; ++i) {
    // The strict comparison leaves a tie with the earlier candidate, the narrower kernel.
    if (m_fastest[i] < m_fastest[best]) best = i;
  }
  m_chosen = m_candidates[best];
  m_decided = true;
}

void TurnChooser::Turn(const TurnGeometry& geometry, const uint8_t* src, uint8_t* dst) {
  const TurnKernel kernel = Next(geometry);
  // Tested only after Next, which may have restarted the trial for a new geometry. Once decided,
  // frames are turned without reading the clock.
  if (m_decided) {
    TurnFrameWith(kernel, geometry, src, dst);
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  TurnFrameWith(kernel, geometry, src, dst);
  Took(
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
          .count());
}

}  // namespace DShowPreview
