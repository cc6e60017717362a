// The fuzz harness's exact-size buffers: a buffer that did not end where the code under test
// may write would let an overflow pass unseen in every target.
#include <gtest/gtest.h>

#include "exact_buffer.h"

#if defined(__SANITIZE_ADDRESS__)
#define ORLIN_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORLIN_TEST_ASAN 1
#endif
#endif

namespace orlin::fuzz {
namespace {

TEST(ExactBuffer, EverySizeEndsAtTheBlocksEnd) {
  ExactBuffer buffer(100);
  uint8_t* const end = buffer.Get(100) + 100;
  for (size_t size : {1u, 7u, 64u, 65u, 99u, 100u}) {
    SCOPED_TRACE(size);
    uint8_t* const bytes = buffer.Get(size);
    ASSERT_NE(bytes, nullptr);
    EXPECT_EQ(bytes + size, end);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i);  // all of it usable
  }
  EXPECT_EQ(buffer.Get(0), nullptr);
}

#ifdef ORLIN_TEST_ASAN
// Where AddressSanitizer runs, a byte past the buffer or just before it is caught.
void Touch(uint8_t* bytes, std::ptrdiff_t at) {
  volatile uint8_t* const p = bytes + at;
  *p = 1;
}

TEST(ExactBufferDeathTest, AByteOnEitherSideIsCaught) {
  ExactBuffer buffer(4096);
  for (size_t size : {1u, 13u, 4000u}) {
    SCOPED_TRACE(size);
    uint8_t* const bytes = buffer.Get(size);
    Touch(bytes, 0);
    Touch(bytes, static_cast<std::ptrdiff_t>(size) - 1);
    EXPECT_DEATH(Touch(bytes, static_cast<std::ptrdiff_t>(size)), "heap-buffer-overflow");
    EXPECT_DEATH(Touch(bytes, -9), "use-after-poison");
  }
}
#endif

}  // namespace
}  // namespace orlin::fuzz
