// The log pane as the operations' LogSink: every line through LogPane::append. One per exchange
// that the dialog starts, so that an exchange the operator cancelled can be told apart.
//
// Threads: any. From a worker the line is queued for the dialog's thread and the worker goes on
// at once, so a worker never waits for a dialog thread that may itself be waiting for it.
#pragma once

#include <atomic>
#include <functional>

#include "log_sink.h"

namespace orlin::console {

class LogPane;

class DialogLogSink : public orlin::ops::LogSink {
 public:
  // Called on the exchange's thread with each note of the module, beside its line.
  using NoteObserver = std::function<void(int noteId, unsigned faceState, uint8_t direction)>;

  explicit DialogLogSink(LogPane& log, NoteObserver notes = {})
      : m_log(log), m_notes(std::move(notes)) {}
  void Line(const std::wstring& text) override;
  void NoteLine(const std::wstring& text, int noteId, unsigned faceState,
                uint8_t direction) override;
  // After MarkCancelled, the outcomes a cancel made are left out.
  void OutcomeLine(const std::wstring& text, int code, bool cancelled) override;
  // What went wrong on the line ("Port lost: ...", "Nothing answers on ..."): as a failure.
  void HintLine(const std::wstring& text) override;

  // The operator cancelled this exchange: the time-out it ends with (alone, or of one step:
  // "User 5: SDK error: Timeout") is the cancel's doing, and the cancel reports it with a line
  // of its own instead.
  void MarkCancelled() { m_cancelled.store(true); }

 private:
  LogPane& m_log;
  NoteObserver m_notes;
  std::atomic<bool> m_cancelled{false};
};

}  // namespace orlin::console
