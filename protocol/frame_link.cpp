#include "big_endian.h"
#include "frame_codec.h"
#include "protocol.h"

namespace {

// One field: time is a budget of empty read slices, and bytes that arrive do not renew it.
int ReadField(uint8_t* buffer, int count, int timeoutMs) {
  int got = 0;
  int idle = 0;
  while (got < count) {
    if (CancelFlag.load() != 0) {
      ReceivesCancelled.fetch_add(1, std::memory_order_relaxed);
      return SDK_ERR_TIMEOUT;
    }
    ReadHookFn read = ReadHook.load();
    if (read == nullptr) return SDK_ERR_IO;
    int n = read(buffer + got, count - got, kReadSliceMs);
    if (n < 0) return SDK_ERR_IO;
    if (n == 0) {
      idle += kReadSliceMs;
      if (idle >= timeoutMs) return SDK_ERR_TIMEOUT;
      continue;
    }
    got += n;
  }
  return got;
}

int WriteAll(WriteHookFn write, const uint8_t* data, int count, int timeoutMs) {
  return write(data, count, timeoutMs) == count ? 0 : SDK_ERR_IO;
}

}  // namespace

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
  return ReadField(buffer, count, timeoutMs);
}

int ReceiveFrame(uint8_t& messageId, uint8_t* buffer, uint16_t& length, int timeoutMs) {
  const uint16_t capacity = length;
  for (;;) {
    uint8_t byte = 0;
    int rc = ReadField(&byte, 1, timeoutMs);
    if (rc < 0) return rc;
    if (byte != kSyncFirst) continue;

    // After a first sync byte, another EF is taken as a new first sync byte.
    do {
      rc = ReadField(&byte, 1, timeoutMs);
      if (rc < 0) return rc;
    } while (byte == kSyncFirst);
    if (byte != kSyncSecond) continue;

    uint8_t head[3];
    rc = ReadField(head, 3, timeoutMs);
    if (rc < 0) return rc;
    messageId = head[0];
    const uint16_t n = Be16(head + 1);
    // Refused before its body is read; the rest stays for the next hunt to skip.
    if (n > capacity) return SDK_ERR_FRAME;
    if (n != 0) {
      rc = ReceiveExact(buffer, n, timeoutMs);
      if (rc < 0) return rc;
    }
    uint8_t check = 0;
    rc = ReadField(&check, 1, timeoutMs);
    if (rc < 0) return rc;
    if (check != FrameCheckByte(head[0], buffer, n)) {  // dropped without a word, but counted
      FramesBadCheck.fetch_add(1, std::memory_order_relaxed);
      continue;
    }
    FramesReceived.fetch_add(1, std::memory_order_relaxed);
    length = n;
    return 0;
  }
}
