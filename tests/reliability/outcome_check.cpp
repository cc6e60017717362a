#include "outcome_check.h"

#include <cstddef>
#include <string_view>

namespace orlin::reliability {
namespace {

bool StartsWith(const std::wstring& text, std::wstring_view prefix) {
  return text.size() >= prefix.size() && std::wstring_view(text).substr(0, prefix.size()) == prefix;
}

std::string Narrow(const std::wstring& text) {
  std::string out;
  for (const wchar_t c : text) out += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
  return out;
}

// "Device error (8): No enrolled user" counts as "Device error (8)".
std::string OutcomeKind(const std::wstring& line) {
  if (line == L"OK") return "OK";
  if (line == L"Busy: another command is running.") return "Busy";
  if (StartsWith(line, L"Device error (")) {
    const size_t close = line.find(L')');
    if (close != std::wstring::npos) return Narrow(line.substr(0, close + 1));
  }
  return Narrow(line);
}

// The detail lines that follow the "OK" of a command's last step.
struct Details {
  std::wstring_view prefix;  // every detail line starts so; empty: no detail lines
  size_t count = 0;          // exactly this many; the list is checked apart
};

Details DetailsOf(Command command) {
  switch (command) {
    case Command::kStatus:
      return {L"Status=", 1};
    case Command::kGetDupFlag:
      return {L"Allow Duplicate Enroll: ", 1};
    case Command::kSetDupFlag:
      return {L"Set: ", 1};
    case Command::kGetInfo:
      return {L"UserInfo: id=", 1};
    case Command::kEnroll1:
      return {L"Enroll1 OK: id=", 1};
    case Command::kEnroll5:
      return {L"Enroll5 OK: id=", 1};
    case Command::kVerify:
      return {L"Verify OK: id=", 1};
    default:
      return {L"", 0};
  }
}

struct Reader {
  explicit Reader(const std::vector<std::wstring>& notesRemoved) : lines(notesRemoved) {}
  const std::vector<std::wstring>& lines;
  size_t at = 0;
  LogCheck result;

