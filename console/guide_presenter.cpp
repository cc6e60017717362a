#include "guide_presenter.h"

#include <QImageReader>

#include "picture_overlay.h"
#include "protocol.h"

namespace orlin::console {

namespace {

constexpr int kTickMs = 1000;
// A snapshot the module sends is a few tens of kilobytes; anything far larger is no snapshot.
constexpr int kMostSnapshotPixels = 16 * 1024 * 1024;

}  // namespace

GuidePresenter::GuidePresenter(QWidget* picture, std::function<bool()> videoRunning,
                               QObject* parent)
    : QObject(parent), m_videoRunning(std::move(videoRunning)) {
  if (picture) m_overlay = std::make_unique<PictureOverlay>(picture);
  m_clock.setInterval(kTickMs);
  connect(&m_clock, &QTimer::timeout, this, &GuidePresenter::tick);
}

GuidePresenter::~GuidePresenter() = default;

void GuidePresenter::begin(GuideActivity activity, int timeLimitSeconds) {
  m_guide.Start(activity, timeLimitSeconds, EnrollmentGuide::Clock::now());
  m_clock.start();
  show();
}

void GuidePresenter::note(int noteId, unsigned faceState, quint8 direction) {
  if (!m_guide.Running()) return;
  m_guide.Note(noteId, faceState, direction, EnrollmentGuide::Clock::now());
  show();
}

void GuidePresenter::enrolled(quint16 userId) {
  if (!m_guide.Running()) return;
  m_guide.Enrolled(userId);
  m_clock.stop();
  show();
  emit enrollmentSucceeded(userId);
}

void GuidePresenter::verified(quint16 userId, const QString& name) {
  m_guide.Verified(userId, name.toStdWString());
  m_clock.stop();
  show();
}

void GuidePresenter::failed(const QString& text) {
  m_guide.Failed(text.toStdWString());
  m_clock.stop();
  show();
}

void GuidePresenter::cancelled() {
  m_guide.Cancelled();
  m_clock.stop();
  show();
}

bool GuidePresenter::showSnapshot(const QString& path) {
  if (!m_overlay) return false;
  QImageReader reader(path);
  if (!reader.canRead()) return false;
  const QSize size = reader.size();
  if (!size.isValid() || size.width() * static_cast<qint64>(size.height()) > kMostSnapshotPixels)
    return false;
  const QImage image = reader.read();
  if (image.isNull()) return false;
  m_guide.Clear();
  m_clock.stop();
  if (m_videoRunning && m_videoRunning()) return true;  // the preview has the area
  m_overlay->ShowSnapshot(image);
  return true;
}

void GuidePresenter::videoChanged() {
  if (!m_overlay) return;
  if (m_overlay->showing() == PictureOverlay::Showing::kSnapshot) m_overlay->ShowNothing();
  if (m_guide.Active()) show();
}

void GuidePresenter::clear() {
  if (m_guide.Running()) return;
  m_guide.Clear();
  m_clock.stop();
  if (m_overlay) m_overlay->ShowNothing();
}

void GuidePresenter::show() {
  if (!m_overlay) return;
  const bool overVideo = m_videoRunning && m_videoRunning();
  m_overlay->ShowGuide(m_guide.View(EnrollmentGuide::Clock::now()), overVideo);
}

void GuidePresenter::tick() {
  // The pass the exchange is in, also before the first note of it.
  m_guide.Pass(EnrollDirection.load(), EnrollmentGuide::Clock::now());
  show();
  if (!m_guide.Running()) m_clock.stop();
}

}  // namespace orlin::console
