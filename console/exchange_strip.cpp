#include "exchange_strip.h"

#include <QLabel>
#include <QProgressBar>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace orlin::console {

namespace {

// How often a countdown is drawn anew.
constexpr int kTickMs = 200;

// "about 3 s left", "about 2 min 5 s left".
QString TimeLeftText(double seconds) {
  const long long whole = std::llround(std::ceil(seconds));
  if (whole < 60) return QStringLiteral("about %1 s left").arg(whole);
  return QStringLiteral("about %1 min %2 s left").arg(whole / 60).arg(whole % 60);
}

}  // namespace

ExchangeStrip::ExchangeStrip(QProgressBar* bar, QLabel* text, QObject* parent)
    : QObject(parent), m_bar(bar), m_text(text), m_ticks(new QTimer(this)) {
  m_ticks->setInterval(kTickMs);
  connect(m_ticks, &QTimer::timeout, this, &ExchangeStrip::tick);
  // The words stand beside the bar; inside it they would run over its filled part.
  if (m_bar) m_bar->setTextVisible(false);
  if (m_bar) m_barCell = m_bar->geometry();
  if (m_text) m_textCell = m_text->geometry();
  clear();
}

void ExchangeStrip::place(const QRect& barCell, const QRect& textCell) {
  m_barCell = barCell;
  m_textCell = textCell;
  fit();
}

void ExchangeStrip::fit() {
  if (!m_bar || !m_text) return;
  const int left = m_barCell.left();
  const int right = m_textCell.right();
  const int gap = std::max(0, m_textCell.left() - m_barCell.right() - 1);
  const int leastBar = 3 * m_barCell.height();
  const int most = std::max(0, right - left + 1 - gap - leastBar);
  // Never narrower than its own cell: idle, the two stand as the table has them.
  const int width = std::min(std::max(m_textWidth, m_textCell.width()), most);
  const QRect text(right - width + 1, m_textCell.top(), width, m_textCell.height());
  m_text->setGeometry(text);
  m_bar->setGeometry(left, m_barCell.top(), text.left() - gap - left, m_barCell.height());
}

void ExchangeStrip::setText(const QString& text) {
  if (!m_text) return;
  m_text->setText(text);
  const int needed = text.isEmpty() ? 0 : m_text->sizeHint().width();
  if (needed > m_textWidth) {
    m_textWidth = needed;
    fit();
  }
}

void ExchangeStrip::startCountdown(const QString& activity, int seconds, int passes,
                                   std::function<int()> pass) {
  m_textWidth = 0;
  m_activity = activity;
  m_seconds = std::max(1, seconds);
  m_passes = std::max(1, passes);
  m_passOf = std::move(pass);
  m_pass = 0;
  m_clock.start();
  m_ticks->start();
  tick();
}

void ExchangeStrip::tick() {
  if (!m_bar) return;
  if (m_passOf) {
    // Each pass has the module's whole limit: the count starts again with it.
    const int pass = m_passOf();
    if (pass != m_pass) {
      m_pass = pass;
      m_clock.start();
    }
  }
  const qint64 limitMs = qint64(m_seconds) * 1000;
  const qint64 elapsed = std::min(m_clock.elapsed(), limitMs);
  const long long left = (limitMs - elapsed + 999) / 1000;
  m_bar->setRange(0, int(limitMs / kTickMs));
  m_bar->setValue(int(elapsed / kTickMs));
  QString text = m_activity + QStringLiteral("\u2026 ");
  if (m_passes > 1)
    text += QStringLiteral("pass %1 of %2, ").arg(std::max(1, m_pass)).arg(m_passes);
  text += QStringLiteral("%1 s left").arg(left);
  setText(text);
}

void ExchangeStrip::showProgress(quint64 done, quint64 total, double seconds) {
  if (!m_bar || total == 0) return;
  constexpr int kSteps = 1000;
  m_bar->setRange(0, kSteps);
  m_bar->setValue(static_cast<int>(std::min<quint64>(done, total) * kSteps / total));
  QString text = QStringLiteral("%1 of %2 bytes").arg(done).arg(total);
  if (done < total && done > 0 && seconds > 0)
    text += QStringLiteral(", ") +
            TimeLeftText(seconds * static_cast<double>(total - done) / static_cast<double>(done));
  setText(text);
}

void ExchangeStrip::clear() {
  m_ticks->stop();
  if (m_bar) {
    m_bar->setRange(0, 1);
    m_bar->setValue(0);
  }
  if (m_text) m_text->clear();
  m_textWidth = 0;
  fit();
}

}  // namespace orlin::console
