// The strip under the log pane that shows the running exchange: the progress bar with the bytes
// moved and the time left. Cancel, beside it, is one of the dialog's commands.
//
// Threads: the dialog's thread only.
#pragma once

#include <QObject>

class QLabel;
class QProgressBar;

namespace orlin::console {

class ExchangeStrip : public QObject {
  Q_OBJECT

 public:
  // Either widget may be null.
  ExchangeStrip(QProgressBar* bar, QLabel* timeLeft, QObject* parent = nullptr);

  // done of total bytes, seconds after the bytes began to move.
  void showProgress(quint64 done, quint64 total, double seconds);
  // Idle: an empty bar, no time.
  void clear();

 private:
  QProgressBar* m_bar;
  QLabel* m_timeLeft;
};

}  // namespace orlin::console
