// The strip under the log pane that shows the running exchange: the progress bar, and beside it
// in words what it stands for (the bytes moved and the time left, or the seconds a face has
// left). Cancel, beside them, is one of the dialog's commands.
//
// Threads: the dialog's thread only.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QRect>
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
  ExchangeStrip(QProgressBar* bar, QLabel* text, QObject* parent = nullptr);

  // The room of the two: from the bar's cell to the end of the text's. The text gets the width
  // it needs, at least its cell's (the widest of the running exchange, so that the bar does not
  // twitch as the figures change), the bar what is left, never less than a few of its heights.
  void place(const QRect& barCell, const QRect& textCell);
  // done of total bytes, seconds after the bytes began to move: "1200 of 4128 bytes, about 3 s
  // left".
  void showProgress(quint64 done, quint64 total, double seconds);
  // A wait for the person in front of the module: "<activity>… 42 s left" counting down the
  // module's time limit of seconds, the bar filling as it goes; with passes above 1, the pass
  // ("pass 3 of 5"), which pass() tells (0 before the first), and each pass has the whole limit.
  void startCountdown(const QString& activity, int seconds, int passes = 1,
                      std::function<int()> pass = {});
  // Idle: an empty bar, no words, no countdown.
  void clear();

 private:
  void tick();
  void setText(const QString& text);
  void fit();

  QProgressBar* m_bar;
  QLabel* m_text;
  QTimer* m_ticks;  // a child; runs only during a countdown
  QElapsedTimer m_clock;
  QString m_activity;
  int m_seconds = 0;
  int m_passes = 1;
  int m_pass = 0;
  std::function<int()> m_passOf;
  QRect m_barCell;
  QRect m_textCell;
  int m_textWidth = 0;  // the widest text of the running exchange
};

}  // namespace orlin::console
