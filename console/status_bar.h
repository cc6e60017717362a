// The status bar under the dialog: the link's state as a mark and a word (the mark's shape reads
// without its colour), the port and baud rate, the running command with its time, and the
// number of users when known.
//
// Threads: the dialog's thread only.
#pragma once

#include <QElapsedTimer>
#include <QStatusBar>
#include <QString>

class QLabel;
class QTimer;

namespace orlin::console {

class StatusBar : public QStatusBar {
  Q_OBJECT

 public:
  enum class Link { kClosed, kOpen, kLost, kWaiting, kReconnected };

  explicit StatusBar(QWidget* parent = nullptr);

  void setLink(Link state, const QString& port = {}, int baud = 0);
  // A command runs from now on: its name and, each second, its time.
  void commandStarted(const QString& name);
  void commandEnded();
  // -1: not known.
  void setUserCount(int count);
  // A user more or fewer, when the count is known.
  void addUsers(int delta) {
    if (m_count >= 0) setUserCount(m_count + delta);
  }

  // What the parts read, for tests and the accessibility tree.
  QString linkText() const;
  QString portText() const;
  QString commandText() const;
  QString usersText() const;

 private:
  void showCommand();

  QLabel* m_mark;
  QLabel* m_link;
  QLabel* m_port;
  QLabel* m_command;
  QLabel* m_users;
  QTimer* m_tick;  // a child; runs only while a command runs
  QElapsedTimer m_clock;
  QString m_name;
  int m_count = -1;
};

}  // namespace orlin::console
