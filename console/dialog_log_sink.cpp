#include "dialog_log_sink.h"

#include "orlin_dlg.h"

namespace orlin::console {

void DialogLogSink::Line(const std::wstring& text) { m_dialog.AppendLog(text); }

}  // namespace orlin::console
