// ReceiveFrame over any byte stream: up to four calls in a row on one stream, so that what one
// call leaves behind (the body of a refused frame, half a frame after a time-out) meets the next.
//
// Input: 1 byte call count (low 2 bits + 1); per call 2 bytes capacity (big-endian) and 1 byte
// time-out (times 50 ms); 3 bytes transport options; the stream.
#include <algorithm>

#include "exact_buffer.h"
#include "fuzz_check.h"
#include "fuzz_entries.h"
#include "input_reader.h"
#include "outcome_checks.h"
#include "protocol_model.h"
#include "stream_transport.h"
#include "protocol.h"
#include "read_ahead.h"
#include "slice_stream.h"

namespace orlin::fuzz {
namespace {

struct Call {
  uint16_t capacity = 0;
  int timeoutMs = 0;
};

// The bytes a call took, served again from a second copy of the stream: the transport only
// counts them. Calls come in order, so the copy only moves forward.
class Replay {
 public:
  Replay(const uint8_t* stream, size_t size) : slices_(stream, size) {}
  // The stream's bytes [begin, end); begin never below the last call's end.
  const std::vector<uint8_t>& Bytes(size_t begin, size_t end) {
    bytes_.clear();
    while (served_ < end) {
      uint8_t chunk[4096];
      const int n = slices_.Read(chunk, static_cast<int>(std::min(sizeof chunk, end - served_)));
      if (n <= 0) continue;  // a silent or failing slice serves nothing; the bytes come after it
      for (int i = 0; i < n; ++i, ++served_)
        if (served_ >= begin) bytes_.push_back(chunk[i]);
    }
    return bytes_;
  }

 private:
  SliceStream slices_;
  size_t served_ = 0;
  std::vector<uint8_t> bytes_;
};

// A received frame must be the last bytes its call took, check byte last, and the check byte
// must be right: recomputed here from the bytes themselves.
void CheckFrameTail(const std::vector<uint8_t>& taken, uint8_t messageId, const uint8_t* payload,
                    uint16_t length) {
  Check(taken.size() >= length + 6u, "a frame is its payload and six bytes");
  if (taken.size() < length + 6u) return;
  const size_t start = taken.size() - length - 6u;
  Check(taken[start] == 0xEF && taken[start + 1] == 0xAA, "a frame starts with its sync pair");
  Check(taken[start + 2] == messageId, "the message ID is the frame's");
  Check(taken[start + 3] == (length >> 8) && taken[start + 4] == (length & 0xFF),
        "the length is the frame's");
  Check(
      std::equal(payload, payload + length, taken.begin() + static_cast<std::ptrdiff_t>(start + 5)),
      "the payload is the frame's");
  uint8_t check = static_cast<uint8_t>(messageId ^ (length >> 8) ^ (length & 0xFF));
  for (uint16_t i = 0; i < length; ++i) check ^= payload[i];
  Check(taken.back() == check, "a frame is returned only when its check byte matches");
}

}  // namespace

int FuzzReceiveFrame(const uint8_t* data, size_t size) {
  InputReader in(data, size);
  const int count = (in.Byte() & 3) + 1;
  Call calls[4];
  for (int i = 0; i < count; ++i) {
    calls[i].capacity = in.U16();
    calls[i].timeoutMs = in.Byte() * 50;
  }
  const TransportOptions options = ReadTransportOptions(in);
  StreamTransport transport(in.Rest(), in.RestSize(), options);
  model::Link link(in.Rest(), in.RestSize(), options);
  Replay replay(in.Rest(), in.RestSize());

  for (int i = 0; i < count; ++i) {
    const uint16_t capacity = calls[i].capacity;
    // Exactly the capacity, so that a write past it is caught; absent when the capacity is 0.
    static ExactBuffer buffers(UINT16_MAX);
    uint8_t* const buffer = buffers.Get(capacity);
    uint8_t messageId = 0;
    uint16_t length = capacity;
    // What the call used: the bytes it took and the ones it found read ahead, less those it left
    // there.
    const size_t usedBefore = transport.Taken() - static_cast<size_t>(ReadAheadBuffered());
    const int rc = ReceiveFrame(messageId, buffer, length, calls[i].timeoutMs);
    const model::Frame expected = model::ReceiveFrame(link, capacity, calls[i].timeoutMs);

    Check(rc == expected.code, "a receive ends as the frame rules say");
    CheckSameTraffic(transport, link);
    if (rc == 0) {
      Check(length <= capacity, "a received payload fits the capacity");
      Check(length == expected.payload.size(), "the received length is the payload's");
      Check(messageId == expected.messageId, "the received message ID is the frame's");
      const size_t usedAfter = transport.Taken() - static_cast<size_t>(ReadAheadBuffered());
      CheckFrameTail(replay.Bytes(usedBefore, usedAfter), messageId, buffer, length);
    } else if (rc == SDK_ERR_FRAME) {
      Check(length == capacity, "a refused frame leaves the length at the capacity");
      Check(messageId == expected.messageId, "a refused frame's message ID is stored");
    }
    transport.ClearCancel();
    link.ClearCancel();
  }
  Check(transport.Writes().Empty(), "receiving writes nothing");
  return 0;
}

}  // namespace orlin::fuzz
