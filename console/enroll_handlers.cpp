// Enrollment (five-direction and single-shot) and verification, each on a worker of its own
// that the dialog owns, and the note hook that turns the module's notes into log lines.
#include "console/orlin_dlg.h"

void COrlinDlg::OnEnroll5() {}
void COrlinDlg::OnEnroll1() {}
void COrlinDlg::OnVerify() {}

void LogNote(int /*noteId*/, const uint8_t* /*data*/, uint8_t /*direction*/) {}
