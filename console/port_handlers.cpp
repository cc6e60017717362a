// Open and Close: the chosen port at the chosen rate through the link session, and what the
// operator is told when it does not open.
#include "baud_rate.h"
#include "link_session.h"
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
  if (m_link->isOpen()) return;  // an Open from outside while open must not leak the open port
  const QString port = m_ports->port();
  const QString baudText = m_ports->baudText();
  const int baud = BaudRateFromText(baudText);
  if (m_link->open(port, baud)) {
    AppendLog(QStringLiteral("Serial opened & protocol init."));
    if (const std::string note = SerialOpenNote(); !note.empty())
      AppendLog(QString::fromStdString(note));
    m_ports->remember(port, baudText.isEmpty() ? QString::number(baud) : baudText);
    UpdateControls();
    // On to the first command (the focus would land on whatever follows the disabled Open).
    if (QWidget* first = GetDlgItem(IDC_GET_STATUS)) first->setFocus(Qt::OtherFocusReason);
  } else {
    AppendLog(QStringLiteral("Open failed."));
    const SerialOpenError failure = SerialLastFailure();
    if (failure.kind == OpenFailure::kBadBaudRate && !baudText.isEmpty()) {
      AppendLog(QStringLiteral(
                    "The baud rate \"%1\" is not a rate: choose one from the list (115200 unless "
                    "the module was set otherwise).")
                    .arg(baudText));
    } else {
      if (!failure.cause.empty()) AppendLog(Sentence(failure.cause));
      if (!failure.remedy.empty()) AppendLog(QString::fromStdString(failure.remedy));
    }
  }
  UpdateControls();
}

void COrlinDlg::OnClosePort() {
  if (!m_link->isOpen()) return;
  // A running enrollment or verification is broken off first; RESET then stops it in the
  // module too.
  m_link->close();
  AppendLog(QStringLiteral("Closed."));
  UpdateControls();
}
