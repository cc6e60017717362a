#include "dialog_log_sink.h"

#include <QString>

#include "log_pane.h"

namespace orlin::console {

void DialogLogSink::Line(const std::wstring& text) { m_log.append(QString::fromStdWString(text)); }

void DialogLogSink::NoteLine(const std::wstring& text, int noteId, unsigned faceState,
                             uint8_t direction) {
  Line(text);
  if (m_notes) m_notes(noteId, faceState, direction);
}

void DialogLogSink::OutcomeLine(const std::wstring& text, int code, bool cancelled) {
  if (cancelled && m_cancelled.load()) return;
  // A failed step's line stands out in the pane.
  m_log.append(QString::fromStdWString(text), code != 0);
}

void DialogLogSink::HintLine(const std::wstring& text) {
  m_log.append(QString::fromStdWString(text), true);
}

}  // namespace orlin::console
