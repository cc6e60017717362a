#include "log_queue.h"

#include <QThread>

#include "queued_call.h"

namespace orlin::console {

LogQueue::LogQueue(Writer writer, QObject* owner) : QObject(owner), m_writer(std::move(writer)) {}

void LogQueue::Append(const QString& text, LineKind kind) {
  Push({{text, QDateTime::currentDateTime(), kind}});
}

void LogQueue::HoldEcho(const QString& text) {
  // One held at a time: an older one is written as it is.
  Push({});
  std::lock_guard lock(m_mutex);
  m_heldEcho = LogLine{text, QDateTime::currentDateTime(), LineKind::kEcho};
}

void LogQueue::ReleaseEcho(const QString& more) { Push({}, more); }

void LogQueue::Push(std::vector<LogLine> lines, const QString& echoMore) {
  const bool here = QThread::currentThread() == thread();
  bool post = false;
  {
    std::lock_guard lock(m_mutex);
    if (m_heldEcho) {
      m_heldEcho->text += echoMore;
      m_pending.push_back(std::move(*m_heldEcho));
      m_heldEcho.reset();
    }
    if (lines.empty() && m_pending.empty()) return;
    for (LogLine& line : lines) m_pending.push_back(std::move(line));
    if (!here && !m_drainPosted) {
      m_drainPosted = true;
      post = true;
    }
  }
  // Lines queued by workers go first, so the log keeps the order of the calls.
  if (here) {
    Drain();
  } else if (post) {
    // The event carries no data: the lines travel under the lock.
    PostQueued(this, [this] { Drain(); });
  }
}

void LogQueue::Drain() {
  std::vector<LogLine> lines;
  {
    std::lock_guard lock(m_mutex);
    lines.swap(m_pending);
    m_drainPosted = false;
  }
  if (!lines.empty()) m_writer(lines);
}

}  // namespace orlin::console
