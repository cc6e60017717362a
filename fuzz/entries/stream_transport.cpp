#include "stream_transport.h"

#include "fuzz_check.h"
#include "protocol.h"

namespace orlin::fuzz {
namespace {
StreamTransport* g_current = nullptr;
}

TransportOptions ReadTransportOptions(InputReader& in) {
  TransportOptions options;
  options.failingWrite = in.Byte();
  options.failingWriteMode = in.Byte() & 3;
  options.cancelAfterRead = in.Byte();
  return options;
}

int FailingWriteResult(int mode, int count) {
  switch (mode) {
    case 0: return -1;
    case 1: return 0;
    case 2: return count - 1;
    default: return count + 1;
  }
}

StreamTransport::StreamTransport(const uint8_t* stream, size_t size, const TransportOptions& options)
    : slices_(stream, size), options_(options) {
  Check(g_current == nullptr, "one fake transport at a time");
  g_current = this;
  OpenLink({&WriteThunk, &ReadThunk, nullptr});
}

StreamTransport::~StreamTransport() {
  CloseLink();
  CancelFlag = 0;
  EnrollDirection = 0;
  g_current = nullptr;
}

void StreamTransport::ClearCancel() { CancelFlag = 0; }

int StreamTransport::ReadThunk(uint8_t* buffer, int maximum, int timeoutMs) {
  return g_current->Read(buffer, maximum, timeoutMs);
}

int StreamTransport::WriteThunk(const uint8_t* data, int count, int timeoutMs) {
  return g_current->Write(data, count, timeoutMs);
}

int StreamTransport::Read(uint8_t* buffer, int maximum, int timeoutMs) {
  Check(CancelFlag.load() == 0, "no read once CancelFlag is up");
  Check(buffer != nullptr, "read into a buffer");
  Check(maximum >= 1, "read asks for at least one byte");
  // The link reads in slices; a transfer's discard of waiting input only glances (1 ms).
  Check(timeoutMs == kReadSliceMs || timeoutMs == 1, "reads go in slices");
  ++reads_;
  const int result = slices_.Read(buffer, maximum);
  if (result > 0) consumed_.insert(consumed_.end(), buffer, buffer + result);
  if (reads_ == options_.cancelAfterRead) CancelFlag = 1;
  return result;
}

int StreamTransport::Write(const uint8_t* data, int count, int) {
  Check(data != nullptr, "write from a buffer");
  Check(count >= 1, "write at least one byte");
  writes_.emplace_back(data, data + count);
  if (static_cast<int>(writes_.size()) == options_.failingWrite)
    return FailingWriteResult(options_.failingWriteMode, count);
  return count;
}

}  // namespace orlin::fuzz
