// The camera preview in the picture control: the preview module and the media framework it
// needs, loaded and set up at the first Open Video; its start and stop by the video button, a
// preview that fails on its own, and the count of starts that lets a late report of an earlier
// preview be ignored.
//
// Threads: the dialog's thread; the preview draws from its own streaming thread while it runs,
// and its failure is handed to the dialog's thread.
#pragma once

#include <QObject>
#include <QString>

#include "preview_module.h"

class QPushButton;

namespace DShowPreview {
class PictureView;
}

namespace orlin::console {

class LogPane;

class VideoPane : public QObject {
  Q_OBJECT

 public:
  // picture and button may be null. Nothing of the preview is loaded yet.
  VideoPane(DShowPreview::PictureView* picture, QPushButton* button, LogPane& log,
            QObject* parent = nullptr);
  ~VideoPane() override;

  // Starts the preview, or stops it while it runs; each says so in the log.
  void toggle();
  bool running() const { return m_running != 0; }
  // The end: the preview stops (also a half-built one) before the framework is released; no
  // frame is drawn afterwards. Runs once.
  void stop();

 private:
  void onStopped(int session, const QString& reason);
  // "Open video failed. hr=0x…", with the words in brackets after it when there are any.
  void LogStartFailure(DShowPreview::HRESULT hr, const QString& words);
  void showStopped();

  DShowPreview::PictureView* m_picture;
  QPushButton* m_button;
  LogPane& m_log;
  DShowPreview::LoadedPreview m_preview;
  int m_running = 0;
  int m_session = 0;    // counts starts, so that a late report of an earlier preview is ignored
  int m_framework = 0;  // 1: the media framework is set up for the preview and owed a release
  bool m_stopped = false;
};

}  // namespace orlin::console
