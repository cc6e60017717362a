// The port's life in the dialog over pseudo-terminals against the module simulator: a line that
// goes away while idle, the reconnect once the module is back on the same link path, and the
// hints for a module that does not answer or answers garbled, once per open.
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QTimer>
#include <QtTest>

#include "linked_simulator.h"
#include "palette_colours.h"
#include "sim_dialog.h"

using orlin::test::SimDialog;

namespace {

int Count(const QStringList& lines, const QString& start) {
  int n = 0;
  for (const QString& line : lines) n += line.startsWith(start) ? 1 : 0;
  return n;
}

const QString kNothingAnswers = QStringLiteral("Nothing answers on ");
const QString kGarbled = QStringLiteral("Replies arrive garbled on ");

}  // namespace

class PortLifeTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { orlin::test::ResetProtocolGlobals(); }

  void unplugWhileIdleAndReconnectOnTheSameLink() {
    orlin::test::LinkedSimulator module;
    QVERIFY2(module.Plug(), module.Error().c_str());
    const QString linkPath = QString::fromStdString(module.LinkPath());
    DialogOptions options;
    options.ports = [linkPath] {
      return std::vector<orlin::console::PortEntry>{{linkPath, false}};
    };
    COrlinDlg dlg(options);
    // A command, and its exchange on the dialog's worker run to its end.
    const auto run = [&dlg](int id) {
      dlg.SendCommand(id);
      return QTest::qWaitFor([&dlg] { return !dlg.ExchangeRunning() && dlg.RunningWorkers() == 0; },
                             30000);
    };
    QVERIFY(qobject_cast<QCheckBox*>(dlg.GetDlgItem(IDC_RECONNECT))->isChecked());
    dlg.SendCommand(IDC_OPEN);
    QVERIFY(dlg.IsConnected());
    QVERIFY(run(IDC_GET_STATUS));
    QVERIFY(dlg.LogText().endsWith(QStringLiteral("OK\nStatus=Standby\n")));

    // Idle with the port open: no timer of the dialog's runs; the unplug is an event.
    for (const QTimer* timer : dlg.findChildren<QTimer*>()) QVERIFY(!timer->isActive());

    // Unplugged while nothing runs: the dialog finds out by itself and is closed again.
    module.Unplug();
    QTRY_VERIFY_WITH_TIMEOUT(!dlg.IsConnected(), 30000);
    QVERIFY(!SerialIsOpen());
    QVERIFY(dlg.GetDlgItem(IDC_OPEN)->isEnabled());
    QVERIFY(!dlg.GetDlgItem(IDC_GET_STATUS)->isEnabled());
    QVERIFY(!dlg.GetDlgItem(IDC_CLOSE)->isEnabled());
    QVERIFY(dlg.IsReconnectPending());
    const QString lost =
        QStringLiteral("Port lost: %1 (unplugged, or the device went away).").arg(linkPath);
    QVERIFY2(dlg.LogText().endsWith(lost + u'\n'), qPrintable(dlg.LogText()));
    // A failure the dialog found out itself: in the error colour.
    const auto& pane = *qobject_cast<QPlainTextEdit*>(dlg.GetDlgItem(IDC_LOG));
    QCOMPARE(orlin::test::LineColour(pane, orlin::test::LastLineNumber(pane, lost)),
             std::optional<QColor>(orlin::console::ErrorColour(pane.palette())));

    // The module comes back on another node; the link follows it, and so does the console.
    QVERIFY2(module.Plug(), module.Error().c_str());
    QTRY_VERIFY_WITH_TIMEOUT(dlg.IsConnected(), 30000);
    QVERIFY(!dlg.IsReconnectPending());
    QVERIFY(
        dlg.LogText().endsWith(QStringLiteral("Port back: reconnected to %1.\n").arg(linkPath)));
    QVERIFY(dlg.GetDlgItem(IDC_GET_STATUS)->isEnabled());
    QVERIFY(run(IDC_GET_STATUS));
    QVERIFY(dlg.LogText().endsWith(QStringLiteral("OK\nStatus=Standby\n")));
    QCOMPARE(Count(dlg.LogText().split(u'\n'), QStringLiteral("Port lost: ")), 1);

    dlg.SendCommand(IDC_CLOSE);
  }

  void withoutReconnectALostPortStaysClosed() {
    SimDialog sim;
    QVERIFY2(sim.Ready(), sim.Error().c_str());
    qobject_cast<QCheckBox*>(sim.Dialog().GetDlgItem(IDC_RECONNECT))->setChecked(false);
    orlin::sim::FaultSwitches faults;
    faults.closeAfterBytes = 0;  // the module's side goes away with the next reply
    sim.Module().SetFaults(faults);
    sim.Run(IDC_GET_STATUS);
    QTRY_VERIFY_WITH_TIMEOUT(!sim.Dialog().IsConnected(), 30000);
    QVERIFY(!sim.Dialog().IsReconnectPending());
    // The command's outcome, and once that the port was lost, in the error colour.
    QCOMPARE(Count(sim.Lines(), QStringLiteral("Port lost: ")), 1);
    const auto& pane = *qobject_cast<QPlainTextEdit*>(sim.Dialog().GetDlgItem(IDC_LOG));
    for (const QString& line : sim.Lines()) {
      if (!line.startsWith(QStringLiteral("Port lost: "))) continue;
      QCOMPARE(orlin::test::LineColour(pane, orlin::test::LastLineNumber(pane, line)),
               std::optional<QColor>(orlin::console::ErrorColour(pane.palette())));
    }
  }

  void silentModuleIsToldOncePerOpen() {
    SimDialog sim;
    QVERIFY2(sim.Ready(), sim.Error().c_str());
    orlin::sim::FaultSwitches faults;
    faults.silentCommands = {CMD_GET_STATUS};
    sim.Module().SetFaults(faults);
    sim.Run(IDC_GET_STATUS);
    sim.Run(IDC_GET_STATUS);
    QStringList lines = sim.Lines();
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], QStringLiteral("SDK error: Timeout"));
    QVERIFY2(lines[1].startsWith(kNothingAnswers), qPrintable(lines[1]));
    QVERIFY(lines[1].endsWith(
        QStringLiteral(" at 115200 baud: check the module's power, the cable and the baud rate.")));
    QCOMPARE(lines[2], QStringLiteral("SDK error: Timeout"));

    // A new open, a new hint.
    sim.Press(IDC_CLOSE);
    sim.Press(IDC_OPEN);
    sim.Run(IDC_GET_STATUS);
    QCOMPARE(Count(sim.Lines(), kNothingAnswers), 2);
    QVERIFY(sim.Lines().last().startsWith(kNothingAnswers));
  }

  void answeringModuleGetsNoHint() {
    SimDialog sim;
    QVERIFY2(sim.Ready(), sim.Error().c_str());
    sim.Run(IDC_GET_STATUS);
    orlin::sim::FaultSwitches faults;
    faults.silentCommands = {CMD_GET_STATUS};
    sim.Module().SetFaults(faults);
    // It answered since the open: a later time-out is that command's, not a dead line.
    sim.Run(IDC_GET_STATUS);
    QCOMPARE(sim.Lines(), (QStringList{"OK", "Status=Standby", "SDK error: Timeout"}));
  }

  void garbledRepliesAreToldOncePerOpen() {
    SimDialog sim;
    QVERIFY2(sim.Ready(), sim.Error().c_str());
    orlin::sim::FaultSwitches faults;
    faults.badCheckEveryN = 1;  // as a wrong baud rate garbles every frame
    sim.Module().SetFaults(faults);
    sim.Run(IDC_GET_STATUS);
    sim.Run(IDC_GET_STATUS);
    const QStringList lines = sim.Lines();
    QCOMPARE(lines.size(), 3);
    QCOMPARE(lines[0], QStringLiteral("SDK error: Timeout"));
    QVERIFY2(lines[1].startsWith(kGarbled), qPrintable(lines[1]));
    QVERIFY(lines[1].endsWith(QStringLiteral(" at 115200 baud: likely a wrong baud rate.")));
    QCOMPARE(lines[2], QStringLiteral("SDK error: Timeout"));
    QCOMPARE(Count(lines, kNothingAnswers), 0);
  }
};

QTEST_MAIN(PortLifeTest)
#include "tst_port_life.moc"
