// Pure frame encoding: header bytes and the check byte, with no transport and no globals.
//
// A frame is EF AA, the message ID, the payload length (big-endian, 16 bits), the payload
// and one check byte, the XOR of ID, both length bytes and every payload byte.
#pragma once

#include <cstddef>
#include <cstdint>

#include "big_endian.h"

inline constexpr uint8_t kSyncFirst = 0xEF;
inline constexpr uint8_t kSyncSecond = 0xAA;
inline constexpr size_t kFrameHeaderSize = 5;
inline constexpr size_t kFrameOverhead = 6;  // header and check byte

inline void EncodeFrameHeader(uint8_t messageId, uint16_t length, uint8_t out[kFrameHeaderSize]) {
  out[0] = kSyncFirst;
  out[1] = kSyncSecond;
  out[2] = messageId;
  PutBe16(out + 3, length);
}

inline uint8_t FrameCheckByte(uint8_t messageId, const uint8_t* payload, uint16_t length) {
  uint8_t check = static_cast<uint8_t>(messageId ^ (length >> 8) ^ (length & 0xFF));
  for (uint16_t i = 0; i < length; ++i) check ^= payload[i];
  return check;
}

// Writes the whole frame into out, which holds at least length + kFrameOverhead bytes.
// Returns the frame's size.
inline size_t EncodeFrame(uint8_t messageId, const uint8_t* payload, uint16_t length,
                          uint8_t* out) {
  EncodeFrameHeader(messageId, length, out);
  for (uint16_t i = 0; i < length; ++i) out[kFrameHeaderSize + i] = payload[i];
  out[kFrameHeaderSize + length] = FrameCheckByte(messageId, payload, length);
  return length + kFrameOverhead;
}
