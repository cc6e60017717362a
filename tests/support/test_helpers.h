// Small helpers shared by the operation tests.
#pragma once

#include <chrono>
#include <clocale>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "big_endian.h"
#include "line_collector.h"
#include "fake_module.h"

namespace orlin::test {

using Lines = std::vector<std::wstring>;

// The C library's character type locale set for one scope, the previous one given back after.
class CtypeLocale {
 public:
  explicit CtypeLocale(const char* name) : before_(std::setlocale(LC_CTYPE, nullptr)) {
    set_ = std::setlocale(LC_CTYPE, name) != nullptr;
  }
  ~CtypeLocale() { std::setlocale(LC_CTYPE, before_.c_str()); }
  CtypeLocale(const CtypeLocale&) = delete;
  CtypeLocale& operator=(const CtypeLocale&) = delete;
  bool Set() const { return set_; }

 private:
  std::string before_;
  bool set_ = false;
};

// A log that a test can wait on, for lines written by another thread.
class WaitableLog : public ops::LogSink {
 public:
  void Line(const std::wstring& text) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(text);
    changed_.notify_all();
  }
  Lines Get() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }
  // Generous limit: only a broken operation takes that long.
  bool WaitForLines(size_t count, std::chrono::seconds limit = std::chrono::seconds(20)) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return lines_.size() >= count; });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  Lines lines_;
};

// A directory name of its own, so that parallel runs of the same test never meet.
inline std::filesystem::path UniqueTempDir(const std::string& tag) {
  std::random_device random;
  return std::filesystem::temp_directory_path() /
         ("orlin-ops-" + tag + "-" + std::to_string(random()) + std::to_string(random()));
}

// A file's bytes; empty when it cannot be read.
inline Bytes ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

inline void WriteAll(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline Bytes Be32Bytes(uint32_t v) {
  Bytes bytes;
  PutBe32(bytes, v);
  return bytes;
}

inline uint32_t ReadBe32(const Bytes& b, size_t at) { return Be32(b.data() + at); }

// Answers every request with the same bytes.
inline void AnswerAll(FakeModule& module, const Bytes& bytes) {
  module.OnRequest([bytes](const Request&, FakeModule& m) { m.Queue(bytes); });
}

inline std::vector<uint8_t> Commands(const FakeModule& module) {
  std::vector<uint8_t> commands;
  for (const Request& r : module.Requests()) commands.push_back(r.command);
  return commands;
}

}  // namespace orlin::test
