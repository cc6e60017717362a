// Log lines from any thread to the thread that owns the log, in the order of the calls, without
// the caller ever waiting for that thread: a worker queues its line and goes on, even while the
// owner's thread is blocked, and the owner writes the queued lines when it gets to them.
//
// Threads: Append on any thread; Drain and the writer run on the thread of the parent object
// (the dialog's thread). Posted deliveries die with the queue.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <mutex>
#include <vector>

namespace orlin::console {

struct LogLine {
  QString text;
  QDateTime time;        // when Append was called
  bool failure = false;  // reports a failure: shown in the palette's error colour
};

class LogQueue : public QObject {
 public:
  using Writer = std::function<void(const std::vector<LogLine>&)>;
  // writer: called on the owner's thread with the lines queued since its last call, in order; a
  // whole batch at once, so that it can skip what it would only drop again.
  LogQueue(Writer writer, QObject* owner);

  // On the owner's thread the line is written at once, after any lines queued before it; from
  // another thread it is queued and one delivery is posted to the owner's thread.
  void Append(const QString& text, bool failure = false);
  // Writes every queued line now. Owner's thread only.
  void Drain();

 private:
  Writer m_writer;
  // A worker only ever holds this lock briefly.
  std::mutex m_mutex;
  std::vector<LogLine> m_pending;
  bool m_drainPosted = false;
};

}  // namespace orlin::console
