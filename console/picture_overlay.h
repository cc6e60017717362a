// What the console draws in the picture area besides the camera's picture: the enrollment
// guide (over the whole area, or as a band over the picture's lower edge while the preview
// runs) and the module's last snapshot, fitted. A child widget over the picture, so that the
// preview's own painting is untouched; the band is drawn once per change into a pixmap and
// only copied when the picture under it repaints.
//
// Threads: the GUI thread.
#pragma once

#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QTimer>
#include <QWidget>

#include "enrollment_guide.h"

class QPainter;

namespace orlin::console {

class PictureOverlay final : public QWidget {
  Q_OBJECT

 public:
  enum class Showing { kNothing, kGuide, kSnapshot };

  // Covers `picture` and follows its size.
  explicit PictureOverlay(QWidget* picture);

  // The guide's state; overVideo: drawn as a band over the lower edge, else over everything.
  // A state like the one shown changes nothing; changes closer together than kRedrawEvery are
  // drawn together (a module may send hundreds of notes a second, nobody reads that fast).
  void ShowGuide(const GuideView& view, bool overVideo);
  static constexpr int kRedrawEveryMs = 200;
  // The module's picture, fitted and centred, not turned.
  void ShowSnapshot(const QImage& image);
  void ShowNothing();

  Showing showing() const { return m_showing; }
  const GuideView& guide() const { return m_guide; }
  bool overVideo() const { return m_overVideo; }
  // A guide change is waiting to be drawn.
  bool redrawPending() const { return m_pending.isActive(); }
  // Another spacing of the guide's redraws (a waiting one is then due by the new spacing).
  void setRedrawInterval(int ms);
  // Pixels at the top that the whole-area guide leaves to the controls over it.
  void setTopReserve(int pixels);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void FollowPicture();
  void Redraw();

  Showing m_showing = Showing::kNothing;
  GuideView m_guide;
  bool m_overVideo = false;
  QImage m_snapshot;
  QPixmap m_drawn;  // what paintEvent copies
  QElapsedTimer m_lastDrawn;
  int m_redrawEveryMs = kRedrawEveryMs;
  int m_topReserve = 0;
  QTimer m_pending;  // a guide change waiting for its turn to be drawn
};

// The guide drawn into `area`; band: the compact form for over a picture.
void PaintGuide(QPainter& painter, const QRect& area, const GuideView& view, bool band,
                const QPalette& palette);

// The snapshot's place in an area: fitted, its aspect kept, centred.
QRect FittedRect(const QSize& image, const QRect& area);

}  // namespace orlin::console
