// What the callers of the simulated module and its serving thread share, behind one lock: the
// settings (faults, timing and sizes change at run time), the user table, the kept picture and
// the record of host frames.
// Threads: every member is guarded by mu, unless it says otherwise.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "host_frame_parser.h"
#include "sim_options.h"
#include "user_database.h"

namespace orlin::sim {

struct ModuleState {
  explicit ModuleState(SimOptions o);
  ~ModuleState();
  ModuleState(const ModuleState&) = delete;
  ModuleState& operator=(const ModuleState&) = delete;

  // Called with mu held, after every change of the users or the flag.
  void SaveLocked();
  // A trace line of a simulator event; the trace callback is fixed, so no lock is needed.
  void Event(const std::string& text) const;
  // Makes the serving thread look at the settings again; from any thread, without the lock.
  void WakeServer() const;

  mutable std::mutex mu;
  mutable std::condition_variable framesArrived;
  SimOptions options;
  const std::function<void(const std::string&)> trace;  // fixed at construction
  UserDatabase db;
  std::string startupError;
  std::string databaseError;
  std::vector<uint8_t> snapshot;
  unsigned shots = 0;
  uint16_t verifyUser = 0;
  bool busy = false;
  std::vector<HostFrame> received;
  size_t rejected = 0;
  uint64_t bytesSent = 0;
  uint64_t bytesReceived = 0;
  uint64_t faultEpoch = 0;     // bumped by SetFaults; the serving thread restarts its counts
  int wakePipe[2] = {-1, -1};  // fixed at construction: wakes the serving thread
};

}  // namespace orlin::sim
