/*
 * Serves a fuzz input to the protocol as the module's bytes and records what the protocol writes.
 * The constructor opens the link with two static thunks, which reach the live object through
 * g_current, so only one transport may exist at a time. Read and Write check their arguments and
 * count calls to place the chosen cancel or failure. The destructor closes the link and zeroes the
 * flags.
 */
#include "stream_transport.h"

#include "fuzz_check.h"
#include "protocol.h"
#include "read_ahead.h"

namespace orlin::fuzz {
namespace {
StreamTransport* g_current = nullptr;

// Capacities that put the buffer's edges in reach of small frames.
constexpr int kReadAheadChoices[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 13, 17, 64, 300, 4096, 4097};

// One log serves successive transports, so constructing the next one empties what an earlier
// Writes() reference shows.
WriteLog& ReusedWriteLog() {
  static WriteLog log;
  log.Reset();
  return log;
}
}  // namespace

TransportOptions ReadTransportOptions(InputReader& in) {
  TransportOptions options;
  options.failingWrite = in.Byte();
  const uint8_t mode = in.Byte();
  options.failingWriteMode = mode & 3;
  // A mode byte of 0x32 gives failing mode 2 and index 12, a capacity of 64.
  options.readAhead = kReadAheadChoices[(mode >> 2) & 15];
  options.cancelAfterRead = in.Byte();
  return options;
}

int FailingWriteResult(int mode, int count) {
  switch (mode) {
    case 0:
      return -1;
    case 1:
      return 0;
    case 2:
      return count - 1;
    default:
      return count + 1;
  }
}

StreamTransport::StreamTransport(const uint8_t* stream, size_t size,
                                 const TransportOptions& options)
    : slices_(stream, size), options_(options), writes_(ReusedWriteLog()) {
  Check(g_current == nullptr, "one fake transport at a time");
  g_current = this;
  OpenLink({&WriteThunk, &ReadThunk, nullptr});
  SetReadAheadCapacityForTesting(options.readAhead);
}

StreamTransport::~StreamTransport() {
  SetReadAheadCapacityForTesting(kReadAheadCapacity);
  CloseLink();
  CancelFlag = 0;
  EnrollDirection = 0;
  // Cleared last, so a hook called while the link closes would still find this object.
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
  if (result > 0) taken_ += static_cast<size_t>(result);
  // Silent and failed reads count too; reads_ is at least 1 here, so 0 never matches.
  if (reads_ == options_.cancelAfterRead) CancelFlag = 1;
  return result;
}

int StreamTransport::Write(const uint8_t* data, int count, int) {
  Check(data != nullptr, "write from a buffer");
  Check(count >= 1, "write at least one byte");
  writes_.Add(data, static_cast<size_t>(count));
  // The call is already logged, so Calls() is its own 1-based number.
  if (static_cast<int>(writes_.Calls()) == options_.failingWrite)
    return FailingWriteResult(options_.failingWriteMode, count);
  return count;
}

}  // namespace orlin::fuzz
