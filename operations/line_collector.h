// A LogSink that keeps every line, for tests and for callers that print afterwards.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "log_sink.h"

namespace orlin::ops {

// Thread-safe; Lines() returns a copy taken under the lock.
class LineCollector : public LogSink {
 public:
  void Line(const std::wstring& text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(text);
  }
  std::vector<std::wstring> Lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::wstring> lines_;
};

}  // namespace orlin::ops
