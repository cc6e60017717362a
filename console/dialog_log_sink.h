// The dialog's log as the operations' LogSink: every line through AppendLog.
//
// Threads: any. From a worker the line is queued for the dialog's thread and the worker goes on
// at once, so a worker never waits for a dialog thread that may itself be waiting for it (RESET).
#pragma once

#include "log_sink.h"

class COrlinDlg;

namespace orlin::console {

class DialogLogSink : public orlin::ops::LogSink {
 public:
  explicit DialogLogSink(COrlinDlg& dialog) : m_dialog(dialog) {}
  void Line(const std::wstring& text) override;

 private:
  COrlinDlg& m_dialog;
};

}  // namespace orlin::console
