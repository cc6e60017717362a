// The picture control of the preview as a Qt widget: a static frame with a black border on
// the button-face colour while idle, and the frame sink that the preview's callback draws
// into while it runs. The callback composes each picture on the streaming thread into one of
// three canvases (latest wins, no lock, nothing waits on the GUI thread) and posts one wake-up
// to the GUI thread when none is pending; the widget then takes the latest and paints it over
// its whole area in that same wake-up, so the GUI thread wakes once per frame at most. Nothing
// runs while no frames come: there is no timer.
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

  // Shows the latest finished picture, if there is a new one. The wake-up that a finished
  // picture posts does this; calling it directly shows a picture at once.
  void ShowLatestPicture();
  // Back to the idle look (button face, black frame), repainted at once; a picture finished
  // but not yet shown is dropped. For after the producer has stopped.
  void Clear();
  bool ShowsPicture() const { return m_showing; }
  // A copy of the picture shown; null when none.
  QImage Picture() const;

  // Wake-ups the producer has posted so far (each one for at least one finished picture).
  uint64_t WakeUpsPosted() const { return m_wakeUps.load(std::memory_order_relaxed); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  std::array<QImage, TripleBufferIndex::kSlots> m_slots;
  TripleBufferIndex m_exchange;
  std::atomic<uint64_t> m_clientSize{0};
  bool m_showing = false;
  // Set by the producer when it posts a wake-up, cleared by the GUI thread before it takes the
  // latest picture: a picture finished after the take posts a new one, so none is left unshown.
  std::atomic<bool> m_wakePending{false};
  std::atomic<uint64_t> m_wakeUps{0};
};

}  // namespace DShowPreview
