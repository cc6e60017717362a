// Waiting with a bound: the time left to a deadline, and a poll() that outlasts signals.
#pragma once

#include <chrono>
#include <optional>

#ifndef _WIN32
#include <poll.h>
#endif

namespace orlin::serial {

using WaitClock = std::chrono::steady_clock;

// The milliseconds left until deadline, as poll() takes them: 0 once it has passed, at most
// INT_MAX.
int RemainingMs(WaitClock::time_point deadline);

#ifndef _WIN32
// poll() on fds until one is ready (the count of ready ones) or deadline passes (0), polling
// again when a signal interrupts; -1 when poll fails. Without a deadline it waits until one is
// ready.
int PollUntil(pollfd* fds, nfds_t count, std::optional<WaitClock::time_point> deadline);
#endif

}  // namespace orlin::serial
