// The Open Video button: the local camera's preview in the picture control, on and off.
#include "console/orlin_dlg.h"

void COrlinDlg::OnOpenVideo() {}
