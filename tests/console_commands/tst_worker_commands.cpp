// The dialog while a worker holds the link: RESET breaks the exchange off, every other command
// is refused and sends nothing, and closing the port or the dialog stops and joins the worker
// first.
// The dialog is never shown, so these also run under ThreadSanitizer.
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "log_file.h"
#include "fixed_prompt.h"
#include "sim_dialog.h"

using namespace orlin::test;

namespace {

const QString kBusy = QStringLiteral("Busy: another command is running.");

}  // namespace

class WorkerCommandsTest : public QObject {
  Q_OBJECT

 private slots:
  void resetDuringAnEnrollment() {
    SimDialog sim(EndlessPasses());
    QVERIFY2(sim.Ready(), sim.Error().c_str());
    QVERIFY(sim.StartEnrollment());

    sim.Run(IDC_RESET);
    // RESET waited for the worker to let go; the worker's line came first.
    QCOMPARE(sim.Lines(), (QStringList{"SDK error: Timeout", "OK"}));
    QCOMPARE(sim.Received(), (std::vector<uint8_t>{CMD_ENROLL_SINGLE, CMD_RESET}));
    QCOMPARE(CancelFlag.load(), 0);
    QVERIFY(sim.WaitForWorkers());

    sim.Run(IDC_GET_STATUS);
    QCOMPARE(sim.Lines().mid(2), (QStringList{"OK", "Status=Standby"}));
  }

  void otherCommandsRefusedWhileAWorkerRuns() {
    orlin::ops::FixedPrompt prompt(true, std::filesystem::path("/nonexistent/never-written"));
    SimDialog sim(EndlessPasses());
    QVERIFY2(sim.Ready(), sim.Error().c_str());
    sim.Dialog().SetPrompt(&prompt);
    sim.Module().AddUser("Ann", false);
    sim.Press(IDC_VERIFY);
    QVERIFY(sim.Module().WaitForFrames(1, 30000));

    sim.SetField(IDC_USER_ID, QStringLiteral("1"));
    sim.SetField(IDC_TEMPLATE_ID, QStringLiteral("1"));
    const int onThisThread[] = {IDC_GET_STATUS,       IDC_GET_DUP_FLAG, IDC_SET_DUP_FLAG,
                                IDC_DEL_ID,           IDC_DEL_ALL,      IDC_LIST_ALL,
                                IDC_GET_INFO,         IDC_SNAP_UPLOAD,  IDC_TEMPLATE_UPLOAD,
                                IDC_TEMPLATE_DOWNLOAD};
    for (const int id : onThisThread) sim.Press(id);
    QCOMPARE(sim.Lines(), QStringList(int(std::size(onThisThread)), kBusy));
    // Neither the question nor a file dialog comes up for a refused command.
    QCOMPARE(prompt.Questions(), 0);
    QCOMPARE(prompt.FileChoices(), 0);

    // A second worker is refused on its own thread.
    sim.Press(IDC_ENROLL1);
    sim.Press(IDC_VERIFY);
    QVERIFY(sim.WaitForLines(int(std::size(onThisThread)) + 2));
    QCOMPARE(sim.Lines(), QStringList(int(std::size(onThisThread)) + 2, kBusy));
    QCOMPARE(sim.Received(), std::vector<uint8_t>{CMD_VERIFY});
    QCOMPARE(sim.Module().Users().size(), size_t{1});

    // Closing the dialog cancels the verification; its line is in the pane before the dialog goes.
    sim.CloseDialog();
    QCOMPARE(sim.Dialog().RunningWorkers(), size_t{0});
    QCOMPARE(sim.Lines().last(), QStringLiteral("SDK error: Timeout"));
    QCOMPARE(CancelFlag.load(), 0);
    QCOMPARE(BusyFlag.load(), 0);
  }

  void closingThePortWhileAWorkerRuns() {
    SimDialog sim(EndlessPasses());
    QVERIFY2(sim.Ready(), sim.Error().c_str());
    sim.Module().AddUser("Ann", false);
    sim.Press(IDC_VERIFY);
    QVERIFY(sim.Module().WaitForFrames(1, 30000));
    sim.Press(IDC_CLOSE);
    QCOMPARE(sim.Dialog().RunningWorkers(), size_t{0});
    QCOMPARE(sim.Lines(), (QStringList{"SDK error: Timeout", "Closed."}));
    QCOMPARE(CancelFlag.load(), 0);
    QCOMPARE(BusyFlag.load(), 0);
  }

  // The dialog object goes while its enrollment runs: the worker is stopped and joined before
  // anything of the dialog is gone, and its last line still reaches the log file.
  void destroyingTheDialogWhileAWorkerRuns() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString logPath = dir.filePath(QStringLiteral("orlin.log"));
    orlin::console::LogFile logFile;
    QString error;
    QVERIFY2(logFile.Open(logPath, &error), qPrintable(error));
    SimDialogSetup setup = EndlessPasses();
    setup.logFile = &logFile;
    SimDialog sim(setup);
    QVERIFY2(sim.Ready(), sim.Error().c_str());
    QVERIFY(sim.StartEnrollment());

    sim.DestroyDialog();
    QVERIFY(g_pDlg.load() == nullptr);
    QCOMPARE(CancelFlag.load(), 0);
    QCOMPARE(BusyFlag.load(), 0);
    QFile file(logPath);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray log = file.readAll();
    QVERIFY2(log.endsWith("SDK error: Timeout\n"), log.constData());
  }
};

QTEST_MAIN(WorkerCommandsTest)
#include "tst_worker_commands.moc"
