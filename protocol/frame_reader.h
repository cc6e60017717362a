// Internal to the protocol: the frame link's reading steps, for the receivers that decide a
// frame's fate from its head (the transaction and the chunk transfers, through AwaitFrame).
#pragma once

#include <cstdint>

#include "protocol.h"

namespace orlin::link {

// Hunts the next sync pair and reads the message ID and the announced payload length.
int ReadFrameHead(uint8_t& messageId, uint16_t& length, int timeoutMs,
                  LinkClock::time_point deadline);

// Reads a payload of total bytes as one field: the first keep bytes into buffer (which may be
// null when keep is 0), the rest read and dropped. check gets the XOR of every byte read.
int ReadPayload(uint8_t* buffer, uint16_t keep, uint16_t total, uint8_t& check, int timeoutMs,
                LinkClock::time_point deadline);

// Reads the check byte; 0 when it matches expected, kBadCheck when not, else a negative code.
inline constexpr int kBadCheck = 1;
int ReadCheck(uint8_t expected, int timeoutMs, LinkClock::time_point deadline);

}  // namespace orlin::link
