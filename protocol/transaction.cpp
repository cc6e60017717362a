#include <cstring>

#include "protocol.h"

namespace {

constexpr uint16_t kFaceStateNoteLength = 17;
constexpr size_t kNoteBlockSize = 16;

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

int Transact(uint8_t command, const uint8_t* request, uint16_t requestLength, uint8_t* result,
             uint8_t* reply, uint16_t& replyLength, int timeoutMs) {
  const uint16_t capacity = replyLength;
  int rc = SendFrame(command, request, requestLength, timeoutMs);
  if (rc != 0) return rc;
  for (;;) {
    uint8_t type = 0;
    replyLength = capacity;
    rc = ReceiveFrame(type, reply, replyLength, timeoutMs);
    if (rc < 0) return rc;
    if (type == MSG_NOTE) {
      DispatchNote(reply, replyLength);
      continue;
    }
    if (type != MSG_REPLY) continue;
    if (replyLength < 2) return SDK_ERR_FRAME;
    if (reply[0] != command) continue;  // a late reply to an earlier command
    if (result != nullptr) *result = reply[1];
    const uint16_t dataLength = static_cast<uint16_t>(replyLength - 2);
    std::memmove(reply, reply + 2, dataLength);
    replyLength = dataLength;
    return 0;
  }
}
