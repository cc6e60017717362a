// The log pane as the operations' LogSink: every line through LogPane::append. One per exchange
// that the dialog starts, so that an exchange the operator cancelled can be told apart.
//
// Threads: any. From a worker the line is queued for the dialog's thread and the worker goes on
// at once, so a worker never waits for a dialog thread that may itself be waiting for it.
#pragma once

#include <atomic>

#include "log_sink.h"

namespace orlin::console {

class LogPane;

class DialogLogSink : public orlin::ops::LogSink {
 public:
  explicit DialogLogSink(LogPane& log) : m_log(log) {}
  void Line(const std::wstring& text) override;
  // After MarkCancelled, the outcomes a cancel made are left out.
  void OutcomeLine(const std::wstring& text, int code, bool cancelled) override;

  // The operator cancelled this exchange: the time-out it ends with (alone, or of one step:
  // "User 5: SDK error: Timeout") is the cancel's doing, and the cancel reports it with a line
  // of its own instead.
  void MarkCancelled() { m_cancelled.store(true); }

 private:
  LogPane& m_log;
  std::atomic<bool> m_cancelled{false};
};

}  // namespace orlin::console
