// ReceiveFrame over any byte stream: up to four calls in a row on one stream, so that what one
// call leaves behind (the body of a refused frame, half a frame after a time-out) meets the next.
//
// Input: 1 byte call count (low 2 bits + 1); per call 2 bytes capacity (big-endian) and 1 byte
// time-out (times 50 ms); 3 bytes transport options; the stream.
#include <algorithm>
#include <memory>

#include "fuzz_check.h"
#include "fuzz_entries.h"
#include "input_reader.h"
#include "outcome_checks.h"
#include "protocol_model.h"
#include "stream_transport.h"
#include "protocol.h"

namespace orlin::fuzz {
namespace {

struct Call {
  uint16_t capacity = 0;
  int timeoutMs = 0;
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
  Check(taken[start + 3] == (length >> 8) && taken[start + 4] == (length & 0xFF), "the length is the frame's");
  Check(std::equal(payload, payload + length, taken.begin() + static_cast<std::ptrdiff_t>(start + 5)),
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

  for (int i = 0; i < count; ++i) {
    const uint16_t capacity = calls[i].capacity;
    // Exactly the capacity, so that a write past it is caught; absent when the capacity is 0.
    std::unique_ptr<uint8_t[]> buffer(capacity != 0 ? new uint8_t[capacity] : nullptr);
    uint8_t messageId = 0;
    uint16_t length = capacity;
    const size_t takenBefore = transport.Consumed().size();
    const int rc = ReceiveFrame(messageId, buffer.get(), length, calls[i].timeoutMs);
    const model::Frame expected = model::ReceiveFrame(link, capacity, calls[i].timeoutMs);

    Check(rc == expected.code, "a receive ends as the frame rules say");
    CheckSameTraffic(transport, link);
    if (rc == 0) {
      Check(length <= capacity, "a received payload fits the capacity");
      Check(length == expected.payload.size(), "the received length is the payload's");
      Check(messageId == expected.messageId, "the received message ID is the frame's");
      const std::vector<uint8_t> taken(transport.Consumed().begin() + static_cast<std::ptrdiff_t>(takenBefore),
                                       transport.Consumed().end());
      CheckFrameTail(taken, messageId, buffer.get(), length);
    } else if (rc == SDK_ERR_FRAME) {
      Check(length == capacity, "a refused frame leaves the length at the capacity");
      Check(messageId == expected.messageId, "a refused frame's message ID is stored");
    }
    transport.ClearCancel();
    link.ClearCancel();
  }
  Check(transport.Writes().empty(), "receiving writes nothing");
  return 0;
}

}  // namespace orlin::fuzz
