#include "commands.h"

#include <optional>
#include <thread>

#include "big_endian.h"
#include "exchange.h"
#include "hex_text.h"
#include "link_watch.h"
#include "module_queries.h"
#include "shown_text.h"
#include "protocol.h"
#include "text_codec.h"

namespace orlin::ops {

using detail::Report;
using detail::RunCommand;
using detail::Session;

namespace {

// Reply capacities count the command and result bytes; time-outs in ms.
constexpr uint16_t kStatusCapacity = 4;
constexpr int kStatusTimeoutMs = 300;
constexpr uint16_t kDupGetCapacity = 4;
constexpr uint16_t kDupSetCapacity = 2;
constexpr int kDupTimeoutMs = 300;
constexpr uint16_t kResetCapacity = 4;
constexpr int kResetTimeoutMs = 300;
constexpr uint16_t kDelUserCapacity = 2;
constexpr int kDelUserTimeoutMs = 200;
constexpr uint16_t kDelAllCapacity = 2;
constexpr int kDelAllTimeoutMs = 2000;
constexpr uint16_t kListCapacity = 2048;
constexpr int kListTimeoutMs = 1100;
constexpr uint16_t kInfoCapacity = 64;
constexpr int kInfoTimeoutMs = 200;
constexpr size_t kInfoLeastData = 34;
constexpr size_t kInfoNameField = 32;

constexpr uint16_t kVerifyCapacity = 320;
constexpr int kVerifyTimeoutMs = kVerifySeconds * 1000 + 100;

DupFlagResult SendDupFlag(bool allow, LogSink& log) {
  DupFlagResult r;
  r.flag = allow ? 1 : 0;
  std::vector<uint8_t> data;
  r.code =
      Report(log, RunCommand(CMD_DUP_CHECK, {r.flag}, kDupSetCapacity, kDupTimeoutMs, 0, data));
  if (r.Ok())
    log.Line(allow ? L"Set: Allow duplicate enrollment." : L"Set: Forbid duplicate enrollment.");
  return r;
}

std::vector<uint8_t> UserIdBytes(uint16_t id) {
  std::vector<uint8_t> bytes;
  PutBe16(bytes, id);
  return bytes;
}

std::wstring Hex2(uint8_t value) { return WidenBytes(HexByte(value)); }

// Appends value in decimal to out; std::to_wstring would make a string of its own.
void AppendDecimal(std::wstring& out, size_t value) {
  wchar_t digits[20];
  size_t n = 0;
  do {
    digits[n++] = static_cast<wchar_t>(L'0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n != 0) out.push_back(digits[--n]);
}

}  // namespace

namespace detail {

int QueryStatus(StatusResult& r) {
  std::vector<uint8_t> data;
  const int code = RunCommand(CMD_GET_STATUS, {}, kStatusCapacity, kStatusTimeoutMs, 1, data);
  if (code != 0) return code;
  r.status = data[0];
  r.statusName = StatusName(r.status);
  return 0;
}

int QueryUserIds(UserListResult& r) {
  std::vector<uint8_t> data;
  const int code = RunCommand(CMD_GET_ALL_USER_ID, {0x00}, kListCapacity, kListTimeoutMs, 2, data);
  if (code != 0) return code;
  r.count = Be16(data.data());
  // The listing ends at the reported count or at the last ID received, whichever comes first.
  const size_t received = (data.size() - 2) / 2;
  r.userIds.clear();
  for (size_t i = 0; i < r.count && i < received; ++i)
    r.userIds.push_back(Be16(data.data() + 2 + 2 * i));
  return 0;
}

int QueryUserInfo(uint16_t id, UserInfoResult& r) {
  std::vector<uint8_t> data;
  const int code = RunCommand(CMD_GET_USER_INFO, UserIdBytes(id), kInfoCapacity, kInfoTimeoutMs,
                              kInfoLeastData, data);
  if (code != 0) return code;
  r.userId = Be16(data.data());
  const std::string_view field(reinterpret_cast<const char*>(data.data() + 2), kInfoNameField);
  r.nameBytes = std::string(field.substr(0, field.find('\0')));
  r.name = FromLocaleBytes(r.nameBytes);
  r.admin = data.size() > kInfoLeastData ? data[kInfoLeastData] : 0;
  return 0;
}

}  // namespace detail

std::wstring StatusName(uint8_t status) {
  switch (status) {
    case 0:
      return L"Standby";
    case 1:
      return L"Busy";
    case 2:
      return L"Error";
    case 3:
      return L"Invalid";
    case 4:
      return L"OTA";
    default:
      return L"Unknown";
  }
}

StatusResult GetStatus(LogSink& log) {
  StatusResult r;
  Session session(log);
  if (!session.Held()) return detail::WithCode(r, kLinkBusy);
  r.code = Report(log, detail::QueryStatus(r));
  if (!r.Ok()) return r;
  log.Line(L"Status=" + r.statusName);
  return r;
}

DupFlagResult GetDupFlag(LogSink& log) {
  DupFlagResult r;
  Session session(log);
  if (!session.Held()) return detail::WithCode(r, kLinkBusy);
  std::vector<uint8_t> data;
  r.code = Report(log, RunCommand(CMD_DUP_CHECK, {}, kDupGetCapacity, kDupTimeoutMs, 1, data));
  if (!r.Ok()) return r;
  r.flag = data[0];
  if (r.flag == 0)
    log.Line(L"Allow Duplicate Enroll: NO (forbid)");
  else if (r.flag == 1)
    log.Line(L"Allow Duplicate Enroll: YES");
  else
    log.Line(L"Allow Duplicate Enroll: Unknown (0x" + Hex2(r.flag) + L")");
  return r;
}

DupFlagResult SetDupFlag(Prompt& prompt, LogSink& log) {
  DupFlagResult r;
  // The link is claimed before asking, so a busy link spares the operator the question.
  Session session(log);
  if (!session.Held()) return detail::WithCode(r, kLinkBusy);
  const bool allow = prompt.AskYesNo(kDupFlagCaption, kDupFlagQuestion);
  return SendDupFlag(allow, log);
}

DupFlagResult SetDupFlag(bool allow, LogSink& log) {
  DupFlagResult r;
  Session session(log);
  if (!session.Held()) return detail::WithCode(r, kLinkBusy);
  return SendDupFlag(allow, log);
}

namespace {

// The time a whole chunk in data frames (the largest frame payload and its overhead) takes on
// a line of this rate, 10 bits a byte; 0 when the rate is not known.
int ChunkLineMs(int baud) {
  constexpr long long kChunkLineBits = (4096LL + 6) * 10;
  return baud > 0 ? static_cast<int>((kChunkLineBits * 1000 + baud - 1) / baud) : 0;
}

Outcome ResetWaiting(LogSink& log, int timeoutMs) {
  // From inside the operation that holds the link: waiting would be waiting for itself.
  if (LinkHeldByThisThread()) return {Report(log, kLinkBusy)};
  std::optional<CancelRaised> cancel(std::in_place);
  // Exchanges outside these operations only announce themselves through BusyFlag.
  while (BusyFlag.load() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The holder of the link ends within a read slice once cancelled; its log lines never wait
  // for this thread (LogSink contract), so this wait cannot close a circle.
  Session session(log, LinkClaim::Mode::kWait);
  cancel.reset();
  // From a clean line: what a broken-off exchange left waiting (data frames, late replies) goes
  // first. Reads nothing while another cancel is up.
  DiscardInput();
  // Not through RunCommand: RESET goes out even while another cancel (a closing owner) is up.
  uint8_t reply[kResetCapacity];
  uint8_t result = 0;
  uint16_t length = kResetCapacity;
  int code = Transact(CMD_RESET, nullptr, 0, &result, reply, length, timeoutMs);
  if (code == 0) code = result;
  return {Report(log, code)};
}

}  // namespace

Outcome Reset(LogSink& log) { return ResetWaiting(log, kResetTimeoutMs); }

Outcome ResetAfterCancel(LogSink& log) {
  // Twice the chunk's time: a busy machine paces a line no faster than it can.
  return ResetWaiting(log, kResetTimeoutMs + 2 * ChunkLineMs(LinkBaud()));
}

void SendResetOnly() {
  const LinkClaim claim(LinkClaim::Mode::kTry);
  if (!claim.Held()) return;
  DiscardInput();
  SendFrame(CMD_RESET, nullptr, 0, kResetTimeoutMs);
}

Outcome DeleteUser(uint16_t userId, LogSink& log) {
  Session session(log);
  if (!session.Held()) return {kLinkBusy};
  std::vector<uint8_t> request = UserIdBytes(userId);
  request.push_back(0x00);
  std::vector<uint8_t> data;
  return {
      Report(log, RunCommand(CMD_DEL_USER, request, kDelUserCapacity, kDelUserTimeoutMs, 0, data))};
}

Outcome DeleteAll(LogSink& log) {
  Session session(log);
  if (!session.Held()) return {kLinkBusy};
  std::vector<uint8_t> data;
  return {Report(log, RunCommand(CMD_DEL_ALL, {0x00}, kDelAllCapacity, kDelAllTimeoutMs, 0, data))};
}

UserListResult ListAll(LogSink& log) {
  UserListResult r;
  Session session(log);
  if (!session.Held()) return detail::WithCode(r, kLinkBusy);
  r.code = Report(log, detail::QueryUserIds(r));
  if (!r.Ok()) return r;
  log.Line(L"Total users=" + std::to_wstring(r.count));
  // Each line built in one string: a module lists up to a thousand users.
  std::wstring line;
  for (size_t i = 0; i < r.userIds.size(); ++i) {
    line.assign(L"ID[");
    AppendDecimal(line, i);
    line += L"]=";
    AppendDecimal(line, r.userIds[i]);
    log.Line(line);
  }
  return r;
}

UserInfoResult GetInfo(uint16_t userId, LogSink& log) {
  UserInfoResult r;
  Session session(log);
  if (!session.Held()) return detail::WithCode(r, kLinkBusy);
  r.code = Report(log, detail::QueryUserInfo(userId, r));
  if (!r.Ok()) return r;
  log.Line(L"UserInfo: id=" + std::to_wstring(r.userId) + L", name=" + NameText(r.nameBytes) +
           L", admin=" + std::to_wstring(r.admin));
  return r;
}

EnrollResult Enroll(EnrollMode mode, const EnrollInput& input, LogSink& log) {
  EnrollResult r;
  const bool five = mode == EnrollMode::kFiveDirections;
  if (!input.nameRefused.empty()) {
    log.OutcomeLine(L"Name refused: " + input.nameRefused + L"; nothing was sent.", kNameRefused,
                    false);
    return detail::WithCode(r, kNameRefused);
  }
  Session session(log);
  if (!session.Held()) return detail::WithCode(r, kLinkBusy);
  int code = SDK_ERR_TIMEOUT;
  if (!detail::Cancelled()) {
    detail::BusyScope busy;
    code = RunEnroll(five ? CMD_ENROLL : CMD_ENROLL_SINGLE, input.admin, input.name.c_str(),
                     input.timeoutSeconds, &r.userId, &r.faceDirMask);
  }
  if (five) EnrollDirection.store(0);
  r.code = Report(log, code);
  if (!r.Ok()) return r;
  log.Line(std::wstring(five ? L"Enroll5" : L"Enroll1") + L" OK: id=" + std::to_wstring(r.userId) +
           L", face_dir_mask=0x" + Hex2(r.faceDirMask));
  return r;
}

VerifyResult Verify(LogSink& log) {
  VerifyResult r;
  Session session(log);
  if (!session.Held()) return detail::WithCode(r, kLinkBusy);
  std::vector<uint8_t> data;
  r.code = Report(log, RunCommand(CMD_VERIFY, {0x00, kVerifySeconds, 0x00}, kVerifyCapacity,
                                  kVerifyTimeoutMs, 2, data));
  if (!r.Ok()) return r;
  const size_t n = data.size();
  r.userId = Be16(data.data());
  // The layout follows the data length: a short, a 32-byte and a 256-byte name field.
  size_t nameField = 0;
  size_t flags = 2;
  if (n >= 260) {
    nameField = 256;
    flags = 258;
  } else if (n >= 36) {
    nameField = 32;
    flags = 34;
  }
  if (n >= 4) {
    r.admin = data[flags];
    r.unlock = data[flags + 1];
  }
  const std::string_view field(reinterpret_cast<const char*>(data.data() + 2), nameField);
  r.name = FromLocaleBytes(field);
  log.Line(L"Verify OK: id=" + std::to_wstring(r.userId) + L", admin=" + std::to_wstring(r.admin) +
           L", name=" + NameText(field) + L", unlock=" + std::to_wstring(r.unlock));
  return r;
}

}  // namespace orlin::ops
