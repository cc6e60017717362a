#include "command_echo.h"

#include <system_error>

#include "commands.h"
#include "input_rules.h"
#include "link_session.h"
#include "log_pane.h"
#include "orlin_dlg.h"
#include "port_chooser.h"
#include "qt_prompt.h"
#include "resource.h"
#include "shown_text.h"

namespace orlin::console {

namespace {

struct NamedCommand {
  int id;
  const char* name;
};

// The captions without their mnemonic marks, so that a mark added to a caption changes no log.
constexpr NamedCommand kCommandNames[] = {
    {IDC_OPEN, "Open"},
    {IDC_CLOSE, "Close"},
    {IDC_GET_STATUS, "Get Device Status"},
    {IDC_GET_DUP_FLAG, "Get Duplicate Check Flag"},
    {IDC_SET_DUP_FLAG, "Set Duplicate Check Flag"},
    {IDC_RESET, "RESET"},
    {IDC_ENROLL1, "Enroll"},
    {IDC_ENROLL5, "Enroll"},
    {IDC_VERIFY, "Verify"},
    {IDC_LIST_ALL, "List All"},
    {IDC_GET_INFO, "Get Info"},
    {IDC_DEL_ID, "Del ID"},
    {IDC_DEL_ALL, "Del All"},
    {IDC_SNAP_UPLOAD, "Snap & Upload"},
    {IDC_TEMPLATE_UPLOAD, "Template Upload (Device -> Host)"},
    {IDC_TEMPLATE_DOWNLOAD, "Template Download (Host -> Device)"},
    {IDC_VIDEO, "Open Video"},
    {IDC_CANCEL, "Cancel"},
    {IDC_BACKUP_ALL, "Back up all"},
    {IDC_RESTORE, "Restore"},
    {IDC_NEXT_PERSON, "Next person"},
};

}  // namespace

QString CommandName(int id) {
  for (const NamedCommand& command : kCommandNames) {
    if (command.id == id) return QString::fromUtf8(command.name);
  }
  return QString();
}

QString EchoText(int id, const QString& inputs) {
  return QStringLiteral("> ") + CommandName(id) + inputs;
}

QString UsersEchoText(const QString& command, const QString& inputs) {
  return QStringLiteral("> Users: ") + command + inputs;
}

QString PlainInput(const QString& text) {
  return QString::fromStdWString(orlin::EscapeControls(text.toStdWString()));
}

QString PathInput(const QString& text) {
  QString shown = PlainInput(text);
#ifdef _WIN32
  // A Windows name holds no control character (nor a quote) whose escape could be mistaken.
  shown.replace(QLatin1String("\\\\"), QLatin1String("\\"));
#endif
  return shown;
}

namespace {

// In double quotes, a quote inside escaped (the backslash is escaped already, so a quote's
// escape cannot be faked).
QString Quoted(QString shown) { return u'"' + shown.replace(u'"', QLatin1String("\\\"")) + u'"'; }

}  // namespace

QString QuotedInput(const QString& text) { return Quoted(PlainInput(text)); }

QString ChosenText(const std::optional<std::filesystem::path>& chosen, ChoiceWord word,
                   bool folder) {
  if (!chosen)
    return folder ? QStringLiteral(" (no folder chosen)") : QStringLiteral(" (no file chosen)");
  // Where it is, as the command's own lines give it: whole.
  std::error_code error;
  std::filesystem::path whole = std::filesystem::absolute(*chosen, error);
  if (error) whole = *chosen;
  return (word == ChoiceWord::kTo ? QStringLiteral(" to ") : QStringLiteral(" from ")) +
         Quoted(PathInput(ShownPath(whole)));
}

std::optional<std::filesystem::path> EchoingPrompt::Released(
    std::optional<std::filesystem::path> chosen, bool folder) {
  m_log.releaseEcho(ChosenText(chosen, m_word, folder));
  return chosen;
}

}  // namespace orlin::console

// The dialog's side: the echo of each command from the fields it reads.

void COrlinDlg::EchoCommand(int id) {
  using orlin::console::EchoText;
  using orlin::console::PathInput;
  using orlin::console::PlainInput;
  using orlin::console::QuotedInput;
  // " ID 13"; Del ID names its "ID" itself.
  const auto idInput = [this](int field, bool named = false) {
    const QString text = GetTrimmedText(field);
    if (text.isEmpty()) return QString();
    return (named ? QStringLiteral(" ") : QStringLiteral(" ID ")) + PlainInput(text);
  };
  switch (id) {
    case IDC_OPEN: {
      // The port Open takes: given before the start-up has listed the ports (and started the
      // demo's module), the one the list then offers; the start-up's lines come first.
      if (!m_link->isOpen() && !m_link->openRunning()) FinishStartUp();
      const QString port = m_ports->port();
      const QString baud = m_ports->baudText();
      QString inputs = port.isEmpty() ? QString() : u' ' + PathInput(port);
      if (!baud.isEmpty())
        inputs += QStringLiteral(" at ") + PlainInput(baud) + QStringLiteral(" baud");
      m_log->echo(EchoText(id, inputs));
      return;
    }
    case IDC_ENROLL1:
    case IDC_ENROLL5: {
      const QString name = GetTrimmedText(IDC_NAME);
      const bool admin = IsDlgButtonChecked(IDC_ADMIN) != 0;
      const bool five = id == IDC_ENROLL5 || IsDlgButtonChecked(IDC_FIVE_DIRECTIONS) != 0;
      // The time limit the module is given, whatever the field held.
      const int seconds = orlin::ops::EnrollFields(std::wstring(), false,
                                                   GetTrimmedText(IDC_TIMEOUT).toStdWString())
                              .timeoutSeconds;
      QString inputs = name.isEmpty() ? QStringLiteral(" (no name)") : u' ' + QuotedInput(name);
      if (admin) inputs += QStringLiteral(", admin");
      if (five) inputs += QStringLiteral(", five directions");
      inputs += QStringLiteral(", timeout %1 s").arg(seconds);
      m_log->echo(EchoText(id, inputs));
      return;
    }
    case IDC_DEL_ID:
      m_log->echo(EchoText(id, idInput(IDC_USER_ID, true)));
      return;
    case IDC_GET_INFO:
      m_log->echo(EchoText(id, idInput(IDC_USER_ID)));
      return;
    case IDC_TEMPLATE_UPLOAD:
    case IDC_TEMPLATE_DOWNLOAD:
      m_log->holdEcho(EchoText(id, idInput(IDC_TEMPLATE_ID)));
      return;
    case IDC_BACKUP_ALL:
    case IDC_RESTORE:
      m_log->holdEcho(EchoText(id));
      return;
    case IDC_VIDEO:
      // The caption pressed: the preview is switched on or off.
      m_log->echo(IsVideoRunning() ? QStringLiteral("> Close Video") : EchoText(id));
      return;
    case IDC_CANCEL:       // its own line, "Cancelled.", says it
    case IDC_NEXT_PERSON:  // writes nothing
      return;
    default:
      if (!orlin::console::CommandName(id).isEmpty()) m_log->echo(EchoText(id));
      return;
  }
}
