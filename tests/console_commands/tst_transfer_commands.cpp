// The "Image" and "Template Data" buttons through the real dialog against the module simulator:
// the file chosen in the prompt, the bytes saved or sent, the lines, and no file after a failure.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QtTest>

#include "fixed_prompt.h"
#include "sim_dialog.h"

using namespace orlin::test;
using orlin::ops::FileChoice;
using orlin::ops::FixedPrompt;

namespace {

// Compares the choices field by field, so a failure names the field that differs. A failed check
// returns only from this helper: the calling test is marked as failed but still runs its remaining
// lines.
void CompareChoice(const FileChoice& got, const FileChoice& expected) {
  QVERIFY(got.filters == expected.filters);
  QCOMPARE(got.defaultFileName, expected.defaultFileName);
  QCOMPARE(got.defaultExtension, expected.defaultExtension);
  QCOMPARE(got.overwritePrompt, expected.overwritePrompt);
  QCOMPARE(got.mustExist, expected.mustExist);
}

}  // namespace

// Each slot builds its own prompt and simulator, so no users, faults or log lines carry over from
// one test to the next. The dialog is handed a pointer to the prompt; declaring the prompt before
// the SimDialog makes it outlive the dialog, since locals are destroyed in reverse order. Faults
// and ID fields have to be set before Run, which carries out the command under test.
class TransferCommandsTest : public QObject {
  Q_OBJECT

