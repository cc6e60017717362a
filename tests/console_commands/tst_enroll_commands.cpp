// Enrollment and verification through the real dialog against the module simulator: the work
// runs on a worker, the fields are the ones typed when the command was given, the module's
// notes come into the pane with their tags, and a worker never waits for the dialog's thread.
#include <QtTest>
#include <clocale>
#include <string>
#include <thread>

#include "text_codec.h"
#include "sim_dialog.h"

using namespace orlin::test;

namespace {

QStringList Notes(const QString& tag) {
  return {tag + " FACE STATE: No face detected", tag + " FACE STATE: Face too far",
          tag + " FACE STATE: Face normal"};
}

QByteArray NameField(const char* name) {
  QByteArray field(name);
  field.resize(32, '\0');
  return field.toHex(' ');
}

}  // namespace

class EnrollCommandsTest : public QObject {
  Q_OBJECT

 private slots:
  void singleShotEnrollmentOnAWorker() {
    SimDialog sim;
    QVERIFY2(sim.Ready(), sim.Error().c_str());
    sim.SetField(IDC_NAME, QStringLiteral("  Ann "));
    sim.SetAdmin(true);
    sim.SetField(IDC_TIMEOUT, QStringLiteral("45"));

    sim.Press(IDC_ENROLL1);
    // The worker has what was typed when the button was pressed, whatever follows.
    sim.SetField(IDC_NAME, QStringLiteral("Zed"));
    sim.SetAdmin(false);
    sim.SetField(IDC_TIMEOUT, QStringLiteral("3"));
    QCOMPARE(sim.Dialog().RunningWorkers(), size_t{1});
    QVERIFY(sim.WaitForWorkers());

    QCOMPARE(sim.Lines(),
             (Notes("[NOTE]") + QStringList{"OK", "Enroll1 OK: id=1, face_dir_mask=0x01"}));
    QCOMPARE(sim.Received(), std::vector<uint8_t>{CMD_ENROLL_SINGLE});
    // Admin flag, the name in 32 bytes, no direction, the time-out.
    QCOMPARE(Hex(sim.LastPayload(CMD_ENROLL_SINGLE)), "01 " + NameField("Ann") + " 00 2d");
    QCOMPARE(BusyFlag.load(), 0);
  }

  void emptyTimeoutFieldEnrollsWith15Seconds() {
    SimDialog sim;
    QVERIFY2(sim.Ready(), sim.Error().c_str());
    sim.SetField(IDC_NAME, QStringLiteral("Bob"));
    sim.SetField(IDC_TIMEOUT, QString());
    sim.Press(IDC_ENROLL1);
    QVERIFY(sim.WaitForWorkers());
    QCOMPARE(Hex(sim.LastPayload(CMD_ENROLL_SINGLE)), "00 " + NameField("Bob") + " 00 0f");
  }

  // Command 1014 has no button; it is given as a command.
  void fiveDirectionEnrollmentByCommand() {
    SimDialog sim;
    QVERIFY2(sim.Ready(), sim.Error().c_str());
    sim.SetField(IDC_NAME, QStringLiteral("Eve"));
    QVERIFY(sim.Dialog().SendCommand(IDC_ENROLL5));
    QVERIFY(sim.WaitForWorkers());

    QStringList expected;
    for (const char* tag :
         {"[ENROLL-MIDDLE]", "[ENROLL-RIGHT]", "[ENROLL-LEFT]", "[ENROLL-DOWN]", "[ENROLL-UP]"})
      expected += Notes(QString::fromLatin1(tag));
    expected += QStringList{"OK", "Enroll5 OK: id=1, face_dir_mask=0x1F"};
    QCOMPARE(sim.Lines(), expected);
    QCOMPARE(sim.Received(), std::vector<uint8_t>(5, CMD_ENROLL));
    QCOMPARE(EnrollDirection.load(), uint8_t{0});
    // Notes after the enrollment carry the plain tag again.
    sim.Press(IDC_VERIFY);
    QVERIFY(sim.WaitForWorkers());
    QCOMPARE(sim.Lines().mid(expected.size(), 3), Notes("[NOTE]"));
  }

  void verificationOnAWorker() {
    SimDialog sim;
    QVERIFY2(sim.Ready(), sim.Error().c_str());
    sim.Module().AddUser("Ann", true);
    sim.Press(IDC_VERIFY);
    QCOMPARE(sim.Dialog().RunningWorkers(), size_t{1});
    QVERIFY(sim.WaitForWorkers());
    QCOMPARE(sim.Lines(),
             (Notes("[NOTE]") + QStringList{"OK", "Verify OK: id=1, admin=1, name=Ann, unlock=1"}));
    QCOMPARE(Hex(sim.LastPayload(CMD_VERIFY)), QByteArray("00 0a 00"));
  }

