// The real dialog, opened over a pseudo-terminal on the module simulator, as an operator would
// have it: the port list holds the simulator's terminal, Open has been pressed. Tests press
// buttons (SendCommand or clicks), answer prompts through a replacement prompt and read the
// log pane and the frames the module received.
//
// Threads: the test's (the dialog's) thread only.
#pragma once

#include <QCheckBox>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fixed_prompt.h"
#include "log_lines.h"
#include "orlin_dlg.h"
#include "resource.h"
#include "protocol.h"
#include "serial_port.h"
#include "pty_simulator.h"

namespace orlin::test {

struct SimDialogSetup {
  // Short passes keep the tests quick; the notes still come while the exchange waits.
  int enrollPassMs = 100;
  int verifyMs = 100;
  std::vector<uint16_t> faceStates = {1, 6, 0};
  orlin::console::LogFile* logFile = nullptr;
  // The module's output paced as on a line of this baud rate; 0 = as fast as the pty goes.
  int baud = 0;
  // Users 1 to N enrolled at start.
  size_t users = 0;
  // When set, the simulator's terminal is also this module of the inventory.
  std::string moduleName;
};

// Passes longer than any test: only a cancel or a reset ends the exchange.
inline SimDialogSetup EndlessPasses() {
  SimDialogSetup setup;
  setup.enrollPassMs = 120000;
  setup.verifyMs = 120000;
  setup.faceStates = {};
  return setup;
}

// No hooks and every flag down, whatever an earlier test left.
inline void ResetProtocolGlobals() { OpenLink({}); }

class SimDialog {
 public:
  explicit SimDialog(const SimDialogSetup& setup = {}) {
    ResetProtocolGlobals();
    orlin::sim::SimOptions options;
    options.enrollPassMs = setup.enrollPassMs;
    options.verifyMs = setup.verifyMs;
    options.faceStates = setup.faceStates;
    options.baud = setup.baud;
    options.users = setup.users;
    m_simulator = std::make_unique<orlin::sim::PtySimulator>(options);
    m_started = m_simulator->Start(&m_error);
    const QString path = QString::fromStdString(m_simulator->PortPath());
    DialogOptions dialogOptions;
    dialogOptions.ports = [path] { return std::vector<orlin::console::PortEntry>{{path, false}}; };
    dialogOptions.logFile = setup.logFile;
    if (!setup.moduleName.empty()) {
      orlin::ops::InventoryModule module;
      module.name = setup.moduleName;
      module.port = m_simulator->PortPath();
      dialogOptions.modules = {module};
    }
    m_dialog = std::make_unique<COrlinDlg>(dialogOptions);
    // Every question is answered Yes, as by an operator who means what the button says; a test
    // of the questions sets its own prompt.
    m_dialog->SetPrompt(&m_yes);
    if (m_started) m_dialog->SendCommand(IDC_OPEN);
    m_openLines = AllLines().size();
  }

  ~SimDialog() {
    m_dialog.reset();  // stops and joins its workers first
    SerialClose();
    m_simulator->Stop();
    ResetProtocolGlobals();
  }

  SimDialog(const SimDialog&) = delete;
  SimDialog& operator=(const SimDialog&) = delete;

  // The simulator serves and the dialog's Open worked.
  bool Ready() const { return m_started && m_dialog->IsConnected(); }
  const std::string& Error() const { return m_error; }

  COrlinDlg& Dialog() { return *m_dialog; }
  orlin::sim::ModuleSimulator& Module() { return m_simulator->Module(); }
  // Closes the dialog as its close box does (the dialog object stays).
  void CloseDialog() { m_dialog->reject(); }
  void DestroyDialog() { m_dialog.reset(); }

  // Gives the command; its exchange runs on a worker of the dialog.
  void Press(int id) { m_dialog->SendCommand(id); }
  // Gives the command and lets the event loop run until every exchange has ended.
  bool Run(int id) {
    m_dialog->SendCommand(id);
    return WaitForWorkers();
  }
  void SetField(int id, const QString& text) { m_dialog->SetDlgItemText(id, text); }
  // Presses single-shot enrollment for "Ann" and waits until the module has the command's
  // frame: with EndlessPasses, the exchange then runs until something ends it.
  bool StartEnrollment(int timeoutMs = 60000) {
    const size_t frames = Frames().size();
    SetField(IDC_NAME, QStringLiteral("Ann"));
    Press(IDC_ENROLL1);
    return m_simulator->Module().WaitForFrames(frames + 1, timeoutMs);
  }
  // True when the module has received nothing past its first `frames` frames: a status request
  // sent now is the next frame it gets, as anything the dialog had sent would have come before
  // it. Waits for that exchange, not for time to pass; Lines() leaves its lines out.
  bool SentNothingPast(size_t frames) {
    if (!Run(IDC_GET_STATUS)) return false;
    m_openLines = AllLines().size();
    const std::vector<uint8_t> codes = Received();
    return codes.size() == frames + 1 && codes.back() == CMD_GET_STATUS;
  }
  void SetAdmin(bool checked) {
    qobject_cast<QCheckBox*>(m_dialog->GetDlgItem(IDC_ADMIN))->setChecked(checked);
  }

