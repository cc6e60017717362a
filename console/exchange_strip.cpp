#include "exchange_strip.h"

#include <QLabel>
#include <QProgressBar>

#include <algorithm>
#include <cmath>

namespace orlin::console {

namespace {

// "about 3 s left", "about 2 min 5 s left".
QString TimeLeftText(double seconds) {
  const long long whole = std::llround(std::ceil(seconds));
  if (whole < 60) return QStringLiteral("about %1 s left").arg(whole);
  return QStringLiteral("about %1 min %2 s left").arg(whole / 60).arg(whole % 60);
}

}  // namespace

ExchangeStrip::ExchangeStrip(QProgressBar* bar, QLabel* timeLeft, QObject* parent)
    : QObject(parent), m_bar(bar), m_timeLeft(timeLeft) {
  clear();
}

void ExchangeStrip::showProgress(quint64 done, quint64 total, double seconds) {
  if (!m_bar || total == 0) return;
  constexpr int kSteps = 1000;
  m_bar->setRange(0, kSteps);
  m_bar->setValue(static_cast<int>(std::min<quint64>(done, total) * kSteps / total));
  m_bar->setFormat(QStringLiteral("%1 of %2 bytes").arg(done).arg(total));
  if (!m_timeLeft) return;
  if (done >= total || done == 0 || seconds <= 0) {
    m_timeLeft->clear();
    return;
  }
  m_timeLeft->setText(
      TimeLeftText(seconds * static_cast<double>(total - done) / static_cast<double>(done)));
}

void ExchangeStrip::clear() {
  if (m_bar) {
    m_bar->setRange(0, 1);
    m_bar->setValue(0);
    m_bar->setFormat(QString());
  }
  if (m_timeLeft) m_timeLeft->clear();
}

}  // namespace orlin::console
