// The dialog's log as the operations' LogSink: every line through AppendLog. One per exchange
// that the dialog starts, so that an exchange the operator cancelled can be told apart.
//
// Threads: any. From a worker the line is queued for the dialog's thread and the worker goes on
// at once, so a worker never waits for a dialog thread that may itself be waiting for it.
#pragma once

#include <atomic>

#include "log_sink.h"

class COrlinDlg;

namespace orlin::console {

class DialogLogSink : public orlin::ops::LogSink {
 public:
  explicit DialogLogSink(COrlinDlg& dialog) : m_dialog(dialog) {}
  void Line(const std::wstring& text) override;
  // After MarkCancelled, the outcomes a cancel made are left out.
  void OutcomeLine(const std::wstring& text, int code, bool cancelled) override;

  // The operator cancelled this exchange: the time-out it ends with (alone, or of one step:
  // "User 5: SDK error: Timeout") is the cancel's doing, and the cancel reports it with a line
  // of its own instead.
  void MarkCancelled() { m_cancelled.store(true); }

 private:
  COrlinDlg& m_dialog;
  std::atomic<bool> m_cancelled{false};
};

}  // namespace orlin::console
