#include "dialog_log_sink.h"

#include <QString>

#include "log_pane.h"

namespace orlin::console {

void DialogLogSink::Line(const std::wstring& text) { m_log.append(QString::fromStdWString(text)); }

void DialogLogSink::OutcomeLine(const std::wstring& text, int, bool cancelled) {
  if (cancelled && m_cancelled.load()) return;
  Line(text);
}

}  // namespace orlin::console
