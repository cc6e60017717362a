// Counts the heap allocations made by the calling thread between Arm and Disarm, through a
// replacement of the global operator new (defined once, in allocation_counter.cpp).
#pragma once

namespace DShowPreview::test {

void ArmAllocationCounter();
// The allocations counted since ArmAllocationCounter.
int DisarmAllocationCounter();

}  // namespace DShowPreview::test
