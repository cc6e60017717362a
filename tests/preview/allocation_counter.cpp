#include "allocation_counter.h"

#include <cstdlib>
#include <new>

namespace {

thread_local bool t_armed = false;
thread_local int t_count = 0;

void* Allocate(std::size_t size) {
  if (t_armed) ++t_count;
  if (void* p = std::malloc(size != 0 ? size : 1)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace DShowPreview::test {

void ArmAllocationCounter() {
  t_count = 0;
  t_armed = true;
}

int DisarmAllocationCounter() {
  t_armed = false;
  return t_count;
}

}  // namespace DShowPreview::test
