// How a fuzz entry reports a broken invariant.
//
// Under libFuzzer a broken invariant must be a crash, so that the input is kept as an artifact;
// the regression test instead wants to collect the failures and report them as test failures.
// Single-threaded, like the entries themselves.
#pragma once

namespace orlin::fuzz {

using FailureHandler = void (*)(const char* what);

// The default handler prints what failed and aborts.
void SetFailureHandler(FailureHandler handler);
void ResetFailureHandler();

void Fail(const char* what);
inline void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

}  // namespace orlin::fuzz
