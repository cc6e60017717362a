// The picture area's own uses besides the camera: the enrollment guide while an enrollment or a
// verification runs (over the whole area, or as a band over the preview while it runs), its
// result until something else draws there, and the module's last snapshot. Owns the guide's
// state and the overlay that draws it; ticks once a second only while a guide runs.
//
// Threads: the dialog's thread.
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

#include "enrollment_guide.h"

class QWidget;

namespace orlin::console {

class PictureOverlay;

class GuidePresenter : public QObject {
  Q_OBJECT

 public:
  // picture: the widget the overlay covers (may be null: nothing is drawn). videoRunning says
  // whether the preview draws there now.
  GuidePresenter(QWidget* picture, std::function<bool()> videoRunning, QObject* parent = nullptr);
  ~GuidePresenter() override;

  void begin(GuideActivity activity, int timeLimitSeconds);
  void note(int noteId, unsigned faceState, quint8 direction);
  void enrolled(quint16 userId);
  void verified(quint16 userId, const QString& name);
  void failed(const QString& text);
  void cancelled();
  // The module's picture, from the file it was saved to; false when the file is no picture.
  bool showSnapshot(const QString& path);
  // The preview started or stopped: a snapshot gives way to it, the guide moves to its band.
  void videoChanged();
  // Another command: what was shown goes, a running guide stays.
  void clear();

  const EnrollmentGuide& guide() const { return m_guide; }
  PictureOverlay* overlay() const { return m_overlay.get(); }

 signals:
  // The guide shows a successful enrollment.
  void enrollmentSucceeded(quint16 userId);

 private:
  void show();
  void tick();

  EnrollmentGuide m_guide;
  std::function<bool()> m_videoRunning;
  std::unique_ptr<PictureOverlay> m_overlay;
  QTimer m_clock;
};

}  // namespace orlin::console
