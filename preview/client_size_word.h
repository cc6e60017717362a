// A client size kept in one atomic word, so that width and height always change together.
#pragma once

#include <cstdint>

#include "frame_sink.h"

namespace DShowPreview {

inline uint64_t PackClientSize(ClientSize size) {
  const uint32_t w = size.width > 0 ? static_cast<uint32_t>(size.width) : 0;
  const uint32_t h = size.height > 0 ? static_cast<uint32_t>(size.height) : 0;
  return (uint64_t{w} << 32) | h;
}

inline ClientSize UnpackClientSize(uint64_t word) {
  return ClientSize{static_cast<int>(word >> 32), static_cast<int>(word & 0xFFFFFFFFu)};
}

}  // namespace DShowPreview
