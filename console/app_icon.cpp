#include "app_icon.h"

#include <QApplication>
#include <QIconEngine>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyle>
#include <QStyleOption>

#include <algorithm>
#include <map>

namespace orlin::console {

// Drawn on a 128-unit grid, the same coordinates as console/orlin.svg.
QImage DrawAppIcon(int size) {
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.scale(size / 128.0, size / 128.0);

  QLinearGradient background(0, 0, 0, 128);
  background.setColorAt(0, QColor(0x2b, 0x5f, 0x8e));
  background.setColorAt(1, QColor(0x16, 0x33, 0x52));
  p.setPen(Qt::NoPen);
  p.setBrush(background);
  p.drawRoundedRect(QRectF(4, 4, 120, 120), 22, 22);

  // The scanner's corner marks.
  QPen marks(QColor(0xe8, 0xf1, 0xf8), 7, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(marks);
  p.setBrush(Qt::NoBrush);
  const QPointF corners[4][3] = {
      {{22, 42}, {22, 22}, {42, 22}},
      {{86, 22}, {106, 22}, {106, 42}},
      {{106, 86}, {106, 106}, {86, 106}},
      {{42, 106}, {22, 106}, {22, 86}},
  };
  for (const auto& corner : corners) p.drawPolyline(corner, 3);

  // The face: head, eyes, mouth.
  QPen face(QColor(0xe8, 0xf1, 0xf8), 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(face);
  p.drawEllipse(QRectF(42, 34, 44, 56));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xe8, 0xf1, 0xf8));
  p.drawEllipse(QPointF(55, 57), 4, 4);
  p.drawEllipse(QPointF(73, 57), 4, 4);
  p.setPen(face);
  p.setBrush(Qt::NoBrush);
  QPainterPath mouth;
  mouth.moveTo(55, 74);
  mouth.quadTo(64, 81, 73, 74);
  p.drawPath(mouth);

  // The scan line across the face.
  p.setPen(QPen(QColor(0x5c, 0xe0, 0x8a), 4, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(30, 64), QPointF(98, 64));
  return image;
}

namespace {

constexpr int kSizes[] = {16, 24, 32, 48, 64, 128, 256};

// Draws each size when it is first asked for, not at start-up: the window's first paint needs
// none of them (on most platforms the icon is asked for later, by the taskbar or the window
// manager).
class AppIconEngine final : public QIconEngine {
 public:
  QIconEngine* clone() const override { return new AppIconEngine(*this); }
  bool isNull() override { return false; }
  QList<QSize> availableSizes(QIcon::Mode /*mode*/, QIcon::State /*state*/) override {
    QList<QSize> sizes;
    for (const int size : kSizes) sizes << QSize(size, size);
    return sizes;
  }
  QSize actualSize(const QSize& size, QIcon::Mode /*mode*/, QIcon::State /*state*/) override {
    return QSize(Side(size), Side(size));
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State /*state*/) override {
    const int side = Side(size);
    if (side <= 0) return QPixmap();
    QPixmap& drawn = m_drawn[side];
    if (drawn.isNull()) drawn = QPixmap::fromImage(DrawAppIcon(side));
    if (mode != QIcon::Disabled) return drawn;
    // Greyed as Qt greys any icon; the style reads the palette from the option.
    QStyleOption option;
    option.palette = QApplication::palette();
    return QApplication::style()->generatedIconPixmap(mode, drawn, &option);
  }
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    painter->drawPixmap(rect.topLeft(), pixmap(rect.size(), mode, state));
  }

 private:
  // Square, drawn at the size asked for (a vector picture); never larger than asked.
  static int Side(const QSize& size) { return std::min(size.width(), size.height()); }

  std::map<int, QPixmap> m_drawn;
};

}  // namespace

QIcon LoadAppIcon() { return QIcon(new AppIconEngine); }

}  // namespace orlin::console
