// The transfers: the module's snapshot into a JPEG file, and a user's face template from the
// module into a .bin file and back. They run on the dialog's thread, which they block apart
// from the file dialog; lines that workers log meanwhile are queued and follow in order. Files
// are written whole or not at all (the operations' atomic files).
#include "transfers.h"
#include "orlin_dlg.h"
#include "resource.h"

namespace ops = orlin::ops;

void COrlinDlg::OnSnapUpload() { ops::SnapUpload(CurrentPrompt(), m_sink); }

void COrlinDlg::OnTemplateUpload() {
  ops::TemplateUpload(GetTrimmedText(IDC_TEMPLATE_ID).toStdWString(), CurrentPrompt(), m_sink);
}

void COrlinDlg::OnTemplateDownload() {
  ops::TemplateDownload(GetTrimmedText(IDC_TEMPLATE_ID).toStdWString(), CurrentPrompt(), m_sink);
}
