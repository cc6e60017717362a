/*
 * Renders the guide or a snapshot into an off-screen pixmap, which paintEvent copies to the
 * screen. ShowGuide and ShowSnapshot set what is shown, let FollowPicture place the widget and
 * then call Redraw; the order matters, since the geometry depends on the mode and the pixmap takes
 * the widget's size. Guide changes that come too soon wait on a single-shot timer that ends in
 * Redraw. The free drawing functions keep no state of their own beyond the painter they are given.
 */
#include "picture_overlay.h"

#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include <algorithm>
#include <cmath>

#include "palette_colours.h"

namespace orlin::console {

namespace {

QString Text(const std::wstring& text) { return QString::fromStdWString(text); }

QString Heading(const GuideView& view) {
  switch (view.activity) {
    case GuideActivity::kEnrollFive:
      return QStringLiteral("Enrollment, pass %1 of %2").arg(view.pass).arg(view.passes);
    case GuideActivity::kEnrollSingle:
      return QStringLiteral("Enrollment");
    case GuideActivity::kVerify:
      return QStringLiteral("Verification");
    case GuideActivity::kIdle:
      break;
  }
  return {};
}

// Empty for kNone, which PaintGuide takes as a sign to leave the line out and give its room to the
// pictogram.
QString LookText(LookDirection look) {
  switch (look) {
    case LookDirection::kMiddle:
      return QStringLiteral("Look straight at the camera");
    case LookDirection::kRight:
      return QStringLiteral("Turn the face a little to the right");
    case LookDirection::kLeft:
      return QStringLiteral("Turn the face a little to the left");
    case LookDirection::kDown:
      return QStringLiteral("Tilt the face a little down");
    case LookDirection::kUp:
      return QStringLiteral("Tilt the face a little up");
    case LookDirection::kNone:
      break;
  }
  return {};
}

// A result replaces the countdown. A negative secondsLeft means there is no countdown, while 0 is
// still shown.
QString FooterText(const GuideView& view) {
  if (view.result != GuideResult::kRunning) return Text(view.resultText);
  if (view.secondsLeft < 0) return {};
  return QStringLiteral("%1 s left").arg(view.secondsLeft);
}

// Success and failure keep their meaning in any palette: a green and a red of the palette's
// own lightness.
QColor ResultColour(GuideResult result, const QPalette& palette) {
  if (result == GuideResult::kSucceeded) return SuccessColour(palette);
  if (result == GuideResult::kFailed) return ErrorColour(palette);
  return palette.color(QPalette::WindowText);
}

// Text in a box: the largest size up to `pixels` at which the wrapped text fits.
void DrawFitted(QPainter& p, const QRect& box, int flags, const QString& text, int pixels) {
  QFont font = p.font();
  // Integer division shrinks any size above 8, so the loop ends: 20 goes 18, 16, 14, 12, 10, 9, 8.
  // The size 8 is not measured; it is used whether the text fits or not.
  for (; pixels > 8; pixels = pixels * 9 / 10) {
    font.setPixelSize(pixels);
    const QRect needed = QFontMetrics(font).boundingRect(box, flags | Qt::TextWordWrap, text);
    // Width is tested too, because a single long word does not wrap and can stick out sideways.
    if (needed.width() <= box.width() && needed.height() <= box.height()) break;
  }
  font.setPixelSize(std::max(8, pixels));
  // The font stays on the painter. The next call starts from its family and weight and sets the
  // size anew.
  p.setFont(font);
  p.drawText(box, flags | Qt::TextWordWrap, text);
}

// One line, cut with an ellipsis where it does not fit.
void DrawElided(QPainter& p, const QRect& box, int flags, const QString& text) {
  p.drawText(box, flags | Qt::TextSingleLine,
             p.fontMetrics().elidedText(text, Qt::ElideRight, box.width()));
}

void DrawArrow(QPainter& p, QPointF from, QPointF to, qreal head) {
  p.drawLine(from, to);
  const QPointF d = to - from;
  const qreal length = std::hypot(d.x(), d.y());
  // Equal ends have no direction, and the division below would be by zero.
  if (length <= 0) return;
  const QPointF u = d / length;
  // The normal to the arrow's direction. The tip spreads 0.6 of its length to either side, so a
  // head of 10 is 10 long and 12 wide.
  const QPointF n(-u.y(), u.x());
  QPainterPath tip;
  tip.moveTo(to);
  tip.lineTo(to - u * head + n * head * 0.6);
  tip.lineTo(to - u * head - n * head * 0.6);
  tip.closeSubpath();
  p.fillPath(tip, p.pen().color());
}

// A plain face: head, eyes and mouth, in the pen's colour.
void DrawFace(QPainter& p, QPointF centre, qreal radius, QPointF gaze = {}) {
  p.drawEllipse(centre, radius, radius * 1.15);
  const qreal eye = radius * 0.1;
  // Eyes and mouth move while the outline stays, which makes the head seem to turn: a gaze of (1,
  // 0) at radius 40 shifts them 10 to the right.
  const QPointF offset = gaze * radius * 0.25;
  p.setBrush(p.pen().color());
  p.drawEllipse(centre + offset + QPointF(-radius * 0.38, -radius * 0.2), eye, eye);
  p.drawEllipse(centre + offset + QPointF(radius * 0.38, -radius * 0.2), eye, eye);
  // Without this, shapes drawn later with the same painter, such as the tick, would be filled.
  p.setBrush(Qt::NoBrush);
  const QRectF mouth(centre.x() + offset.x() - radius * 0.4, centre.y() + offset.y() + radius * 0.1,
                     radius * 0.8, radius * 0.5);
  // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock: from 200 to 340
  // degrees is the lower part of the ellipse, a smile.
  p.drawArc(mouth, 200 * 16, 140 * 16);
}

// All sizes derive from the box's shorter side, so the drawing scales as a whole: a side of 200
// gives a pen of 5, a head radius of 56 and a frame of 180. The outer save and restore keep pen,
// font and render hint from reaching the caller.
void DrawPictogram(QPainter& p, const QRectF& box, FacePictogram pictogram, LookDirection look,
                   const QColor& colour) {
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const qreal side = std::min(box.width(), box.height());
  QPen pen(colour, std::max<qreal>(2.0, side / 40));
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  const QPointF c = box.center();
  const qreal r = side * 0.28;
  // The camera's view: the frame the face has to sit in.
  const QRectF frame(c.x() - side * 0.45, c.y() - side * 0.45, side * 0.9, side * 0.9);
  const qreal head = side * 0.08;
  switch (pictogram) {
    case FacePictogram::kWaiting:
    case FacePictogram::kNoFace: {
      QPen dashed = pen;
      dashed.setStyle(Qt::DashLine);
      p.setPen(dashed);
      p.drawEllipse(c, r, r * 1.15);
      p.setPen(pen);
      if (pictogram == FacePictogram::kNoFace) {
        QFont font = p.font();
        font.setPixelSize(static_cast<int>(r));
        font.setBold(true);
        p.setFont(font);
        p.drawText(QRectF(c.x() - r, c.y() - r, 2 * r, 2 * r), Qt::AlignCenter,
                   QStringLiteral("?"));
      }
      break;
    }
    case FacePictogram::kNormal:
    case FacePictogram::kOther: {
      // In the painter's coordinates, where y grows downwards. kMiddle and kNone leave it at zero,
      // a face looking straight ahead.
      QPointF gaze;
      if (look == LookDirection::kRight) gaze = {1, 0};
      if (look == LookDirection::kLeft) gaze = {-1, 0};
      if (look == LookDirection::kDown) gaze = {0, 1};
      if (look == LookDirection::kUp) gaze = {0, -1};
      DrawFace(p, c, r, gaze);
      if (pictogram == FacePictogram::kNormal) {
        QPainterPath tick;
        tick.moveTo(c + QPointF(r * 0.9, r * 0.9));
        tick.lineTo(c + QPointF(r * 1.1, r * 1.15));
        tick.lineTo(c + QPointF(r * 1.5, r * 0.6));
        p.drawPath(tick);
      } else {
        QFont font = p.font();
        font.setPixelSize(static_cast<int>(r * 0.7));
        font.setBold(true);
        p.setFont(font);
        p.drawText(QRectF(c.x() + r * 0.8, c.y() - r * 1.4, r, r), Qt::AlignCenter,
                   QStringLiteral("!"));
      }
      break;
    }
    // The arrows run along the diagonals, and their distances count per axis: with r at 56 they go
    // from 39 to 76, short of the frame's edge at 90.
    case FacePictogram::kTooFar:
      p.drawRect(frame);
      DrawFace(p, c, r * 0.4);
      // Come closer: arrows from the small face out to the frame.
      for (const QPointF d : {QPointF(-1, -1), QPointF(1, -1), QPointF(-1, 1), QPointF(1, 1)})
        DrawArrow(p, c + d * r * 0.7, c + d * r * 1.35, head);
      break;
    case FacePictogram::kTooClose:
      p.drawRect(frame);
      p.save();
      // The face is meant to overflow: 1.9 r is about 0.53 of the side, the frame's half only
      // 0.45. The inner restore lifts the clip before the arrows are drawn.
      p.setClipRect(frame);
      DrawFace(p, c, r * 1.9);
      p.restore();
      for (const QPointF d : {QPointF(-1, -1), QPointF(1, -1), QPointF(-1, 1), QPointF(1, 1)})
        DrawArrow(p, c + d * r * 1.45, c + d * r * 0.9, head);
      break;
    case FacePictogram::kEdgeTop:
    case FacePictogram::kEdgeBottom:
    case FacePictogram::kEdgeLeft:
    case FacePictogram::kEdgeRight: {
      // Unit vector from the centre to the edge the face is too near; the face is placed along it
      // and the arrow runs against it.
      QPointF toward;
      if (pictogram == FacePictogram::kEdgeTop) toward = {0, -1};
      if (pictogram == FacePictogram::kEdgeBottom) toward = {0, 1};
      if (pictogram == FacePictogram::kEdgeLeft) toward = {-1, 0};
      if (pictogram == FacePictogram::kEdgeRight) toward = {1, 0};
      p.drawRect(frame);
      p.save();
      p.setClipRect(frame);
      // The centre at 0.3 of the side plus a radius of about 0.17 passes the frame's edge at 0.45,
      // so the clip cuts the face off there.
      DrawFace(p, c + toward * side * 0.3, r * 0.6);
      p.restore();
      // Back towards the middle.
      DrawArrow(p, c + toward * side * 0.05, c - toward * side * 0.25, head);
      break;
    }
    case FacePictogram::kOccluded: {
      DrawFace(p, c, r);
      // Laid at the height of the eyes and thicker than they are (0.35 r against 0.2 r), so it
      // hides both.
      QPen bar(colour, r * 0.35, Qt::SolidLine, Qt::RoundCap);
      p.setPen(bar);
      p.drawLine(c + QPointF(-r * 0.8, -r * 0.2), c + QPointF(r * 0.8, -r * 0.2));
      break;
    }
  }
  p.restore();
}

}  // namespace

// Small images are enlarged too. 640x480 in an area of 1000x600 becomes 800x600 with 100 free at
// either side. An empty image or area gives a null rectangle.
QRect FittedRect(const QSize& image, const QRect& area) {
  if (image.isEmpty() || area.isEmpty()) return {};
  const QSize fitted = image.scaled(area.size(), Qt::KeepAspectRatio);
  return QRect(area.x() + (area.width() - fitted.width()) / 2,
               area.y() + (area.height() - fitted.height()) / 2, fitted.width(), fitted.height());
}

// Leaves its last font and pen on the painter; a caller that goes on drawing has to set its own.
void PaintGuide(QPainter& p, const QRect& area, const GuideView& view, bool band,
                const QPalette& palette) {
  const QColor text = palette.color(QPalette::WindowText);
  const QColor result = ResultColour(view.result, palette);
  const bool running = view.result == GuideResult::kRunning;
  QFont font = p.font();
  if (band) {
    QColor shade = palette.color(QPalette::Window);
    // About 84 percent opaque: the words stay readable and the picture still shows through.
    shade.setAlpha(215);
    p.fillRect(area, shade);
    const int h = area.height();
    const QRect icon(area.x() + h / 8, area.y() + h / 8, h * 3 / 4, h * 3 / 4);
    DrawPictogram(p, icon, view.pictogram, view.look, running ? text : result);
    // Starts one band height in, clear of the square icon: at a height of 80 the icon spans 10 to
    // 70 and the words begin at 80.
    const QRect words = area.adjusted(h, h / 10, -h / 8, -h / 10);
    font.setPixelSize(std::max(10, h * 3 / 10));
    font.setBold(true);
    p.setFont(font);
    p.setPen(running ? text : result);
    const QString first = running ? Text(view.stateText) : Text(view.resultText);
    DrawElided(p, words, Qt::AlignLeft | Qt::AlignTop, first);
    font.setBold(false);
    font.setPixelSize(std::max(9, h / 4));
    p.setFont(font);
    p.setPen(text);
    QString second = view.passes != 0
                         ? QStringLiteral("Pass %1 of %2").arg(view.pass).arg(view.passes)
                         : Heading(view);
    if (running && view.secondsLeft >= 0)
      second += QStringLiteral(" \u2013 %1 s left").arg(view.secondsLeft);
    DrawElided(p, words, Qt::AlignLeft | Qt::AlignBottom, second);
    return;
  }

  p.fillRect(area, palette.color(QPalette::Window));
  const int w = area.width();
  const int h = area.height();
  // The measure for all text and spacing below: an area of 900x540 gives 30.
  const int unit = std::max(8, std::min(w, h) / 18);
  QRect rest = area.adjusted(unit / 2, unit / 2, -unit / 2, -unit / 2);

  font.setPixelSize(unit);
  font.setBold(true);
  p.setFont(font);
  p.setPen(text);
  const QRect heading(rest.x(), rest.y(), rest.width(), unit * 3 / 2);
  p.drawText(heading, Qt::AlignHCenter | Qt::AlignVCenter, Heading(view));
  // The top edge moves down while the bottom stays, so what follows is laid out in the space still
  // free.
  rest.setTop(heading.bottom() + unit / 3);

  font.setBold(false);
  p.setFont(font);
  const QString look = LookText(view.look);
  if (!look.isEmpty() && running) {
    const QRect line(rest.x(), rest.y(), rest.width(), unit * 3 / 2);
    DrawFitted(p, line, Qt::AlignCenter, look, unit);
    rest.setTop(line.bottom() + unit / 3);
  }

  // Footer and state are measured up from the bottom, and the icon gets what remains. For 900x540
  // with a look line, rest runs from 123 to 524, the footer starts at 404, the state at 314, and
  // the icon is 191 high.
  const int footerHeight = unit * 4;
  const QRect footer(rest.x(), rest.bottom() - footerHeight, rest.width(), footerHeight);
  const int stateHeight = unit * 3;
  const QRect state(rest.x(), footer.top() - stateHeight, rest.width(), stateHeight);
  // In a low area the blocks can meet; the height then stops at zero instead of turning negative.
  const QRect icon(rest.x(), rest.y(), rest.width(), std::max(0, state.top() - rest.y()));
  DrawPictogram(p, icon, view.pictogram, view.look, running ? text : result);

  font.setBold(true);
  p.setFont(font);
  p.setPen(running ? text : result);
  // After a result the state's room stays empty, and the footer carries the result in larger type.
  if (running) DrawFitted(p, state, Qt::AlignCenter, Text(view.stateText), unit * 3 / 2);
  DrawFitted(p, footer, Qt::AlignCenter, FooterText(view), running ? unit : unit * 3 / 2);
}

PictureOverlay::PictureOverlay(QWidget* picture) : QWidget(picture) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  // A child gets no event when its parent is resized, so the parent's events are watched. This
  // needs a non-null picture.
  picture->installEventFilter(this);
  m_pending.setSingleShot(true);
  connect(&m_pending, &QTimer::timeout, this, &PictureOverlay::Redraw);
  // An explicit hide keeps the overlay from appearing along with its parent before there is
  // something to show.
  hide();
  FollowPicture();
}

