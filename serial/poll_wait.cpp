#include "poll_wait.h"

#include <cerrno>
#include <climits>

namespace orlin::serial {

int RemainingMs(WaitClock::time_point deadline) {
  const auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - WaitClock::now()).count();
  return left <= 0 ? 0 : left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

#ifndef _WIN32
int PollUntil(pollfd* fds, nfds_t count, std::optional<WaitClock::time_point> deadline) {
  for (;;) {
    const int waitMs = deadline ? RemainingMs(*deadline) : -1;
    const int ready = poll(fds, count, waitMs);
    if (ready > 0) return ready;
    if (ready == 0) {
      // poll may wake a little early; only a deadline that has passed ends the wait.
      if (waitMs == 0) return 0;
      continue;
    }
    if (errno != EINTR) return -1;
  }
}
#endif

}  // namespace orlin::serial
