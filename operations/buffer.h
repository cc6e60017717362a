// Internal: heap blocks of a size the module or a file announces, refused rather than thrown.
#pragma once

#include <cstdint>
#include <memory>

namespace orlin::ops::detail {

// An uninitialised block of size bytes, or null when it cannot be had.
std::unique_ptr<uint8_t[]> TryAllocate(uint64_t size);

// Tests only: every request above bytes fails as if memory were exhausted (default: no limit).
void SetAllocationLimitForTesting(uint64_t bytes);

}  // namespace orlin::ops::detail
