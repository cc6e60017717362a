// Owns the worker threads of enrollment and verification, so their owner can close cleanly.
//
// Threads: Start, Join and CancelAndJoin are called on the owner's thread only (the dialog's, or
// the tool's main thread). The work itself runs on a new thread; it must not touch the owner
// except through thread-safe means (a LogSink that queues).
#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <thread>

#include "log_sink.h"

namespace orlin::ops {

class WorkerSet {
 public:
  WorkerSet();
  // Cancels and joins whatever still runs.
  ~WorkerSet();
  WorkerSet(const WorkerSet&) = delete;
  WorkerSet& operator=(const WorkerSet&) = delete;

  // Runs work on a new thread at once; threads that have ended are joined here on the way.
  // Work that throws ends as a normal run does (BusyFlag and EnrollDirection at 0) and
  // leaves one line naming the failure in log, when one is given.
  void Start(std::function<void()> work, LogSink* log = nullptr);
  // Waits for every worker to end on its own.
  void Join();
  // Raises CancelFlag (every exchange ends within about one read slice with "SDK error:
  // Timeout"), joins every worker, then lowers the flag again. True when a worker was still
  // running, so that its exchange may have been broken off.
  bool CancelAndJoin();
  // Workers started and not yet ended.
  std::size_t Running() const;

 private:
  struct Worker;
  void ReapEnded();
  std::list<std::unique_ptr<Worker>> workers_;
};

}  // namespace orlin::ops
