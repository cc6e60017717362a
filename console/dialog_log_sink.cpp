#include "dialog_log_sink.h"

#include "orlin_dlg.h"
#include "outcome.h"
#include "protocol.h"

namespace orlin::console {

void DialogLogSink::Line(const std::wstring& text) {
  if (m_cancelled.load()) {
    // Also a step's time-out, as in "User 5: SDK error: Timeout".
    const std::wstring timeout = orlin::ops::OutcomeText(SDK_ERR_TIMEOUT);
    if (text == timeout) return;
    const std::wstring stepTimeout = L": " + timeout;
    if (text.size() > stepTimeout.size() &&
        text.compare(text.size() - stepTimeout.size(), stepTimeout.size(), stepTimeout) == 0)
      return;
  }
  m_dialog.AppendLog(text);
}

}  // namespace orlin::console
