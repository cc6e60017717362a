// The device administration commands: status, the duplicate-enrollment flag, reset, and the
// user list, one user's information and deletion. They run on the dialog's thread; the
// exchange and its log lines are the operations' (a command while a worker holds the link is
// refused with "Busy: another command is running.", RESET is never refused).
#include "commands.h"
#include "input_rules.h"
#include "orlin_dlg.h"
#include "resource.h"

namespace ops = orlin::ops;

void COrlinDlg::OnGetStatus() { ops::GetStatus(m_sink); }
void COrlinDlg::OnGetDupFlag() { ops::GetDupFlag(m_sink); }
void COrlinDlg::OnSetDupFlag() { ops::SetDupFlag(CurrentPrompt(), m_sink); }
// Waits for a worker's exchange to give up the link; the worker's lines are queued meanwhile,
// so they come out before RESET's own.
void COrlinDlg::OnReset() { ops::Reset(m_sink); }
void COrlinDlg::OnDelId() {
  if (const auto id = ops::UserIdField(GetTrimmedText(IDC_USER_ID).toStdWString(), m_sink))
    ops::DeleteUser(*id, m_sink);
}
void COrlinDlg::OnDelAll() { ops::DeleteAll(m_sink); }
void COrlinDlg::OnListAll() { ops::ListAll(m_sink); }
void COrlinDlg::OnGetInfo() {
  if (const auto id = ops::UserIdField(GetTrimmedText(IDC_USER_ID).toStdWString(), m_sink))
    ops::GetInfo(*id, m_sink);
}
