// The line-shape check that the fault tests and the soak run rely on.
#include <gtest/gtest.h>

#include "outcome_check.h"

namespace orlin::reliability {
namespace {

using Lines = std::vector<std::wstring>;

struct Case {
  Command command;
  Lines lines;
  bool fileChosen;
  bool wellFormed;
  std::string outcome;
};

TEST(OutcomeCheck, ShapesOfLogLines) {
  const Case cases[] = {
      {Command::kStatus, {L"OK", L"Status=Standby"}, true, true, "OK"},
      {Command::kStatus, {L"[NOTE] NOTE(3)", L"OK", L"Status=Busy"}, true, true, "OK"},
      {Command::kStatus, {L"SDK error: Timeout"}, true, true, "SDK error: Timeout"},
      {Command::kStatus, {L"Device error (5): Unknown error"}, true, true, "Device error (5)"},
      {Command::kStatus, {L"Busy: another command is running."}, true, true, "Busy"},
      // A success line without its "OK", an "OK" without its success line, two outcomes.
      {Command::kStatus, {L"Status=Standby"}, true, false, ""},
      {Command::kStatus, {L"OK"}, true, false, "OK"},
      {Command::kStatus,
       {L"SDK error: Timeout", L"OK", L"Status=Standby"},
       true,
       false,
       "SDK error: Timeout"},
      {Command::kStatus, {}, true, false, ""},
      {Command::kStatus, {L"OK", L"Status=Standby", L"[NOTE] NOTE(3)"}, true, false, ""},
      {Command::kReset, {L"OK"}, true, true, "OK"},
      {Command::kReset, {L"OK", L"OK"}, true, false, "OK"},
      {Command::kListAll, {L"OK", L"Total users=2", L"ID[0]=5", L"ID[1]=7"}, true, true, "OK"},
      {Command::kListAll, {L"OK", L"Total users=3", L"ID[0]=5"}, true, true, "OK"},
      {Command::kListAll, {L"OK", L"Total users=1", L"ID[0]=5", L"ID[1]=7"}, true, false, "OK"},
      {Command::kListAll, {L"OK", L"Total users=2", L"ID[1]=7"}, true, false, "OK"},
      {Command::kEnroll5,
       {L"[ENROLL-MIDDLE] FACE STATE: Face normal", L"[ENROLL-UP] FACE STATE: Face normal", L"OK",
        L"Enroll5 OK: id=1, face_dir_mask=0x1F"},
       true,
       true,
       "OK"},
      {Command::kEnroll1, {L"OK", L"Enroll5 OK: id=1, face_dir_mask=0x1F"}, true, false, "OK"},
      {Command::kVerify,
       {L"[NOTE] FACE STATE: No face detected", L"SDK error: I/O failed"},
       true,
       true,
       "SDK error: I/O failed"},
      {Command::kSnapshot, {L"OK", L"OK", L"Image saved.", L"path=/tmp/c.jpg"}, true, true, "OK"},
      {Command::kSnapshot, {L"OK", L"OK", L"SDK error: Timeout"}, true, true, "SDK error: Timeout"},
      {Command::kSnapshot,
       {L"OK", L"SDK error: Frame format error"},
       true,
       true,
       "SDK error: Frame format error"},
      {Command::kSnapshot, {L"OK", L"OK", L"Empty image."}, true, true, "Empty image."},
      {Command::kSnapshot, {L"OK", L"OK"}, false, true, "cancelled"},
      {Command::kSnapshot, {L"OK", L"OK"}, true, false, "OK"},
      {Command::kSnapshot, {L"OK", L"Image saved.", L"path=/tmp/c.jpg"}, true, false, ""},
      {Command::kSnapshot, {L"OK", L"OK", L"Image saved."}, true, false, ""},
      {Command::kTemplateUpload, {L"Char saved."}, true, true, "OK"},
      {Command::kTemplateUpload, {L"SDK error: Unknown"}, true, true, "SDK error: Unknown"},
      {Command::kTemplateUpload, {L"OK"}, true, false, "OK"},
      {Command::kTemplateUpload, {}, false, true, "cancelled"},
      {Command::kTemplateDownload, {L"OK"}, true, true, "OK"},
      {Command::kTemplateDownload, {L"Open file failed."}, true, true, "Open file failed."},
      {Command::kTemplateDownload, {L"OK", L"OK"}, true, false, "OK"},
  };
  for (const Case& c : cases) {
    std::string shown = CommandName(c.command);
    for (const std::wstring& line : c.lines) shown += " | " + std::string(line.begin(), line.end());
    SCOPED_TRACE(shown);
    const LogCheck check = CheckLines(c.command, c.lines, c.fileChosen);
    EXPECT_EQ(check.problem.empty(), c.wellFormed) << check.problem;
    EXPECT_EQ(check.ok, c.wellFormed && c.outcome == "OK");
    if (!c.outcome.empty()) {
      EXPECT_EQ(check.outcome, c.outcome);
    }
  }
}

}  // namespace
}  // namespace orlin::reliability
