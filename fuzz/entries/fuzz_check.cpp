/*
 * Sends each failed check to one process-wide handler pointer, which starts as print-and-abort and
 * is never null, so Fail calls it without a test.
 */
#include "fuzz_check.h"

#include <cstdio>
#include <cstdlib>

namespace orlin::fuzz {
namespace {

void PrintAndAbort(const char* what) {
  std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
  std::abort();
}

FailureHandler g_handler = &PrintAndAbort;

}  // namespace

void SetFailureHandler(FailureHandler handler) {
  g_handler = handler != nullptr ? handler : &PrintAndAbort;
}
void ResetFailureHandler() { g_handler = &PrintAndAbort; }
void Fail(const char* what) { g_handler(what); }

}  // namespace orlin::fuzz
