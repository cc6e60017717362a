#include "frame_turn.h"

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
    default:
      TurnPortable(g, src, dst);
      return;
  }
}

void TurnFrame(const TurnGeometry& g, const uint8_t* src, uint8_t* dst) {
  TurnFrameWith(BestTurnKernel(), g, src, dst);
}

}  // namespace DShowPreview
