// The device administration commands: status, the duplicate-enrollment flag, reset, and the
// user list, one user's information and deletion. They run on the dialog's thread.
#include "console/orlin_dlg.h"

void COrlinDlg::OnGetStatus() {}
void COrlinDlg::OnGetDupFlag() {}
void COrlinDlg::OnSetDupFlag() {}
void COrlinDlg::OnReset() {}
void COrlinDlg::OnDelId() {}
void COrlinDlg::OnDelAll() {}
void COrlinDlg::OnListAll() {}
void COrlinDlg::OnGetInfo() {}
