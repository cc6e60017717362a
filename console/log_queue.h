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
#include <optional>
#include <vector>

namespace orlin::console {

// What a line is, for how the pane shows it; the log file has the text alone.
enum class LineKind {
  kPlain,
  kFailure,  // reports a failure: in the palette's error colour
  kEcho,     // names a command the operator gave, before its lines: dimmed
};

struct LogLine {
  QString text;
  QDateTime time;  // when Append was called
  LineKind kind = LineKind::kPlain;
};

class LogQueue : public QObject {
 public:
  using Writer = std::function<void(const std::vector<LogLine>&)>;
  // writer: called on the owner's thread with the lines queued since its last call, in order; a
  // whole batch at once, so that it can skip what it would only drop again.
  LogQueue(Writer writer, QObject* owner);

  // On the owner's thread the line is written at once, after any lines queued before it; from
  // another thread it is queued and one delivery is posted to the owner's thread.
  void Append(const QString& text, LineKind kind = LineKind::kPlain);
  // Holds an echo line back until its command's inputs are complete (a file the command asks
  // for): ReleaseEcho writes it with what it was given appended; any other line appended before
  // that writes it as it is, first, so that it always comes before its command's lines.
  void HoldEcho(const QString& text);
  // The held echo line with more appended; nothing when none is held.
  void ReleaseEcho(const QString& more = QString());
  // Writes every queued line now. Owner's thread only.
  void Drain();

 private:
  // Queues the held echo, then lines (under the lock), and has them written.
  void Push(std::vector<LogLine> lines, const QString& echoMore = QString());

  Writer m_writer;
  // A worker only ever holds this lock briefly.
  std::mutex m_mutex;
  std::vector<LogLine> m_pending;
  std::optional<LogLine> m_heldEcho;
  bool m_drainPosted = false;
};

}  // namespace orlin::console
