// A reacting fake module for operation tests: it parses every frame the host writes, records
// it, and lets the test answer it by queueing bytes for the host to read.
//
// Installs itself as WriteHook/ReadHook (and ops::LogNote as NoteHook) on construction and
// removes them on destruction. Thread-safe: workers may read and write while the test waits.
//
// Reads come in two modes. Instant: an empty queue answers "nothing arrived" at once, so a
// time-out of any length passes without real time. Waiting: an empty queue waits up to one read
// slice for bytes, like a serial port, so an exchange stays on the link until it is cancelled.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "frame_parser.h"
#include "scripted_transport.h"

namespace orlin::test {

struct Request {
  uint8_t command = 0;
  Bytes payload;
};

class FakeModule {
 public:
  enum class Reads { kInstant, kWaiting };
  using Responder = std::function<void(const Request&, FakeModule&)>;

  explicit FakeModule(Reads reads = Reads::kInstant);
  ~FakeModule();
  FakeModule(const FakeModule&) = delete;
  FakeModule& operator=(const FakeModule&) = delete;

  // Called (without the lock) for every complete request frame, on the writing thread.
  void OnRequest(Responder responder);
  // Bytes for the host to read, in order.
  void Queue(const Bytes& bytes);
  // The next read reports a transport failure.
  void FailNextRead();
  // The next read brings its bytes and then raises CancelFlag, as RESET would meanwhile.
  void CancelAfterNextRead();

  std::vector<Request> Requests() const;
  // Waits (generously) until at least count requests have come; false on time-out.
  bool WaitForRequests(size_t count, std::chrono::seconds limit = std::chrono::seconds(20)) const;
  // Empty reads so far.
  int SilentReads() const;

 private:
  static int ReadThunk(uint8_t* buffer, int maximum, int timeoutMs);
  static int WriteThunk(const uint8_t* data, int count, int timeoutMs);
  int Read(uint8_t* buffer, int maximum, int timeoutMs);
  int Write(const uint8_t* data, int count);

  Reads reads_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::deque<uint8_t> toHost_;
  FrameParser fromHost_;
  std::vector<Request> requests_;
  Responder responder_;
  bool failNextRead_ = false;
  bool cancelAfterNextRead_ = false;
  int silentReads_ = 0;
};

}  // namespace orlin::test
