// The transfers: the module's snapshot into a JPEG file, and a user's face template from the
// module into a .bin file and back. They run on the dialog's thread, which they block apart
// from the file dialog; lines that workers log meanwhile are queued and follow in order. Files
// are written whole or not at all (the operations' atomic files).
#include "input_rules.h"
#include "orlin_dlg.h"
#include "transfers.h"
#include "resource.h"

namespace ops = orlin::ops;

void COrlinDlg::OnSnapUpload() { ops::SnapUpload(CurrentPrompt(), m_sink); }

void COrlinDlg::OnTemplateUpload() {
  if (const auto id = ops::UserIdField(GetTrimmedText(IDC_TEMPLATE_ID).toStdWString(), m_sink))
    ops::TemplateUpload(*id, CurrentPrompt(), m_sink);
}

void COrlinDlg::OnTemplateDownload() {
  if (const auto id = ops::UserIdField(GetTrimmedText(IDC_TEMPLATE_ID).toStdWString(), m_sink))
    ops::TemplateDownload(*id, CurrentPrompt(), m_sink);
}
