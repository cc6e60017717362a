#include <cstring>

#include "big_endian.h"
#include "protocol.h"

namespace {

constexpr uint16_t kRequestLength = 35;
constexpr size_t kNameField = 32;
constexpr size_t kDirectionByte = 33;
constexpr size_t kTimeLimitByte = 34;
constexpr uint16_t kReplyCapacity = 64;

}  // namespace

int RunEnroll(uint8_t command, bool admin, const char* name, uint8_t timeLimitSeconds,
              uint16_t* userId, uint8_t* faceDirMask) {
  uint8_t request[kRequestLength] = {};
  request[0] = admin ? 1 : 0;
  if (name != nullptr) std::memcpy(request + 1, name, strnlen(name, kNameField));
  request[kTimeLimitByte] = timeLimitSeconds;
  const int timeoutMs = timeLimitSeconds * 1000 + 100;

  uint8_t reply[kReplyCapacity];
  if (command != CMD_ENROLL) {
    uint8_t result = 0;
    uint16_t length = kReplyCapacity;
    int rc = Transact(command, request, kRequestLength, &result, reply, length, timeoutMs);
    if (rc < 0) return rc;
    if (result != 0) return result;
    if (length >= 2 && userId != nullptr) *userId = Be16(reply);
    if (length >= 3 && faceDirMask != nullptr) *faceDirMask = reply[2];
    return 0;
  }

  uint16_t id = kNoUserId;
  uint8_t mask = 0;
  for (uint8_t direction : kEnrollDirections) {
    request[kDirectionByte] = direction;
    EnrollDirection.store(direction);
    uint8_t result = 0;
    uint16_t length = kReplyCapacity;
    int rc = Transact(CMD_ENROLL, request, kRequestLength, &result, reply, length, timeoutMs);
    if (rc < 0) return rc;
    // A face already enrolled still counts as a completed pass.
    if (result != 0 && result != DEV_FACE_ALREADY_ENROLLED) return result;
    id = length >= 2 ? Be16(reply) : kNoUserId;
    if (length >= 3) mask = reply[2];
    if (userId != nullptr) *userId = id;
    if (faceDirMask != nullptr) *faceDirMask = mask;
  }
  return mask == kAllDirectionsMask && id != kNoUserId ? 0 : SDK_ERR_UNKNOWN;
}
