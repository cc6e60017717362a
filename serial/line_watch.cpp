// The watch's thread; the waits are the platform's.
#include "line_watch.h"

#include <system_error>
#include <utility>

#include "serial_port.h"

namespace orlin::serial {

LineWatch::LineWatch() = default;

LineWatch::~LineWatch() { Stop(); }

bool LineWatch::Start(std::function<void()> onLost) {
  Stop();
  if (!SerialIsOpen()) return false;
  signal_ = detail::NewSignal();
  if (!signal_) return false;
  try {
    thread_ = std::thread([signal = signal_.get(), onLost = std::move(onLost)] {
      if (detail::AwaitLineLoss(*signal) && onLost) onLost();
    });
  } catch (const std::system_error&) {
    signal_.reset();
    return false;
  }
  return true;
}

void LineWatch::Stop() {
  if (thread_.joinable()) {
    detail::RaiseSignal(*signal_);
    thread_.join();
  }
  signal_.reset();
}

}  // namespace orlin::serial
