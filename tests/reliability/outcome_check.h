// The shape of one command's log lines, checked against what the console promises: the notes
// that came meanwhile, then exactly one outcome line for each step the command reports, and the
// command's own detail lines only after an "OK". Used by the fault tests and the soak run.
#pragma once

#include <string>
#include <vector>

namespace orlin::reliability {

enum class Command {
  kStatus,
  kGetDupFlag,
  kSetDupFlag,
  kReset,
  kDeleteUser,
  kDeleteAll,
  kListAll,
  kGetInfo,
  kEnroll1,
  kEnroll5,
  kVerify,
  kSnapshot,
  kTemplateUpload,
  kTemplateDownload,
};

const char* CommandName(Command command);

struct LogCheck {
  // Empty when the lines have the promised shape, else what is wrong with them.
  std::string problem;
  // The last outcome line reduced to its kind, for counting: "OK", "SDK error: Timeout",
  // "Device error (8)", "Busy", "Invalid ID.", "Empty image.", "cancelled" ...
  std::string outcome;
  bool ok = false;  // the command succeeded as a whole
};

// A line written by the note hook ("[NOTE] ...", "[ENROLL-LEFT] ...").
bool IsNoteLine(const std::wstring& line);
// A line that ends a step: "OK", an SDK or device error, or one of the console's own refusals.
bool IsOutcomeLine(const std::wstring& line);

// fileChosen: a transfer's file dialog gave a path (false: cancelled, no line expected after
// the steps before it).
LogCheck CheckLines(Command command, const std::vector<std::wstring>& lines,
                    bool fileChosen = true);

}  // namespace orlin::reliability
