// The Open Video button: the local camera's preview in the picture control, on and off.
#include "orlin_dlg.h"
#include "video_pane.h"

void COrlinDlg::OnOpenVideo() { m_video->toggle(); }
