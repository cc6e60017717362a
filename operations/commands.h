// The module commands of the "Basic", "Users", "Enroll" and "Verify" groups, UI-free.
//
// Each operation runs its whole exchange on the calling thread and writes exactly the console's
// log lines to the sink: first the outcome's text ("OK" or an error), then on success the
// command's own lines; the note lines of the module's notes come in between, as they arrive
// (when orlin::ops::LogNote is installed as NoteHook). The returned structure carries the
// outcome code and the fields read, for callers that want more than the log.
//
// Link rule: every operation but Reset claims the link first; while another operation holds it,
// the command is refused with the single line "Busy: another command is running." (kLinkBusy)
// and sends nothing. The operations take values, not text: each caller reads its own fields at
// its edge (the dialog's rules are in input_rules.h) and refuses bad input before calling.
// An operation started while CancelFlag is raised sends nothing and ends with SDK_ERR_TIMEOUT.
//
// Threads: any thread; enrollment and verification are meant to run on a WorkerSet worker.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "log_sink.h"
#include "outcome.h"
#include "prompt.h"

namespace orlin::ops {

struct StatusResult : Outcome {
  uint8_t status = 0;
  std::wstring statusName;  // "Standby", "Busy", "Error", "Invalid", "OTA" or "Unknown"
};

struct DupFlagResult : Outcome {
  uint8_t flag = 0;  // read: as reported (0 forbid, 1 allow); set: the value sent
};

struct UserListResult : Outcome {
  uint16_t count = 0;             // the count the module reports
  std::vector<uint16_t> userIds;  // the IDs listed: at most count, at most as many as came
};

struct UserInfoResult : Outcome {
  uint16_t userId = 0;
  std::string nameBytes;  // the name field up to its first zero byte (at most 32 bytes)
  std::wstring name;      // nameBytes decoded as enrollment encodes them (unescaped)
  uint8_t admin = 0;
};

enum class EnrollMode {
  kFiveDirections,  // CMD_ENROLL, five passes; "Enroll5 OK: ..."
  kSingle,          // CMD_ENROLL_SINGLE, one pass; "Enroll1 OK: ..."
};

// What an enrollment sends, read from the fields when the command is given.
struct EnrollInput {
  std::string name;  // the name's bytes; the module keeps those before the first zero, at most 32
  bool admin = false;
  uint8_t timeoutSeconds = 0;  // the module's time limit per pass
  // Why the typed name cannot be sent (EncodedName::refusal); when set, Enroll logs
  // "Name refused: ...; nothing was sent." and sends nothing.
  std::wstring nameRefused = {};
};

struct EnrollResult : Outcome {
  uint16_t userId = 0;
  uint8_t faceDirMask = 0;
};

struct VerifyResult : Outcome {
  uint16_t userId = 0;
  uint8_t admin = 0;
  std::wstring name;  // decoded as enrollment encodes names (unescaped)
  uint8_t unlock = 0;
};

// "Get Device Status": "OK", "Status=%s".
StatusResult GetStatus(LogSink& log);
// "Get Duplicate Check Flag": "OK", "Allow Duplicate Enroll: ...".
DupFlagResult GetDupFlag(LogSink& log);
// "Set Duplicate Check Flag": asks kDupFlagQuestion (Yes allows, anything else forbids), sends it.
DupFlagResult SetDupFlag(Prompt& prompt, LogSink& log);
// The same without the question, for callers that know the answer.
DupFlagResult SetDupFlag(bool allow, LogSink& log);
// "RESET": never refused. Raises CancelFlag, waits until the running exchange has ended and let
// go of the link, lowers the flag, drops what is waiting on the line and sends CMD_RESET. Lowers
// only its own raise: while another cancel is in force (WorkerSet::CancelAndJoin) the reset goes
// out but its reply is not awaited. Called from inside another operation on the same thread (a
// Prompt or LogSink callback), it cannot wait for itself: it is refused with the Busy line and
// sends nothing.
Outcome Reset(LogSink& log);
// Reset after a cancel: as Reset, but the module may first send the rest of the chunk it was
// sending when the exchange was broken off, so the wait for the answer also covers twice the
// time that a whole chunk takes at the open port's rate (at 9600 baud, about 9 s in all).
Outcome ResetAfterCancel(LogSink& log);
// RESET sent without waiting for its answer, by an owner that has just broken off a worker's
// exchange and now closes the port (the dialog's Close), so that the module is not left
// enrolling or verifying. Drops what is waiting first; logs nothing; sends nothing while
// another operation holds the link.
void SendResetOnly();
// "Del ID".
Outcome DeleteUser(uint16_t userId, LogSink& log);
// "Del All"; asks nothing.
Outcome DeleteAll(LogSink& log);
// "List All": "OK", "Total users=%u", "ID[%d]=%u"...
UserListResult ListAll(LogSink& log);
// "Get Info": "OK", "UserInfo: id=%u, name=%S, admin=%u". Names in log lines are decoded as
// enrollment encodes them, control characters and undecodable bytes escaped (NameText).
UserInfoResult GetInfo(uint16_t userId, LogSink& log);
// Five-direction or single-shot enrollment: "OK", "Enroll5 OK: ..." / "Enroll1 OK: ...".
EnrollResult Enroll(EnrollMode mode, const EnrollInput& input, LogSink& log);
// How long the module looks for a face to verify.
inline constexpr uint8_t kVerifySeconds = 10;
// "Verify": "OK", "Verify OK: id=%u, admin=%u, name=%s, unlock=%u".
VerifyResult Verify(LogSink& log);

// The status name of a status value, "Unknown" above 4.
std::wstring StatusName(uint8_t status);

}  // namespace orlin::ops
