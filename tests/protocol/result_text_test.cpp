/*
 * Pins the wording that ResultText gives each kind of result code, as one table of codes and
 * expected wide strings. Zero reads as success, negative codes as SDK errors, and positive codes
 * as device errors that carry their number in parentheses.
 */
#include <gtest/gtest.h>

#include "protocol.h"

namespace {

TEST(ResultText, EveryRegion) {
  // A negative code without a name, such as -5, prints as the bare number. A positive one without
  // a name, such as 3, 11 or 256, keeps a fixed text after its number; 5 has its own, shorter
  // text.
  const std::pair<int, const wchar_t*> cases[] = {
      {0, L"OK"},
      {-1, L"SDK error: I/O failed"},
      {-2, L"SDK error: Timeout"},
      {-3, L"SDK error: Frame format error"},
      {-4, L"SDK error: Unknown"},
      {-5, L"SDK error: -5"},
      {-1000, L"SDK error: -1000"},
      {1, L"Device error (1): Command rejected"},
      {2, L"Device error (2): Process terminated"},
      {3, L"Device error (3): Unknown device error code"},
      {4, L"Device error (4): Camera open failed"},
      {5, L"Device error (5): Unknown error"},
      {6, L"Device error (6): Invalid parameter"},
      {7, L"Device error (7): Out of memory"},
      {8, L"Device error (8): No enrolled user"},
      {9, L"Device error (9): Exceeded maximum user count"},
      {10, L"Device error (10): Face already enrolled"},
      {11, L"Device error (11): Unknown device error code"},
      {12, L"Device error (12): Liveness detection failed"},
      {13, L"Device error (13): Timeout"},
      {14, L"Device error (14): Unknown device error code"},
      {19, L"Device error (19): Read file failed"},
      {20, L"Device error (20): Write file failed"},
      {21, L"Device error (21): Unknown device error code"},
      {23, L"Device error (23): RGB image not ready"},
      {240, L"Device error (240): Color camera not supported"},
      {241, L"Device error (241): Unknown device error code"},
      {255, L"Device error (255): Unknown device error code"},
      {256, L"Device error (256): Unknown device error code"},
  };
  // EXPECT_EQ lets the loop go on after a mismatch.
  for (auto [code, text] : cases) EXPECT_EQ(ResultText(code), text) << code;
}

}  // namespace
