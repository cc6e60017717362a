// Open and Close: the chosen port at the chosen rate through the link session, and what the
// operator is told when it does not open.
#include "baud_rate.h"
#include "command_echo.h"
#include "link_session.h"
#include "log_pane.h"
#include "orlin_dlg.h"
#include "port_chooser.h"
#include "resource.h"
#include "serial_port.h"

using namespace orlin::console;

namespace {

// "cannot open X" as the start of a sentence.
QString Sentence(const std::string& text) {
  QString line = QString::fromStdString(text);
  if (!line.isEmpty()) line[0] = line[0].toUpper();
  if (!line.endsWith(u'.')) line += u'.';
  return line;
}

}  // namespace

void COrlinDlg::OnOpenPort() {
  // An Open from outside while open must not leak the open port.
  if (!m_link->canOpen()) return;
  // Pressed before the ports were listed (and the demo's module started): that comes first,
  // so that Open takes the port the list would have offered.
  FinishStartUp();
  const QString port = m_ports->port();
  const QString baudText = m_ports->baudText();
  const int baud = BaudRateFromText(baudText);
  const auto done = [this, port, baudText, baud](LinkSession::OpenEnd end,
                                                 const SerialOpenError& failure) {
    if (end == LinkSession::OpenEnd::kOpened) {
      AppendLog(QStringLiteral("Serial opened & protocol init."));
      if (const std::string note = SerialOpenNote(); !note.empty())
        AppendLog(QString::fromStdString(note));
      m_ports->remember(port, baudText.isEmpty() ? QString::number(baud) : baudText);
    } else if (end == LinkSession::OpenEnd::kFailed) {
      m_log->append(QStringLiteral("Open failed."), true);
      if (failure.kind == OpenFailure::kBadBaudRate && !baudText.isEmpty()) {
        AppendLog(
            QStringLiteral("The baud rate \"%1\" is not a rate: choose one from the list (115200 "
                           "unless the module was set otherwise).")
                .arg(baudText));
      } else {
        if (!failure.cause.empty()) AppendLog(Sentence(failure.cause));
        if (!failure.remedy.empty()) AppendLog(QString::fromStdString(failure.remedy));
      }
    }
    UpdateControls();
    // On to the first command (the focus would land on whatever follows the disabled Open).
    if (end == LinkSession::OpenEnd::kOpened) {
      if (QWidget* first = GetDlgItem(IDC_GET_STATUS)) first->setFocus(Qt::OtherFocusReason);
    }
  };
  if (!m_link->open(port, baud, done)) return;
  // A network port connects and negotiates on a worker; the window goes on meanwhile.
  if (m_link->opening()) {
    AppendLog(QStringLiteral("Opening %1\u2026").arg(orlin::console::PathInput(port)));
    UpdateControls();
  }
}

void COrlinDlg::OnClosePort() {
  if (m_link->opening()) {
    // The open runs to its own bounds; whatever it opens is closed again.
    m_link->abandonOpen();
    AppendLog(QStringLiteral("Open abandoned."));
    UpdateControls();
    return;
  }
  if (!m_link->isOpen()) return;
  // A running enrollment or verification is broken off first; RESET then stops it in the
  // module too.
  m_link->close();
  AppendLog(QStringLiteral("Closed."));
  UpdateControls();
}
