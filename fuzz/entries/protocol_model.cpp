/*
 * Plays the host's side of the protocol over a Link: SendFrame writes frames, ReceiveFrame and
 * AwaitFrame read them, and Transact and RunEnroll build exchanges on top. Field reads go through
 * Link::Take, which empties the read-ahead buffer before it calls Link::Read, where reads and
 * taken bytes are counted and a scheduled cancel is raised. The order and number of calls are
 * therefore part of the result, not just the bytes delivered. Negative codes pass up unchanged;
 * RunEnroll also returns nonzero result bytes as its code.
 */
#include "protocol_model.h"

#include <algorithm>
#include <utility>

#include "big_endian.h"
#include "codes.h"
#include "read_ahead.h"

namespace orlin::fuzz::model {
namespace {

constexpr int kSliceMs = 100;

uint8_t XorOf(uint8_t messageId, size_t length, const Bytes& payload) {
  // The sync pair is left out. Message ID 1 with payload 05 07 gives 1 ^ 0 ^ 2 ^ 5 ^ 7 = 0.
  uint8_t x = static_cast<uint8_t>(messageId ^ (length >> 8) ^ (length & 0xFF));
  for (uint8_t b : payload) x ^= b;
  return x;
}

// head: the note's first bytes, at least min(length, 17) of them.
Note NoteFor(const Bytes& head, size_t length, uint8_t direction) {
  // The payload must not be empty, since its first byte is the note's ID.
  const Bytes& payload = head;
  Note note;
  note.id = payload[0];
  note.direction = direction;
  if (note.id == 1) {
    // 17 is the ID and a full 16-byte block. Note 1 at another length gets a block of 0xFF, while
    // other notes keep one byte and zeros after it.
    if (length == 17)
      std::copy(payload.begin() + 1, payload.begin() + 17, note.block.begin());
    else
      note.block.fill(0xFF);
  } else if (length >= 2) {
    note.block[0] = payload[1];
  }
  return note;
}

}  // namespace

Link::Link(const uint8_t* stream, size_t size, const TransportOptions& options)
    : slices_(stream, size),
      options_(options),
      writes_([]() -> WriteLog& {
        // The log is shared by all Links and emptied by each new one, so an earlier Link's writes
        // must be checked before the next is built.
        static WriteLog log;
        log.Reset();
        return log;
      }()),
      capacity_(options.readAhead > 0 ? options.readAhead : kReadAheadCapacity) {
  static uint8_t storage[kReadAheadCapacity];
  ahead_ = storage;
}

int Link::Read(uint8_t* out, int maximum) {
  const int n = slices_.Read(out, maximum);
  // Silent and failing reads count too. The read that raises the cancel still delivers its bytes;
  // the flag is seen at the next check.
  if (++reads_ == options_.cancelAfterRead) cancelled_ = true;
  if (n > 0) taken_ += static_cast<size_t>(n);
  return n;
}

int Link::Take(uint8_t* out, int count, int timeoutMs, int& idle, uint8_t& x) {
  int got = 0;
  while (got < count) {
    // Checked before the buffer, so a cancel stops the field even when its bytes are already
    // waiting.
    if (cancelled_) return SDK_ERR_TIMEOUT;
    const int missing = count - got;
    if (aheadSize_ > 0) {
      const size_t n = std::min(aheadSize_, static_cast<size_t>(missing));
      if (n == 1 && out != nullptr) {
        // The hunt's byte at a time, without a call to memcpy.
        out[got] = ahead_[aheadStart_];
      } else if (out != nullptr) {
        std::copy_n(ahead_ + aheadStart_, n, out + got);
      } else {
        // Only dropped bytes are folded here; the caller still has the kept ones and folds those
        // itself.
        for (size_t i = 0; i < n; ++i) x ^= ahead_[aheadStart_ + i];
      }
      aheadStart_ += n;
      aheadSize_ -= n;
      got += static_cast<int>(n);
      continue;
    }
    // Decided anew for each read. With a capacity of 64 and 100 bytes missing, the read goes
    // straight to out; if it brings 50, the other 50 come through the buffer.
    const bool straight = out != nullptr && missing >= capacity_;
    const int n = straight ? Read(out + got, missing) : Read(ahead_, capacity_);
    if (n < 0) return SDK_ERR_IO;
    if (n == 0) {
      // An empty read stands for 100 ms, and arriving bytes do not reset the sum. A time-out of
      // 250 ends on the third empty read, one of 0 on the first.
      idle += kSliceMs;
      if (idle >= timeoutMs) return SDK_ERR_TIMEOUT;
      continue;
    }
    if (straight) {
      got += n;
    } else {
      aheadStart_ = 0;
      aheadSize_ = static_cast<size_t>(n);
    }
  }
  return got;
}

int Link::ReadField(uint8_t* out, int count, int timeoutMs) {
  int idle = 0;
  uint8_t unused = 0;
  return Take(out, count, timeoutMs, idle, unused);
}

int Link::ReadKeepingHead(uint8_t* out, int keep, int total, uint8_t& x, int timeoutMs) {
  int idle = 0;
  int rc = Take(out, keep, timeoutMs, idle, x);
  if (rc < 0) return rc;
  for (int i = 0; i < keep; ++i) x ^= out[i];
  // The same idle goes on, so head and remainder share one time-out.
  rc = Take(nullptr, total - keep, timeoutMs, idle, x);
  return rc < 0 ? rc : 0;
}

void Link::DiscardWaiting() {
  aheadSize_ = 0;
  uint8_t scrap[4096];
  for (int i = 0; i < 256 && !cancelled_; ++i) {
    if (Read(scrap, sizeof scrap) <= 0) return;
  }
}

bool Link::Write(const Bytes& bytes) {
  writes_.Add(bytes.data(), bytes.size());
  // The call is logged before it is judged, so the failing one is in the log as well.
  return static_cast<int>(writes_.Calls()) != options_.failingWrite;
}

int SendFrame(Link& link, uint8_t messageId, const Bytes& payload) {
  const size_t length = payload.size();
  if (!link.Write({0xEF, 0xAA, messageId, static_cast<uint8_t>(length >> 8),
                   static_cast<uint8_t>(length & 0xFF)}))
    return SDK_ERR_IO;
  if (!payload.empty() && !link.Write(payload)) return SDK_ERR_IO;
  return link.Write({XorOf(messageId, length, payload)}) ? 0 : SDK_ERR_IO;
}

// The hunt for a sync pair, then message ID and length into head; 0 or a negative code.
int ReadHead(Link& link, uint8_t head[3], int timeoutMs) {
  uint8_t b = 0;
  for (;;) {
    int rc = link.ReadField(&b, 1, timeoutMs);
    if (rc < 0) return rc;
    if (b != 0xEF) continue;
    // A run of 0xEF stays a possible start: EF EF AA is still found. Each byte is a field of its
    // own, so noise keeps restarting the time-out.
    do {
      rc = link.ReadField(&b, 1, timeoutMs);
      if (rc < 0) return rc;
    } while (b == 0xEF);
    if (b != 0xAA) continue;
    rc = link.ReadField(head, 3, timeoutMs);
    return rc < 0 ? rc : 0;
  }
}

Frame ReceiveFrame(Link& link, uint16_t capacity, int timeoutMs) {
  Frame frame;
  for (;;) {
    uint8_t head[3] = {};
    frame.code = ReadHead(link, head, timeoutMs);
    if (frame.code < 0) return frame;
    frame.messageId = head[0];
    const size_t length = head[1] * 256u + head[2];
    if (length > capacity) {
      // The body stays unread, so the next receive hunts through it for a sync pair.
      frame.code = SDK_ERR_FRAME;
      return frame;
    }
    frame.payload.assign(length, 0);
    if (length != 0) {
      frame.code = link.ReadField(frame.payload.data(), static_cast<int>(length), timeoutMs);
      if (frame.code < 0) return frame;
    }
    uint8_t check = 0;
    frame.code = link.ReadField(&check, 1, timeoutMs);
    if (frame.code < 0) return frame;
    // A frame with a wrong check byte is dropped without an error, and the hunt starts over after
    // it.
    if (check != XorOf(frame.messageId, length, frame.payload)) continue;
    frame.code = 0;
    return frame;
  }
}

Frame AwaitFrame(Link& link, const Wanted& wanted, uint16_t capacity, int timeoutMs) {
  Frame frame;
  Bytes kept;  // one allocation for all the frames read through
  for (;;) {
    uint8_t head[3] = {};
    frame.code = ReadHead(link, head, timeoutMs);
    if (frame.code < 0) return frame;
    const uint8_t id = head[0];
    frame.messageId = id;
    const int length = head[1] * 256 + head[2];
    uint8_t x = static_cast<uint8_t>(id ^ head[1] ^ head[2]);
    const bool wantedReply = id == MSG_REPLY && wanted.replyTo >= 0;
    int rest = length;
    if (length <= capacity) {
      kept.assign(length, 0);
      frame.code = link.ReadKeepingHead(kept.data(), length, length, x, timeoutMs);
      rest = 0;
    } else {
      if (id == MSG_DATA && wanted.data) {
        frame.code = SDK_ERR_FRAME;
        return frame;
      }
      if (wantedReply) {
        // Longer than the capacity yet below 2 happens only with capacity 0 and length 1.
        if (length < 2) {
          frame.code = SDK_ERR_FRAME;
          return frame;
        }
        uint8_t first = 0;
        // The first payload byte tells which command the reply answers. It is used up here, so
        // only length - 1 bytes remain to be dropped if the reply is for another command.
        frame.code = link.ReadKeepingHead(&first, 1, 1, x, timeoutMs);
        if (frame.code < 0) return frame;
        if (first == wanted.replyTo) {
          frame.code = SDK_ERR_FRAME;
          return frame;
        }
        rest = length - 1;
      }
      // 17 bytes are as many as NoteFor can use: the ID and the block.
      const int keep = id == MSG_NOTE && wanted.notes ? std::min(rest, 17) : 0;
      kept.assign(static_cast<size_t>(keep), 0);
      frame.code = link.ReadKeepingHead(kept.data(), keep, rest, x, timeoutMs);
    }
    if (frame.code < 0) return frame;
    uint8_t check = 0;
    frame.code = link.ReadField(&check, 1, timeoutMs);
    if (frame.code < 0) return frame;
    frame.code = 0;
    // Comes before the note branch, so a damaged note never reaches the hook.
    if (check != x) continue;
    if (id == MSG_NOTE) {
      if (wanted.notes && link.hookInstalled && length != 0)
        link.notes.push_back(NoteFor(kept, static_cast<size_t>(length), link.direction));
      continue;
    }
    if (length > capacity) continue;
    // The length test guards kept[0]. A reply too short to name its command ends the wait, and
    // Transact turns it into SDK_ERR_FRAME.
    if ((wantedReply && (length < 2 || kept[0] == wanted.replyTo)) ||
        (id == MSG_DATA && wanted.data)) {
      frame.payload = std::move(kept);
      return frame;
    }
  }
}

Transaction Transact(Link& link, uint8_t command, const Bytes& request, uint16_t capacity,
                     int timeoutMs) {
  Transaction t;
  t.code = SendFrame(link, command, request);
  if (t.code != 0) return t;
  const Frame frame = AwaitFrame(link, {command, false, true}, capacity, timeoutMs);
  t.code = frame.code;
  if (t.code != 0) return t;
  if (frame.payload.size() < 2) {
    t.code = SDK_ERR_FRAME;
    return t;
  }
  // Byte 0 repeats the command, byte 1 is the result, and the data starts at byte 2.
  t.result = frame.payload[1];
  t.data.assign(frame.payload.begin() + 2, frame.payload.end());
  return t;
}

Enrollment RunEnroll(Link& link, uint8_t command, bool admin, bool hasName, const Bytes& nameBytes,
                     uint8_t timeLimit, uint16_t userIdBefore, uint8_t maskBefore) {
  Enrollment e;
  e.userId = userIdBefore;
  e.mask = maskBefore;
  // Layout: admin at 0, name at 1 to 32, direction at 33, time limit at 34. A 32-byte name has no
  // NUL after it.
  Bytes request(35, 0);
  request[0] = admin ? 1 : 0;
  if (hasName)
    std::copy_n(nameBytes.begin(), std::min<size_t>(nameBytes.size(), 32), request.begin() + 1);
  request[34] = timeLimit;
  const int timeoutMs = timeLimit * 1000 + 100;

  if (command != CMD_ENROLL) {
    const Transaction t = Transact(link, command, request, 64, timeoutMs);
    e.code = t.code != 0 ? t.code : t.result;
    if (e.code == 0) {
      // The outputs change only on success, and each only when the reply is long enough to hold
      // it.
      if (t.data.size() >= 2) e.userId = Be16(t.data.data());
      if (t.data.size() >= 3) e.mask = t.data[2];
    }
    return e;
  }

  // mask lives across passes, so a reply without one keeps the last value, while id falls back to
  // 0xFFFF in each pass that brings none.
  uint8_t mask = 0;
  uint16_t id = 0xFFFF;
  for (uint8_t direction : {0x01, 0x02, 0x04, 0x08, 0x10}) {
    request[33] = direction;
    link.direction = direction;
    const Transaction t = Transact(link, CMD_ENROLL, request, 64, timeoutMs);
    e.code = t.code != 0 ? t.code : t.result;
    // An already enrolled face does not stop the passes. On other errors the outputs keep what the
    // pass before stored.
    if (e.code != 0 && e.code != DEV_FACE_ALREADY_ENROLLED) return e;
    id = t.data.size() >= 2 ? Be16(t.data.data()) : 0xFFFF;
    if (t.data.size() >= 3) mask = t.data[2];
    e.userId = id;
    e.mask = mask;
  }
  // The five direction bits add up to 0x1F. This replaces the last pass's code, so an already
  // enrolled result there can still end as 0.
  e.code = mask == 0x1F && id != 0xFFFF ? 0 : SDK_ERR_UNKNOWN;
  return e;
}

}  // namespace orlin::fuzz::model
