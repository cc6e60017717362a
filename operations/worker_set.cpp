#include "worker_set.h"

#include <atomic>
#include <cstdio>
#include <exception>
#include <string>

#include "link_claim.h"
#include "protocol.h"
#include "shown_text.h"

namespace orlin::ops {

struct WorkerSet::Worker {
  std::thread thread;
  std::atomic<bool> ended{false};
};

WorkerSet::WorkerSet() = default;
WorkerSet::~WorkerSet() { CancelAndJoin(); }

namespace {

std::wstring FailureLine(const char* what) {
  // Each byte as a character, control characters escaped: the text may come from anywhere.
  std::wstring text;
  for (const char* p = what; *p != '\0'; ++p)
    text += static_cast<wchar_t>(static_cast<unsigned char>(*p));
  return L"Command stopped by an unexpected error (" + EscapeControls(text) +
         L"); the link is free for the next command.";
}

// What the end of an operation leaves behind, also when it did not get there.
void EndAsANormalRunDoes() {
  BusyFlag.store(0);
  EnrollDirection.store(0);
}

}  // namespace

void WorkerSet::Start(std::function<void()> work, LogSink* log) {
  ReapEnded();
  auto worker = std::make_unique<Worker>();
  Worker* raw = worker.get();
  raw->thread = std::thread([raw, log, work = std::move(work)] {
    // A failing worker must not take its owner down, nor end without an outcome line.
    char failure[256] = "";
    bool failed = false;
    try {
      work();
    } catch (const std::exception& e) {
      failed = true;
      std::snprintf(failure, sizeof failure, "%s", e.what());
    } catch (...) {
      failed = true;
      std::snprintf(failure, sizeof failure, "%s", "unknown exception");
    }
    if (failed) {
      EndAsANormalRunDoes();
      try {
        if (log != nullptr) log->Line(FailureLine(failure));
      } catch (...) {
        // Nowhere left to report to.
      }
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