  bool Fail(const std::string& what) {
    if (result.problem.empty()) result.problem = what;
    return false;
  }
  bool AtEnd() const { return at == lines.size(); }
  // One step's outcome line; true when it is "OK" and the command goes on.
  bool Step(bool& stepOk) {
    if (AtEnd()) return Fail("no outcome line");
    const std::wstring& line = lines[at++];
    if (!IsOutcomeLine(line)) return Fail("not an outcome line: \"" + Narrow(line) + "\"");
    result.outcome = OutcomeKind(line);
    stepOk = line == L"OK";
    return true;
  }
  bool End() {
    if (!AtEnd()) return Fail("unexpected line after the outcome: \"" + Narrow(lines[at]) + "\"");
    return true;
  }
};

bool CheckList(Reader& r) {
  if (r.AtEnd() || !StartsWith(r.lines[r.at], L"Total users="))
    return r.Fail("\"OK\" of List All without the \"Total users=\" line");
  const unsigned long count = std::stoul(r.lines[r.at++].substr(12));
  for (size_t i = 0; !r.AtEnd(); ++i) {
    if (i >= count) return r.Fail("more ID lines than the count");
    if (!StartsWith(r.lines[r.at], L"ID[" + std::to_wstring(i) + L"]="))
      return r.Fail("ID line out of order: \"" + Narrow(r.lines[r.at]) + "\"");
    ++r.at;
  }
  return true;
}

bool CheckSnapshot(Reader& r, bool fileChosen) {
  bool ok = false;
  if (!r.Step(ok) || !ok) return r.End();  // the snap step
  if (!r.Step(ok) || !ok) return r.End();  // the size step
  if (!r.AtEnd() && r.lines[r.at] == L"Empty image.") {
    r.result.outcome = "Empty image.";
    ++r.at;
    return r.End();
  }
  if (!fileChosen) {
    r.result.outcome = "cancelled";
    return r.End();
  }
  if (!r.AtEnd() && r.lines[r.at] == L"Image saved.") {
    ++r.at;
    if (r.AtEnd() || !StartsWith(r.lines[r.at], L"path="))
      return r.Fail("\"Image saved.\" without its path line");
    ++r.at;
    r.result.outcome = "OK";
    r.result.ok = true;
    return r.End();
  }
  if (!r.Step(ok)) return false;
  if (ok) return r.Fail("a third \"OK\" in a snapshot");
  return r.End();
}

}  // namespace

const char* CommandName(Command command) {
  switch (command) {
    case Command::kStatus:
      return "status";
    case Command::kGetDupFlag:
      return "get-dup";
    case Command::kSetDupFlag:
      return "set-dup";
    case Command::kReset:
      return "reset";
    case Command::kDeleteUser:
      return "del-id";
    case Command::kDeleteAll:
      return "del-all";
    case Command::kListAll:
      return "list";
    case Command::kGetInfo:
      return "info";
    case Command::kEnroll1:
      return "enroll1";
    case Command::kEnroll5:
      return "enroll5";
    case Command::kVerify:
      return "verify";
    case Command::kSnapshot:
      return "snapshot";
    case Command::kTemplateUpload:
      return "template-upload";
    case Command::kTemplateDownload:
      return "template-download";
  }
  return "?";
}

bool IsNoteLine(const std::wstring& line) { return StartsWith(line, L"["); }

bool IsOutcomeLine(const std::wstring& line) {
  static const std::wstring_view kFixed[] = {
      L"OK",
      L"Busy: another command is running.",
      L"Invalid ID.",
      L"Empty image.",
      L"Cannot open file to save.",
      L"Cannot write file.",
      L"Out of memory.",
      L"Open file failed.",
      L"File too large to send.",
  };
  for (const std::wstring_view fixed : kFixed)
    if (line == fixed) return true;
  return StartsWith(line, L"SDK error: ") || StartsWith(line, L"Device error (");
}

LogCheck CheckLines(Command command, const std::vector<std::wstring>& all, bool fileChosen) {
  // Notes come while an exchange waits, so never after the command's last line.
  std::vector<std::wstring> lines;
  for (size_t i = 0; i < all.size(); ++i) {
    if (!IsNoteLine(all[i])) {
      lines.push_back(all[i]);
    } else if (i + 1 == all.size()) {
      LogCheck late;
      late.problem = "a note line after the outcome";
      return late;
    }
  }
  Reader r(lines);
  if (command == Command::kSnapshot) {
    CheckSnapshot(r, fileChosen);
    return r.result;
  }
  const bool transfer =
      command == Command::kTemplateUpload || command == Command::kTemplateDownload;
  if (transfer && !fileChosen && lines.empty()) {
    r.result.outcome = "cancelled";
    return r.result;
  }
  if (command == Command::kTemplateUpload && !lines.empty() && lines[0] == L"Char saved.") {
    r.at = 1;
    r.result.outcome = "OK";
    r.result.ok = r.End();
    return r.result;
  }
  bool ok = false;
  if (!r.Step(ok)) return r.result;
  // A template upload reports success with "Char saved." alone, never with an "OK".
  if (ok && command == Command::kTemplateUpload) r.Fail("\"OK\" from a template upload");
  if (ok && command == Command::kTemplateDownload && !fileChosen) r.Fail("a commit without a file");
  if (ok) {
    if (command == Command::kListAll) {
      if (!CheckList(r)) return r.result;
    } else {
      const Details details = DetailsOf(command);
      for (size_t i = 0; i < details.count; ++i) {
        if (r.AtEnd() || !StartsWith(r.lines[r.at], std::wstring(details.prefix))) {
          r.Fail("\"OK\" without its detail line");
          return r.result;
        }
        ++r.at;
      }
    }
    r.result.ok = r.result.problem.empty();
  }
  r.End();
  if (!r.result.problem.empty()) r.result.ok = false;
  return r.result;
}

}  // namespace orlin::reliability
