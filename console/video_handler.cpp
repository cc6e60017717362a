// The Open Video button: the local camera's preview in the picture control, on and off.
#include <QMetaObject>
#include <QPushButton>
#include <QString>

#include <string>

#include "orlin_dlg.h"
#include "picture_view.h"
#include "shown_text.h"

void COrlinDlg::OnOpenVideo() {
  // Once the dialog has begun to go, nothing new may draw into its picture control.
  if (m_destroyed) return;
  if (!DShowPreview::CaptureBuilt()) {
    AppendLog(
        QStringLiteral("Video is not available in this build (it was built without GStreamer)."));
    return;
  }
  if (!m_bVideoRunning) {
    const int session = ++m_videoSession;
    // Called on a thread of GStreamer's, never after Stop: only queues the news.
    m_preview.SetStoppedHandler([this, session](const std::string& reason) {
      const QString text = QString::fromUtf8(reason.c_str());
      QMetaObject::invokeMethod(
          this, [this, session, text] { OnVideoStopped(session, text); }, Qt::QueuedConnection);
    });
    // Returns once the first frame is shown, or with the failure (bounded).
    const DShowPreview::HRESULT hr = m_preview.Start(m_picture, std::wstring());
    if (DShowPreview::Failed(hr)) {
      // What a failed start built stays held; the next start, or the dialog's end, releases it.
      AppendLog(QString::asprintf("Open video failed. hr=0x%08X", static_cast<unsigned>(hr)));
      return;
    }
    m_bVideoRunning = 1;
    if (m_btnVideo) m_btnVideo->setText(QStringLiteral("Close Video"));
    AppendLog(QStringLiteral("Video preview started."));
    return;
  }
  // After Stop no frame is drawn any more, so the wipe below is not overwritten.
  m_preview.Stop();
  m_bVideoRunning = 0;
  if (m_btnVideo) m_btnVideo->setText(QStringLiteral("Open Video"));
  // Back to the button face inside the black frame, painted at once.
  if (m_picture) m_picture->Clear();
  AppendLog(QStringLiteral("Video preview stopped."));
}

void COrlinDlg::OnVideoStopped(int session, const QString& reason) {
  if (m_destroyed || !m_bVideoRunning || session != m_videoSession) return;
  m_preview.Stop();
  m_bVideoRunning = 0;
  if (m_btnVideo) m_btnVideo->setText(QStringLiteral("Open Video"));
  if (m_picture) m_picture->Clear();
  // The reason is GStreamer's text: shown with its control characters escaped.
  const QString shown = QString::fromStdWString(orlin::ops::EscapeControls(reason.toStdWString()));
  AppendLog(QStringLiteral("Video stopped: ") + shown);
}
