#include "link_session.h"

#include <QTimer>

#include "commands.h"
#include "link_watch.h"
#include "network_port_name.h"
#include "queued_call.h"
#include "serial_link_hooks.h"
#include "serial_port.h"

namespace orlin::console {

namespace {

// How often a lost port is looked for while a reconnect waits (an open line is watched without
// polling).
constexpr int kReconnectMs = 500;

}  // namespace

LinkSession::LinkSession(NoteHookFn note, std::function<bool(const QString&)> present,
                         std::function<bool()> stopExchanges, QObject* parent)
    : QObject(parent),
      m_hooks(SerialLinkHooks(note)),
      m_present(std::move(present)),
      m_stopExchanges(std::move(stopExchanges)),
      m_retry(new QTimer(this)) {
  m_retry->setInterval(kReconnectMs);
  connect(m_retry, &QTimer::timeout, this, &LinkSession::tryReconnect);
}

LinkSession::~LinkSession() {
  stop();
  // Bounded by the open's own time-outs; its queued result goes with this object.
  if (m_worker.joinable()) m_worker.join();
  if (m_workerOpened.exchange(false)) SerialClose();  // opened for nobody
}

bool LinkSession::start(const QString& port, int baud) {
  if (!SerialOpen(port.toStdWString(), baud)) return false;
  begin(port, baud);
  return true;
}

void LinkSession::begin(const QString& port, int baud) {
  OpenLink(m_hooks);
  m_open = true;
  m_port = port;
  m_baud = baud;
  orlin::ops::LinkOpened(port.toStdWString(), baud, &SerialLineLost);
  // A hang-up or line error wakes the watch's thread, which hands it to this thread.
  m_watch.Start(
      [this] { QMetaObject::invokeMethod(this, &LinkSession::checkLine, Qt::QueuedConnection); });
}

void LinkSession::startWorker(const QString& port, int baud) {
  m_port = port;
  m_baud = baud;
  m_abandoned = false;
  m_worker = std::thread([this, name = port.toStdWString(), baud] {
    const bool ok = SerialOpen(name, baud);
    m_workerOpened.store(ok);
    const SerialOpenError failure = ok ? SerialOpenError{} : SerialLastFailure();
    PostQueued(this, [this, ok, failure] { finished(ok, failure); });
  });
}

void LinkSession::finished(bool ok, const SerialOpenError& failure) {
  m_worker.join();  // it has posted its result: it ends at once
  m_workerOpened.store(false);
  OpenDone done = std::move(m_done);
  m_done = nullptr;
  const bool byHand = static_cast<bool>(done);
  // Wanted still: an open by hand not abandoned, or a reconnect still waiting.
  const bool wanted = !m_stopped && (byHand ? !m_abandoned : m_pending);
  if (m_next) {
    // A reconnect's attempt, for a port or rate other than the one the operator now opens.
    const auto [port, baud] = *m_next;
    m_next.reset();
    if (ok) SerialClose();
    if (wanted)
      openNow(port, baud, std::move(done));
    else
      done(OpenEnd::kAbandoned, {});
    return;
  }
  if (ok && !wanted) SerialClose();
  if (ok && wanted) {
    begin(m_port, m_baud);
    if (byHand) {
      emit opened();
    } else {
      m_pending = false;
      m_retry->stop();
      emit reconnected(m_port);
    }
  }
  if (byHand)
    done(!wanted ? OpenEnd::kAbandoned : ok ? OpenEnd::kOpened : OpenEnd::kFailed, failure);
}

void LinkSession::end() {
  m_watch.Stop();
  orlin::ops::LinkClosed();
  SerialClose();
  // The port's hooks stay: with the port closed they fail at once.
  CloseLink(m_hooks);
  m_open = false;
}

bool LinkSession::open(const QString& port, int baud, OpenDone done) {
  if (!canOpen()) return false;
  // An open by hand replaces a reconnect that is waiting.
  m_pending = false;
  m_retry->stop();
  if (m_worker.joinable()) {
    // A reconnect's attempt runs to its bounds: it is this open now, or this open follows it.
    m_done = done ? std::move(done) : [](OpenEnd, const SerialOpenError&) {};
    m_abandoned = false;
    if (port != m_port || baud != m_baud) m_next.emplace(port, baud);
    return true;
  }
  return openNow(port, baud, std::move(done));
}

bool LinkSession::openNow(const QString& port, int baud, OpenDone done) {
  if (orlin::serial::IsNetworkPortName(port.toStdWString())) {
    // It connects and negotiates: seconds when the server is slow, silent or gone.
    m_done = done ? std::move(done) : [](OpenEnd, const SerialOpenError&) {};
    startWorker(port, baud);
    return true;
  }
  if (!start(port, baud)) {
    if (done) done(OpenEnd::kFailed, SerialLastFailure());
    return false;
  }
  emit opened();
  if (done) done(OpenEnd::kOpened, {});
  return true;
}

void LinkSession::abandonOpen() {
  if (m_done) m_abandoned = true;
}

void LinkSession::close() {
  if (!m_open) return;
  // A running exchange is broken off first, so that none outlives the port and none runs on
  // into a port opened again; RESET then stops it in the module too. Its answer is not awaited.
  if (m_stopExchanges()) orlin::ops::SendResetOnly();
  end();
  emit closed();
}

void LinkSession::setReconnect(bool on) {
  m_reconnect = on;
  if (!on && m_pending) {
    m_pending = false;
    m_retry->stop();
  }
}

void LinkSession::checkLine() {
  if (m_stopped || !m_open || !SerialLineLost()) return;
  // Said once: a command that failed on the lost line may have said it already.
  const std::wstring reason = orlin::ops::TakeLinkLostLine();
  // The port goes first, so that a running exchange fails on it at once (I/O failed), then
  // the exchanges are joined.
  SerialClose();
  m_stopExchanges();
  end();
  if (m_reconnect) {
    m_pending = true;
    m_retry->start();
  }
  emit lost(QString::fromStdWString(reason));
}

void LinkSession::tryReconnect() {
  if (!m_pending || m_open || m_stopped) {
    m_retry->stop();
    return;
  }
  // Quietly until the device is back: the same name, through its link to whatever node it
  // has now.
  if (m_worker.joinable() || !m_present(m_port)) return;
  if (orlin::serial::IsNetworkPortName(m_port.toStdWString())) {
    startWorker(m_port, m_baud);
    return;
  }
  if (!start(m_port, m_baud)) return;
  m_pending = false;
  m_retry->stop();
  emit reconnected(m_port);
}

void LinkSession::stop() {
  if (m_stopped) return;
  m_stopped = true;
  m_watch.Stop();
  m_retry->stop();
  m_pending = false;
}

}  // namespace orlin::console
