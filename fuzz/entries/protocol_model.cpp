#include "protocol_model.h"

#include <algorithm>

#include "big_endian.h"
#include "codes.h"

namespace orlin::fuzz::model {
namespace {

constexpr int kSliceMs = 100;

uint8_t XorOf(uint8_t messageId, size_t length, const Bytes& payload) {
  uint8_t x = static_cast<uint8_t>(messageId ^ (length >> 8) ^ (length & 0xFF));
  for (uint8_t b : payload) x ^= b;
  return x;
}

Note NoteFor(const Bytes& payload, uint8_t direction) {
  Note note;
  note.id = payload[0];
  note.direction = direction;
  if (note.id == 1) {
    if (payload.size() == 17)
      std::copy(payload.begin() + 1, payload.end(), note.block.begin());
    else
      note.block.fill(0xFF);
  } else if (payload.size() >= 2) {
    note.block[0] = payload[1];
  }
  return note;
}

}  // namespace

int Link::ReadField(uint8_t* out, int count, int timeoutMs) {
  int got = 0;
  int idle = 0;
  while (got < count) {
    if (cancelled_) return SDK_ERR_TIMEOUT;
    const int n = slices_.Read(out + got, count - got);
    if (++reads_ == options_.cancelAfterRead) cancelled_ = true;
    if (n < 0) return SDK_ERR_IO;
    if (n == 0) {
      idle += kSliceMs;
      if (idle >= timeoutMs) return SDK_ERR_TIMEOUT;
      continue;
    }
    got += n;
    taken_ += static_cast<size_t>(n);
  }
  return got;
}

void Link::DiscardWaiting() {
  uint8_t scrap[4096];
  for (int i = 0; i < 256 && !cancelled_; ++i) {
    const int n = slices_.Read(scrap, sizeof scrap);
    if (++reads_ == options_.cancelAfterRead) cancelled_ = true;
    if (n <= 0) return;
    taken_ += static_cast<size_t>(n);
  }
}

bool Link::Write(const Bytes& bytes) {
  writes_.push_back(bytes);
  return static_cast<int>(writes_.size()) != options_.failingWrite;
}

int SendFrame(Link& link, uint8_t messageId, const Bytes& payload) {
  const size_t length = payload.size();
  if (!link.Write({0xEF, 0xAA, messageId, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length & 0xFF)}))
    return SDK_ERR_IO;
  if (!payload.empty() && !link.Write(payload)) return SDK_ERR_IO;
  return link.Write({XorOf(messageId, length, payload)}) ? 0 : SDK_ERR_IO;
}

Frame ReceiveFrame(Link& link, uint16_t capacity, int timeoutMs) {
  Frame frame;
  uint8_t b = 0;
  for (;;) {
    frame.code = link.ReadField(&b, 1, timeoutMs);
    if (frame.code < 0) return frame;
    if (b != 0xEF) continue;
    do {
      frame.code = link.ReadField(&b, 1, timeoutMs);
      if (frame.code < 0) return frame;
    } while (b == 0xEF);
    if (b != 0xAA) continue;
    uint8_t head[3] = {};
    frame.code = link.ReadField(head, 3, timeoutMs);
    if (frame.code < 0) return frame;
    frame.messageId = head[0];
    const size_t length = head[1] * 256u + head[2];
    if (length > capacity) {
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
    if (check != XorOf(frame.messageId, length, frame.payload)) continue;
    frame.code = 0;
    return frame;
  }
}

Transaction Transact(Link& link, uint8_t command, const Bytes& request, uint16_t capacity, int timeoutMs) {
  Transaction t;
  t.code = SendFrame(link, command, request);
  if (t.code != 0) return t;
  for (;;) {
    Frame frame = ReceiveFrame(link, capacity, timeoutMs);
    t.code = frame.code;
    if (t.code != 0) return t;
    if (frame.messageId == MSG_NOTE) {
      if (link.hookInstalled && !frame.payload.empty()) link.notes.push_back(NoteFor(frame.payload, link.direction));
      continue;
    }
    if (frame.messageId != MSG_REPLY) continue;
    if (frame.payload.size() < 2) {
      t.code = SDK_ERR_FRAME;
      return t;
    }
    if (frame.payload[0] != command) continue;
    t.result = frame.payload[1];
    t.data.assign(frame.payload.begin() + 2, frame.payload.end());
    return t;
  }
}

Enrollment RunEnroll(Link& link, uint8_t command, bool admin, bool hasName, const Bytes& nameBytes,
                     uint8_t timeLimit, uint16_t userIdBefore, uint8_t maskBefore) {
  Enrollment e;
  e.userId = userIdBefore;
  e.mask = maskBefore;
  Bytes request(35, 0);
  request[0] = admin ? 1 : 0;
  if (hasName) std::copy_n(nameBytes.begin(), std::min<size_t>(nameBytes.size(), 32), request.begin() + 1);
  request[34] = timeLimit;
  const int timeoutMs = timeLimit * 1000 + 100;

  if (command != CMD_ENROLL) {
    const Transaction t = Transact(link, command, request, 64, timeoutMs);
    e.code = t.code != 0 ? t.code : t.result;
    if (e.code == 0) {
      if (t.data.size() >= 2) e.userId = Be16(t.data.data());
      if (t.data.size() >= 3) e.mask = t.data[2];
    }
    return e;
  }

  uint8_t mask = 0;
  uint16_t id = 0xFFFF;
  for (uint8_t direction : {0x01, 0x02, 0x04, 0x08, 0x10}) {
    request[33] = direction;
    link.direction = direction;
    const Transaction t = Transact(link, CMD_ENROLL, request, 64, timeoutMs);
    e.code = t.code != 0 ? t.code : t.result;
    if (e.code != 0 && e.code != DEV_FACE_ALREADY_ENROLLED) return e;
    id = t.data.size() >= 2 ? Be16(t.data.data()) : 0xFFFF;
    if (t.data.size() >= 3) mask = t.data[2];
    e.userId = id;
    e.mask = mask;
  }
  e.code = mask == 0x1F && id != 0xFFFF ? 0 : SDK_ERR_UNKNOWN;
  return e;
}

}  // namespace orlin::fuzz::model
