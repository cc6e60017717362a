// The dialog stays responsive while the module works, over a module paced like a 115200 baud
// line: during a snapshot and a template transfer the dialog's event loop answers, the exchange
// writes from another thread, a click on a command button runs nothing then or later, Cancel
// ends the transfer with one line and leaves the old file as it was, the next command works,
// and the preview keeps receiving frames. Enter and Esc never close the console, also during an
// enrollment; the close box asks first and on Yes cancels.
#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <thread>

#include "fixed_prompt.h"
#include "media_framework.h"
#include "picture_view.h"
#include "sim_dialog.h"
#include "capture_settings.h"
#include "preview_module.h"

using namespace orlin::test;

namespace {

constexpr int kWaitMs = 60000;

// The thread of the exchange's last write to the line: the serial write, recorded on the way.
std::atomic<WriteHookFn> gSerialWrite{nullptr};
std::atomic<std::thread::id> gWriter{};
int RecordingWrite(const uint8_t* data, int count, int timeoutMs) {
  gWriter.store(std::this_thread::get_id());
  return gSerialWrite.load()(data, count, timeoutMs);
}
void RecordWrites() {
  gSerialWrite.store(WriteHook.load());
  gWriter.store(std::thread::id{});
  WriteHook.store(&RecordingWrite);
}

SimDialogSetup Paced() {
  SimDialogSetup setup;
  setup.baud = 115200;
  return setup;
}

// With ORLIN_RESPONSIVE_SHOTS set to a folder (and a real display, e.g. under xvfb-run), the
// screen is saved there at the moments worth seeing.
void Shot(const char* name) {
  const QString folder = qEnvironmentVariable("ORLIN_RESPONSIVE_SHOTS");
  if (folder.isEmpty()) return;
  QCoreApplication::processEvents();
  QProcess::execute(QStringLiteral("import"), {QStringLiteral("-window"), QStringLiteral("root"),
                                               QDir(folder).filePath(QString::fromUtf8(name))});
}

QAbstractButton* Button(SimDialog& sim, int id) {
  return qobject_cast<QAbstractButton*>(sim.Dialog().GetDlgItem(id));
}

size_t CountOf(const std::vector<uint8_t>& codes, uint8_t code) {
  return size_t(std::count(codes.begin(), codes.end(), code));
}

// Posts a probe to the dialog's thread and lets the event loop run until it has been handled;
// true when it ran on the dialog's thread while the exchange was still running.
bool ProbeAnsweredDuringTheExchange(SimDialog& sim) {
  bool handled = false;
  bool duringExchange = false;
  COrlinDlg* dialog = &sim.Dialog();
  QMetaObject::invokeMethod(
      dialog,
      [&] {
        handled = QThread::currentThread() == dialog->thread();
        duringExchange = dialog->ExchangeRunning();
      },
      Qt::QueuedConnection);
  return QTest::qWaitFor([&] { return handled; }, kWaitMs) && duringExchange;
}

enum class Transfer { kSnapshot, kTemplateUpload, kTemplateDownload };

// A command cancelled half way: which button, and the module's frame that shows it is under way.
struct CancelCase {
  int command;
  uint8_t underWay;
};

}  // namespace

Q_DECLARE_METATYPE(Transfer)
Q_DECLARE_METATYPE(CancelCase)

class ResponsiveDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void duringATransfer_data() {
    QTest::addColumn<Transfer>("transfer");
    QTest::addRow("snapshot") << Transfer::kSnapshot;
    QTest::addRow("template upload") << Transfer::kTemplateUpload;
    QTest::addRow("template download") << Transfer::kTemplateDownload;
  }
  // The transfer is held in the middle (its next chunk is left unanswered, so it is provably
  // still running): the event loop answers, the exchange writes from its own thread, a click on
  // "Del All" does nothing then or later, Cancel ends it with "Cancelled." only, the old file
  // is untouched and nothing else is in its folder, and the next command works.
  void duringATransfer() {
    QFETCH(Transfer, transfer);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("old.bin"));
    const QByteArray old("the file as it was before");
    {
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(transfer == Transfer::kTemplateDownload ? QByteArray(10000, '\7') : old);
    }
    const QByteArray before = ReadFile(path);
    SimDialog sim(Paced());
    QVERIFY2(sim.Ready(), sim.Error().c_str());
    const uint16_t ann = sim.Module().AddUser("Ann", false);
    orlin::ops::FixedPrompt prompt(true, std::filesystem::path(path.toStdString()));
    sim.Dialog().SetPrompt(&prompt);
    sim.SetField(IDC_TEMPLATE_ID, QString::number(ann));
    RecordWrites();

    const uint8_t chunk = transfer == Transfer::kSnapshot         ? CMD_UPLOAD_IMAGE
                          : transfer == Transfer::kTemplateUpload ? CMD_TEMPLATE_UPLOAD
                                                                  : CMD_TEMPLATE_DOWNLOAD;
    auto* bar = qobject_cast<QProgressBar*>(sim.Dialog().GetDlgItem(IDC_PROGRESS));
    QVERIFY(bar);
    sim.Dialog().show();
    QVERIFY(QTest::qWaitForWindowExposed(&sim.Dialog()));
    if (transfer != Transfer::kSnapshot) {
      // The first chunk is left unanswered: the file dialog, asked on this thread, comes first.
      orlin::sim::FaultSwitches faults;
      faults.silentCommands = {chunk};
      QVERIFY(!Button(sim, IDC_CANCEL)->isEnabled());
      sim.Press(transfer == Transfer::kTemplateUpload ? IDC_TEMPLATE_UPLOAD
                                                      : IDC_TEMPLATE_DOWNLOAD);
      sim.Module().SetFaults(faults);
    } else {
      sim.Press(IDC_SNAP_UPLOAD);
      // The bytes come at the line's pace, and the strip shows them while they come.
      QVERIFY(QTest::qWaitFor([&] { return bar->value() > 0; }, kWaitMs));
      if (qEnvironmentVariableIsSet("ORLIN_RESPONSIVE_SHOTS")) {
        QVERIFY(QTest::qWaitFor([&] { return bar->value() > bar->maximum() / 3; }, kWaitMs));
        Shot("dialog-during-transfer.png");
      }
      QVERIFY(sim.Dialog().ExchangeRunning());
      const QRegularExpression words(QStringLiteral("^\\d+ of \\d+ bytes, about .* s left$"));
      QTRY_VERIFY2(words.match(sim.StripText()).hasMatch(), qPrintable(sim.StripText()));
      QVERIFY2(bar->value() < bar->maximum(), qPrintable(sim.StripText()));
      QVERIFY2(sim.StripTextCut().isEmpty(), qPrintable(sim.StripTextCut()));
      orlin::sim::FaultSwitches faults;
      faults.silentCommands = {chunk};
      sim.Module().SetFaults(faults);
    }
    QVERIFY(QTest::qWaitFor([&] { return CountOf(sim.Received(), chunk) >= 1; }, kWaitMs));
    QCOMPARE(prompt.FileChoices(), 1);

    QVERIFY(ProbeAnsweredDuringTheExchange(sim));
    QVERIFY(gWriter.load() != std::thread::id{});
    QVERIFY(gWriter.load() != std::this_thread::get_id());

    // A click on a command button meanwhile: disabled, nothing runs, now or afterwards.
    QAbstractButton* delAll = Button(sim, IDC_DEL_ALL);
    QVERIFY(!delAll->isEnabled());
    QTest::mouseClick(delAll, Qt::LeftButton);
    QVERIFY(Button(sim, IDC_RESET)->isEnabled());
    QAbstractButton* cancel = Button(sim, IDC_CANCEL);
    QVERIFY(cancel->isEnabled());

    const QStringList linesBefore = sim.Lines();
    sim.Module().SetFaults({});
    QTest::mouseClick(cancel, Qt::LeftButton);
    QVERIFY(!cancel->isEnabled());
    QVERIFY(sim.WaitForWorkers());
    QCOMPARE(sim.Lines(), linesBefore + QStringList{QStringLiteral("Cancelled.")});
    if (transfer == Transfer::kSnapshot) Shot("dialog-after-cancel.png");
    QCOMPARE(sim.Received().back(), CMD_RESET);
    QCOMPARE(CountOf(sim.Received(), CMD_DEL_ALL), size_t{0});
    QCOMPARE(sim.Module().Users().size(), size_t{1});
    QCOMPARE(ReadFile(path), before);
    QCOMPARE(Entries(dir), QStringList{QStringLiteral("old.bin")});
    QCOMPARE(CountOf(sim.Received(), CMD_TEMPLATE_COMMIT), size_t{0});
    QCOMPARE(bar->value(), 0);  // the strip is idle again
    QVERIFY(!cancel->isEnabled());
    QVERIFY(delAll->isEnabled());

    sim.Run(IDC_GET_STATUS);
    QCOMPARE(sim.Lines().mid(linesBefore.size() + 1), (QStringList{"OK", "Status=Standby"}));
    QCOMPARE(CancelFlag.load(), 0);
    QCOMPARE(BusyFlag.load(), 0);
  }

  void cancelSaysOnlyCancelled_data() {
    QTest::addColumn<CancelCase>("which");
    QTest::addRow("snapshot") << CancelCase{IDC_SNAP_UPLOAD, CMD_UPLOAD_IMAGE};
    QTest::addRow("template upload") << CancelCase{IDC_TEMPLATE_UPLOAD, CMD_TEMPLATE_UPLOAD};
    QTest::addRow("template download") << CancelCase{IDC_TEMPLATE_DOWNLOAD, CMD_TEMPLATE_DOWNLOAD};
    QTest::addRow("backup") << CancelCase{IDC_BACKUP_ALL, CMD_TEMPLATE_UPLOAD};
    QTest::addRow("enrollment") << CancelCase{IDC_ENROLL1, CMD_ENROLL_SINGLE};
    QTest::addRow("verification") << CancelCase{IDC_VERIFY, CMD_VERIFY};
  }
  // Cancel while the module is busy with the command, on a line paced at 115200 baud and with
  // nothing held back: the log's last line is "Cancelled." and no line speaks of a time-out,
  // neither the command's own steps nor the reset that follows the cancel.
  void cancelSaysOnlyCancelled() {
    QFETCH(CancelCase, which);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = which.command == IDC_BACKUP_ALL ? dir.path() : dir.filePath("file.bin");
    if (which.command == IDC_TEMPLATE_DOWNLOAD) {
      QFile file(path);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(QByteArray(4128, '\7'));
    }
    SimDialogSetup setup = EndlessPasses();
    setup.baud = 115200;
    setup.users = 3;
    SimDialog sim(setup);
    QVERIFY2(sim.Ready(), sim.Error().c_str());
    orlin::ops::FixedPrompt prompt(true, std::filesystem::path(path.toStdString()));
    sim.Dialog().SetPrompt(&prompt);
    sim.SetField(IDC_TEMPLATE_ID, QStringLiteral("2"));
    sim.SetField(IDC_NAME, QStringLiteral("Ann"));
    sim.Press(which.command);
    QVERIFY(QTest::qWaitFor([&] { return CountOf(sim.Received(), which.underWay) >= 1; }, kWaitMs));
    QVERIFY(sim.Dialog().ExchangeRunning());
    sim.Press(IDC_CANCEL);
    QVERIFY(sim.WaitForWorkers());
    const QStringList lines = sim.Lines();
    QVERIFY(!lines.isEmpty());
    QCOMPARE(lines.last(), QStringLiteral("Cancelled."));
    for (const QString& line : lines)
      QVERIFY2(!line.contains(QStringLiteral("Timeout")), qPrintable(lines.join(u'\n')));
    QCOMPARE(sim.Received().back(), CMD_RESET);
  }

  // A whole snapshot at the line's pace: the event loop answers several probes on the way, and
  // the saved file is the module's picture.
  void aWholeSnapshotAtTheLinesPace() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("capture.jpg"));
    SimDialog sim(Paced());
    QVERIFY2(sim.Ready(), sim.Error().c_str());
    orlin::ops::FixedPrompt prompt(true, std::filesystem::path(path.toStdString()));
    sim.Dialog().SetPrompt(&prompt);
    sim.Press(IDC_SNAP_UPLOAD);
    int probes = 0;
    // Each probe is answered before the next chunk request has come: the loop is never held.
    for (size_t chunks = 1; chunks <= 3; ++chunks) {
      QVERIFY(QTest::qWaitFor([&] { return CountOf(sim.Received(), CMD_UPLOAD_IMAGE) >= chunks; },
                              kWaitMs));
      if (ProbeAnsweredDuringTheExchange(sim)) ++probes;
    }
    QVERIFY(probes >= 1);
    QVERIFY(sim.WaitForWorkers());
    QCOMPARE(sim.Lines(), (QStringList{"OK", "OK", "Image saved.", "path=" + path}));
    QCOMPARE(ReadFile(path), QBytes(sim.Module().SnapshotJpeg()));
  }

  // The test pattern keeps moving in the picture control while a snapshot is held in the middle.
  void thePreviewReceivesFramesDuringATransfer() {
    QTemporaryDir dir;
    SimDialog sim(Paced());
    QVERIFY2(sim.Ready(), sim.Error().c_str());
    DShowPreview::EnableRealCameras(false);
    DShowPreview::EnableTestPatternCamera(true);
    DShowPreview::SetPreviewModulePath(ORLIN_BUILT_PREVIEW_MODULE);
    sim.Dialog().show();
    QVERIFY(QTest::qWaitForWindowExposed(&sim.Dialog()));
    auto* picture = qobject_cast<DShowPreview::PictureView*>(sim.Dialog().GetDlgItem(IDC_PICTURE));
    sim.Press(IDC_VIDEO);
    QVERIFY(sim.Dialog().IsVideoRunning());
    QVERIFY(QTest::qWaitFor([&] { return picture->ShowsPicture(); }, kWaitMs));

    orlin::ops::FixedPrompt prompt(true,
                                   std::filesystem::path(dir.filePath("c.jpg").toStdString()));
    sim.Dialog().SetPrompt(&prompt);
    sim.Press(IDC_SNAP_UPLOAD);
    QVERIFY(
        QTest::qWaitFor([&] { return CountOf(sim.Received(), CMD_UPLOAD_IMAGE) >= 1; }, kWaitMs));
    orlin::sim::FaultSwitches faults;
    faults.silentCommands = {CMD_UPLOAD_IMAGE};
    sim.Module().SetFaults(faults);
    // Two new pictures while the transfer still runs.
    for (int i = 0; i < 2; ++i) {
      const QImage shown = picture->Picture();
      QVERIFY(QTest::qWaitFor([&] { return picture->Picture() != shown; }, kWaitMs));
      QVERIFY(sim.Dialog().ExchangeRunning());
    }
    sim.Module().SetFaults({});
    sim.Press(IDC_CANCEL);
    QVERIFY(sim.WaitForWorkers());
    QCOMPARE(sim.Lines().last(), QStringLiteral("Cancelled."));
    sim.Press(IDC_VIDEO);
    QVERIFY(!sim.Dialog().IsVideoRunning());
    DShowPreview::EnableTestPatternCamera(false);
    DShowPreview::EnableRealCameras(true);
  }

  // Enter and Esc in every field while an enrollment waits for a face: the dialog stays and the
  // enrollment goes on. The close box asks; No keeps both, Yes cancels and then closes.
  void enterEscapeAndCloseDuringAnEnrollment() {
    SimDialog sim(EndlessPasses());
    QVERIFY2(sim.Ready(), sim.Error().c_str());
    sim.Dialog().show();
    QVERIFY(QTest::qWaitForWindowExposed(&sim.Dialog()));
    QVERIFY(sim.StartEnrollment());
    for (const int id : {IDC_PORT, IDC_BAUD, IDC_NAME, IDC_ADMIN, IDC_TIMEOUT, IDC_USER_ID,
                         IDC_TEMPLATE_ID, IDC_LOG, IDC_TIMESTAMPS}) {
      QWidget* field = sim.Dialog().GetDlgItem(id);
      field->setFocus(Qt::OtherFocusReason);
      QWidget* receiver = QApplication::focusWidget();
      QVERIFY2(receiver == field || field->isAncestorOf(receiver), QByteArray::number(id));
      for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
        QTest::keyClick(receiver, key);
        QVERIFY2(sim.Dialog().isVisible(), QByteArray::number(id));
      }
    }
    QVERIFY(sim.Dialog().ExchangeRunning());
    QCOMPARE(sim.Lines(), QStringList{});

    orlin::ops::FixedPrompt no(false);
    sim.Dialog().SetPrompt(&no);
    sim.Dialog().close();
    QCOMPARE(no.Questions(), 1);
    QVERIFY(sim.Dialog().isVisible());
    QVERIFY(sim.Dialog().ExchangeRunning());

    orlin::ops::FixedPrompt yes(true);
    sim.Dialog().SetPrompt(&yes);
    sim.Dialog().close();
    QCOMPARE(yes.Questions(), 1);
    QVERIFY(QTest::qWaitFor([&] { return !sim.Dialog().isVisible(); }, kWaitMs));
    QVERIFY(!sim.Dialog().ExchangeRunning());
    QCOMPARE(sim.Lines(), QStringList{QStringLiteral("Cancelled.")});
    QCOMPARE(sim.Received(), (std::vector<uint8_t>{CMD_ENROLL_SINGLE, CMD_RESET}));
  }
};

QTEST_MAIN(ResponsiveDialogTest)
#include "tst_responsive_dialog.moc"
