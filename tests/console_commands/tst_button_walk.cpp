// An operator's walk through the console in demo mode: the dialog shown, Open pressed, then every
// button of the Basic, Enroll, Verify, Users, Image and Template Data groups clicked with the
// mouse, the file dialogs and the question answered through a fixed prompt. The whole log pane
// is compared line by line, each command's echo line with it.
//
// Set ORLIN_WALK_LOG to a file name to keep the pane's text, and ORLIN_WALK_SHOT to a PNG name
// to have ImageMagick's import take a picture of the screen before Close (under Xvfb).
#include <QAbstractButton>
#include <QCheckBox>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "fixed_prompt.h"
#include "orlin_dlg.h"
#include "resource.h"
#include "protocol.h"
#include "serial_port.h"
#include "sim_dialog.h"

using orlin::test::PathOf;

namespace {

QStringList Notes(const QString& tag) {
  return {tag + " FACE STATE: No face detected", tag + " FACE STATE: Face too far",
          tag + " FACE STATE: Face normal"};
}

}  // namespace

class ButtonWalkTest : public QObject {
  Q_OBJECT

 private slots:
  void everyButtonOfTheModuleGroups() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString capture = dir.filePath(QStringLiteral("capture.jpg"));
    const QString templ = dir.filePath(QStringLiteral("template.bin"));

    DialogOptions options;
    options.demo = true;
    options.ports = [] { return std::vector<orlin::console::PortEntry>{}; };
    COrlinDlg dlg(options);
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));

    const auto waitForWorkers = [&] {
      QTRY_VERIFY_WITH_TIMEOUT(dlg.RunningWorkers() == 0 && !dlg.ExchangeRunning(), 60000);
      QCoreApplication::processEvents();
    };
    // A click, and the exchange it starts run to its end (the buttons are disabled meanwhile).
    const auto click = [&](int id) {
      auto* button = qobject_cast<QAbstractButton*>(dlg.GetDlgItem(id));
      QVERIFY2(button && button->isEnabled(), QByteArray::number(id));
      QTest::mouseClick(button, Qt::LeftButton);
      waitForWorkers();
    };
    const auto type = [&](int id, const QString& text) {
      QWidget* field = dlg.GetDlgItem(id);
      QTest::mouseClick(field, Qt::LeftButton);
      dlg.SetDlgItemText(id, QString());
      QTest::keyClicks(field, text);
    };

    const QString port = dlg.GetTrimmedText(IDC_PORT);
    click(IDC_OPEN);
    QVERIFY(dlg.IsConnected());

    orlin::ops::FixedPrompt yes(true);
    orlin::ops::FixedPrompt no(false);
    orlin::ops::FixedPrompt saveCapture(true, PathOf(capture));
    orlin::ops::FixedPrompt saveTemplate(true, PathOf(templ));

    // Basic
    click(IDC_GET_STATUS);
    click(IDC_GET_DUP_FLAG);
    dlg.SetPrompt(&yes);
    click(IDC_SET_DUP_FLAG);
    click(IDC_GET_DUP_FLAG);
    dlg.SetPrompt(&no);
    click(IDC_SET_DUP_FLAG);
    click(IDC_GET_DUP_FLAG);
    // Enroll
    type(IDC_NAME, QStringLiteral("Ann"));
    QTest::mouseClick(dlg.GetDlgItem(IDC_ADMIN), Qt::LeftButton);
    QCOMPARE(dlg.IsDlgButtonChecked(IDC_ADMIN), 1);
    type(IDC_TIMEOUT, QStringLiteral("30"));
    click(IDC_ENROLL1);
    waitForWorkers();
    // Verify
    click(IDC_VERIFY);
    waitForWorkers();
    // Users
    click(IDC_LIST_ALL);
    type(IDC_USER_ID, QStringLiteral("1"));
    click(IDC_GET_INFO);
    // Image
    dlg.SetPrompt(&saveCapture);
    click(IDC_SNAP_UPLOAD);
    // Template Data: the user's template out, the user deleted, the template back in
    type(IDC_TEMPLATE_ID, QStringLiteral("1"));
    dlg.SetPrompt(&saveTemplate);
    click(IDC_TEMPLATE_UPLOAD);
    click(IDC_DEL_ID);
    click(IDC_LIST_ALL);
    click(IDC_TEMPLATE_DOWNLOAD);
    click(IDC_GET_INFO);
    click(IDC_DEL_ALL);
    click(IDC_LIST_ALL);
    click(IDC_RESET);

    if (const QString shot = qEnvironmentVariable("ORLIN_WALK_SHOT"); !shot.isEmpty()) {
      QCoreApplication::processEvents();
      QProcess::execute(QStringLiteral("import"),
                        {QStringLiteral("-window"), QStringLiteral("root"), shot});
    }
    click(IDC_CLOSE);

    const QString text = dlg.LogText();
    if (const QString keep = qEnvironmentVariable("ORLIN_WALK_LOG"); !keep.isEmpty()) {
      QFile file(keep);
      QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
      file.write(text.toUtf8());
    }

    // Each command's lines after its echo, which names it and its inputs.
    QStringList expected{QStringLiteral("Simulated module on %1.").arg(port),
                         QStringLiteral("> Open %1 at 115200 baud").arg(port),
                         "Serial opened & protocol init.",
                         "> Get Device Status",
                         "OK",
                         "Status=Standby",
                         "> Get Duplicate Check Flag",
                         "OK",
                         "Allow Duplicate Enroll: NO (forbid)",
                         "> Set Duplicate Check Flag",
                         "OK",
                         "Set: Allow duplicate enrollment.",
                         "> Get Duplicate Check Flag",
                         "OK",
                         "Allow Duplicate Enroll: YES",
                         "> Set Duplicate Check Flag",
                         "OK",
                         "Set: Forbid duplicate enrollment.",
                         "> Get Duplicate Check Flag",
                         "OK",
                         "Allow Duplicate Enroll: NO (forbid)",
                         "> Enroll \"Ann\", admin, timeout 30 s"};
    expected += Notes("[NOTE]");
    expected += QStringList{"OK", "Enroll1 OK: id=1, face_dir_mask=0x01", "> Verify"};
    expected += Notes("[NOTE]");
    expected += QStringList{
        "OK", "Verify OK: id=1, admin=1, name=Ann, unlock=1", "> List All", "OK", "Total users=1",
        "ID[0]=1", "> Get Info ID 1", "OK", "UserInfo: id=1, name=Ann, admin=1", "> Snap & Upload",
        "OK", "OK", "Image saved.", "path=" + capture,
        "> Template Upload (Device -> Host) ID 1 to \"" + templ + "\"", "Char saved.", "> Del ID 1",
        "OK", "> List All", "OK", "Total users=0",
        "> Template Download (Host -> Device) ID 1 from \"" + templ + "\"", "OK",
        // The simulated module's templates carry their user's record.
        "> Get Info ID 1", "OK", "UserInfo: id=1, name=Ann, admin=1", "> Del All", "OK",
        "> List All", "OK", "Total users=0", "> RESET", "OK", "> Close", "Closed."};
    QStringList lines = text.split(u'\n');
    lines.removeLast();
    QCOMPARE(lines, expected);
    QCOMPARE(QFileInfo(templ).size(), qint64(4128));
    QVERIFY(QFileInfo(capture).size() > 0);
  }

  void cleanupTestCase() { SerialClose(); }
};

QTEST_MAIN(ButtonWalkTest)
#include "tst_button_walk.moc"
