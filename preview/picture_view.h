// The picture control of the preview as a Qt widget: a static frame with a black border on
// the button-face colour while idle, and the frame sink that the preview's callback draws
// into while it runs. The callback composes each picture on the streaming thread into one of
// three canvases (latest wins, no lock, nothing waits on the GUI thread); the widget takes
// the latest on the GUI thread, at the display's pace, and paints it over its whole area.
//
// Threads: ClientSizeNow on any thread; BeginFrame and EndFrame on the producer's thread;
// everything else on the GUI thread. The producer must be stopped before the widget goes.
#pragma once

#include <QFrame>
#include <QImage>

#include <array>
#include <atomic>
#include <cstdint>

#include "frame_sink.h"
#include "triple_buffer.h"

namespace DShowPreview {

class PictureView final : public QFrame, public FrameSink {
  Q_OBJECT

 public:
  explicit PictureView(QWidget* parent = nullptr);
  ~PictureView() override;

  // The widget's whole area, as of its last resize.
  ClientSize ClientSizeNow() const override;
  Canvas BeginFrame(int width, int height) override;
  void EndFrame() override;

  // Shows the latest finished picture, if there is a new one. A timer does this while the
  // widget is visible; calling it directly shows a picture at once.
  void ShowLatestPicture();
  // Back to the idle look (button face, black frame), repainted at once; a picture finished
  // but not yet shown is dropped. For after the producer has stopped.
  void Clear();
  bool ShowsPicture() const { return m_showing; }
  // A copy of the picture shown; null when none.
  QImage Picture() const;

  // How often a visible widget looks for a new picture.
  static constexpr int kPollMs = 15;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void timerEvent(QTimerEvent* event) override;

 private:
  std::array<QImage, TripleBufferIndex::kSlots> m_slots;
  TripleBufferIndex m_exchange;
  std::atomic<uint64_t> m_clientSize{0};
  bool m_showing = false;
  int m_pollTimer = 0;
};

}  // namespace DShowPreview
