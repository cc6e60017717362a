// The read-ahead buffer under the frame link.
//
// Every field of a frame is read through ReadBuffered (SkipBuffered for bytes that are read only
// to be dropped). Bytes come from the buffer while it holds any; once it is empty, one ReadHook
// call asks for all its room. The hook returns with what is waiting as soon as there is any
// (protocol.h), so a read takes the queued frames that are there without waiting for bytes past
// the end of the frame in progress. A missing part at least as long as the buffer goes straight
// into the caller's buffer instead. Time-outs count only ReadHook calls that bring nothing;
// CancelFlag is checked before every step, an exchange's deadline before every ReadHook call.
//
// The buffer belongs to the link, which serves one exchange at a time. Bytes left in it wait
// for the next receive as they would have waited in the transport. DropReadAhead empties it:
// when the port opens or closes and when waiting input is dropped.
#pragma once

#include <cstdint>
#include <span>

#include "protocol.h"

// The buffer's capacity: larger than the data frames of the transfers, so that a queued one comes
// whole in one read. Reads of 16 KiB measured slower on a pseudo-terminal than reads of 8 KiB
// (they keep copying while the line discipline is still filling), with fewer reads per frame.
inline constexpr int kReadAheadCapacity = 8192;

inline constexpr LinkClock::time_point kNoDeadline = LinkClock::time_point::max();

// One field's time: each ReadHook call that brings nothing adds a slice to idle until it reaches
// timeoutMs (bytes that arrive do not renew it), and no ReadHook call starts past deadline. The
// kept and the dropped part of one payload share one.
struct FieldTime {
  int timeoutMs = 0;
  LinkClock::time_point deadline = kNoDeadline;
  int idle = 0;
};

// Reads exactly count (>= 1) bytes into buffer by the reading rule of the frame link. Returns
// count, SDK_ERR_IO or SDK_ERR_TIMEOUT.
int ReadBuffered(uint8_t* buffer, int count, FieldTime& time);

// Reads count (>= 0) bytes by the same rule and drops them, folding each into check: the
// buffered ones where they lie, the rest read through the buffer. 0, SDK_ERR_IO or
// SDK_ERR_TIMEOUT.
int SkipBuffered(int count, uint8_t& check, FieldTime& time);

// Drops the buffered bytes before the first one equal to value (all of them when there is none),
// as reading them one field a byte would, without reading anything; nothing once CancelFlag is up.
// The hunt for a frame's first byte passes over a noisy line's bytes in one step.
void SkipBufferedUntil(uint8_t value);

// The buffered bytes as they lie, not taken; valid until the next read or drop. On the link's
// thread.
std::span<const uint8_t> BufferedBytes();

// Forgets the buffered bytes before the next field is read. Any thread.
void DropReadAhead();

// Bytes waiting in the buffer (after a drop: 0). On the link's thread.
int ReadAheadBuffered();

// A smaller capacity (1 to kReadAheadCapacity, anything else: kReadAheadCapacity), so that tests
// reach the buffer's edges with small frames. Drops the buffered bytes.
void SetReadAheadCapacityForTesting(int capacity);
