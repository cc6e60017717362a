// Enrollment and verification through the real dialog against the module simulator: the work
// runs on a worker, the fields are the ones typed when the command was given, the module's
// notes come into the pane with their tags, and a worker never waits for the dialog's thread.
#include <QCheckBox>
#include <QProgressBar>
#include <QRegularExpression>
#include <QAbstractButton>
#include <QtTest>
#include <clocale>
#include <string>
#include <thread>

#include "text_codec.h"
#include "commands.h"
#include "button_text.h"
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

  // The "Five directions" box beside Enroll makes the Enroll button send the five-direction
  // procedure; unchecked, Enroll is the single shot again.
  void fiveDirectionEnrollmentFromTheWindow() {
    SimDialog sim;
    QVERIFY2(sim.Ready(), sim.Error().c_str());
    auto* five = qobject_cast<QCheckBox*>(sim.Dialog().GetDlgItem(IDC_FIVE_DIRECTIONS));
    QVERIFY(five);
    QCOMPARE(orlin::test::Shown(five), QStringLiteral("Five directions"));
    QVERIFY(!five->isChecked());
    sim.SetField(IDC_NAME, QStringLiteral("Eve"));
    five->setChecked(true);
    qobject_cast<QAbstractButton*>(sim.Dialog().GetDlgItem(IDC_ENROLL1))->click();
    QVERIFY(sim.WaitForWorkers());
    QCOMPARE(sim.Received(), std::vector<uint8_t>(5, CMD_ENROLL));
    QCOMPARE(sim.Lines().last(), QStringLiteral("Enroll5 OK: id=1, face_dir_mask=0x1F"));
    five->setChecked(false);
    sim.SetField(IDC_NAME, QStringLiteral("Fay"));
    sim.Run(IDC_ENROLL1);
    QCOMPARE(sim.Received().back(), CMD_ENROLL_SINGLE);
  }

  void theStripCountsDown_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<bool>("five");
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("limit");
    QTest::addRow("enrollment") << IDC_ENROLL1 << false << QStringLiteral("Enrolling\u2026 ") << 30;
    QTest::addRow("five directions")
        << IDC_ENROLL1 << true << QStringLiteral("Enrolling\u2026 pass 1 of 5, ") << 30;
    QTest::addRow("verification") << IDC_VERIFY << false << QStringLiteral("Verifying\u2026 ")
                                  << int(orlin::ops::kVerifySeconds);
  }
  // While the module waits for a face, the strip counts its time limit down ("Enrolling… 29 s
  // left", the pass of five directions) beside the bar, which fills; Cancel ends it, and the
  // strip is idle. (Also run with larger fonts: the words still fit.)
  void theStripCountsDown() {
    QFETCH(int, command);
    QFETCH(bool, five);
    QFETCH(QString, start);
    QFETCH(int, limit);
    SimDialog sim(EndlessPasses());
    QVERIFY2(sim.Ready(), sim.Error().c_str());
    sim.Module().AddUser("Ann", false);
    qobject_cast<QCheckBox*>(sim.Dialog().GetDlgItem(IDC_FIVE_DIRECTIONS))->setChecked(five);
    sim.SetField(IDC_NAME, QStringLiteral("Dee"));
    sim.SetField(IDC_TIMEOUT, QStringLiteral("30"));
    auto* bar = qobject_cast<QProgressBar*>(sim.Dialog().GetDlgItem(IDC_PROGRESS));
    const size_t frames = sim.Frames().size();
    sim.Press(command);
    QVERIFY(sim.Module().WaitForFrames(frames + 1, 60000));
    const QRegularExpression left(QRegularExpression::escape(start) + "(\\d+) s left");
    const auto secondsLeft = [&] {
      const QRegularExpressionMatch m = left.match(sim.StripText());
      return m.hasMatch() ? m.captured(1).toInt() : -1;
    };
    QTRY_VERIFY2(secondsLeft() > 0, qPrintable(sim.StripText()));
    QVERIFY2(secondsLeft() <= limit, qPrintable(sim.StripText()));
    // Beside the bar, whole.
    QVERIFY2(sim.StripTextCut().isEmpty(), qPrintable(sim.StripTextCut()));
    const int first = secondsLeft();
    const int filled = bar->value();
    // The next second comes (waited for as the bar's own change, within the limit).
    QTRY_VERIFY_WITH_TIMEOUT(secondsLeft() < first && secondsLeft() >= 0, (limit + 5) * 1000);
    QVERIFY(bar->value() > filled);
    sim.Press(IDC_CANCEL);
    QVERIFY(sim.WaitForWorkers());
    QCOMPARE(sim.Lines().last(), QStringLiteral("Cancelled."));
    QCOMPARE(sim.StripText(), QString());
    QCOMPARE(bar->value(), 0);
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

  // What Enroll encodes, Get Info and Verify decode the same way (the locale's encoding, UTF-8
  // under Qt); a name longer than the module's 32 bytes is refused and nothing is sent.
  void namesComeBackAsTyped() {
    SimDialog sim;
    QVERIFY2(sim.Ready(), sim.Error().c_str());
    if (orlin::ops::EncodeName(L"\u00EB").bytes != "\xC3\xAB") QSKIP("the locale is not UTF-8");
    const QStringList names{QStringLiteral("Zo\u00EB"), QStringLiteral("Ana M\u00FCller")};
    for (const QString& name : names) {
      sim.SetField(IDC_NAME, name);
      sim.Press(IDC_ENROLL1);
      QVERIFY(sim.WaitForWorkers());
    }
    for (int id = 1; id <= 2; ++id) {
      const QString& name = names[id - 1];
      sim.SetField(IDC_USER_ID, QString::number(id));
      sim.Press(IDC_GET_INFO);
      QVERIFY(sim.WaitForWorkers());
      QCOMPARE(sim.Lines().last(),
               QStringLiteral("UserInfo: id=%1, name=%2, admin=0").arg(id).arg(name));
      sim.Module().SetVerifyUser(static_cast<uint16_t>(id));
      sim.Press(IDC_VERIFY);
      QVERIFY(sim.WaitForWorkers());
      QCOMPARE(sim.Lines().last(),
               QStringLiteral("Verify OK: id=%1, admin=0, name=%2, unlock=1").arg(id).arg(name));
    }
    sim.Module().ClearReceivedFrames();
    sim.SetField(IDC_NAME, QString(17, QChar(0xEB)));
    sim.Press(IDC_ENROLL1);
    QVERIFY(sim.WaitForWorkers());
    QCOMPARE(
        sim.Lines().last(),
        QStringLiteral("Name refused: 34 bytes in the locale's encoding UTF-8, more than the 32 "
                       "the module keeps (shorten it); nothing was sent."));
    QVERIFY(sim.Frames().empty());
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
