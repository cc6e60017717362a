/*
 * Answers the link's read and write hooks in place of a real module. The static thunks find the
 * live object through a global pointer, so one instance at a time can serve the link. Write parses
 * the host's bytes, records each finished request and calls the responder, which can queue a reply
 * for a later Read. One mutex guards this state, and one condition variable serves both waiting
 * reads and WaitForRequests.
 */
#include "fake_module.h"

#include <atomic>

#include "note_line.h"

namespace orlin::test {

namespace {
std::atomic<FakeModule*> gModule{nullptr};
}

FakeModule::FakeModule(Reads reads) : reads_(reads) {
  gModule.store(this);
  OpenLink({&WriteThunk, &ReadThunk, &ops::LogNote});
}

FakeModule::~FakeModule() {
  // The hooks close before the pointer is cleared; a thunk that runs after that finds null and
  // returns -1.
  CloseLink();
  gModule.store(nullptr);
}

void FakeModule::OnRequest(Responder responder) {
  std::lock_guard<std::mutex> lock(mutex_);
  responder_ = std::move(responder);
}

void FakeModule::Queue(const Bytes& bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  toHost_.insert(toHost_.end(), bytes.begin(), bytes.end());
  changed_.notify_all();
}

void FakeModule::FailNextRead() {
  std::lock_guard<std::mutex> lock(mutex_);
  failNextRead_ = true;
}

void FakeModule::CancelAfterNextRead() {
  std::lock_guard<std::mutex> lock(mutex_);
  cancelAfterNextRead_ = true;
}

std::vector<Request> FakeModule::Requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

bool FakeModule::WaitForRequests(size_t count, std::chrono::seconds limit) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return changed_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
}

int FakeModule::SilentReads() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return silentReads_;
}

int FakeModule::ReadThunk(uint8_t* buffer, int maximum, int timeoutMs) {
  FakeModule* module = gModule.load();
  return module == nullptr ? -1 : module->Read(buffer, maximum, timeoutMs);
}

int FakeModule::WriteThunk(const uint8_t* data, int count, int) {
  FakeModule* module = gModule.load();
  return module == nullptr ? -1 : module->Write(data, count);
}

int FakeModule::Read(uint8_t* buffer, int maximum, int timeoutMs) {
  std::unique_lock<std::mutex> lock(mutex_);
  // Tested before the queue, so queued bytes stay for the read after the failure.
  if (failNextRead_) {
    failNextRead_ = false;
    return -1;
  }
  if (toHost_.empty() && reads_ == Reads::kWaiting)
    changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !toHost_.empty(); });
  if (toHost_.empty()) {
    ++silentReads_;
    return 0;
  }
  int n = 0;
  while (n < maximum && !toHost_.empty()) {
    buffer[n++] = toHost_.front();
    toHost_.pop_front();
  }
  // Reached only when bytes were delivered; a silent or failed read leaves the request armed.
  if (cancelAfterNextRead_) {
    cancelAfterNextRead_ = false;
    CancelFlag.store(1);
  }
  return n;
}

int FakeModule::Write(const uint8_t* data, int count) {
  std::vector<Request> complete;
  Responder responder;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (int i = 0; i < count; ++i) {
      // The parser keeps its state between calls, so a frame may span several writes, and one
      // write may finish several frames.
      if (!fromHost_.Push(data[i]).frameDone) continue;
      FrameParser::Frame frame = fromHost_.TakeFrame();
      Request request{frame.id, std::move(frame.payload)};
      requests_.push_back(request);
      complete.push_back(std::move(request));
    }
    responder = responder_;
    if (!complete.empty()) changed_.notify_all();
  }
  // Runs after the lock is released: a responder that calls Queue would otherwise deadlock on the
  // same mutex.
  for (const Request& request : complete)
    if (responder) responder(request, *this);
  return count;
}

}  // namespace orlin::test
