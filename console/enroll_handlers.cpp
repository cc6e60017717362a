// Enrollment (five-direction and single-shot) and verification, each on a worker of the exchange
// runner, and the note hook that turns the module's notes into log lines.
#include "commands.h"
#include "exchange_runner.h"
#include "input_rules.h"
#include "note_line.h"
#include "orlin_dlg.h"
#include "resource.h"

namespace ops = orlin::ops;

void COrlinDlg::OnEnroll5() { StartEnrollment(true); }
void COrlinDlg::OnEnroll1() { StartEnrollment(false); }

void COrlinDlg::OnVerify() {
  m_runner->start(
      [](ops::LogSink& log, ops::Prompt&, const ops::Progress&) { return ops::Verify(log).code; });
}

void COrlinDlg::StartEnrollment(bool fiveDirections) {
  // The worker gets the fields as they are now; it never reads a control itself.
  ops::EnrollInput input =
      ops::EnrollFields(GetTrimmedText(IDC_NAME).toStdWString(), IsDlgButtonChecked(IDC_ADMIN) != 0,
                        GetTrimmedText(IDC_TIMEOUT).toStdWString());
  const ops::EnrollMode mode =
      fiveDirections ? ops::EnrollMode::kFiveDirections : ops::EnrollMode::kSingle;
  m_runner->start(
      [mode, input = std::move(input)](ops::LogSink& log, ops::Prompt&, const ops::Progress&) {
        return ops::Enroll(mode, input, log).code;
      });
}

void LogNote(int noteId, const uint8_t* data, uint8_t direction) {
  if (g_pDlg.load() == nullptr) return;
  // To the log of the command running on this thread.
  orlin::ops::LogNote(noteId, data, direction);
}
