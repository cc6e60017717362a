// A plain reference model of the module protocol, for checking the real one against.
//
// It runs over its own copy of the fake module's stream (slice_stream.h) with the same transport
// options, so it can say exactly how every call must end: which code, after how many reads, with
// how many bytes taken, which writes and which note hook calls. Written straight from the frame,
// transaction and enrollment rules, as simply as possible, sharing no code with them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "slice_stream.h"
#include "stream_transport.h"
#include "write_log.h"

namespace orlin::fuzz::model {

using Bytes = std::vector<uint8_t>;

struct Note {
  int id = 0;
  std::array<uint8_t, 16> block{};
  uint8_t direction = 0;
  bool operator==(const Note&) const = default;
};

// The model's side of the link: reads through its read-ahead buffer, writes, the cancel flag
// and the notes it hands out.
class Link {
 public:
  Link(const uint8_t* stream, size_t size, const TransportOptions& options);

  // The reading rule for one field: from the read-ahead buffer while it holds bytes; once it
  // is empty, one read of the whole capacity, or straight into out when the missing part is at
  // least the capacity. count on success, else SDK_ERR_IO or SDK_ERR_TIMEOUT.
  int ReadField(uint8_t* out, int count, int timeoutMs);
  // A payload field of total bytes: the first keep go to out by the same rule, the rest are
  // taken from the buffer and, once it is empty, read into it and dropped, all on one budget of
  // empty reads; x folds in every byte. 0 or a negative code.
  int ReadKeepingHead(uint8_t* out, int keep, int total, uint8_t& x, int timeoutMs);
  // What a transfer drops before its first request: the read-ahead buffer, then reads of at
  // most 4096 bytes until one brings nothing or fails, at most 256, none while cancelled.
  void DiscardWaiting();
  // false once a write call fails; every call is kept in Writes(), the failing one too.
  bool Write(const Bytes& bytes);
  void ClearCancel() { cancelled_ = false; }
  void RaiseCancel() { cancelled_ = true; }
  bool Cancelled() const { return cancelled_; }

  int Reads() const { return reads_; }
  // Bytes taken from the stream, and of those the ones still waiting in the read-ahead buffer.
  size_t Taken() const { return taken_; }
  size_t Buffered() const { return aheadSize_; }
  const WriteLog& Writes() const { return writes_; }

  // Note hook calls, when a hook is installed.
  bool hookInstalled = false;
  uint8_t direction = 0;  // EnrollDirection
  std::vector<Note> notes;

 private:
  int Read(uint8_t* out, int maximum);
  // Moves count bytes into out (nullptr: drops them, folding them into x); idle is the field's.
  int Take(uint8_t* out, int count, int timeoutMs, int& idle, uint8_t& x);

  SliceStream slices_;
  TransportOptions options_;
  bool cancelled_ = false;
  int reads_ = 0;
  size_t taken_ = 0;
  WriteLog& writes_;
  int capacity_;
  uint8_t* ahead_;  // capacity_ bytes, kept from run to run
  size_t aheadStart_ = 0;
  size_t aheadSize_ = 0;
};

int SendFrame(Link& link, uint8_t messageId, const Bytes& payload);

struct Frame {
  int code = 0;  // 0, SDK_ERR_IO, SDK_ERR_TIMEOUT or SDK_ERR_FRAME
  uint8_t messageId = 0;
  Bytes payload;
};
Frame ReceiveFrame(Link& link, uint16_t capacity, int timeoutMs);

// The frames an exchange waits for; only they can fail it by their length. Every other frame
// is read through by its announced length and dropped; a note of any length is a note (handed
// to the hook when notes is set). The exchange's overall bound in real time is left out: no
// input comes near it.
struct Wanted {
  int replyTo = -1;  // a reply to this command, or one too short to name its command
  bool data = false;
  bool notes = false;
};
Frame AwaitFrame(Link& link, const Wanted& wanted, uint16_t capacity, int timeoutMs);

struct Transaction {
  int code = 0;
  uint8_t result = 0;
  Bytes data;
};
Transaction Transact(Link& link, uint8_t command, const Bytes& request, uint16_t capacity,
                     int timeoutMs);

struct Enrollment {
  int code = 0;
  uint16_t userId = 0;  // the outputs as they must stand afterwards (start: the caller's values)
  uint8_t mask = 0;
};
// nameBytes: the name up to its NUL; hasName false for an absent name. Sets link.direction as
// EnrollDirection must stand afterwards.
Enrollment RunEnroll(Link& link, uint8_t command, bool admin, bool hasName, const Bytes& nameBytes,
                     uint8_t timeLimit, uint16_t userIdBefore, uint8_t maskBefore);

}  // namespace orlin::fuzz::model
