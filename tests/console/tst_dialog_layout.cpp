// The dialog as laid out: every control with its kind, ID, text, pixel rectangle from dialog
// units and whether Tab stops there; the strip below the log pane and the picture control;
// caption, size, font; the message map; what Enter and Esc do (never end the dialog).
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QMenu>
#include <QPushButton>
#include <QToolTip>
#include <QtTest>
#include <algorithm>
#include <thread>

#include "app_icon.h"
#include "dialog_controls.h"
#include "log_lines.h"
#include "dialog_template.h"
#include "orlin_dlg.h"
#include "no_ports.h"
#include "resource.h"
#include "button_text.h"

using orlin::test::LogWithoutEchoes;

using namespace orlin::console;

using orlin::test::NoPorts;

namespace {

// Builds the dialog without a real port and compares what it constructs with values written down
// here. The rows of this type are matched by position with the list from Controls(), so the order
// of the table counts as much as its content. Pixel positions are not stored: the tests derive
// them from dialog units and the dialog's own font, so the expectations follow the font of the
// machine. Other tests send commands, clicks and keys and read the log pane to see what ran. Each
// test that needs a dialog builds its own, so no state passes from one to the next.
struct ExpectedControl {
  // Compared with the meta-object's class name, so it is the exact class with its namespace; a
  // base class's name does not match.
  const char* className;
  // -1 marks a row that is not looked up through GetDlgItem.
  int id;
  const char* text;
  // In dialog units, relative to the "surface" widget that is the parent of the controls.
  int x, y, w, h;
  bool tabStop;
};

// The layout as the operator knows it, written out independently of the dialog's own table; a
// text's "&" marks its mnemonic (the letter shows underlined), "&&" shows as one "&".
const ExpectedControl kExpected[] = {
    {"QLabel", -1, "Port:", 8, 8, 28, 10, false},
    {"QComboBox", 1001, "", 40, 6, 60, 14, true},
    {"QLabel", -1, "Baud:", 108, 8, 26, 10, false},
    {"QComboBox", 1002, "", 136, 6, 48, 14, true},
    {"QPushButton", 1003, "&Open", 190, 6, 44, 14, true},
    {"QPushButton", 1004, "&Close", 238, 6, 44, 14, true},
    {"QGroupBox", -1, "Basic", 8, 26, 130, 82, false},
    {"QPushButton", 1006, "&Get Device Status", 16, 41, 110, 14, true},
    {"QPushButton", 2004, "Get Duplicate Chec&k Flag", 16, 57, 110, 14, true},
    {"QPushButton", 2005, "Set Duplicate C&heck Flag", 16, 73, 110, 14, true},
    {"QGroupBox", -1, "Enroll", 144, 26, 214, 56, false},
    {"QLabel", -1, "Name:", 152, 38, 28, 10, false},
    {"QLineEdit", 1010, "", 184, 36, 76, 14, true},
    {"QCheckBox", 1011, "Ad&min", 266, 36, 34, 12, true},
    {"QLabel", -1, "Timeout(s):", 152, 56, 39, 10, false},
    {"QLineEdit", 1013, "60", 194, 54, 28, 14, true},
    {"QPushButton", 1015, "&Enroll", 264, 54, 48, 14, true},
    {"QGroupBox", -1, "Verify", 8, 111, 131, 32, false},
    {"QPushButton", 1020, "Verif&y", 16, 122, 110, 14, true},
    {"QPushButton", 1021, "&RESET", 16, 89, 110, 14, true},
    {"QGroupBox", -1, "Users", 144, 84, 214, 44, false},
    {"QLabel", -1, "ID:", 237, 114, 14, 10, false},
    {"QLineEdit", 1030, "", 253, 112, 36, 14, true},
    {"QPushButton", 1033, "&Del ID", 185, 112, 48, 14, true},
    {"QPushButton", 1054, "Get &Info", 304, 112, 48, 14, true},
    {"QPushButton", 1035, "&List All", 185, 92, 48, 14, true},
    {"QGroupBox", -1, "Image", 8, 152, 130, 28, false},
    {"QPushButton", 1042, "Sna&p && Upload", 16, 163, 110, 14, true},
    {"QGroupBox", -1, "Template Data", 144, 132, 214, 48, false},
    {"QLabel", -1, "ID:", 152, 154, 14, 10, false},
    {"QLineEdit", 1052, "", 168, 152, 36, 14, true},
    {"QPushButton", 1050, "Do&wnload (Host -> Device)", 210, 144, 100, 14, true},
    {"QPushButton", 1051, "&Upload (Device -> Host)", 210, 161, 100, 14, true},
    {"QPlainTextEdit", 1100, "", 8, 198, 183, 124, true},
    {"QPushButton", 1034, "Del &All", 245, 92, 48, 14, true},
    {"DShowPreview::PictureView", 2003, "", 195, 198, 164, 124, false},
    {"QPushButton", 2002, "Open &Video", 256, 182, 50, 14, true},
    {"QLabel", -1, "Log:", 9, 186, 14, 8, false},
};

// A group box keeps its text as a title, so it needs its own case; QAbstractButton covers push
// buttons and check boxes alike. Combo boxes and the picture control fall through to the empty
// string, so the "" in their rows says nothing about a combo box's current entry.
QString TextOf(const QWidget* w) {
  if (auto* b = qobject_cast<const QAbstractButton*>(w)) return b->text();
  if (auto* l = qobject_cast<const QLabel*>(w)) return l->text();
  if (auto* g = qobject_cast<const QGroupBox*>(w)) return g->title();
  if (auto* e = qobject_cast<const QLineEdit*>(w)) return e->text();
  if (auto* p = qobject_cast<const QPlainTextEdit*>(w)) return p->toPlainText();
  return QString();
}

}  // namespace

