// The instruction-set kernels of the turn, each in a source file of its own compiled for its
// instruction set. Internal to the preview library; frame_turn.h is the interface.
#pragma once

#include <cstdint>

#include "frame_turn.h"

#if defined(__x86_64__) || defined(__i386__)
#define ORLIN_TURN_X86 1
#else
#define ORLIN_TURN_X86 0
#endif

namespace DShowPreview {

#if ORLIN_TURN_X86
void TurnSsse3(const TurnGeometry& g, const uint8_t* src, uint8_t* dst);
void TurnAvx2(const TurnGeometry& g, const uint8_t* src, uint8_t* dst);
#endif

}  // namespace DShowPreview
