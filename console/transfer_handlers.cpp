// The transfers: the module's snapshot into a JPEG file, and a user's face template from the
// module into a .bin file and back. Each runs on a worker of the exchange runner; its file
// dialog is asked on the dialog's thread before the chunks start, and the strip shows the bytes
// moved. Files are written whole or not at all (the operations' atomic files), so a cancelled
// transfer leaves an existing file as it was and no partial one.
#include <memory>

#include "exchange_runner.h"
#include "guide_presenter.h"
#include "orlin_dlg.h"
#include "resource.h"
#include "transfers.h"

namespace ops = orlin::ops;

void COrlinDlg::OnSnapUpload() {
  m_guide->clear();
  auto path = std::make_shared<std::filesystem::path>();
  m_runner->start(
      [path](ops::LogSink& log, ops::Prompt& prompt, const ops::Progress& progress) {
        const ops::FileResult r = ops::SnapUpload(prompt, log, progress);
        if (r.Ok()) *path = r.path;
        return r.code;
      },
      [this, path](int code, bool) {
        // The module's picture, as saved, in the picture area.
        if (code == 0 && !path->empty())
          m_guide->showSnapshot(QString::fromStdWString(path->wstring()));
        ShowGuideButtons();
      });
}

void COrlinDlg::OnTemplateUpload() {
  if (const auto id = UserIdOf(IDC_TEMPLATE_ID)) {
    m_runner->start(
        [id = *id](ops::LogSink& log, ops::Prompt& prompt, const ops::Progress& progress) {
          return ops::TemplateUpload(id, prompt, log, progress).code;
        });
  }
}

void COrlinDlg::OnTemplateDownload() {
  if (const auto id = UserIdOf(IDC_TEMPLATE_ID)) {
    m_runner->start(
        [id = *id](ops::LogSink& log, ops::Prompt& prompt, const ops::Progress& progress) {
          return ops::TemplateDownload(id, prompt, log, progress).code;
        });
  }
}