class DialogLayoutTest : public QObject {
  Q_OBJECT

 private slots:
  void captionSizeAndFont() {
    COrlinDlg dlg(NoPorts());
    QCOMPARE(dlg.windowTitle(), QStringLiteral("Orlin V2.1"));
    // Taken from the dialog's own font, so the expected pixels hold for whichever font was chosen.
    const DialogUnits units = DialogUnits::FromFont(dlg.font());
    // The table's 370 x 330, and the strip below it.
    const QWidget* surface = dlg.findChild<QWidget*>(QStringLiteral("surface"));
    QVERIFY(surface);
    // The heights are added as dialog units and rounded once. Converted apart they can differ by a
    // pixel: with a vertical base of 15, 330 gives 619 and 3 gives 6, together 625, while 333
    // gives 624.
    QCOMPARE(surface->minimumSize(),
             QSize(units.ToPixelsX(370), units.ToPixelsY(330 + kStripHeightDlu)));
    // The table's size is the default; below it only the status bar. The window may grow.
    QCOMPARE(dlg.width(), units.ToPixelsX(370));
    QVERIFY(dlg.height() >= units.ToPixelsY(330 + kStripHeightDlu));
    QVERIFY(dlg.maximumSize().width() > dlg.width());
    QVERIFY(!(dlg.windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(dlg.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(dlg.windowFlags() & Qt::WindowCloseButtonHint);
    // pointSize() is -1 for a font set in pixels, so the size has to be set in points.
    QCOMPARE(dlg.font().pointSize(), 9);
    // Where Segoe UI is not installed, the application's own family is expected instead.
    const QString expectedFamily = QFontDatabase::hasFamily(QStringLiteral("Segoe UI"))
                                       ? QStringLiteral("Segoe UI")
                                       : QApplication::font().family();
    QCOMPARE(dlg.font().family(), expectedFamily);
    QVERIFY(!dlg.windowIcon().isNull());
  }

  void controlsFollowTheLayout() {
    COrlinDlg dlg(NoPorts());
    const DialogUnits units = DialogUnits::FromFont(dlg.font());
    const auto& controls = dlg.Controls();
    // Both sizes are checked before the loop: QCOMPARE leaves the test on a mismatch, so
    // controls[i] below stays in range.
    QCOMPARE(controls.size(), std::size(kExpected));
    QCOMPARE(DialogControls().size(), std::size(kExpected));
    for (size_t i = 0; i < std::size(kExpected); ++i) {
      const ExpectedControl& e = kExpected[i];
      const QWidget* w = controls[i];
      // Counted from 1, so "row 1" in a failure message is the first entry of kExpected.
      const QByteArray where = QByteArray("row ") + QByteArray::number(int(i + 1));
      QVERIFY2(QByteArray(w->metaObject()->className()) == e.className, where);
      // geometry() is relative to the parent, so the rectangles below are only comparable when the
      // surface is the direct parent.
      QVERIFY2(w->parentWidget() == dlg.findChild<QWidget*>(QStringLiteral("surface")), where);
      // The dialog is never shown here, so isVisible() would be false; isVisibleTo() asks whether
      // the control would appear along with the dialog.
      QVERIFY2(w->isVisibleTo(&dlg), where);
      QCOMPARE(TextOf(w), QString::fromUtf8(e.text));
      QVERIFY2(bool(w->focusPolicy() & Qt::TabFocus) == e.tabStop, where);
      // A text control is wider than its cell where the font needs it: no glyph is cut off.
      QRect cell = units.ToPixels(e.x, e.y, e.w, e.h);
      // Only the width may grow, and only for labels and check boxes: a cell 60 pixels wide with a
      // size hint of 70 is expected at 70, with its left edge, top and height unchanged.
      if (qobject_cast<const QLabel*>(w) || qobject_cast<const QCheckBox*>(w))
        cell.setWidth(std::max(cell.width(), w->sizeHint().width()));
      QCOMPARE(w->geometry(), cell);
      // The lookup must return the very widget at this position in Controls(), not merely one of
      // the same kind.
      if (e.id != -1) QVERIFY2(dlg.GetDlgItem(e.id) == w, where);
    }
    // The strip: below the log pane and the picture control, inside the window; none of it is in
    // the table.
    const QRect log = dlg.GetDlgItem(IDC_LOG)->geometry();
    const QRect picture = dlg.GetDlgItem(IDC_PICTURE)->geometry();
    for (const int id :
         {IDC_TIMESTAMPS, IDC_BACKUP_MENU, IDC_PROGRESS, IDC_TIME_LEFT, IDC_CANCEL}) {
      QWidget* w = dlg.GetDlgItem(id);
      const QByteArray where = QByteArray::number(id);
      // The null check comes first, and a failure leaves the test, so the lines below can use w.
      QVERIFY2(w && w->isVisibleTo(&dlg), where);
      QVERIFY2(std::find(controls.begin(), controls.end(), w) == controls.end(), where);
      // QRect::bottom() is the last row inside the rectangle: top 10 and height 5 give 14. A top
      // equal to bottom() passes here, but a real overlap on that row is caught by the
      // intersects() check below.
      QVERIFY2(w->geometry().top() >= std::max(log.bottom(), picture.bottom()), where);
      // rect() starts at 0,0 and geometry() is in the parent's coordinates, so the two can be
      // compared directly.
      QVERIFY2(w->parentWidget()->rect().contains(w->geometry()), where);
      for (const QWidget* other : controls)
        QVERIFY2(!w->geometry().intersects(other->geometry()), where);
    }
    QCOMPARE(qobject_cast<QPushButton*>(dlg.GetDlgItem(IDC_CANCEL))->text(),
             QStringLiteral("Ca&ncel"));
    QVERIFY(!dlg.GetDlgItem(IDC_CANCEL)->isEnabled());  // nothing to cancel
    // The backup menu: a button whose entries are commands, usable once the port is open.
    auto* backup = qobject_cast<QPushButton*>(dlg.GetDlgItem(IDC_BACKUP_MENU));
    QCOMPARE(backup->text(), QStringLiteral("&Backup"));
    QVERIFY(backup->menu() != nullptr);
    QCOMPARE(backup->menu()->actions().size(), 2);
    QVERIFY(!backup->isEnabled());
    // Menu entries are actions, not widgets, so their command IDs find no control although the
    // message map has them.
    QVERIFY(dlg.GetDlgItem(IDC_BACKUP_ALL) == nullptr);
    QVERIFY(dlg.GetDlgItem(IDC_RESTORE) == nullptr);
    // Addressed by the code but without a control.
    QVERIFY(dlg.GetDlgItem(IDC_ENROLL5) == nullptr);
    QVERIFY(dlg.GetDlgItem(IDC_IMAGE_NUMBER) == nullptr);
    QVERIFY(dlg.GetDlgItem(IDC_STATIC) == nullptr);
  }

  void ampersandShowsOnce() {
    COrlinDlg dlg(NoPorts());
    // Qt shows "&&" as one "&", as the dialog template does, and the mnemonic's mark not at all.
    auto* snap = qobject_cast<QPushButton*>(dlg.GetDlgItem(IDC_SNAP_UPLOAD));
    QVERIFY(snap);
    // text() keeps the marks as written; only the displayed form drops them.
    QCOMPARE(snap->text(), QStringLiteral("Sna&p && Upload"));
    QCOMPARE(orlin::test::Shown(snap), QStringLiteral("Snap & Upload"));
  }

  // A horizontal unit is a quarter of baseX and a vertical one an eighth of baseY, rounded to the
  // nearest pixel with halves going away from zero.
  void dialogUnitsRoundLikeMulDiv_data() {
    QTest::addColumn<int>("baseX");
    QTest::addColumn<int>("baseY");
    QTest::addColumn<int>("dlu");
    QTest::addColumn<int>("pixelsX");
    QTest::addColumn<int>("pixelsY");
    QTest::addRow("zero") << 7 << 15 << 0 << 0 << 0;
    QTest::addRow("one") << 7 << 15 << 1 << 2 << 2;                  // 1.75, 1.875
    QTest::addRow("half rounds up") << 6 << 12 << 1 << 2 << 2;       // 1.5, 1.5
    // The width is an exact tie: 370 * 7 / 4 = 647.5 must become 648, where truncation would give
    // 647.
    QTest::addRow("dialog width") << 7 << 15 << 370 << 648 << 694;   // 647.5, 693.75
    QTest::addRow("dialog height") << 7 << 15 << 330 << 578 << 619;  // 577.5, 618.75
    // -1.75 and -1.875 both become -2. Adding a half and truncating would give -1, so negative
    // values need their own rounding direction.
    QTest::addRow("negative away from zero") << 7 << 15 << -1 << -2 << -2;
    QTest::addRow("exact") << 8 << 16 << 4 << 8 << 8;
  }
  void dialogUnitsRoundLikeMulDiv() {
    QFETCH(int, baseX);
    QFETCH(int, baseY);
    QFETCH(int, dlu);
    QFETCH(int, pixelsX);
    QFETCH(int, pixelsY);
    // Built from plain numbers instead of a font, so the rows give the same result on every
    // machine.
    const DialogUnits units(baseX, baseY);
    QCOMPARE(units.ToPixelsX(dlu), pixelsX);
    QCOMPARE(units.ToPixelsY(dlu), pixelsY);
  }

  void baseUnitsComeFromTheFont() {
    const QFont font = DialogFont();
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    const DialogUnits units = DialogUnits::FromFont(font);
    // The average width of the 52 letters, rounded in integer steps: a width of 364 gives 14, then
    // 15 / 2 = 7; a width of 390 gives 15, then 16 / 2 = 8.
    QCOMPARE(units.BaseX(), (width / 26 + 1) / 2);
    QCOMPARE(units.BaseY(), metrics.height());
    QVERIFY(units.BaseX() > 0);
    // Measured once for a font, but measured again for another.
    QFont larger = font;
    // Three times the size, so that the wider letters still show after rounding to whole pixels.
    larger.setPointSize(font.pointSize() * 3);
    const DialogUnits large = DialogUnits::FromFont(larger);
    QCOMPARE(large.BaseY(), QFontMetrics(larger).height());
    QVERIFY(large.BaseX() > units.BaseX());
    // Asking for the first font again after the larger one must not return the larger one's
    // measurements.
    QCOMPARE(DialogUnits::FromFont(font).BaseY(), units.BaseY());
  }

  // The window's icon is the drawn picture at whatever size is asked for, never larger; it
  // offers the usual sizes, and a greyed one for a disabled state.
  void theWindowIconIsTheDrawnPictureAtEachSize_data() {
    QTest::addColumn<QSize>("asked");
    QTest::addColumn<int>("side");
    QTest::addRow("16") << QSize(16, 16) << 16;
    QTest::addRow("32") << QSize(32, 32) << 32;
    // Not one of the sizes the icon lists, so the result must equal a picture drawn at 20 and not
    // one scaled from 16 or 24.
    QTest::addRow("20, between the usual sizes") << QSize(20, 20) << 20;
    QTest::addRow("256") << QSize(256, 256) << 256;
    // The picture is square, so the shorter side decides: 64 x 48 gives 48 x 48.
    QTest::addRow("wide") << QSize(64, 48) << 48;
  }
  void theWindowIconIsTheDrawnPictureAtEachSize() {
    QFETCH(QSize, asked);
    QFETCH(int, side);
    COrlinDlg dlg(NoPorts());
    const QIcon icon = dlg.windowIcon();
    QVERIFY(!icon.isNull());
    for (const int usual : {16, 24, 32, 48, 64, 128, 256})
      QVERIFY(icon.availableSizes().contains(QSize(usual, usual)));
    // QImage's comparison also takes the pixel format into account, so both sides are brought to
    // the same one first.
    const QImage shown = icon.pixmap(asked).toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(shown.size(), QSize(side, side));
    QCOMPARE(shown, DrawAppIcon(side).convertToFormat(QImage::Format_ARGB32));
    const QImage greyed =
        icon.pixmap(asked, QIcon::Disabled).toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(greyed.size(), QSize(side, side));
    QVERIFY(greyed != shown);
  }

  void messageMapCoversEveryCommand() {
    // 1014 is a command although the layout table has no control with that ID.
    const std::vector<int> ids = {
        1003, 1004, 1006, 1014,       1015,           1020,        1021,
        1033, 1034, 1035, 1042,       1051,           1050,        1054,
        2002, 2004, 2005, IDC_CANCEL, IDC_BACKUP_ALL, IDC_RESTORE, IDC_NEXT_PERSON};
    std::vector<int> mapped;
    for (const auto& entry : COrlinDlg::MessageMap()) {
      QVERIFY(entry.handler != nullptr);
      mapped.push_back(entry.id);
    }
    // Equal sizes, together with each ID being found exactly once below, mean the map has neither
    // duplicates nor entries beyond this list.
    QCOMPARE(mapped.size(), ids.size());
    for (int id : ids)
      QVERIFY2(std::count(mapped.begin(), mapped.end(), id) == 1, QByteArray::number(id));

    // SendCommand's result depends on the message map and not on whether a control with that ID
    // exists.
    COrlinDlg dlg(NoPorts());
    QVERIFY(dlg.SendCommand(IDC_ENROLL5));  // no control, yet a command
    QVERIFY(!dlg.SendCommand(IDC_ADMIN));   // a check box, not a command
    QVERIFY(!dlg.SendCommand(4242));
  }

  void buttonsDispatchThroughTheMessageMap() {
    COrlinDlg dlg(NoPorts());  // no ports: Open fails and says so
    auto* open = qobject_cast<QPushButton*>(dlg.GetDlgItem(IDC_OPEN));
    QVERIFY(open);
    // click() runs the handler before it returns, so the log can be read at once. It does nothing
    // on a disabled button, so Open also has to be enabled from the start.
    open->click();
    QVERIFY2(LogWithoutEchoes(dlg).startsWith(QStringLiteral("Open failed.\n")),
             qPrintable(LogWithoutEchoes(dlg)));
  }

  void postedCommandArrivesOnTheDialogThread() {
    COrlinDlg dlg(NoPorts());
    // The join makes sure the post is complete, and it keeps the captured reference to dlg valid
    // for the thread's whole life.
    std::thread([&dlg] { dlg.PostCommand(IDC_OPEN); }).join();
    // No events have been processed yet, so an empty log shows that PostCommand only queued the
    // command and did not run it on the worker.
    QCOMPARE(LogWithoutEchoes(dlg), QString());
    // Processes events while it waits, which is what lets the posted command run.
    QTRY_VERIFY_WITH_TIMEOUT(LogWithoutEchoes(dlg).startsWith(QStringLiteral("Open failed.\n")),
                             30000);
  }

  // Neither key ends the console, wherever the focus is; Enter on a button presses it.
  void enterAndEscapeNeverEndTheDialog_data() {
    QTest::addColumn<int>("focusId");
    // The text each press of Enter must log; empty means that none of the keys may log anything.
    QTest::addColumn<QString>("log");
    QTest::addRow("user ID field") << int(IDC_USER_ID) << QString();
    QTest::addRow("name field") << int(IDC_NAME) << QString();
    QTest::addRow("admin box") << int(IDC_ADMIN) << QString();
    QTest::addRow("port list") << int(IDC_PORT) << QString();
    QTest::addRow("baud list") << int(IDC_BAUD) << QString();
    QTest::addRow("time-out field") << int(IDC_TIMEOUT) << QString();
    QTest::addRow("template ID field") << int(IDC_TEMPLATE_ID) << QString();
    QTest::addRow("log pane") << int(IDC_LOG) << QString();
    QTest::addRow("time stamps box") << int(IDC_TIMESTAMPS) << QString();
    QTest::addRow("Open button presses it") << int(IDC_OPEN) << QStringLiteral("Open failed.\n");
  }
  void enterAndEscapeNeverEndTheDialog() {
    QFETCH(int, focusId);
    QFETCH(QString, log);
    COrlinDlg dlg(NoPorts());
    dlg.show();
    // The window must be on screen before focus and key presses are tried.
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    QWidget* target = dlg.GetDlgItem(focusId);
    target->setFocus(Qt::OtherFocusReason);
    // The focus may land on a child of the control, such as the line edit inside an editable combo
    // box, so keys go to the widget that really has it.
    QWidget* receiver = QApplication::focusWidget();
    QVERIFY(receiver == target || target->isAncestorOf(receiver));
    // Key_Return is the main key and Key_Enter the one on the number pad; Qt reports them
    // separately, so both need checking.
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
      QTest::keyClick(receiver, key);
      QVERIFY2(dlg.isVisible(), QByteArray::number(key, 16));
    }
    // Return and Enter each pressed the focused button (a failed open, its cause after it);
    // nothing else logs.
    if (log.isEmpty()) {
      QCOMPARE(LogWithoutEchoes(dlg), QString());
    } else {
      QCOMPARE(LogWithoutEchoes(dlg).count(log), 2);
      QVERIFY(LogWithoutEchoes(dlg).startsWith(log));
    }
  }

  // A long name in the narrow port box shows both its ends, the middle elided, and the whole
  // in its tooltip; the whole is what Open opens. With the focus, the field shows it to edit.
  void aLongPortNameShowsBothEnds_data() {
    // Whether the name comes from the port list or only from the port option; the field must
    // behave the same in both cases.
    QTest::addColumn<bool>("listed");
    QTest::addRow("listed by the system") << true;
    QTest::addRow("given on the command line") << false;
  }
  void aLongPortNameShowsBothEnds() {
    QFETCH(bool, listed);
    const QString name = QStringLiteral(
        "/dev/serial/by-id/usb-Silicon_Labs_CP2102N_USB_to_UART_Bridge_Controller_"
        "8a3c4e5f9a2bec11-if00-port0");
    DialogOptions options;
    options.ports = [listed, name] {
      return listed ? std::vector<PortEntry>{{name, true, QStringLiteral("CP2102N Bridge")}}
                    : std::vector<PortEntry>{};
    };
    if (!listed) options.port = name;
    COrlinDlg dlg(options);
    dlg.show();
    dlg.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    // Puts the focus elsewhere first, since the port field shows its whole text while it has the
    // focus.
    dlg.GetDlgItem(IDC_NAME)->setFocus(Qt::OtherFocusReason);
    auto* combo = qobject_cast<QComboBox*>(dlg.GetDlgItem(IDC_PORT));
    auto* edit = qobject_cast<MiddleElidedEdit*>(combo->lineEdit());
    QVERIFY(edit);
    // Only the start is compared, because the field's text may go on after the name.
    QVERIFY2(edit->text().startsWith(name), qPrintable(edit->text()));
    const QString shown = edit->shownText();
    QVERIFY2(shown.contains(u'\u2026'), qPrintable(shown));
    QVERIFY2(shown.startsWith(QStringLiteral("/dev/")), qPrintable(shown));
    // Uses the end of the field's own text, not of the name, for the same reason.
    QVERIFY2(shown.endsWith(edit->text().right(3)), qPrintable(shown));
    QVERIFY(edit->fontMetrics().horizontalAdvance(shown) < edit->width());
    // Reading the control gives the bare name, whatever the field shows or adds after it.
    QCOMPARE(dlg.GetTrimmedText(IDC_PORT), name);

    // Sent directly to the field, so the test depends neither on the mouse position nor on the
    // hover delay.
    QHelpEvent tip(QEvent::ToolTip, QPoint(2, 2), edit->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(edit, &tip);
    QTRY_VERIFY2(QToolTip::text().contains(name), qPrintable(QToolTip::text()));

    edit->setFocus(Qt::MouseFocusReason);
    QCOMPARE(edit->shownText(), edit->text());
    dlg.SendCommand(IDC_OPEN);
    // The log must carry the full name, which shows that the elided form was for display only and
    // never reached Open.
    QVERIFY2(dlg.LogText().contains(name), qPrintable(dlg.LogText()));
  }

  void numberFieldsTakeDigitsOnly() {
    COrlinDlg dlg(NoPorts());
    auto* id = qobject_cast<QLineEdit*>(dlg.GetDlgItem(IDC_USER_ID));
    QVERIFY(id);
    // Typed key by key, because setText() would bypass a validator. The letter, the space and the
    // minus sign are each dropped while the digits around them stay: "4a2 -" leaves "42".
    QTest::keyClicks(id, QStringLiteral("4a2 -"));
    QCOMPARE(id->text(), QStringLiteral("42"));
    auto* name = qobject_cast<QLineEdit*>(dlg.GetDlgItem(IDC_NAME));
    // The name field is the contrast: it takes letters, spaces and digits unchanged.
    QTest::keyClicks(name, QStringLiteral("Ann 2"));
    QCOMPARE(name->text(), QStringLiteral("Ann 2"));
  }
};

// Supplies main() with a QApplication, which widgets need. The .moc file is included below because
// the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(DialogLayoutTest)
#include "tst_dialog_layout.moc"