 private slots:
  void snapshotSavedAsTheModulesJpeg() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("capture.jpg"));
    FixedPrompt prompt(true, PathOf(path));
    SimDialog sim;
    QVERIFY2(sim.Ready(), sim.Error().c_str());
    sim.Dialog().SetPrompt(&prompt);

    sim.Run(IDC_SNAP_UPLOAD);
    QCOMPARE(sim.Lines(), (QStringList{"OK", "OK", "Image saved.", "path=" + path}));
    QCOMPARE(prompt.FileChoices(), 1);
    // The name suggested says when the picture was taken.
    FileChoice snapshot = orlin::ops::kSnapshotSaveChoice;
    const QString suggested = QString::fromStdWString(prompt.LastChoice().defaultFileName);
    QVERIFY2(QRegularExpression(QStringLiteral("^snapshot-\\d{8}-\\d{6}\\.jpg$"))
                 .match(suggested)
                 .hasMatch(),
             qPrintable(suggested));
    // The time in the name changes from run to run, so it is checked by pattern above and then
    // copied into the expected choice. The comparison that follows therefore tests only the other
    // fields.
    snapshot.defaultFileName = prompt.LastChoice().defaultFileName;
    CompareChoice(prompt.LastChoice(), snapshot);
    const QByteArray jpeg = QBytes(sim.Module().SnapshotJpeg());
    // FF D8 opens every JPEG stream. Checking it first keeps the byte comparison below from
    // passing on two empty arrays.
    QVERIFY(jpeg.startsWith("\xFF\xD8"));
    QCOMPARE(ReadFile(path), jpeg);
    QCOMPARE(Entries(dir), QStringList{"capture.jpg"});  // no temporary left
    QCOMPARE(Hex(sim.LastPayload(CMD_SNAP_IMAGE)), QByteArray("01 01"));
    QCOMPARE(Hex(sim.LastPayload(CMD_GET_SAVED_IMAGE)), QByteArray("01"));
  }

  void snapshotSaveCancelled() {
    // With no path, the prompt answers as a user who cancels the file dialog.
    FixedPrompt prompt(true, std::nullopt);
    SimDialog sim;
    QVERIFY2(sim.Ready(), sim.Error().c_str());
    sim.Dialog().SetPrompt(&prompt);
    sim.Run(IDC_SNAP_UPLOAD);
    QCOMPARE(sim.Lines(), (QStringList{"OK", "OK"}));
    QCOMPARE(prompt.FileChoices(), 1);
    // The picture is taken and its size of reply settled before the file is asked for, so both
    // commands and their two OK lines are there even after a cancel. Only the upload is left out.
    QCOMPARE(sim.Received(), (std::vector<uint8_t>{CMD_SNAP_IMAGE, CMD_GET_SAVED_IMAGE}));
    QVERIFY(sim.SentNothingPast(2));
  }

  void snapshotFailureLeavesNoFile() {
    QTemporaryDir dir;
    FixedPrompt prompt(true, PathOf(dir.filePath(QStringLiteral("capture.jpg"))));
    SimDialog sim;
    QVERIFY2(sim.Ready(), sim.Error().c_str());
    sim.Dialog().SetPrompt(&prompt);
    orlin::sim::FaultSwitches faults;
    faults.oversizedFrameBefore = CMD_UPLOAD_IMAGE;  // a data frame of 5000 bytes
    sim.Module().SetFaults(faults);
    sim.Run(IDC_SNAP_UPLOAD);
    // The two OK lines show that the failure comes in the upload itself, after the file was
    // chosen.
    QCOMPARE(sim.Lines(), (QStringList{"OK", "OK", "SDK error: Frame format error"}));
    // Neither the chosen file nor a temporary one may remain.
    QCOMPARE(Entries(dir), QStringList{});
  }

  void templateUploadSaves4128Bytes() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("template.bin"));
    FixedPrompt prompt(true, PathOf(path));
    SimDialog sim;
    QVERIFY2(sim.Ready(), sim.Error().c_str());
    sim.Dialog().SetPrompt(&prompt);
    const uint16_t id = sim.Module().AddUser("Ann", false);
    sim.SetField(IDC_TEMPLATE_ID, QString::number(id));

    sim.Run(IDC_TEMPLATE_UPLOAD);
    QCOMPARE(sim.Lines(), QStringList{"Char saved."});
    // The name suggested says whose template it is.
    FileChoice named = orlin::ops::kTemplateSaveChoice;
    named.defaultFileName = L"template-" + std::to_wstring(id) + L".bin";
    CompareChoice(prompt.LastChoice(), named);
    const QByteArray saved = ReadFile(path);
    QCOMPARE(saved.size(), 4128);
    QCOMPARE(saved, QBytes(*sim.Module().Template(id)));
    // 4128 bytes take two requests, 4000 + 128. The payload below is big-endian: three bytes of ID
    // (00 00 01), four of offset (00 00 0f a0 = 4000) and four of length (00 00 00 80 = 128).
    QCOMPARE(sim.Received(), (std::vector<uint8_t>{CMD_TEMPLATE_UPLOAD, CMD_TEMPLATE_UPLOAD}));
    // The second chunk: the ID, offset 4000, length 128.
    QCOMPARE(Hex(sim.LastPayload(CMD_TEMPLATE_UPLOAD)),
             QByteArray("00 00 01 00 00 0f a0 00 00 00 80"));
  }

  void templateUploadCutShortLeavesTheFileAsItWas() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("template.bin"));
    // An earlier file of another length and content, so that any write to it by the failed upload
    // would show.
    WriteFile(path, QByteArray(100, 'x'));
    FixedPrompt prompt(true, PathOf(path));
    SimDialog sim;
    QVERIFY2(sim.Ready(), sim.Error().c_str());
    sim.Dialog().SetPrompt(&prompt);
    sim.SetField(IDC_TEMPLATE_ID, QString::number(sim.Module().AddUser("Ann", false)));
    orlin::sim::FaultSwitches faults;
    faults.trailingDataReply = true;  // read as the end of the next chunk, before its bytes
    sim.Module().SetFaults(faults);
    sim.Run(IDC_TEMPLATE_UPLOAD);
    QCOMPARE(sim.Lines(), QStringList{"SDK error: Unknown"});
    QCOMPARE(ReadFile(path), QByteArray(100, 'x'));
    QCOMPARE(Entries(dir), QStringList{"template.bin"});
  }

  void templateDownloadAndCommit() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("in.bin"));
    QByteArray file(4128, '\0');
    // The values repeat only every 256 bytes, and 4000 is no multiple of that: byte 0 is 0, while
    // byte 4000 is 28000 mod 256 = 96. A second chunk stored at the wrong place would thus show in
    // the comparison.
    for (int i = 0; i < file.size(); ++i) file[i] = char(i * 7);
    WriteFile(path, file);
    FixedPrompt prompt(true, PathOf(path));
    SimDialog sim;
    QVERIFY2(sim.Ready(), sim.Error().c_str());
    sim.Dialog().SetPrompt(&prompt);
    sim.SetField(IDC_TEMPLATE_ID, QStringLiteral("7"));

    sim.Run(IDC_TEMPLATE_DOWNLOAD);
    QCOMPARE(sim.Lines(), QStringList{"OK"});
    CompareChoice(prompt.LastChoice(), orlin::ops::kTemplateOpenChoice);
    // The commit has to follow the last chunk, and the three frames together give a single OK
    // line.
    QCOMPARE(sim.Received(), (std::vector<uint8_t>{CMD_TEMPLATE_DOWNLOAD, CMD_TEMPLATE_DOWNLOAD,
                                                   CMD_TEMPLATE_COMMIT}));
    QCOMPARE(Hex(sim.LastPayload(CMD_TEMPLATE_COMMIT)), QByteArray("00 00 07"));
    QCOMPARE(QBytes(*sim.Module().Template(7)), file);
  }

  void templateDeviceErrorOnTheFirstChunk() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("in.bin"));
    WriteFile(path, QByteArray(4128, '\1'));
    FixedPrompt prompt(true, PathOf(path));
    SimDialog sim;
    QVERIFY2(sim.Ready(), sim.Error().c_str());
    sim.Dialog().SetPrompt(&prompt);
    sim.SetField(IDC_TEMPLATE_ID, QStringLiteral("7"));
    orlin::sim::FaultSwitches faults;
    // Makes the module answer the download command with result 9, which the dialog shows as number
    // and text.
    faults.forcedResults[CMD_TEMPLATE_DOWNLOAD] = 9;
    sim.Module().SetFaults(faults);
    sim.Run(IDC_TEMPLATE_DOWNLOAD);
    QCOMPARE(sim.Lines(), QStringList{"Device error (9): Exceeded maximum user count"});
    // The first refused chunk ends the transfer: no second chunk and no commit.
    QCOMPARE(sim.Received(), std::vector<uint8_t>{CMD_TEMPLATE_DOWNLOAD});
  }

  // Each row runs the test below once; the column names must match those given to QFETCH there.
  void templateIdRefusedBeforeAnyDialog_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("id");
    QTest::newRow("upload empty") << IDC_TEMPLATE_UPLOAD << QString();
    QTest::newRow("upload zero") << IDC_TEMPLATE_UPLOAD << QStringLiteral("0");
    QTest::newRow("download negative") << IDC_TEMPLATE_DOWNLOAD << QStringLiteral("-5");
  }
  void templateIdRefusedBeforeAnyDialog() {
    QFETCH(int, command);
    QFETCH(QString, id);
    FixedPrompt prompt(true, std::filesystem::path("/nonexistent/never-written"));
    SimDialog sim;
    QVERIFY2(sim.Ready(), sim.Error().c_str());
    sim.Dialog().SetPrompt(&prompt);
    sim.SetField(IDC_TEMPLATE_ID, id);
    sim.Run(command);
    QCOMPARE(sim.Lines(), QStringList{"Invalid ID."});
    // The ID is checked before the prompt, so a bad one costs the user no file choice and sends no
    // frame.
    QCOMPARE(prompt.FileChoices(), 0);
    QVERIFY(sim.SentNothingPast(0));
  }
};

// Supplies main(), which runs the slots. The moc file is included after the class because a
// Q_OBJECT class defined in a .cpp needs its generated code in the same source.
QTEST_MAIN(TransferCommandsTest)
#include "tst_transfer_commands.moc"
