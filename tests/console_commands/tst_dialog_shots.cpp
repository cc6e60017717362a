// Pictures of the dialog as an operator sees it: the simulated module opened, a few commands
// run. With ORLIN_SHOTS set to a folder the pictures are saved there (run under xvfb-run with
// QT_QPA_PLATFORM=xcb, and QT_SCALE_FACTOR for other scales); ORLIN_SHOTS_DARK=1 takes them
// with a dark Fusion palette. Without it the test checks only that the picture is the window.
#include <QApplication>
#include <QDir>
#include <QPalette>
#include <QPixmap>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QtTest>

#include "fixed_prompt.h"
#include "sim_dialog.h"
#include "status_bar.h"

using namespace orlin::test;

namespace {

void DarkPalette() {
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  QPalette dark;
  dark.setColor(QPalette::Window, QColor(45, 45, 48));
  dark.setColor(QPalette::WindowText, Qt::white);
  dark.setColor(QPalette::Base, QColor(30, 30, 30));
  dark.setColor(QPalette::AlternateBase, QColor(45, 45, 48));
  dark.setColor(QPalette::Text, Qt::white);
  dark.setColor(QPalette::Button, QColor(60, 60, 64));
  dark.setColor(QPalette::ButtonText, Qt::white);
  dark.setColor(QPalette::Highlight, QColor(42, 130, 218));
  dark.setColor(QPalette::HighlightedText, Qt::black);
  dark.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(127, 127, 127));
  dark.setColor(QPalette::Disabled, QPalette::WindowText, QColor(127, 127, 127));
  dark.setColor(QPalette::Disabled, QPalette::Text, QColor(127, 127, 127));
  QApplication::setPalette(dark);
}

// The window's picture; saved as name in ORLIN_SHOTS when set.
QPixmap Shot(QWidget& window, const QString& name) {
  QCoreApplication::processEvents();
  const QPixmap picture = window.grab();
  const QString folder = qEnvironmentVariable("ORLIN_SHOTS");
  if (!folder.isEmpty()) {
    QDir().mkpath(folder);
    picture.save(QDir(folder).filePath(name + QStringLiteral(".png")));
  }
  return picture;
}

}  // namespace

class DialogShotsTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    if (qEnvironmentVariableIntValue("ORLIN_SHOTS_DARK") != 0) DarkPalette();
  }

  void aWorkingDialog() {
    SimDialogSetup setup;
    setup.users = 3;
    SimDialog sim(setup);
    QVERIFY2(sim.Ready(), sim.Error().c_str());
    sim.Dialog().show();
    QVERIFY(QTest::qWaitForWindowExposed(&sim.Dialog()));
    const QString prefix = qEnvironmentVariable("ORLIN_SHOTS_PREFIX", QStringLiteral("dialog"));
    QVERIFY(sim.Run(IDC_GET_STATUS));
    QVERIFY(sim.Run(IDC_LIST_ALL));
    sim.SetField(IDC_USER_ID, QStringLiteral("2"));
    QVERIFY(sim.Run(IDC_GET_INFO));
    const QPixmap open = Shot(sim.Dialog(), prefix + QStringLiteral("-open"));
    QCOMPARE(open.deviceIndependentSize().toSize(), sim.Dialog().size());
    sim.Press(IDC_CLOSE);
    Shot(sim.Dialog(), prefix + QStringLiteral("-closed"));
  }

  // A snapshot on its way at the pace of a 115200 baud line: the bytes and the time left beside
  // the bar.
  void aSnapshotOnItsWay() {
    SimDialogSetup setup;
    setup.baud = 115200;
    SimDialog sim(setup);
    QVERIFY2(sim.Ready(), sim.Error().c_str());
    QTemporaryDir dir;
    orlin::ops::FixedPrompt save(true, PathOf(dir.filePath(QStringLiteral("snapshot.jpg"))));
    sim.Dialog().SetPrompt(&save);
    sim.Dialog().show();
    QVERIFY(QTest::qWaitForWindowExposed(&sim.Dialog()));
    sim.Press(IDC_SNAP_UPLOAD);
    const auto* bar = qobject_cast<QProgressBar*>(sim.Dialog().GetDlgItem(IDC_PROGRESS));
    QTRY_VERIFY_WITH_TIMEOUT(bar->value() > bar->maximum() / 3, 60000);
    QTRY_VERIFY2(sim.StripText().contains(QStringLiteral(" s left")), qPrintable(sim.StripText()));
    QVERIFY2(sim.StripTextCut().isEmpty(), qPrintable(sim.StripTextCut()));
    const QString prefix = qEnvironmentVariable("ORLIN_SHOTS_PREFIX", QStringLiteral("dialog"));
    Shot(sim.Dialog(), prefix + QStringLiteral("-transfer"));
    sim.Press(IDC_CANCEL);
    QVERIFY(sim.WaitForWorkers());
  }

  // The port opened through a long link of the kind /dev/serial/by-id holds, a five-direction
  // enrollment counting down: the box shows both ends of the name, the strip its words.
  void anEnrollmentThroughALongPortName() {
    SimDialog sim(EndlessPasses());
    QVERIFY2(sim.Ready(), sim.Error().c_str());
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral(
        "usb-Silicon_Labs_CP2102N_USB_to_UART_Bridge_Controller_8a3c4e5f9a2bec11-if00-port0"));
    QVERIFY(QFile::link(sim.Dialog().GetTrimmedText(IDC_PORT), link));
    sim.Dialog().show();
    QVERIFY(QTest::qWaitForWindowExposed(&sim.Dialog()));
    sim.Press(IDC_CLOSE);
    sim.SetField(IDC_PORT, link);
    sim.Press(IDC_OPEN);
    QTRY_VERIFY_WITH_TIMEOUT(sim.Dialog().IsConnected(), 30000);
    QCOMPARE(sim.Dialog().GetTrimmedText(IDC_PORT), link);
    qobject_cast<QCheckBox*>(sim.Dialog().GetDlgItem(IDC_FIVE_DIRECTIONS))->setChecked(true);
    sim.SetField(IDC_NAME, QStringLiteral("Zo\u00eb M\u00fcller"));
    sim.Dialog().GetDlgItem(IDC_ENROLL1)->setFocus(Qt::TabFocusReason);
    const size_t frames = sim.Frames().size();
    sim.Press(IDC_ENROLL1);
    QVERIFY(sim.Module().WaitForFrames(frames + 1, 60000));
    QTRY_VERIFY2(sim.StripText().contains(QStringLiteral("pass 1 of 5")),
                 qPrintable(sim.StripText()));
    QVERIFY2(sim.StripTextCut().isEmpty(), qPrintable(sim.StripTextCut()));
    // The status bar keeps both ends of the name too, the whole in its tooltip.
    const QString status = sim.Dialog().Status()->portText();
    QVERIFY2(status.contains(u'\u2026') && status.endsWith(QStringLiteral("-port0 at 115200 baud")),
             qPrintable(status));
    bool whole = false;
    for (const QLabel* label : sim.Dialog().Status()->findChildren<QLabel*>())
      whole = whole || label->toolTip() == link + QStringLiteral(" at 115200 baud");
    QVERIFY(whole);
    // A second of the count gone, so that the bar shows its fill.
    QTRY_VERIFY2(!sim.StripText().contains(QStringLiteral(" 60 s left")),
                 qPrintable(sim.StripText()));
    const QString prefix = qEnvironmentVariable("ORLIN_SHOTS_PREFIX", QStringLiteral("dialog"));
    Shot(sim.Dialog(), prefix + QStringLiteral("-enrolling"));
    sim.Press(IDC_CANCEL);
    QVERIFY(sim.WaitForWorkers());
  }
};

QTEST_MAIN(DialogShotsTest)
#include "tst_dialog_shots.moc"
