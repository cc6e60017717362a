// The dialog closed during every kind of exchange, each on a worker of the dialog: cancelled and
// joined before the dialog goes, its last line still in the pane, also when the close comes
// from inside a transfer's file dialog. Nothing is left half written and nothing outlives the
// dialog.
#include <QDir>
#include <QFile>
#include <QMetaObject>
#include <QTemporaryDir>
#include <QtTest>

#include "fixed_prompt.h"
#include "sim_dialog.h"
#include "outcome_check.h"

using namespace orlin::test;
using orlin::reliability::CheckLines;
using orlin::reliability::Command;

namespace {

// The file dialog's answer, and a close of the main dialog that comes while it is open:
// queued (delivered when the handler returns) or at once.
class ClosingPrompt : public orlin::ops::Prompt {
 public:
  enum class Close { kQueued, kAtOnce };
  ClosingPrompt(COrlinDlg& dialog, std::filesystem::path path, Close close)
      : m_dialog(dialog), m_answers(true, std::move(path)), m_close(close) {}

  bool AskYesNo(const std::wstring& caption, const std::wstring& text) override {
    CloseDialog();
    return m_answers.AskYesNo(caption, text);
  }
  std::optional<std::filesystem::path> ChooseSaveFile(
      const orlin::ops::FileChoice& choice) override {
    CloseDialog();
    return m_answers.ChooseSaveFile(choice);
  }
  std::optional<std::filesystem::path> ChooseOpenFile(
      const orlin::ops::FileChoice& choice) override {
    CloseDialog();
    return m_answers.ChooseOpenFile(choice);
  }
  std::optional<std::filesystem::path> ChooseFolder(const std::wstring& caption) override {
    CloseDialog();
    return m_answers.ChooseFolder(caption);
  }

 private:
  void CloseDialog() {
    if (m_close == Close::kQueued)
      QMetaObject::invokeMethod(&m_dialog, &QDialog::reject, Qt::QueuedConnection);
    else
      m_dialog.reject();
  }
  COrlinDlg& m_dialog;
  orlin::ops::FixedPrompt m_answers;
  Close m_close;
};

std::vector<std::wstring> Wide(const QStringList& lines) {
  std::vector<std::wstring> wide;
  for (const QString& line : lines) wide.push_back(line.toStdWString());
  return wide;
}

}  // namespace

Q_DECLARE_METATYPE(Command)

class DialogCloseTest : public QObject {
  Q_OBJECT

