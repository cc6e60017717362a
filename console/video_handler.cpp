// The Open Video button: the local camera's preview in the picture control, on and off.
#include "guide_presenter.h"
#include "orlin_dlg.h"
#include "video_pane.h"

void COrlinDlg::OnOpenVideo() {
  m_video->toggle();
  // A snapshot gives way to the camera; the guide moves to a band over it, or back.
  m_guide->videoChanged();
}
