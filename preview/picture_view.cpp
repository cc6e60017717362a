#include "picture_view.h"

#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QResizeEvent>

#include "client_size_word.h"

namespace DShowPreview {

PictureView::PictureView(QWidget* parent) : QFrame(parent) {
  setFrameStyle(QFrame::Box | QFrame::Plain);
  setLineWidth(1);
  // The frame is drawn in the palette's text colour: black in a light palette, as the
  // control's black frame, and readable in a dark one.
  // Every paint covers the whole area, so Qt need not erase it first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  m_clientSize.store(PackClientSize({width(), height()}), std::memory_order_relaxed);
}

PictureView::~PictureView() = default;

ClientSize PictureView::ClientSizeNow() const {
  return UnpackClientSize(m_clientSize.load(std::memory_order_relaxed));
}

Canvas PictureView::BeginFrame(int width, int height) {
  QImage& slot = m_slots[static_cast<size_t>(m_exchange.WriterSlot())];
  if (slot.width() != width || slot.height() != height) {
    slot = QImage(width, height, QImage::Format_RGB32);
    if (slot.isNull()) return {};
  }
  return Canvas{slot.bits(), static_cast<int>(slot.bytesPerLine()), width, height};
}

void PictureView::EndFrame() {
  m_exchange.Publish();
  if (m_wakePending.exchange(true, std::memory_order_acq_rel)) return;
  m_wakeUps.fetch_add(1, std::memory_order_relaxed);
  // Posting is thread-safe; a wake-up still queued when the widget goes is dropped with it.
  QMetaObject::invokeMethod(
      this, [this] { ShowLatestPicture(); }, Qt::QueuedConnection);
}

void PictureView::ShowLatestPicture() {
  // An exchange, not a store: it reads the producer's last mark, so a picture whose wake-up
  // was left out because this one was pending is seen by the take below.
  m_wakePending.exchange(false, std::memory_order_acq_rel);
  if (!m_exchange.TakeLatest()) return;
  m_showing = true;
  // Painted now: update() would wake the GUI thread a second time for the paint.
  repaint();
}

void PictureView::Clear() {
  m_exchange.TakeLatest();
  m_showing = false;
  repaint();
}

QImage PictureView::Picture() const {
  if (!m_showing) return {};
  return m_slots[static_cast<size_t>(m_exchange.ReaderSlot())].copy();
}

void PictureView::paintEvent(QPaintEvent* event) {
  if (m_showing) {
    QPainter painter(this);
    const QImage& picture = m_slots[static_cast<size_t>(m_exchange.ReaderSlot())];
    // A picture made for the size before a resize: the rest stays black until the next one.
    if (picture.size() != size()) painter.fillRect(rect(), Qt::black);
    painter.drawImage(0, 0, picture);
    return;
  }
  {
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Button));
  }
  QFrame::paintEvent(event);
}

void PictureView::resizeEvent(QResizeEvent* event) {
  m_clientSize.store(PackClientSize({event->size().width(), event->size().height()}),
                     std::memory_order_relaxed);
  QFrame::resizeEvent(event);
}

}  // namespace DShowPreview
