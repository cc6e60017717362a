// Transact over any reply stream: notes, data frames, replies to other commands, bad frames.
//
// Input: 1 byte command; 1 byte flags (bit 0 result out given, bit 1 note hook installed,
// bits 2-7 request length); 2 bytes capacity (big-endian); 1 byte time-out (times 50 ms);
// 1 byte EnrollDirection; the request bytes; 3 bytes transport options; the stream.
#include <algorithm>
#include <optional>

#include "exact_buffer.h"
#include "fuzz_check.h"
#include "fuzz_entries.h"
#include "input_reader.h"
#include "outcome_checks.h"
#include "protocol_model.h"
#include "stream_transport.h"
#include "protocol.h"

namespace orlin::fuzz {

// Runs Transact over the fake transport, then replays the same input through the model and
// compares code, traffic, reply data, result byte and notes.
int FuzzTransact(const uint8_t* data, size_t size) {
  InputReader in(data, size);
  const uint8_t command = in.Byte();
  const uint8_t flags = in.Byte();
  const bool withResult = (flags & 1) != 0;
  const bool withHook = (flags & 2) != 0;
  const uint16_t capacity = in.U16();
  const int timeoutMs = in.Byte() * 50;
  const uint8_t direction = in.Byte();
  // The upper six bits give 0 to 63 request bytes: flags 0x0F asks for 3, with result and hook
  // both on.
  const model::Bytes request = in.Take(flags >> 2);
  const TransportOptions options = ReadTransportOptions(in);

  StreamTransport transport(in.Rest(), in.RestSize(), options);
  std::optional<NoteRecorder> recorder;
  if (withHook) recorder.emplace();
  EnrollDirection = direction;

  // A marker that shows whether a failed call wrote to the result byte.
  constexpr uint8_t kUntouched = 0xA7;
  uint8_t result = kUntouched;
  static ExactBuffer replies(UINT16_MAX);
  uint8_t* const reply = replies.Get(capacity);
  // Carries the capacity in and, on success, the reply data's length out.
  uint16_t length = capacity;
  const int rc = Transact(command, request.empty() ? nullptr : request.data(),
                          static_cast<uint16_t>(request.size()), withResult ? &result : nullptr,
                          reply, length, timeoutMs);

  // The reader has not moved since the transport was built, so the model sees the same stream and
  // options.
  model::Link link(in.Rest(), in.RestSize(), options);
  link.hookInstalled = withHook;
  link.direction = direction;
  const model::Transaction expected = model::Transact(link, command, request, capacity, timeoutMs);

  Check(rc == expected.code, "a transaction ends as the transaction rules say");
  CheckSameTraffic(transport, link);
  if (rc == 0) {
    // A capacity of 10 leaves room for at most 8 data bytes.
    Check(capacity >= 2 && length <= capacity - 2,
          "the reply data fit the capacity less its header");
    // Sizes are compared first, so std::equal reads no further into reply than the reported
    // length.
    Check(length == expected.data.size() &&
              std::equal(expected.data.begin(), expected.data.end(), reply),
          "the reply data stand at the start of the buffer");
    if (withResult) Check(result == expected.result, "the result byte is the reply's");
  } else if (withResult) {
    Check(result == kUntouched, "a failed transaction leaves the result byte alone");
  }
  // The recorder exists only when the hook was asked for, so it must not be dereferenced
  // otherwise.
  if (withHook)
    Check(recorder->Notes() == link.notes,
          "every note reaches the hook once, as the rules build it");
  // Must be checked before the transport goes out of scope, as its destructor sets EnrollDirection
  // to 0.
  Check(EnrollDirection.load() == direction, "a transaction leaves EnrollDirection alone");
  return 0;
}

}  // namespace orlin::fuzz
