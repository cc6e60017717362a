// The strip under the log pane that shows the running exchange: the progress bar with the bytes
// moved and the time left. Cancel, beside it, is one of the dialog's commands.
//
// Threads: the dialog's thread only.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <functional>

class QLabel;
class QProgressBar;
class QTimer;

namespace orlin::console {

class ExchangeStrip : public QObject {
  Q_OBJECT

 public:
  // Either widget may be null.
  ExchangeStrip(QProgressBar* bar, QLabel* timeLeft, QObject* parent = nullptr);

  // done of total bytes, seconds after the bytes began to move.
  void showProgress(quint64 done, quint64 total, double seconds);
  // A wait for the person in front of the module: "<activity>… 42 s left" counting down the
  // module's time limit of seconds, the bar filling as it goes; with passes above 1, the pass
  // ("pass 3 of 5"), which pass() tells (0 before the first), and each pass has the whole limit.
  void startCountdown(const QString& activity, int seconds, int passes = 1,
                      std::function<int()> pass = {});
  // Idle: an empty bar, no time, no countdown.
  void clear();

 private:
  void tick();

  QProgressBar* m_bar;
  QLabel* m_timeLeft;
  QTimer* m_ticks;  // a child; runs only during a countdown
  QElapsedTimer m_clock;
  QString m_activity;
  int m_seconds = 0;
  int m_passes = 1;
  int m_pass = 0;
  std::function<int()> m_passOf;
};

}  // namespace orlin::console
