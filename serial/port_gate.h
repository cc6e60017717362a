// Keeps the port handle alive while hook calls use it.
//
// Every hook call enters the gate before it reads the handle and leaves it when done. A close
// first shuts the gate, so that later calls fail at once, then wakes the calls inside and waits
// until the last has left; only then is the handle closed. The hot path costs two atomic
// increments and a load, no lock.
#pragma once

#include <atomic>
#include <chrono>
#include <thread>

namespace orlin::serial {

class PortGate {
 public:
  // false once a close has begun: the caller must not touch the handle.
  bool Enter() noexcept {
    // Both sides use sequentially consistent order, so either the close sees this call
    // counted or this call sees the close.
    users_.fetch_add(1);
    if (closing_.load()) {
      users_.fetch_sub(1);
      return false;
    }
    return true;
  }

  void Leave() noexcept { users_.fetch_sub(1); }

  // Shuts the gate and returns once no call is inside. wake() is called now and then until
  // then, to break calls out of their waits.
  template <typename Wake>
  void ShutAndWait(Wake&& wake) {
    closing_.store(true);
    while (users_.load() != 0) {
      wake();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // Opens the gate again once the handle has been retired.
  void Reopen() noexcept { closing_.store(false); }

  bool Closing() const noexcept { return closing_.load(); }

 private:
  std::atomic<int> users_{0};
  std::atomic<bool> closing_{false};
};

// One hook call's passage through the gate.
class PortUse {
 public:
  explicit PortUse(PortGate& gate) noexcept : gate_(gate), entered_(gate.Enter()) {}
  ~PortUse() {
    if (entered_) gate_.Leave();
  }
  PortUse(const PortUse&) = delete;
  PortUse& operator=(const PortUse&) = delete;
  explicit operator bool() const noexcept { return entered_; }

 private:
  PortGate& gate_;
  bool entered_;
};

}  // namespace orlin::serial
