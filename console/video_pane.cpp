#include "video_pane.h"

#include <QMetaObject>
#include <QPushButton>

#include <string>

#include "log_pane.h"
#include "picture_view.h"
#include "shown_text.h"

namespace orlin::console {

namespace {

// What the code of a failed start means, for the operator (after the code itself).
QString FailureInWords(DShowPreview::HRESULT hr) {
  // Spelt out: on Windows the platform's HRESULT and codes are in scope as well.
  namespace dp = DShowPreview;
  struct Meaning {
    dp::HRESULT hr;
    const char* words;
  };
  static constexpr Meaning kMeanings[] = {
      {dp::HRESULT_NOT_FOUND, "no camera found"},
      {dp::HRESULT_DEVICE_BUSY, "the camera is in use by another program"},
      {dp::E_ACCESSDENIED, "no permission to use the camera"},
      {dp::HRESULT_TIMEOUT, "the camera sent no picture in time"},
      {dp::REGDB_E_CLASSNOTREG, "a part of the media framework is not installed"},
      {dp::CO_E_NOTINITIALIZED, "the media framework is not set up"},
      {dp::VFW_E_CANNOT_CONNECT, "the camera's pictures cannot be decoded"},
      {dp::E_OUTOFMEMORY, "out of memory"},
  };
  for (const Meaning& m : kMeanings) {
    if (m.hr == hr) return QString::fromLatin1(m.words);
  }
  return QString();
}

}  // namespace

VideoPane::VideoPane(DShowPreview::PictureView* picture, QPushButton* button, LogPane& log,
                     QObject* parent)
    : QObject(parent), m_picture(picture), m_button(button), m_log(log) {
  // The preview module and its media framework are loaded and set up at the first Open Video,
  // not here: the window's first paint would wait for GStreamer and all it needs.
}

VideoPane::~VideoPane() { stop(); }

void VideoPane::toggle() {
  // Once the dialog has begun to go, nothing new may draw into its picture control.
  if (m_stopped) return;
  if (!DShowPreview::CaptureBuilt()) {
    m_log.append(
        QStringLiteral("Video is not available in this build (it was built without GStreamer)."),
        true);
    return;
  }
  if (!m_running) {
    if (!m_framework) {
      std::string why;
      const DShowPreview::HRESULT hr = DShowPreview::InitModuleFramework(&why);
      // Without its module the preview cannot start: the cause, and the path it names, said.
      if (!DShowPreview::PreviewModuleLoaded()) {
        LogStartFailure(hr, QString::fromStdString(why));
        return;
      }
      m_framework = DShowPreview::Succeeded(hr) ? 1 : 0;
    }
    const int session = ++m_session;
    // Called on a thread of GStreamer's, never after Stop: only queues the news.
    m_preview.SetStoppedHandler([this, session](const std::string& reason) {
      const QString text = QString::fromUtf8(reason.c_str());
      QMetaObject::invokeMethod(
          this, [this, session, text] { onStopped(session, text); }, Qt::QueuedConnection);
    });
    // Returns once the first frame is shown, or with the failure (bounded).
    const DShowPreview::HRESULT hr = m_preview.Start(m_picture, std::wstring());
    if (DShowPreview::Failed(hr)) {
      // What a failed start built stays held; the next start, or the end, releases it.
      LogStartFailure(hr, FailureInWords(hr));
      return;
    }
    m_running = 1;
    if (m_button) m_button->setText(QStringLiteral("Close &Video"));
    m_log.append(QStringLiteral("Video preview started."));
    return;
  }
  showStopped();
  m_log.append(QStringLiteral("Video preview stopped."));
}

void VideoPane::LogStartFailure(DShowPreview::HRESULT hr, const QString& words) {
  // The words may hold a path or the loader's text: shown with control characters escaped.
  const QString shown = QString::fromStdWString(orlin::ops::EscapeControls(words.toStdWString()));
  m_log.append(QString::asprintf("Open video failed. hr=0x%08X", static_cast<unsigned>(hr)) +
                   (shown.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(shown)),
               true);
}

void VideoPane::showStopped() {
  // After Stop no frame is drawn any more, so the wipe below is not overwritten.
  m_preview.Stop();
  m_running = 0;
  if (m_button) m_button->setText(QStringLiteral("Open &Video"));
  // Back to the button face inside the black frame, painted at once.
  if (m_picture) m_picture->Clear();
}

void VideoPane::onStopped(int session, const QString& reason) {
  if (m_stopped || !m_running || session != m_session) return;
  showStopped();
  // The reason is GStreamer's text: shown with its control characters escaped.
  const QString shown = QString::fromStdWString(orlin::ops::EscapeControls(reason.toStdWString()));
  m_log.append(QStringLiteral("Video stopped: ") + shown, true);
}

void VideoPane::stop() {
  if (m_stopped) return;
  m_stopped = true;
  // Also when it is not running: a failed start may have left a half-built chain. No frame is
  // drawn once Stop returns, and nothing of the preview is held when the framework goes.
  m_preview.Stop();
  m_running = 0;
  if (m_framework) {
    DShowPreview::UninitModuleFramework();
    m_framework = 0;
  }
}

}  // namespace orlin::console