  // The strip's words beside its bar: the bytes and the time left, or a face's seconds.
  QString StripText() const {
    const auto* text = qobject_cast<const QLabel*>(m_dialog->GetDlgItem(IDC_TIME_LEFT));
    return text ? text->text() : QStringLiteral("<no strip>");
  }
  // Empty when the words have the room they need, right of the bar and left of Cancel, on one
  // line; else what cuts them.
  QString StripTextCut() const {
    const auto* text = qobject_cast<const QLabel*>(m_dialog->GetDlgItem(IDC_TIME_LEFT));
    const QWidget* bar = m_dialog->GetDlgItem(IDC_PROGRESS);
    const QWidget* cancel = m_dialog->GetDlgItem(IDC_CANCEL);
    if (!text || !bar || !cancel) return QStringLiteral("no strip");
    const int needed = text->fontMetrics().horizontalAdvance(text->text());
    const QRect at = text->geometry();
    const QString where =
        QStringLiteral(" (\"%1\" needs %2 px, has %3 at %4; bar ends at %5, Cancel starts at %6)")
            .arg(text->text())
            .arg(needed)
            .arg(at.width())
            .arg(at.left())
            .arg(bar->geometry().right())
            .arg(cancel->geometry().left());
    if (at.width() < needed) return QStringLiteral("too narrow") + where;
    if (at.height() < text->fontMetrics().height()) return QStringLiteral("too low") + where;
    if (at.left() <= bar->geometry().right()) return QStringLiteral("over the bar") + where;
    if (at.right() >= cancel->geometry().left()) return QStringLiteral("under Cancel") + where;
    return QString();
  }

  // The log lines written after Open's "Serial opened & protocol init.", without the echo lines
  // that name the commands.
  QStringList Lines() const { return WithoutEchoes(LinesWithEchoes()); }
  QStringList LinesWithEchoes() const { return AllLines().mid(m_openLines); }
  QStringList AllLines() const {
    QStringList lines = m_dialog->LogText().split(u'\n');
    lines.removeLast();  // the text ends with a line break
    return lines;
  }

  std::vector<orlin::sim::HostFrame> Frames() const {
    return m_simulator->Module().ReceivedFrames();
  }
  // The command codes the module received, in order.
  std::vector<uint8_t> Received() const {
    std::vector<uint8_t> codes;
    for (const orlin::sim::HostFrame& frame : Frames()) codes.push_back(frame.id);
    return codes;
  }
  // The payload of the last frame with this command code; empty when none came.
  std::vector<uint8_t> LastPayload(uint8_t command) const {
    std::vector<uint8_t> payload;
    for (const orlin::sim::HostFrame& frame : Frames())
      if (frame.id == command) payload = frame.payload;
    return payload;
  }

  // Lets the event loop run until every exchange has ended and its lines are in the pane.
  bool WaitForWorkers(int timeoutMs = 60000) {
    const auto idle = [this] {
      return m_dialog->RunningWorkers() == 0 && !m_dialog->ExchangeRunning();
    };
    const QDeadlineTimer deadline(timeoutMs);
    while (!idle() && !deadline.hasExpired()) QTest::qWait(5);
    QCoreApplication::processEvents();
    return idle();
  }
  // Lets the event loop run until the log holds at least n lines after Open's.
  bool WaitForLines(qsizetype n, int timeoutMs = 60000) {
    const QDeadlineTimer deadline(timeoutMs);
    while (Lines().size() < n && !deadline.hasExpired()) QTest::qWait(5);
    return Lines().size() >= n;
  }

 private:
  std::unique_ptr<orlin::sim::PtySimulator> m_simulator;
  orlin::ops::FixedPrompt m_yes{true};  // outlives the dialog
  std::unique_ptr<COrlinDlg> m_dialog;
  bool m_started = false;
  std::string m_error;
  qsizetype m_openLines = 0;
};

inline QByteArray QBytes(const std::vector<uint8_t>& bytes) {
  return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                    static_cast<qsizetype>(bytes.size()));
}

inline QByteArray Hex(const std::vector<uint8_t>& bytes) { return QBytes(bytes).toHex(' '); }

inline std::filesystem::path PathOf(const QString& path) {
  return std::filesystem::path(path.toStdString());
}

// A file's bytes; "<missing>" when it cannot be read, so that a comparison shows why.
inline QByteArray ReadFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

inline void WriteFile(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  QCOMPARE(file.write(bytes), bytes.size());
}

// The folder's files, hidden ones too, by name.
inline QStringList Entries(const QTemporaryDir& dir) {
  return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

}  // namespace orlin::test
