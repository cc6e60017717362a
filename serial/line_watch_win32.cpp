// The watch on Windows. The port's handle is synchronous and its reads set their own comm
// state, so a WaitCommEvent on it would stall or disturb them; the thread instead checks the
// line twice a second (SerialLineLost), and an event stops it at once.
#include <windows.h>

#include "line_watch.h"
#include "port_backend.h"
#include "serial_port.h"

namespace orlin::serial {

namespace {
constexpr DWORD kCheckMs = 500;  // a lost line is noticed within a second
}  // namespace

struct LineWatch::Signal {
  HANDLE event = nullptr;
};

void LineWatch::SignalDelete::operator()(Signal* signal) const noexcept {
  if (signal->event != nullptr) CloseHandle(signal->event);
  delete signal;
}

namespace detail {

LineWatch::SignalPtr NewSignal() {
  LineWatch::SignalPtr signal(new LineWatch::Signal);
  signal->event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (signal->event == nullptr) return nullptr;
  return signal;
}

void RaiseSignal(LineWatch::Signal& signal) { SetEvent(signal.event); }

bool AwaitLineLoss(LineWatch::Signal& signal) {
  // The watch belongs to the port open now (a device or a network port); a close or a later
  // open means that port has gone.
  const uint64_t watched = backend::PortGeneration();
  if (!SerialIsOpen()) return false;
  while (WaitForSingleObject(signal.event, kCheckMs) == WAIT_TIMEOUT) {
    if (backend::PortGeneration() != watched || !SerialIsOpen()) return false;
    if (SerialLineLost()) return true;
  }
  return false;
}

}  // namespace detail
}  // namespace orlin::serial
