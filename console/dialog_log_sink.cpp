#include "dialog_log_sink.h"

#include "orlin_dlg.h"
#include "outcome.h"
#include "protocol.h"

namespace orlin::console {

void DialogLogSink::Line(const std::wstring& text) {
  if (m_cancelled.load() && text == orlin::ops::OutcomeText(SDK_ERR_TIMEOUT)) return;
  m_dialog.AppendLog(text);
}

}  // namespace orlin::console
