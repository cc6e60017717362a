// The dialog's window: it grows, the log pane and the picture taking the room added while the
// table's other controls keep their places; and on a screen smaller than the window (200 % on
// a 1600 x 1000 screen) it opens inside the screen's available area and every control can be
// reached by scrolling. The screen is the offscreen platform's, made to that size.
#include <QAbstractButton>
#include <QApplication>
#include <QRegularExpression>
#include <QDir>
#include <QFile>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "orlin_dlg.h"
#include "no_ports.h"
#include "resource.h"

using orlin::test::NoPorts;

namespace {

QRect At(COrlinDlg& dlg, int id) { return dlg.GetDlgItem(id)->geometry(); }

}  // namespace

class DialogWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void theWindowGrowsAndTheLogWithIt() {
    COrlinDlg dlg(NoPorts());
    dlg.move(dlg.screen()->availableGeometry().topLeft());
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    const QRect log = At(dlg, IDC_LOG);
    const QRect picture = At(dlg, IDC_PICTURE);
    const QRect cancel = At(dlg, IDC_CANCEL);
    const QRect stamps = At(dlg, IDC_TIMESTAMPS);
    const QRect status = At(dlg, IDC_GET_STATUS);
    const QSize before = dlg.size();
    dlg.resize(before + QSize(200, 150));
    QTRY_COMPARE(At(dlg, IDC_LOG).height(), log.height() + 150);
    QCOMPARE(At(dlg, IDC_LOG).width(), log.width() + 100);
    QCOMPARE(At(dlg, IDC_LOG).topLeft(), log.topLeft());
    QCOMPARE(At(dlg, IDC_PICTURE).size(), picture.size() + QSize(100, 150));
    QCOMPARE(At(dlg, IDC_PICTURE).right(), picture.right() + 200);
    QVERIFY(!At(dlg, IDC_LOG).intersects(At(dlg, IDC_PICTURE)));
    QCOMPARE(At(dlg, IDC_CANCEL), cancel.translated(200, 150));
    QCOMPARE(At(dlg, IDC_TIMESTAMPS), stamps.translated(0, 150));
    QCOMPARE(At(dlg, IDC_GET_STATUS), status);  // the table's controls stay
    // Back to the default: the table's places again.
    dlg.resize(before);
    QTRY_COMPARE(At(dlg, IDC_LOG), log);
    QCOMPARE(At(dlg, IDC_PICTURE), picture);
  }

  // The size is remembered for the screen it was on.
  void theSizeIsRemembered() {
    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("orlin.ini")), QSettings::IniFormat);
    DialogOptions options = NoPorts();
    options.settings = &settings;
    QSize grown;
    {
      COrlinDlg first(options);
      first.move(first.screen()->availableGeometry().topLeft());
      first.show();
      QVERIFY(QTest::qWaitForWindowExposed(&first));
      grown = first.size() + QSize(60, 40);
      first.resize(grown);
      QTRY_COMPARE(first.size(), grown);
      first.reject();
    }
    COrlinDlg second(options);
    QCOMPARE(second.size(), grown);
  }

  // "Time stamps" is remembered, and the pane follows it from the start.
  void timeStampsAreRemembered() {
    QTemporaryDir dir;
    QSettings settings(dir.filePath(QStringLiteral("orlin.ini")), QSettings::IniFormat);
    DialogOptions options = NoPorts();
    options.settings = &settings;
    {
      COrlinDlg first(options);
      auto* stamps = qobject_cast<QAbstractButton*>(first.GetDlgItem(IDC_TIMESTAMPS));
      QVERIFY(!stamps->isChecked());
      stamps->setChecked(true);
    }
    COrlinDlg second(options);
    QVERIFY(qobject_cast<QAbstractButton*>(second.GetDlgItem(IDC_TIMESTAMPS))->isChecked());
    second.AppendLog(QStringLiteral("line"));
    QVERIFY2(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3} line\\n$"))
                 .match(second.LogText())
                 .hasMatch(),
             qPrintable(second.LogText()));
  }

  // The screen is 800 x 500 logical pixels (1600 x 1000 at 200 %), less than the window needs:
  // the window opens inside it, and each control comes into view when scrolled to.
  void onASmallScreenEveryControlCanBeReached() {
    if (QGuiApplication::primaryScreen()->devicePixelRatio() != 2.0)
      QSKIP("runs on its own screen: give the test's name as the argument");
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    QCOMPARE(room.size(), QSize(800, 500));
    COrlinDlg dlg(NoPorts());
    dlg.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QVERIFY2(room.contains(dlg.frameGeometry()),
             qPrintable(QStringLiteral("%1,%2 %3x%4")
                            .arg(dlg.frameGeometry().x())
                            .arg(dlg.frameGeometry().y())
                            .arg(dlg.frameGeometry().width())
                            .arg(dlg.frameGeometry().height())));
    auto* scroll = dlg.findChild<QScrollArea*>(QStringLiteral("surfaceScroll"));
    QVERIFY(scroll);
    QVERIFY(scroll->verticalScrollBar()->maximum() > 0);
    for (QWidget* control : dlg.Controls()) {
      if (control->focusPolicy() == Qt::NoFocus && control->objectName().isEmpty()) continue;
      // The whole control into view (ensureWidgetVisible would show only a text field's caret).
      const QRect onSurface(control->mapTo(scroll->widget(), QPoint(0, 0)), control->size());
      scroll->ensureVisible(onSurface.center().x(), onSurface.center().y(),
                            (control->width() + 1) / 2, (control->height() + 1) / 2);
      QCoreApplication::processEvents();
      const QRect shown(control->mapTo(&dlg, QPoint(0, 0)), control->size());
      const QRect viewport(scroll->viewport()->mapTo(&dlg, QPoint(0, 0)),
                           scroll->viewport()->size());
      const QByteArray name = control->objectName().toUtf8();
      QVERIFY2(viewport.intersects(shown), name);
      // Whole, where it fits into the view at all.
      if (control->width() <= viewport.width() && control->height() <= viewport.height())
        QVERIFY2(viewport.contains(shown), name);
    }
  }
};

// Given the small-screen test's name, the offscreen platform has one screen of 1600 x 1000 at
// 200 % (the suite runs it so, as a test of its own): 800 x 500 logical pixels, which the
// platform gives as the screen's geometry with a pixel ratio of 2. Otherwise the platform's own
// screen.
int main(int argc, char** argv) {
  const bool small = argc > 1 && QByteArray(argv[1]) == "onASmallScreenEveryControlCanBeReached";
  QTemporaryDir dir;
  if (small) {
    const QString config = dir.filePath(QStringLiteral("screens.json"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) return 2;
    file.write(R"({"screens": [{"name": "small", "x": 0, "y": 0, "width": 800, "height": 500,
                   "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 2}]})");
    file.close();
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toLocal8Bit());
  }
  QApplication app(argc, argv);
  DialogWindowTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "tst_dialog_window.moc"
