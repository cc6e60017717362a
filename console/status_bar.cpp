#include "status_bar.h"

#include <QLabel>
#include <QTimer>

#include "palette_colours.h"

namespace orlin::console {

namespace {

// The most of a port's name the bar shows, in average characters.
constexpr int kPortChars = 40;

}  // namespace

StatusBar::StatusBar(QWidget* parent)
    : QStatusBar(parent),
      m_mark(new QLabel(this)),
      m_link(new QLabel(this)),
      m_port(new QLabel(this)),
      m_command(new QLabel(this)),
      m_users(new QLabel(this)),
      m_tick(new QTimer(this)) {
  setObjectName(QStringLiteral("statusBar"));
  setSizeGripEnabled(true);
  for (QLabel* label : {m_mark, m_link, m_port, m_command, m_users})
    label->setTextFormat(Qt::PlainText);
  addWidget(m_mark);
  addWidget(m_link);
  addWidget(m_port);
  addWidget(m_command, 1);
  addPermanentWidget(m_users);
  m_tick->setInterval(1000);
  connect(m_tick, &QTimer::timeout, this, &StatusBar::showCommand);
  setLink(Link::kClosed);
  setUserCount(-1);
}

void StatusBar::setLink(Link state, const QString& port, int baud) {
  // A shape per state, so that the mark tells the state also without its colour.
  struct Look {
    const char* mark;
    const char* text;
  };
  static constexpr Look kLooks[] = {
      {"\u25CB", "Closed"},                            // ○
      {"\u25CF", "Open"},                              // ●
      {"\u2716", "Lost"},                              // ✖
      {"\u25D4", "Lost \u2014 waiting to reconnect"},  // ◔
      {"\u25CF", "Reconnected"},                       // ●
  };
  const Look& look = kLooks[static_cast<int>(state)];
  m_mark->setText(QString::fromUtf8(look.mark));
  m_link->setText(QString::fromUtf8(look.text));
  QColor colour = palette().color(QPalette::PlaceholderText);
  if (state == Link::kOpen || state == Link::kReconnected) colour = SuccessColour(palette());
  if (state == Link::kLost || state == Link::kWaiting) colour = ErrorColour(palette());
  QPalette markPalette = m_mark->palette();
  markPalette.setColor(QPalette::WindowText, colour);
  m_mark->setPalette(markPalette);
  // A long name (a /dev/serial/by-id link) keeps both ends and leaves room for the command; the
  // tooltip has it whole.
  const QString shown = m_port->fontMetrics().elidedText(
      port, Qt::ElideMiddle, kPortChars * m_port->fontMetrics().averageCharWidth());
  const QString atBaud = QStringLiteral(" at %1 baud").arg(baud);
  m_port->setText(port.isEmpty() ? QString() : shown + atBaud);
  m_port->setToolTip(port.isEmpty() || shown == port ? QString() : port + atBaud);
}

void StatusBar::commandStarted(const QString& name) {
  m_name = name;
  m_clock.start();
  m_tick->start();
  showCommand();
}

void StatusBar::commandEnded() {
  m_tick->stop();
  m_name.clear();
  m_command->clear();
}

void StatusBar::showCommand() {
  if (m_name.isEmpty()) return;
  m_command->setText(QStringLiteral("Running: %1, %2 s").arg(m_name).arg(m_clock.elapsed() / 1000));
}

void StatusBar::setUserCount(int count) {
  m_count = count < 0 ? -1 : count;
  m_users->setText(count < 0 ? QString() : QStringLiteral("Users: %1").arg(count));
}

QString StatusBar::linkText() const { return m_mark->text() + u' ' + m_link->text(); }
QString StatusBar::portText() const { return m_port->text(); }
QString StatusBar::commandText() const { return m_command->text(); }
QString StatusBar::usersText() const { return m_users->text(); }

}  // namespace orlin::console