void PictureOverlay::ShowGuide(const GuideView& view, bool overVideo) {
  const bool same = m_showing == Showing::kGuide && m_overVideo == overVideo;
  if (same && view == m_guide) return;
  // Stored before the spacing check, so a waiting redraw draws the newest state.
  m_guide = view;
  if (same && m_lastDrawn.isValid() && m_lastDrawn.elapsed() < m_redrawEveryMs) {
    // A running timer is not restarted, or a steady stream of changes would put the drawing off
    // forever. With a drawing at 0 ms and changes at 50 and 120, the first starts 150 ms and both
    // are drawn at 200.
    if (!m_pending.isActive())
      m_pending.start(static_cast<int>(m_redrawEveryMs - m_lastDrawn.elapsed()));
    return;
  }
  m_showing = Showing::kGuide;
  m_overVideo = overVideo;
  m_snapshot = {};
  FollowPicture();
  Redraw();
}

void PictureOverlay::setRedrawInterval(int ms) {
  m_redrawEveryMs = ms;
  // Time already waited counts: after 80 ms a new spacing of 200 leaves 120, and one of 50 is due
  // at once.
  if (m_pending.isActive())
    m_pending.start(static_cast<int>(std::max<qint64>(0, ms - m_lastDrawn.elapsed())));
}

