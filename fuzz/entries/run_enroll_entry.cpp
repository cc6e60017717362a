// RunEnroll, single-shot and five-direction, over any reply stream.
//
// Input: 1 byte mode (low 2 bits: 0 single-shot, 1 five-direction, 2-3 the next byte is the
// command code); 1 byte flags (bit 0 admin, bit 1 name given, bit 2 user ID out given, bit 3
// mask out given, bit 4 note hook installed); 1 byte name length and the name bytes; 1 byte
// time limit; 2 bytes user ID before, 1 byte mask before, 1 byte EnrollDirection before;
// 3 bytes transport options; the stream.
#include <cstring>
#include <optional>

#include "exact_buffer.h"
#include "fuzz_check.h"
#include "fuzz_entries.h"
#include "input_reader.h"
#include "outcome_checks.h"
#include "protocol_model.h"
#include "stream_transport.h"
#include "protocol.h"

namespace orlin::fuzz {

int FuzzRunEnroll(const uint8_t* data, size_t size) {
  InputReader in(data, size);
  const uint8_t mode = in.Byte() & 3;
  const uint8_t command = mode == 0 ? CMD_ENROLL_SINGLE : mode == 1 ? CMD_ENROLL : in.Byte();
  const uint8_t flags = in.Byte();
  const bool admin = (flags & 1) != 0;
  const bool withName = (flags & 2) != 0;
  const bool withUserId = (flags & 4) != 0;
  const bool withMask = (flags & 8) != 0;
  const bool withHook = (flags & 16) != 0;
  const model::Bytes nameBytes = in.Take(in.Byte());
  const uint8_t timeLimit = in.Byte();
  const uint16_t userIdBefore = in.U16();
  const uint8_t maskBefore = in.Byte();
  const uint8_t directionBefore = in.Byte();
  const TransportOptions options = ReadTransportOptions(in);

  // The name on the heap at its exact size, terminator included, so a read past it is caught.
  static ExactBuffer names(UINT8_MAX + 1);
  char* const name = reinterpret_cast<char*>(names.Get(nameBytes.size() + 1));
  if (!nameBytes.empty()) std::memcpy(name, nameBytes.data(), nameBytes.size());
  name[nameBytes.size()] = '\0';
  const model::Bytes nameUpToNul(
      nameBytes.begin(), nameBytes.begin() + static_cast<std::ptrdiff_t>(std::strlen(name)));

  StreamTransport transport(in.Rest(), in.RestSize(), options);
  std::optional<NoteRecorder> recorder;
  if (withHook) recorder.emplace();
  EnrollDirection = directionBefore;

  uint16_t userId = userIdBefore;
  uint8_t mask = maskBefore;
  const int rc = RunEnroll(command, admin, withName ? name : nullptr, timeLimit,
                           withUserId ? &userId : nullptr, withMask ? &mask : nullptr);

  model::Link link(in.Rest(), in.RestSize(), options);
  link.hookInstalled = withHook;
  link.direction = directionBefore;
  const model::Enrollment expected = model::RunEnroll(link, command, admin, withName, nameUpToNul,
                                                      timeLimit, userIdBefore, maskBefore);

  Check(rc == expected.code, "an enrollment ends as the enrollment rules say");
  CheckSameTraffic(transport, link);
  if (withUserId) Check(userId == expected.userId, "the user ID is written only as the passes say");
  if (withMask) Check(mask == expected.mask, "the mask is written only as the passes say");
  Check(EnrollDirection.load() == link.direction, "EnrollDirection holds the last pass started");
  if (withHook)
    Check(recorder->Notes() == link.notes, "every note reaches the hook with its pass's direction");
  return 0;
}

}  // namespace orlin::fuzz
