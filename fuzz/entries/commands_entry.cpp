// Every module command of the console as an operation (console/operations/commands.h), over any
// reply stream: its reply parser and its log lines against the model.
//
// Input: 1 byte command (modulo 11: status, duplicate flag get, set, RESET, Del ID, Del All,
// List All, Get Info, five-direction enrollment, single-shot enrollment, verification); 1 byte
// flags (bit 0 note hook installed, bit 1 the question answered Yes, bit 2 CancelFlag up
// beforehand, bit 3 Admin); the ID or name field (FieldText); the time-out field (FieldText);
// 3 bytes transport options; the stream.
#include <algorithm>
#include <cwchar>
#include <string>

#include "big_endian.h"
#include "commands.h"
#include "fixed_prompt.h"
#include "input_rules.h"
#include "note_line.h"
#include "outcome.h"
#include "text_codec.h"
#include "fuzz_check.h"
#include "fuzz_entries.h"
#include "input_reader.h"
#include "operation_harness.h"
#include "operations_model.h"
#include "outcome_checks.h"
#include "stream_transport.h"
#include "protocol.h"

namespace orlin::fuzz {
namespace {

using model::Bytes;
using Lines = std::vector<std::wstring>;

enum Command {
  kStatus,
  kDupGet,
  kDupSet,
  kReset,
  kDelId,
  kDelAll,
  kList,
  kInfo,
  kEnroll5,
  kEnroll1,
  kVerify,
  kCount
};

std::wstring Number(unsigned value) { return std::to_wstring(value); }

// "ID[i]=id", in one allocation: a list reply has up to a thousand of them.
std::wstring IdLine(unsigned index, unsigned id) {
  wchar_t text[32];
  const int n = std::swprintf(text, sizeof text / sizeof text[0], L"ID[%u]=%u", index, id);
  return std::wstring(text, static_cast<size_t>(n));
}

const wchar_t* StatusName(uint8_t status) {
  static const wchar_t* const kNames[] = {L"Standby", L"Busy", L"Error", L"Invalid", L"OTA"};
  return status < 5 ? kNames[status] : L"Unknown";
}

struct Fields {
  std::wstring text;
  std::wstring timeoutText;
  bool admin = false;
  bool answerYes = false;
};

// Runs the operation for real, its lines in log.
void RunOperation(Command command, const Fields& f, ops::FixedPrompt& prompt, RecordedLog& log) {
  switch (command) {
    case kStatus:
      ops::GetStatus(log);
      break;
    case kDupGet:
      ops::GetDupFlag(log);
      break;
    case kDupSet:
      ops::SetDupFlag(prompt, log);
      break;
    case kReset:
      ops::Reset(log);
      break;
    // The ID and enrollment fields go through the dialog's rules, as its buttons do.
    case kDelId:
      if (const auto id = ops::UserIdField(f.text, log)) ops::DeleteUser(*id, log);
      break;
    case kDelAll:
      ops::DeleteAll(log);
      break;
    case kList:
      ops::ListAll(log);
      break;
    case kInfo:
      if (const auto id = ops::UserIdField(f.text, log)) ops::GetInfo(*id, log);
      break;
    case kEnroll5:
    case kEnroll1:
      ops::Enroll(command == kEnroll5 ? ops::EnrollMode::kFiveDirections : ops::EnrollMode::kSingle,
                  ops::EnrollFields(f.text, f.admin, f.timeoutText), log);
      break;
    case kVerify:
      ops::Verify(log);
      break;
    case kCount:
      break;
  }
}

// The lines the model expects: the outcome line first (with the notes before it), then on
// success the command's own lines.
Lines ExpectedLines(model::Link& link, Command command, const Fields& f) {
  Lines success;
  int code = 0;
  Bytes data;
  switch (command) {
    case kStatus:
      code = model::Command(link, CMD_GET_STATUS, {}, 4, 300, 1, data);
      if (code == 0) success = {std::wstring(L"Status=") + StatusName(data[0])};
      break;
    case kDupGet:
      code = model::Command(link, CMD_DUP_CHECK, {}, 4, 300, 1, data);
      if (code == 0)
        success = {data[0] == 0 ? L"Allow Duplicate Enroll: NO (forbid)"
                   : data[0] == 1
                       ? L"Allow Duplicate Enroll: YES"
                       : L"Allow Duplicate Enroll: Unknown (0x" + model::Hex2(data[0]) + L")"};
      break;
    case kDupSet:
      code = model::Command(link, CMD_DUP_CHECK, {static_cast<uint8_t>(f.answerYes ? 1 : 0)}, 2,
                            300, 0, data);
      if (code == 0)
        success = {f.answerYes ? L"Set: Allow duplicate enrollment."
                               : L"Set: Forbid duplicate enrollment."};
      break;
    case kReset: {
      // RESET goes out even while a cancel is up; its own cancel is lowered before. It drops
      // what is waiting first (nothing while a cancel is up).
      link.DiscardWaiting();
      const model::Transaction t = model::Transact(link, CMD_RESET, {}, 4, 300);
      code = t.code != 0 ? t.code : t.result;
      break;
    }
    case kDelId:
    case kInfo: {
      const auto id = model::UserId(f.text);
      if (!id) return {ops::OutcomeText(ops::kInvalidId)};
      Bytes request;
      PutBe16(request, *id);
      if (command == kDelId) {
        request.push_back(0x00);
        code = model::Command(link, CMD_DEL_USER, request, 2, 200, 0, data);
        break;
      }
      code = model::Command(link, CMD_GET_USER_INFO, request, 64, 200, 34, data);
      if (code == 0) {
        const auto field = data.begin() + 2;
        const Bytes name(field, std::find(field, field + 32, 0));
        const unsigned admin = data.size() > 34 ? data[34] : 0;
        success = {L"UserInfo: id=" + Number(Be16(data.data())) + L", name=" +
                   model::ShownName(name) + L", admin=" + Number(admin)};
      }
      break;
    }
    case kDelAll:
      code = model::Command(link, CMD_DEL_ALL, {0x00}, 2, 2000, 0, data);
      break;
    case kList:
      code = model::Command(link, CMD_GET_ALL_USER_ID, {0x00}, 2048, 1100, 2, data);
      if (code == 0) {
        const unsigned count = Be16(data.data());
        success = {L"Total users=" + Number(count)};
        for (size_t i = 0; i < count && 2 + 2 * i + 1 < data.size(); ++i)
          success.push_back(IdLine(static_cast<unsigned>(i), Be16(data.data() + 2 + 2 * i)));
      }
      break;
    case kEnroll5:
    case kEnroll1: {
      const std::wstring trimmed = model::Trim(f.text);
      const Bytes name(trimmed.begin(), trimmed.end());  // ASCII only, as FieldText makes it
      if (name.size() > 32)
        return {L"Name refused: " + Number(static_cast<unsigned>(name.size())) + L" bytes in " +
                ops::EncodingName() +
                L", more than the 32 the module keeps (shorten it); nothing " + L"was sent."};
      const uint8_t seconds = static_cast<uint8_t>(model::TimeoutSeconds(f.timeoutText) & 0xFF);
      model::Enrollment e;
      if (link.Cancelled()) {
        e.code = SDK_ERR_TIMEOUT;
      } else {
        e = model::RunEnroll(link, command == kEnroll5 ? CMD_ENROLL : CMD_ENROLL_SINGLE, f.admin,
                             true, name, seconds, 0, 0);
      }
      code = e.code;
      if (code == 0)
        success = {std::wstring(command == kEnroll5 ? L"Enroll5" : L"Enroll1") + L" OK: id=" +
                   Number(e.userId) + L", face_dir_mask=0x" + model::Hex2(e.mask)};
      break;
    }
    case kVerify:
      code = model::Command(link, CMD_VERIFY, {0x00, 0x0A, 0x00}, 320, 10100, 2, data);
      if (code == 0) {
        const size_t n = data.size();
        size_t nameLength = 0;
        unsigned admin = 0;
        unsigned unlock = 0;
        if (n >= 260) {
          nameLength = 256;
          admin = data[258];
          unlock = data[259];
        } else if (n >= 36) {
          nameLength = 32;
          admin = data[34];
          unlock = data[35];
        } else if (n >= 4) {
          admin = data[2];
          unlock = data[3];
        }
        const auto field = data.begin() + 2;
        const Bytes name(field,
                         std::find(field, field + static_cast<std::ptrdiff_t>(nameLength), 0));
        success = {L"Verify OK: id=" + Number(Be16(data.data())) + L", admin=" + Number(admin) +
                   L", name=" + model::ShownName(name) + L", unlock=" + Number(unlock)};
      }
      break;
    case kCount:
      break;
  }
  Lines lines = NoteLines(link);
  lines.push_back(ops::OutcomeText(code));
  lines.insert(lines.end(), success.begin(), success.end());
  return lines;
}

}  // namespace

int FuzzCommands(const uint8_t* data, size_t size) {
  InputReader in(data, size);
  const Command command = static_cast<Command>(in.Byte() % kCount);
  const uint8_t flags = in.Byte();
  const bool withHook = (flags & 1) != 0;
  const bool cancelled = (flags & 4) != 0;
  Fields fields;
  fields.answerYes = (flags & 2) != 0;
  fields.admin = (flags & 8) != 0;
  fields.text = FieldText(in);
  fields.timeoutText = FieldText(in);
  const TransportOptions options = ReadTransportOptions(in);

  StreamTransport transport(in.Rest(), in.RestSize(), options);
  if (withHook) NoteHook = &ops::LogNote;
  if (cancelled) CancelFlag = 1;
  ops::FixedPrompt prompt(fields.answerYes);
  static RecordedLog log;
  log.Reset();
  RunOperation(command, fields, prompt, log);

  model::Link link(in.Rest(), in.RestSize(), options);
  link.hookInstalled = withHook;
  if (cancelled) link.RaiseCancel();
  const Lines expected = ExpectedLines(link, command, fields);

  CheckLines(log, expected);
  CheckSameTraffic(transport, link);
  Check(prompt.Questions() == (command == kDupSet ? 1 : 0),
        "only Set Duplicate Check Flag asks, and once");
  Check(prompt.FileChoices() == 0, "no command asks for a file");
  CheckAtRest();
  return 0;
}

}  // namespace orlin::fuzz