void PictureOverlay::setTopReserve(int pixels) {
  if (pixels == m_topReserve) return;
  m_topReserve = pixels;
  // Other modes ignore the reserve; the value is kept for the next whole-area guide.
  if (m_showing == Showing::kGuide && !m_overVideo) Redraw();
}

void PictureOverlay::ShowSnapshot(const QImage& image) {
  m_pending.stop();
  m_showing = Showing::kSnapshot;
  m_snapshot = image;
  m_overVideo = false;
  FollowPicture();
  Redraw();
}

void PictureOverlay::ShowNothing() {
  m_pending.stop();
  m_showing = Showing::kNothing;
  m_snapshot = {};
  m_drawn = {};
  hide();
}

bool PictureOverlay::eventFilter(QObject* watched, QEvent* event) {
  if (watched == parentWidget() && event->type() == QEvent::Resize) {
    FollowPicture();
    if (m_showing != Showing::kNothing) Redraw();
  }
  // The event is passed on, so the picture still handles its own resize.
  return QWidget::eventFilter(watched, event);
}

void PictureOverlay::FollowPicture() {
  const QWidget* picture = parentWidget();
  const QRect all = picture->rect();
  if (m_showing == Showing::kGuide && m_overVideo) {
    // The band: a fifth of the height, at least two lines of text.
    const int height = std::min(all.height(), std::max(48, all.height() / 5));
    // QRect's bottom is its last row, hence the 1: a picture 400 high gets a band of 80 starting
    // at 320.
    setGeometry(all.x(), all.bottom() + 1 - height, all.width(), height);
  } else {
    setGeometry(all);
  }
}

