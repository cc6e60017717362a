// The simulated module on a pseudo-terminal of its own, served on a thread of its own: the
// in-process form for tests and the console's demo mode.
//
// Start creates the pair and puts the terminal side into raw mode at once (no echo, even before
// the host opens it); the host opens PortPath like any serial port. The simulator keeps one
// descriptor of the terminal side open and never reads it, so the host can close and open the
// port again and again without the pair being torn down.
//
// Threads: Start, Stop and the destructor from one owning thread; PortPath and Module from any
// thread while started (the module itself is thread-safe).
#pragma once

#include <atomic>
#include <string>
#include <thread>

#include "module_simulator.h"
#include "sim_options.h"

namespace orlin::sim {

class PtySimulator {
 public:
  explicit PtySimulator(SimOptions options = {});
  ~PtySimulator();
  PtySimulator(const PtySimulator&) = delete;
  PtySimulator& operator=(const PtySimulator&) = delete;

  // Creates the pty pair and starts serving it; false (and a reason) when that fails or the
  // module's database could not be read. A started simulator is stopped first.
  bool Start(std::string* error = nullptr);
  // The terminal side, e.g. /dev/pts/7; empty before Start.
  const std::string& PortPath() const { return portPath_; }
  ModuleSimulator& Module() { return module_; }
  // False once serving has ended on its own (the close fault, a line failure) or been stopped.
  bool Serving() const { return serving_.load(); }
  // How serving ended; meaningful once Serving() is false after a Start.
  ServeEnd End() const { return end_.load(); }
  // Ends serving and joins the thread; the pair is gone afterwards. Safe to call twice.
  void Stop();

 private:
  ModuleSimulator module_;
  std::string portPath_;
  int terminalFd_ = -1;  // held open, never read
  std::atomic<bool> serving_{false};
  std::atomic<ServeEnd> end_{ServeEnd::kStopped};
  std::jthread thread_;
};

}  // namespace orlin::sim
