#include <algorithm>
#include <span>

#include "big_endian.h"
#include "frame_codec.h"
#include "frame_reader.h"
#include "protocol.h"
#include "read_ahead.h"

namespace {

// One field through the read-ahead buffer.
int ReadField(uint8_t* buffer, int count, int timeoutMs, LinkClock::time_point deadline) {
  FieldTime time{timeoutMs, deadline};
  return ReadBuffered(buffer, count, time);
}

int WriteAll(WriteHookFn write, const uint8_t* data, int count, int timeoutMs) {
  return write(data, count, timeoutMs) == count ? 0 : SDK_ERR_IO;
}

}  // namespace

int ExchangeBoundMs(int timeoutMs) {
  constexpr int kLeastMarginMs = 1000;
  constexpr int kMostMarginMs = 5000;
  const int timeout = std::max(timeoutMs, 0);
  return timeout + std::clamp(timeout, kLeastMarginMs, kMostMarginMs);
}

int SendFrame(uint8_t messageId, const uint8_t* payload, uint16_t length, int timeoutMs) {
  uint8_t header[kFrameHeaderSize];
  EncodeFrameHeader(messageId, length, header);
  WriteHookFn write = WriteHook.load();
  if (write == nullptr) return SDK_ERR_IO;
  if (length != 0 && payload == nullptr) return SDK_ERR_IO;
  // Header, payload and check byte go as separate writes, never joined.
  if (WriteAll(write, header, kFrameHeaderSize, timeoutMs) != 0) return SDK_ERR_IO;
  if (length != 0 && WriteAll(write, payload, length, timeoutMs) != 0) return SDK_ERR_IO;
  uint8_t check = FrameCheckByte(messageId, payload, length);
  return WriteAll(write, &check, 1, timeoutMs);
}

int ReceiveExact(uint8_t* buffer, int count, int timeoutMs) {
  if (count <= 0) return 0;
  return ReadField(buffer, count, timeoutMs, kNoDeadline);
}

void DiscardInput() {
  constexpr int kMostReads = 256;
  constexpr int kWaitMs = 1;
  constexpr int kPiece = 4096;
  uint8_t scrap[kPiece];
  DropReadAhead();
  if (DiscardHookFn discard = DiscardHook.load(); discard != nullptr) {
    discard();
    return;
  }
  for (int i = 0; i < kMostReads && CancelFlag.load() == 0; ++i) {
    ReadHookFn read = ReadHook.load();
    if (read == nullptr || read(scrap, sizeof scrap, kWaitMs) <= 0) return;
  }
}

namespace orlin::link {

int ReadFrameHead(uint8_t& messageId, uint16_t& length, int timeoutMs,
                  LinkClock::time_point deadline) {
  for (;;) {
    SkipBufferedUntil(kSyncFirst);
    // A head that lies whole in the buffer is taken as one field: no read is made either way.
    const std::span<const uint8_t> buffered = BufferedBytes();
    if (buffered.size() >= kFrameHeaderSize && buffered[0] == kSyncFirst &&
        buffered[1] == kSyncSecond) {
      uint8_t head[kFrameHeaderSize];
      const int rc = ReadField(head, kFrameHeaderSize, timeoutMs, deadline);
      if (rc < 0) return rc;
      messageId = head[2];
      length = Be16(head + 3);
      return 0;
    }
    uint8_t byte = 0;
    int rc = ReadField(&byte, 1, timeoutMs, deadline);
    if (rc < 0) return rc;
    if (byte != kSyncFirst) continue;

    // After a first sync byte, another EF is taken as a new first sync byte.
    do {
      rc = ReadField(&byte, 1, timeoutMs, deadline);
      if (rc < 0) return rc;
    } while (byte == kSyncFirst);
    if (byte != kSyncSecond) continue;

    uint8_t head[3];
    rc = ReadField(head, 3, timeoutMs, deadline);
    if (rc < 0) return rc;
    messageId = head[0];
    length = Be16(head + 1);
    return 0;
  }
}

int ReadPayload(uint8_t* buffer, uint16_t keep, uint16_t total, uint8_t& check, int timeoutMs,
                LinkClock::time_point deadline) {
  if (total == 0) return 0;
  // One field: the kept bytes and the dropped ones share one budget of empty slices.
  FieldTime time{timeoutMs, deadline};
  if (keep != 0) {
    const int rc = ReadBuffered(buffer, keep, time);
    if (rc < 0) return rc;
    for (uint16_t i = 0; i < keep; ++i) check ^= buffer[i];
  }
  return SkipBuffered(total - keep, check, time);
}

int ReadCheck(uint8_t expected, int timeoutMs, LinkClock::time_point deadline) {
  uint8_t check = 0;
  const int rc = ReadField(&check, 1, timeoutMs, deadline);
  if (rc < 0) return rc;
  // Dropped frames are counted too, for the hints on a garbled line.
  if (check != expected) {
    FramesBadCheck.fetch_add(1, std::memory_order_relaxed);
    return kBadCheck;
  }
  FramesReceived.fetch_add(1, std::memory_order_relaxed);
  return 0;
}

}  // namespace orlin::link

int ReceiveFrame(uint8_t& messageId, uint8_t* buffer, uint16_t& length, int timeoutMs) {
  const uint16_t capacity = length;
  for (;;) {
    uint16_t n = 0;
    int rc = orlin::link::ReadFrameHead(messageId, n, timeoutMs, kNoDeadline);
    if (rc < 0) return rc;
    // Refused before its body is read; the rest stays for the next hunt to skip.
    if (n > capacity) return SDK_ERR_FRAME;
    uint8_t check = static_cast<uint8_t>(messageId ^ (n >> 8) ^ (n & 0xFF));
    rc = orlin::link::ReadPayload(buffer, n, n, check, timeoutMs, kNoDeadline);
    if (rc < 0) return rc;
    rc = orlin::link::ReadCheck(check, timeoutMs, kNoDeadline);
    if (rc < 0) return rc;
    if (rc == orlin::link::kBadCheck) continue;  // dropped without a word
    length = n;
    return 0;
  }
}
