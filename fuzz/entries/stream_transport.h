// A fake transport that serves a fuzz input as the module's byte stream (slice_stream.h).
//
// Writes are swallowed and recorded; one of them can be made to fail. CancelFlag can be raised
// right after a chosen read, as RESET would raise it from another thread. Every hook call is
// checked against the hook contracts.
//
// Installs itself as ReadHook and WriteHook and clears the protocol's flags and NoteHook on
// construction; removes them again on destruction. Single-threaded, one at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "input_reader.h"
#include "slice_stream.h"
#include "write_log.h"

namespace orlin::fuzz {

struct TransportOptions {
  int failingWrite = 0;      // 1-based number of the write call that fails; 0 for none
  int failingWriteMode = 0;  // 0: -1, 1: 0, 2: one byte short, 3: one byte too many
  int cancelAfterRead = 0;  // 1-based number of the read after which CancelFlag goes up; 0 for none
  int readAhead = 0;        // the link's read-ahead capacity for the run; 0 for its own
};

// Three bytes: failing write, its mode (bits 0-1) and the read-ahead capacity (bits 2-5, an
// index into a table of small capacities; 0 for the link's own), cancel-after read.
TransportOptions ReadTransportOptions(InputReader& in);

// What the failing write returns for a call of count bytes (never count itself).
int FailingWriteResult(int mode, int count);

class StreamTransport {
 public:
  StreamTransport(const uint8_t* stream, size_t size, const TransportOptions& options);
  ~StreamTransport();
  StreamTransport(const StreamTransport&) = delete;
  StreamTransport& operator=(const StreamTransport&) = delete;

  // How many bytes were handed to the protocol so far (they are the stream's first ones).
  size_t Taken() const { return taken_; }
  // Every write call as it was asked for (the failing one included).
  const WriteLog& Writes() const { return writes_; }
  int Reads() const { return reads_; }
  // Lowers CancelFlag again (between calls of one run).
  void ClearCancel();

 private:
  static int ReadThunk(uint8_t* buffer, int maximum, int timeoutMs);
  static int WriteThunk(const uint8_t* data, int count, int timeoutMs);
  int Read(uint8_t* buffer, int maximum, int timeoutMs);
  int Write(const uint8_t* data, int count, int timeoutMs);

  SliceStream slices_;
  TransportOptions options_;
  size_t taken_ = 0;
  WriteLog& writes_;
  int reads_ = 0;
};

}  // namespace orlin::fuzz
