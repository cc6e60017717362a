// The watch on POSIX: a pipe to stop it; the wait itself is the port's (it shares the port's
// close wake-up).
#include <unistd.h>

#include "line_watch.h"
#include "port_backend.h"

namespace orlin::serial {

struct LineWatch::Signal {
  int ends[2] = {-1, -1};
};

void LineWatch::SignalDelete::operator()(Signal* signal) const noexcept {
  for (const int end : signal->ends) {
    if (end >= 0) close(end);
  }
  delete signal;
}

namespace detail {

LineWatch::SignalPtr NewSignal() {
  LineWatch::SignalPtr signal(new LineWatch::Signal);
  if (!backend::MakeWakePipe(signal->ends)) {
    signal->ends[0] = signal->ends[1] = -1;
    return nullptr;
  }
  return signal;
}

void RaiseSignal(LineWatch::Signal& signal) {
  const unsigned char byte = 1;
  // The pipe is empty until now, so the byte fits; a failure leaves nothing to do.
  [[maybe_unused]] const ssize_t written = write(signal.ends[1], &byte, 1);
}

bool AwaitLineLoss(LineWatch::Signal& signal) { return backend::AwaitLineLoss(signal.ends[0]); }

}  // namespace detail
}  // namespace orlin::serial
