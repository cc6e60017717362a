#include "exact_buffer.h"

#include "fuzz_check.h"

// AddressSanitizer's poisoning calls where its runtime is linked in, else null: the entries
// themselves are built without the sanitizer, and plain for the regression test.
extern "C" void __asan_poison_memory_region(void const volatile* address, size_t size)
    __attribute__((weak));
extern "C" void __asan_unpoison_memory_region(void const volatile* address, size_t size)
    __attribute__((weak));

namespace orlin::fuzz {
namespace {
void Poison(const uint8_t* address, size_t size) {
  if (__asan_poison_memory_region != nullptr && size != 0)
    __asan_poison_memory_region(address, size);
}
void Unpoison(const uint8_t* address, size_t size) {
  if (__asan_unpoison_memory_region != nullptr && size != 0)
    __asan_unpoison_memory_region(address, size);
}
}  // namespace

ExactBuffer::ExactBuffer(size_t most) : most_(most), block_(new uint8_t[most]) {}

ExactBuffer::~ExactBuffer() {
  Unpoison(block_ + guardStart_, guardSize_);
  delete[] block_;
}

uint8_t* ExactBuffer::Get(size_t size) {
  // As wide as the sanitizer's own redzones; poisoning the whole rest would cost more than a run.
  constexpr size_t kGuard = 64;
  Check(size <= most_, "an exact buffer within its block");
  if (size == 0 || size > most_) return nullptr;
  const size_t start = most_ - size;
  Unpoison(block_ + guardStart_, guardSize_);
  guardSize_ = start < kGuard ? start : kGuard;
  guardStart_ = start - guardSize_;
  Poison(block_ + guardStart_, guardSize_);
  return block_ + start;
}

}  // namespace orlin::fuzz
