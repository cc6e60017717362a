// Pictures of the dialog as an operator sees it: the simulated module opened, a few commands
// run. With ORLIN_SHOTS set to a folder the pictures are saved there (run under xvfb-run with
// QT_QPA_PLATFORM=xcb, and QT_SCALE_FACTOR for other scales); ORLIN_SHOTS_DARK=1 takes them
// with a dark Fusion palette. Without it the test checks only that the picture is the window.
#include <QApplication>
#include <QDir>
#include <QPalette>
#include <QPixmap>
#include <QStyleFactory>
#include <QtTest>

#include "sim_dialog.h"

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
};

QTEST_MAIN(DialogShotsTest)
#include "tst_dialog_shots.moc"
