// The link to the module over the chosen port: its open and close (the protocol's hooks, its
// flags, the operations' watch on the line), the watch that notices a line that has gone, and
// the reconnect that opens the same port again once its device is back.
//
// Threads: the dialog's thread only; the line watch's thread only wakes it. A network port's
// open (it connects and negotiates, within its own bounds) runs on a worker of its own, whose
// result comes back to the dialog's thread as a queued call.
#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

#include "line_watch.h"
#include "protocol.h"
#include "serial_port.h"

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

  enum class OpenEnd { kOpened, kFailed, kAbandoned };
  // How an open ended; failure is the serial layer's when it failed.
  using OpenDone = std::function<void(OpenEnd, const SerialOpenError& failure)>;
  // Opens the port at baud and starts the link over it (signal opened), then calls done. A
  // device opens before it returns (true when it opened); a network port opens on a worker
  // (true, opening() meanwhile) and done comes later. false, done uncalled, unless canOpen().
  // A reconnect that waits is dropped; one whose attempt runs is taken over: the attempt becomes
  // this open, or, for another port or rate, this open follows once the attempt has ended.
  bool open(const QString& port, int baud, OpenDone done = {});
  // Closed, and no open by hand (nor an abandoned one) runs.
  bool canOpen() const { return !m_open && !m_stopped && !(m_worker.joinable() && m_done); }
  // An open by hand runs; abandonOpen drops it (done then says kAbandoned once the worker ends,
  // an opened port closed again).
  bool opening() const { return m_worker.joinable() && m_done && !m_abandoned; }
  // A worker opens a port, also one abandoned or a reconnect's: no other open can start.
  bool openRunning() const { return m_worker.joinable(); }
  void abandonOpen();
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
  // What start does once the port is open.
  void begin(const QString& port, int baud);
  // Opens a network port on the worker; finished follows on this thread.
  void startWorker(const QString& port, int baud);
  // open() once nothing runs.
  bool openNow(const QString& port, int baud, OpenDone done);
  void finished(bool ok, const SerialOpenError& failure);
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
  // The network open that runs, and whose it is: an open by hand (m_done) or a reconnect.
  std::thread m_worker;
  OpenDone m_done;
  bool m_abandoned = false;
  // The port and rate of an open by hand that waits for a reconnect's attempt to end.
  std::optional<std::pair<QString, int>> m_next;
  // Set by the worker when its port opened, until its result is taken: a result dropped with
  // this object leaves the port to close.
  std::atomic<bool> m_workerOpened{false};
};

}  // namespace orlin::console
