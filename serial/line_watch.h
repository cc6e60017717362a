// Notices, without polling, when the open port's line goes away: one thread waits, with no
// time-out, until the line hangs up or fails, then calls a callback once.
//
// The watch follows the port it was started on: a close of that port ends it without a call
// (and it never keeps the port, or its lock, alive). On Windows, where the handle offers no
// wait that leaves the reads alone, the thread checks the line twice a second instead.
#pragma once

#include <functional>
#include <memory>
#include <thread>

namespace orlin::serial {

class LineWatch {
 public:
  LineWatch();
  ~LineWatch();  // stops
  LineWatch(const LineWatch&) = delete;
  LineWatch& operator=(const LineWatch&) = delete;

  // Starts watching the open port (stopping a watch that runs). onLost is called at most once,
  // on the watch's thread, when the line is lost; it must not call Stop. false when no port is
  // open or the OS refuses a thread or a wake-up object; nothing is then watched.
  bool Start(std::function<void()> onLost);

  // Ends the watch and returns once its thread (and any call of onLost) has finished. Safe to
  // call when nothing runs, and before or after the port's close.
  void Stop();

  // The platform's wake-up for Stop.
  struct Signal;
  struct SignalDelete {
    void operator()(Signal* signal) const noexcept;
  };
  using SignalPtr = std::unique_ptr<Signal, SignalDelete>;

 private:
  SignalPtr signal_;
  std::thread thread_;
};

namespace detail {
// The platform parts: a wake-up object, and the wait for the line's loss. AwaitLineLoss returns
// true when the line was lost, false when signal was raised or the port closed.
// NewSignal returns null when the OS refuses one.
LineWatch::SignalPtr NewSignal();
void RaiseSignal(LineWatch::Signal& signal);
bool AwaitLineLoss(LineWatch::Signal& signal);
}  // namespace detail

}  // namespace orlin::serial
