// Where the operations report: one call per log line, in the order the lines happen.
#pragma once

#include <cstdint>
#include <string>

namespace orlin::ops {

// Receives every log line of an operation, its note lines included.
//
// Threads: Line() is called on whichever thread runs the operation (the caller of a command, or
// a worker of WorkerSet), possibly several threads over a sink's life. Implementations must be
// thread-safe and must never block waiting for the GUI thread: RESET on the GUI thread waits for
// a running worker, and a worker stuck inside Line() would never let go. Queue the line instead.
class LogSink {
 public:
  virtual ~LogSink() = default;
  virtual void Line(const std::wstring& text) = 0;
  // A line that reports a step's outcome, code being that outcome. cancelled: the step ended
  // with the time-out that a cancel makes (Cancel, RESET, Close, an interrupt), which says
  // nothing about the module or the line, so that a sink can leave it to the cancel's own line.
  // By default written as any other line.
  virtual void OutcomeLine(const std::wstring& text, int code, bool cancelled) {
    (void)code;
    (void)cancelled;
    Line(text);
  }
  // A note line of the module's note noteId (faceState: its face state for note 1, else 0),
  // with the pass direction it came with, for a sink that follows the notes themselves (the
  // console's enrollment guide). By default written as any other line.
  virtual void NoteLine(const std::wstring& text, int noteId, unsigned faceState,
                        uint8_t direction) {
    (void)noteId;
    (void)faceState;
    (void)direction;
    Line(text);
  }
  // A line about the line itself rather than the command's result ("Nothing answers on ..."):
  // a tool keeps it apart from its result lines. By default written as any other line.
  virtual void HintLine(const std::wstring& text) { Line(text); }
};

}  // namespace orlin::ops
