#include "read_ahead.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace {

uint8_t g_bytes[kReadAheadCapacity];
int g_capacity = kReadAheadCapacity;
int g_start = 0;
int g_size = 0;
// A drop only counts up, so that a thread other than the link's never touches the buffer;
// the link empties it when it sees the count has moved.
std::atomic<unsigned> g_drops{0};
unsigned g_dropsSeen = 0;

void CatchUpWithDrops() {
  const unsigned drops = g_drops.load();
  if (drops == g_dropsSeen) return;
  g_dropsSeen = drops;
  g_start = 0;
  g_size = 0;
}

bool Cancelled() {
  if (CancelFlag.load() == 0) return false;
  ReceivesCancelled.fetch_add(1, std::memory_order_relaxed);
  return true;
}

// ReadHook calls until one brings bytes; each empty slice adds to the field's idle time.
// The count, or SDK_ERR_IO or SDK_ERR_TIMEOUT. A silent line spends its time in this loop.
int ReadSome(uint8_t* into, int maximum, FieldTime& time) {
  for (;;) {
    if (time.deadline != kNoDeadline && LinkClock::now() >= time.deadline) return SDK_ERR_TIMEOUT;
    ReadHookFn read = ReadHook.load();
    if (read == nullptr) return SDK_ERR_IO;
    const int n = read(into, maximum, kReadSliceMs);
    if (n != 0) return n < 0 ? SDK_ERR_IO : n;
    time.idle += kReadSliceMs;
    if (time.idle >= time.timeoutMs) return SDK_ERR_TIMEOUT;
    if (Cancelled()) return SDK_ERR_TIMEOUT;
  }
}

// Fills the empty buffer with what the line has, up to all the room there is: the read returns
// with what is waiting, so bytes past the frame in progress are taken only when they are there.
// 0 or a negative code.
int Fill(FieldTime& time) {
  const int n = ReadSome(g_bytes, g_capacity, time);
  if (n < 0) return n;
  g_start = 0;
  g_size = n;
  return 0;
}

}  // namespace

int ReadBuffered(uint8_t* buffer, int count, FieldTime& time) {
  CatchUpWithDrops();
  // Most fields lie whole in the buffer: taken in one step, as the loop below would.
  if (count <= g_size) {
    if (Cancelled()) return SDK_ERR_TIMEOUT;
    std::memcpy(buffer, g_bytes + g_start, static_cast<size_t>(count));
    g_start += count;
    g_size -= count;
    return count;
  }
  int got = 0;
  while (got < count) {
    if (Cancelled()) return SDK_ERR_TIMEOUT;
    const int missing = count - got;
    if (g_size > 0) {
      const int n = std::min(g_size, missing);
      std::memcpy(buffer + got, g_bytes + g_start, static_cast<size_t>(n));
      g_start += n;
      g_size -= n;
      got += n;
    } else if (missing >= g_capacity) {
      // Straight into the caller's buffer: nothing to copy afterwards.
      const int n = ReadSome(buffer + got, missing, time);
      if (n < 0) return n;
      got += n;
    } else {
      const int rc = Fill(time);
      if (rc < 0) return rc;
    }
  }
  return got;
}

int SkipBuffered(int count, uint8_t& check, FieldTime& time) {
  CatchUpWithDrops();
  int skipped = 0;
  while (skipped < count) {
    if (Cancelled()) return SDK_ERR_TIMEOUT;
    const int missing = count - skipped;
    if (g_size == 0) {
      const int rc = Fill(time);
      if (rc < 0) return rc;
      continue;
    }
    const int n = std::min(g_size, missing);
    for (int i = 0; i < n; ++i) check ^= g_bytes[g_start + i];
    g_start += n;
    g_size -= n;
    skipped += n;
  }
  return 0;
}

void SkipBufferedUntil(uint8_t value) {
  CatchUpWithDrops();
  if (g_size == 0 || CancelFlag.load() != 0) return;
  const uint8_t* from = g_bytes + g_start;
  const void* found = std::memchr(from, value, static_cast<size_t>(g_size));
  const int n = found ? static_cast<int>(static_cast<const uint8_t*>(found) - from) : g_size;
  g_start += n;
  g_size -= n;
}

std::span<const uint8_t> BufferedBytes() {
  CatchUpWithDrops();
  return {g_bytes + g_start, static_cast<size_t>(g_size)};
}

void DropReadAhead() { g_drops.fetch_add(1); }

int ReadAheadBuffered() {
  CatchUpWithDrops();
  return g_size;
}

void SetReadAheadCapacityForTesting(int capacity) {
  g_capacity = capacity >= 1 && capacity <= kReadAheadCapacity ? capacity : kReadAheadCapacity;
  DropReadAhead();
}
