#include "worker_set.h"

#include <atomic>

#include "link_claim.h"

namespace orlin::ops {

struct WorkerSet::Worker {
  std::thread thread;
  std::atomic<bool> ended{false};
};

WorkerSet::WorkerSet() = default;
WorkerSet::~WorkerSet() { CancelAndJoin(); }

void WorkerSet::Start(std::function<void()> work) {
  ReapEnded();
  auto worker = std::make_unique<Worker>();
  Worker* raw = worker.get();
  raw->thread = std::thread([raw, work = std::move(work)] {
    // A failing worker must not take its owner down; operations report through their log.
    try {
      work();
    } catch (...) {
    }
    raw->ended.store(true);
  });
  workers_.push_back(std::move(worker));
}

void WorkerSet::Join() {
  for (auto& worker : workers_) worker->thread.join();
  workers_.clear();
}

bool WorkerSet::CancelAndJoin() {
  ReapEnded();
  if (workers_.empty()) return false;
  CancelRaised cancel;
  Join();
  return true;
}

std::size_t WorkerSet::Running() const {
  std::size_t running = 0;
  for (const auto& worker : workers_) running += worker->ended.load() ? 0 : 1;
  return running;
}

void WorkerSet::ReapEnded() {
  for (auto it = workers_.begin(); it != workers_.end();) {
    if ((*it)->ended.load()) {
      (*it)->thread.join();
      it = workers_.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace orlin::ops