  // Names travel in the locale's 8-bit encoding (a UTF-8 one under Qt) and come back decoded.
  void nameInTheLocalesEncoding() {
    SimDialog sim;
    QVERIFY2(sim.Ready(), sim.Error().c_str());
    const QString name = QStringLiteral("\u00C5sa");
    // Under a locale whose encoding has no \u00C5 (C, POSIX) the test takes C.UTF-8, which the C
    // library always has, and gives the operator's locale back afterwards.
    const std::string before = std::setlocale(LC_CTYPE, nullptr);
    struct Restore {
      std::string locale;
      ~Restore() { std::setlocale(LC_CTYPE, locale.c_str()); }
    } restore{before};
    if (orlin::ops::ToLocaleBytes(name.toStdWString()) == "?sa")
      QVERIFY2(std::setlocale(LC_CTYPE, "C.UTF-8"), "no C.UTF-8 locale");
    const std::string bytes = orlin::ops::ToLocaleBytes(name.toStdWString());
    QVERIFY2(bytes != "?sa", "the locale's encoding has no \u00C5");
    sim.SetField(IDC_NAME, name);
    sim.Press(IDC_ENROLL1);
    QVERIFY(sim.WaitForWorkers());
    QCOMPARE(Hex(sim.LastPayload(CMD_ENROLL_SINGLE)), "00 " + NameField(bytes.c_str()) + " 00 3c");
    sim.Press(IDC_VERIFY);
    QVERIFY(sim.WaitForWorkers());
    QCOMPARE(sim.Lines().last(),
             QStringLiteral("Verify OK: id=1, admin=0, name=%1, unlock=1").arg(name));
  }

  void deviceErrorInWords() {
    SimDialog sim;
    QVERIFY2(sim.Ready(), sim.Error().c_str());
    sim.Module().AddUser("Ann", false);  // duplicates are forbidden
    sim.SetField(IDC_NAME, QStringLiteral("Ann"));
    sim.Press(IDC_ENROLL1);
    QVERIFY(sim.WaitForWorkers());
    QCOMPARE(sim.Lines(),
             Notes("[NOTE]") + QStringList{"Device error (10): Face already enrolled"});
  }

  void silentModuleTimesOut() {
    SimDialog sim;
    QVERIFY2(sim.Ready(), sim.Error().c_str());
    orlin::sim::FaultSwitches faults;
    faults.silentCommands = {CMD_ENROLL_SINGLE};
    sim.Module().SetFaults(faults);
    sim.SetField(IDC_NAME, QStringLiteral("Ann"));
    sim.SetField(IDC_TIMEOUT, QStringLiteral("1"));  // the wait is 1100 ms
    sim.Press(IDC_ENROLL1);
    QVERIFY(sim.WaitForWorkers());
    const QStringList lines = sim.Lines();
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines[0], QStringLiteral("SDK error: Timeout"));
    // Nothing came back at all since the open: said once, after the outcome.
    QVERIFY2(lines[1].startsWith(QStringLiteral("Nothing answers on ")), qPrintable(lines[1]));
    QVERIFY2(lines[1].endsWith(QStringLiteral(
                 " at 115200 baud: check the module's power, the cable and the baud rate.")),
             qPrintable(lines[1]));
    QCOMPARE(BusyFlag.load(), 0);
  }

  // The dialog's thread stands still (as in a long handler) while a worker runs its whole
  // enrollment: the worker logs without waiting, and its lines follow in order afterwards.
  void workerNeverWaitsForTheDialogThread() {
    SimDialog sim;
    QVERIFY2(sim.Ready(), sim.Error().c_str());
    sim.SetField(IDC_NAME, QStringLiteral("Eve"));
    sim.Press(IDC_ENROLL5);
    const QString before = sim.Dialog().LogText();
    const QDeadlineTimer deadline(60000);
    while (sim.Dialog().RunningWorkers() != 0 && !deadline.hasExpired())
      std::this_thread::sleep_for(std::chrono::milliseconds(2));  // no events handled here
    QCOMPARE(sim.Dialog().RunningWorkers(), size_t{0});
    QCOMPARE(sim.Dialog().LogText(), before);

    QTRY_COMPARE_WITH_TIMEOUT(sim.Lines().size(), 17, 30000);
    QCOMPARE(sim.Lines().first(), QStringLiteral("[ENROLL-MIDDLE] FACE STATE: No face detected"));
    QCOMPARE(sim.Lines().mid(12, 3), Notes("[ENROLL-UP]"));
    QCOMPARE(sim.Lines().last(), QStringLiteral("Enroll5 OK: id=1, face_dir_mask=0x1F"));
  }
};

QTEST_MAIN(EnrollCommandsTest)
#include "tst_enroll_commands.moc"
