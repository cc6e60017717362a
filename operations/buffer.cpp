#include "buffer.h"

#include <atomic>
#include <cstddef>
#include <limits>
#include <new>

namespace orlin::ops::detail {

namespace {
std::atomic<uint64_t> gLimit{std::numeric_limits<uint64_t>::max()};
}

std::unique_ptr<uint8_t[]> TryAllocate(uint64_t size) {
  if (size > gLimit.load() || size > std::numeric_limits<std::size_t>::max()) return nullptr;
  // At least one byte, so an empty block is still a valid pointer.
  return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[size == 0 ? 1 : size]);
}

void SetAllocationLimitForTesting(uint64_t bytes) { gLimit.store(bytes); }

}  // namespace orlin::ops::detail
