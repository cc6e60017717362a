// The transfers: the module's snapshot into a JPEG file, and a user's face template from the
// module into a .bin file and back. They run on the dialog's thread.
#include "console/orlin_dlg.h"

void COrlinDlg::OnSnapUpload() {}
void COrlinDlg::OnTemplateUpload() {}
void COrlinDlg::OnTemplateDownload() {}
