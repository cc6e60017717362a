// The transfers: the module's snapshot into a JPEG file, and a user's face template from the
// module into a .bin file and back. Each runs on a worker of the dialog; its file dialog is
// asked on the dialog's thread before the chunks start, and the strip shows the bytes moved.
// Files are written whole or not at all (the operations' atomic files), so a cancelled
// transfer leaves an existing file as it was and no partial one.
#include "orlin_dlg.h"
#include "resource.h"
#include "transfers.h"

namespace ops = orlin::ops;

void COrlinDlg::OnSnapUpload() {
  StartExchange([](ops::LogSink& log, ops::Prompt& prompt, const ops::Progress& progress) {
    ops::SnapUpload(prompt, log, progress);
  });
}

void COrlinDlg::OnTemplateUpload() {
  if (const auto id = UserIdOf(IDC_TEMPLATE_ID)) {
    StartExchange(
        [id = *id](ops::LogSink& log, ops::Prompt& prompt, const ops::Progress& progress) {
          ops::TemplateUpload(id, prompt, log, progress);
        });
  }
}

void COrlinDlg::OnTemplateDownload() {
  if (const auto id = UserIdOf(IDC_TEMPLATE_ID)) {
    StartExchange(
        [id = *id](ops::LogSink& log, ops::Prompt& prompt, const ops::Progress& progress) {
          ops::TemplateDownload(id, prompt, log, progress);
        });
  }
}