void PictureOverlay::Redraw() {
  // This drawing takes in the waiting change as well.
  m_pending.stop();
  // Returns before the clock starts, so an attempt that drew nothing does not delay the next
  // change.
  if (m_showing == Showing::kNothing || width() <= 0 || height() <= 0) return;
  m_lastDrawn.start();
  const qreal ratio = devicePixelRatioF();
  // Sized in device pixels but painted in widget coordinates: 200x100 at a ratio of 1.5 is
  // 300x150, which keeps text sharp.
  QPixmap drawn(size() * ratio);
  drawn.setDevicePixelRatio(ratio);
  const bool band = m_showing == Showing::kGuide && m_overVideo;
  // A new pixmap's content is undefined. The opaque fill also colours the reserved strip and the
  // margins around a snapshot.
  drawn.fill(band ? Qt::transparent : palette().color(QPalette::Window));
  {
    // Scoped so that painting has ended before the pixmap is assigned to m_drawn.
    QPainter p(&drawn);
    if (m_showing == Showing::kGuide) {
      // The reserve takes at most a third: 150 asked of a height of 300 gives 100.
      PaintGuide(p, band ? rect() : rect().adjusted(0, std::min(m_topReserve, height() / 3), 0, 0),
                 m_guide, band, palette());
    } else {
      p.setRenderHint(QPainter::SmoothPixmapTransform);
      p.drawImage(FittedRect(m_snapshot.size(), rect()), m_snapshot);
    }
  }
  m_drawn = drawn;
  // isHidden, unlike isVisible, does not depend on the parent being shown, so show and raise are
  // not repeated while the window is still closed.
  if (isHidden()) {
    show();
    raise();
  }
  update();
}

void PictureOverlay::paintEvent(QPaintEvent*) {
  if (m_drawn.isNull()) return;
  QPainter p(this);
  p.drawPixmap(0, 0, m_drawn);
}

}  // namespace orlin::console
