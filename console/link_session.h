// The link to the module over the chosen port: its open and close (the protocol's hooks, its
// flags, the operations' watch on the line), the watch that notices a line that has gone, and
// the reconnect that opens the same port again once its device is back.
//
// Threads: the dialog's thread only; the line watch's thread only wakes it.
#pragma once

#include <QObject>
#include <QString>

#include <functional>

#include "line_watch.h"
#include "protocol.h"

class QTimer;

namespace orlin::console {

class LinkSession : public QObject {
  Q_OBJECT

 public:
  // note: the link's note hook. present: whether the device a port name stands for is there
  // now. stopExchanges: cancels and joins whatever runs on the link; true when something ran.
  LinkSession(NoteHookFn note, std::function<bool(const QString&)> present,
              std::function<bool()> stopExchanges, QObject* parent = nullptr);
  ~LinkSession() override;

  // Opens the port at baud and starts the link over it (signal opened); false, with the serial
  // layer's failure to tell, when the port does not open. A reconnect that waits is dropped.
  bool open(const QString& port, int baud);
  // Breaks off what runs on the link (RESET then stops it in the module too, unawaited) and
  // closes the port (signal closed).
  void close();
  bool isOpen() const { return m_open; }
  // The port and rate of the open, or lost, link.
  const QString& port() const { return m_port; }
  int baud() const { return m_baud; }
  // With reconnect on, a lost line is waited for and opened again.
  void setReconnect(bool on);
  bool reconnectPending() const { return m_pending; }
  // Closes the port when its line has gone (signal lost); nothing while the line is there. Called
  // by the line watch, and after anything that may have found the line gone.
  void checkLine();
  // The end: nobody watches the port or reopens it any more; the port itself stays open.
  void stop();

 signals:
  void opened();
  void closed();
  // The line went; reason is the line that says so (empty when said already).
  void lost(const QString& reason);
  void reconnected(const QString& port);

 private:
  bool start(const QString& port, int baud);
  void end();
  void tryReconnect();

  // The link of an open port: the serial hooks, and the notes.
  LinkHooks m_hooks;
  std::function<bool(const QString&)> m_present;
  std::function<bool()> m_stopExchanges;
  // Tells when the open port's line goes, without polling.
  orlin::serial::LineWatch m_watch;
  QTimer* m_retry;  // a child
  QString m_port;
  int m_baud = 0;
  bool m_open = false;
  bool m_reconnect = true;
  bool m_pending = false;
  bool m_stopped = false;
};

}  // namespace orlin::console
