// Test helpers for the serial layer: a pseudo-terminal pair whose master end the test holds
// while the serial layer opens the slave's path, and a few waits with generous deadlines.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace orlin::test {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

class PtyPair {
 public:
  PtyPair();  // check Ok() before use
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  bool Ok() const { return master_ >= 0; }
  int Master() const { return master_; }
  const std::string& SlavePath() const { return slavePath_; }
  std::wstring SlaveName() const;

  // Blocks until every byte is written; false on failure.
  bool Write(const Bytes& bytes);
  // Reads until count bytes have come or timeoutMs has passed; returns what came.
  Bytes Read(size_t count, int timeoutMs);
  // Closes the master end: the slave sees a hang-up.
  void CloseMaster();

 private:
  int master_ = -1;
  std::string slavePath_;
};

// Waits until fd has at least count bytes waiting; false after timeoutMs.
bool WaitUntilWaiting(int fd, int count, int timeoutMs = 5000);

// Waits until thread tid of this process sleeps in the kernel (blocked in a wait); false after
// timeoutMs. Tests use it to close while a call is blocked; they pass either way.
bool WaitUntilSleeping(pid_t tid, int timeoutMs = 5000);

pid_t CurrentThreadId();

// Waits until some thread of this process other than the caller is blocked in poll() (or
// ppoll()) on nfds descriptors with no time-out, so that nothing but an event wakes it; returns
// its id, or 0 after timeoutMs.
pid_t WaitForEndlessPoll(int nfds, int timeoutMs = 5000);

// Milliseconds since start.
inline double ElapsedMs(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

Bytes Pattern(size_t size, uint8_t seed = 0);

}  // namespace orlin::test