 private slots:
  void closeDuringAWorkersExchange_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<Command>("kind");
    QTest::addRow("five-direction enrollment") << IDC_ENROLL5 << Command::kEnroll5;
    QTest::addRow("single-shot enrollment") << IDC_ENROLL1 << Command::kEnroll1;
    QTest::addRow("verification") << IDC_VERIFY << Command::kVerify;
  }
  void closeDuringAWorkersExchange() {
    QFETCH(int, command);
    QFETCH(Command, kind);
    SimDialog sim(EndlessPasses());
    QVERIFY2(sim.Ready(), sim.Error().c_str());
    sim.Module().AddUser("Ann", false);
    sim.SetField(IDC_NAME, QStringLiteral("Bob"));
    sim.Press(command);
    QVERIFY(sim.Module().WaitForFrames(1, 30000));
    // A transfer pressed meanwhile is refused and opens no file dialog.
    orlin::ops::FixedPrompt prompt(true, std::filesystem::path("/nonexistent/never-written"));
    sim.Dialog().SetPrompt(&prompt);
    sim.Press(IDC_SNAP_UPLOAD);
    QCOMPARE(prompt.FileChoices(), 0);

    sim.CloseDialog();
    QCOMPARE(sim.Dialog().RunningWorkers(), size_t{0});
    QCOMPARE(sim.Lines(), (QStringList{"Busy: another command is running.", "SDK error: Timeout"}));
    // RESET followed the broken-off exchange: the module is not left enrolling or verifying.
    QVERIFY(sim.Module().WaitForFrames(2, 30000));
    QCOMPARE(sim.Module().ReceivedFrames().back().id, CMD_RESET);
    QTRY_VERIFY_WITH_TIMEOUT(!sim.Module().Busy(), 30000);
    QVERIFY(CheckLines(kind, Wide(sim.Lines().mid(1))).problem.empty());
    QCOMPARE(CancelFlag.load(), 0);
    QCOMPARE(BusyFlag.load(), 0);
    // Nothing new runs for a dialog that is going.
    sim.Press(IDC_VERIFY);
    QCOMPARE(sim.Dialog().RunningWorkers(), size_t{0});
  }

  // The worker is in the middle of a flood of notes when the close comes: the lines it queued
  // reach the pane in order, the cancel's line last.
  void closeWhileAWorkerFloodsTheLog() {
    SimDialog sim(EndlessPasses());
    QVERIFY2(sim.Ready(), sim.Error().c_str());
    // 3000 face-state notes, all due in the verification's first millisecond: the module sends
    // each as it falls due, so the flood is on the line at once however busy the machine is,
    // long before the verification's own time-out.
    sim.Module().SetFaceStates(std::vector<uint16_t>(3000, 1));
    sim.Module().SetTiming(100, 1);
    sim.Module().AddUser("Ann", false);
    sim.Press(IDC_VERIFY);
    QVERIFY(sim.WaitForLines(1));
    sim.CloseDialog();
    QCOMPARE(sim.Dialog().RunningWorkers(), size_t{0});
    const QStringList lines = sim.Lines();
    const auto check = CheckLines(Command::kVerify, Wide(lines));
    QVERIFY2(check.problem.empty(), check.problem.c_str());
    QVERIFY2(lines.first() == QStringLiteral("[NOTE] FACE STATE: No face detected"),
             qPrintable(lines.mid(0, 3).join(" | ")));
  }

  void closeWhileACommandRuns_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<Command>("kind");
    QTest::addRow("status") << IDC_GET_STATUS << Command::kStatus;
    QTest::addRow("list") << IDC_LIST_ALL << Command::kListAll;
    QTest::addRow("info") << IDC_GET_INFO << Command::kGetInfo;
    QTest::addRow("delete") << IDC_DEL_ID << Command::kDeleteUser;
    QTest::addRow("delete all") << IDC_DEL_ALL << Command::kDeleteAll;
    QTest::addRow("reset") << IDC_RESET << Command::kReset;
    QTest::addRow("set duplicate flag") << IDC_SET_DUP_FLAG << Command::kSetDupFlag;
    QTest::addRow("snapshot") << IDC_SNAP_UPLOAD << Command::kSnapshot;
    QTest::addRow("template upload") << IDC_TEMPLATE_UPLOAD << Command::kTemplateUpload;
    QTest::addRow("template download") << IDC_TEMPLATE_DOWNLOAD << Command::kTemplateDownload;
  }
  // The dialog goes while the command's exchange runs on its worker: the exchange is broken off
  // (or completes), its lines have the promised shape, and a file is whole or not there at all.
  void closeWhileACommandRuns() {
    QFETCH(int, command);
    QFETCH(Command, kind);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SimDialog sim;
    QVERIFY2(sim.Ready(), sim.Error().c_str());
    const uint16_t ann = sim.Module().AddUser("Ann", false);
    const QString path = dir.filePath(kind == Command::kTemplateDownload ? "in.bin" : "out.bin");
    if (kind == Command::kTemplateDownload) WriteFile(path, QBytes(*sim.Module().Template(ann)));
    orlin::ops::FixedPrompt prompt(true, PathOf(path));
    sim.Dialog().SetPrompt(&prompt);
    sim.SetField(IDC_USER_ID, QString::number(ann));
    sim.SetField(IDC_TEMPLATE_ID, QString::number(kind == Command::kTemplateDownload ? 40 : ann));

    sim.Press(command);
    QVERIFY(sim.Dialog().ExchangeRunning());
    sim.CloseDialog();
    QCOMPARE(sim.Dialog().result(), int(QDialog::Rejected));
    QCOMPARE(sim.Dialog().RunningWorkers(), size_t{0});
    const QStringList lines = sim.Lines();
    const bool asked = prompt.FileChoices() + prompt.Questions() > 0;
    const auto check = CheckLines(kind, Wide(lines), asked);
    QVERIFY2(check.problem.empty(),
             (check.problem + " / " + lines.join(" | ").toStdString()).c_str());
    QCoreApplication::processEvents();
    QCOMPARE(sim.Lines(), lines);  // nothing comes after the close
    const bool saves = kind == Command::kSnapshot || kind == Command::kTemplateUpload;
    if (saves && check.ok) {
      QCOMPARE(ReadFile(path), kind == Command::kSnapshot ? QBytes(sim.Module().SnapshotJpeg())
                                                          : QBytes(*sim.Module().Template(ann)));
    }
    // Whole or not at all, and no temporary left behind.
    const int files = kind == Command::kTemplateDownload || (saves && check.ok) ? 1 : 0;
    QCOMPARE(Entries(dir).size(), files);
    QCOMPARE(BusyFlag.load(), 0);
    QCOMPARE(CancelFlag.load(), 0);
  }

  // The close comes from inside the transfer's file dialog (the question box), which is asked on
  // the dialog's thread while the worker waits: at once, the worker gives up waiting and the
  // command ends as if cancelled; queued, the close breaks off the exchange that the answer
  // started. Either way the dialog is gone cleanly and nothing is half written.
  void closeFromInsideATransfersFileDialog_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<Command>("kind");
    QTest::addColumn<bool>("queued");
    for (const bool queued : {true, false}) {
      const char* how = queued ? "queued" : "at once";
      QTest::addRow("snapshot, %s", how) << IDC_SNAP_UPLOAD << Command::kSnapshot << queued;
      QTest::addRow("template upload, %s", how)
          << IDC_TEMPLATE_UPLOAD << Command::kTemplateUpload << queued;
      QTest::addRow("template download, %s", how)
          << IDC_TEMPLATE_DOWNLOAD << Command::kTemplateDownload << queued;
      QTest::addRow("set duplicate flag, %s", how)
          << IDC_SET_DUP_FLAG << Command::kSetDupFlag << queued;
    }
  }
  void closeFromInsideATransfersFileDialog() {
    QFETCH(int, command);
    QFETCH(Command, kind);
    QFETCH(bool, queued);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SimDialog sim;
    QVERIFY2(sim.Ready(), sim.Error().c_str());
    const uint16_t ann = sim.Module().AddUser("Ann", false);
    const QString path = dir.filePath(QStringLiteral("t.bin"));
    if (kind == Command::kTemplateDownload) WriteFile(path, QBytes(*sim.Module().Template(ann)));
    ClosingPrompt prompt(sim.Dialog(), PathOf(path),
                         queued ? ClosingPrompt::Close::kQueued : ClosingPrompt::Close::kAtOnce);
    sim.Dialog().SetPrompt(&prompt);
    sim.SetField(IDC_TEMPLATE_ID, QString::number(kind == Command::kTemplateDownload ? 41 : ann));
    sim.Press(command);
    QVERIFY(sim.WaitForWorkers());
    // Gone: nothing new runs.
    sim.Press(IDC_VERIFY);
    QVERIFY(!sim.Dialog().ExchangeRunning());
    QCOMPARE(sim.Dialog().RunningWorkers(), size_t{0});
    // At once, the answer comes too late for the worker: as if the operator had cancelled.
    const auto check = CheckLines(kind, Wide(sim.Lines()), queued);
    QVERIFY2(check.problem.empty(),
             (check.problem + " / " + sim.Lines().join(" | ").toStdString()).c_str());
    if (!queued) QVERIFY(!check.ok);
    if (check.ok && kind == Command::kSnapshot)
      QCOMPARE(ReadFile(path), QBytes(sim.Module().SnapshotJpeg()));
    if (check.ok && kind == Command::kTemplateUpload)
      QCOMPARE(ReadFile(path), QBytes(*sim.Module().Template(ann)));
    if (check.ok && kind == Command::kTemplateDownload)
      QVERIFY(sim.Module().Template(41) == sim.Module().Template(ann));
    const bool saves = kind == Command::kSnapshot || kind == Command::kTemplateUpload;
    QCOMPARE(Entries(dir).size(),
             kind == Command::kTemplateDownload || (saves && check.ok) ? 1 : 0);
    sim.DestroyDialog();
    QVERIFY(g_pDlg.load() == nullptr);
  }

  // The port's Close pressed while a worker waits on the line: the worker's exchange is broken
  // off with one line before the port goes, and after Open the console works again (RESET ends
  // what the module still runs).
  void closeAndOpenThePortUnderAWorker() {
    SimDialog sim(EndlessPasses());
    QVERIFY2(sim.Ready(), sim.Error().c_str());
    QVERIFY(sim.StartEnrollment());
    sim.Press(IDC_CLOSE);
    QCOMPARE(sim.Dialog().RunningWorkers(), size_t{0});
    QCOMPARE(sim.Lines(), (QStringList{"SDK error: Timeout", "Closed."}));
    QCOMPARE(BusyFlag.load(), 0);
    // RESET went out before the port closed: the module does not go on enrolling.
    QVERIFY(sim.Module().WaitForFrames(2, 30000));
    QCOMPARE(sim.Module().ReceivedFrames()[1].id, CMD_RESET);
    QTRY_VERIFY_WITH_TIMEOUT(!sim.Module().Busy(), 30000);

    sim.Press(IDC_OPEN);
    QVERIFY(sim.Dialog().IsConnected());
    sim.Run(IDC_RESET);
    sim.Run(IDC_GET_STATUS);
    QCOMPARE(sim.Lines().mid(2),
             (QStringList{"Serial opened & protocol init.", "OK", "OK", "Status=Standby"}));
    sim.CloseDialog();
    QCOMPARE(sim.Dialog().RunningWorkers(), size_t{0});
  }

  // The line vanishes under a running verification and the dialog is closed at once.
  void closeAfterTheLineVanishedUnderAWorker() {
    SimDialog sim(EndlessPasses());
    QVERIFY2(sim.Ready(), sim.Error().c_str());
    sim.Module().AddUser("Ann", false);
    orlin::sim::FaultSwitches faults;
    faults.closeAfterBytes = 0;
    sim.Module().SetFaults(faults);
    sim.Module().SetTiming(50, 50);
    sim.Press(IDC_VERIFY);
    QVERIFY(sim.WaitForWorkers());
    sim.CloseDialog();
    // The command's outcome and, once, that the port was lost: the command or the dialog's
    // watch of the line may find that out first.
    QStringList lines = sim.Lines();
    QCOMPARE(lines.size(), 2);
    lines.sort();
    QCOMPARE(lines[1], QStringLiteral("SDK error: I/O failed"));
    QVERIFY2(lines[0].startsWith(QStringLiteral("Port lost: ")), qPrintable(lines[0]));
    QCOMPARE(BusyFlag.load(), 0);
  }
};

QTEST_MAIN(DialogCloseTest)
#include "tst_dialog_close.moc"
