#include <algorithm>
#include <cstring>

#include "frame_reader.h"
#include "protocol.h"

namespace {

constexpr uint16_t kFaceStateNoteLength = 17;
constexpr size_t kNoteBlockSize = 16;

// payload holds the note's first bytes, at least min(length, 17) of them.
void DispatchNote(const uint8_t* payload, uint16_t length) {
  uint8_t block[kNoteBlockSize] = {};
  NoteHookFn hook = NoteHook.load();
  if (hook == nullptr || length == 0) return;
  const int noteId = payload[0];
  if (noteId == 1) {
    if (length == kFaceStateNoteLength)
      std::memcpy(block, payload + 1, kNoteBlockSize);
    else
      std::memset(block, 0xFF, kNoteBlockSize);
  } else if (length >= 2) {
    block[0] = payload[1];
  }
  hook(noteId, block, EnrollDirection.load());
}

}  // namespace

int AwaitFrame(const FrameWanted& wanted, uint8_t& messageId, uint8_t* buffer, uint16_t& length,
               int timeoutMs, LinkClock::time_point deadline) {
  using namespace orlin::link;
  const uint16_t capacity = length;
  for (;;) {
    uint8_t id = 0;
    uint16_t n = 0;
    int rc = ReadFrameHead(id, n, timeoutMs, deadline);
    if (rc < 0) return rc;
    messageId = id;
    uint8_t check = static_cast<uint8_t>(id ^ (n >> 8) ^ (n & 0xFF));
    const bool wantedReply = id == MSG_REPLY && wanted.replyTo >= 0;
    if (n <= capacity) {
      rc = ReadPayload(buffer, n, n, check, timeoutMs, deadline);
      if (rc < 0) return rc;
      rc = ReadCheck(check, timeoutMs, deadline);
      if (rc < 0) return rc;
      if (rc == kBadCheck) continue;  // dropped without a word
      if (id == MSG_NOTE) {
        if (wanted.notes) DispatchNote(buffer, n);
        continue;
      }
      // A reply too short to name its command cannot be told apart from the awaited one.
      if ((wantedReply && (n < 2 || buffer[0] == wanted.replyTo)) ||
          (id == MSG_DATA && wanted.data)) {
        length = n;
        return 0;
      }
      continue;
    }

    // Longer than the buffer: only the awaited frame fails the exchange, its rest left unread.
    if (id == MSG_DATA && wanted.data) return SDK_ERR_FRAME;
    if (wantedReply) {
      if (n < 2) return SDK_ERR_FRAME;
      uint8_t first = 0;
      rc = ReadPayload(&first, 1, 1, check, timeoutMs, deadline);
      if (rc < 0) return rc;
      if (first == wanted.replyTo) return SDK_ERR_FRAME;
      n = static_cast<uint16_t>(n - 1);
    }
    // A note is a note whatever its length: its head is kept, the rest read and dropped.
    uint8_t note[kFaceStateNoteLength];
    const bool isNote = id == MSG_NOTE && wanted.notes;
    const uint16_t keep = isNote ? std::min(n, kFaceStateNoteLength) : 0;
    rc = ReadPayload(isNote ? note : nullptr, keep, n, check, timeoutMs, deadline);
    if (rc < 0) return rc;
    rc = ReadCheck(check, timeoutMs, deadline);
    if (rc < 0) return rc;
    if (rc == 0 && isNote) DispatchNote(note, n);
  }
}

int Transact(uint8_t command, const uint8_t* request, uint16_t requestLength, uint8_t* result,
             uint8_t* reply, uint16_t& replyLength, int timeoutMs) {
  const LinkClock::time_point deadline =
      LinkClock::now() + std::chrono::milliseconds(ExchangeBoundMs(timeoutMs));
  const uint16_t capacity = replyLength;
  int rc = SendFrame(command, request, requestLength, timeoutMs);
  if (rc != 0) return rc;
  uint8_t type = 0;
  replyLength = capacity;
  rc = AwaitFrame({command, false, true}, type, reply, replyLength, timeoutMs, deadline);
  if (rc < 0) return rc;
  if (replyLength < 2) return SDK_ERR_FRAME;
  if (result != nullptr) *result = reply[1];
  const uint16_t dataLength = static_cast<uint16_t>(replyLength - 2);
  std::memmove(reply, reply + 2, dataLength);
  replyLength = dataLength;
  return 0;
}
