// The port and baud lists: natural order, which port is preselected, --port and --baud, how
// entries are shown, the refresh on hot-plug, remembered choices, the listing right after the
// first paint, and how the baud text becomes a rate.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <climits>
#include <memory>

#include "baud_rate.h"
#include "log_file.h"
#include "orlin_dlg.h"
#include "port_chooser.h"
#include "port_list.h"
#include "resource.h"
#include "serial_port.h"

using namespace orlin::console;

namespace {

// "name*" marks a USB serial adapter.
std::vector<PortEntry> Ports(const QStringList& names) {
  // The order of the names is kept, so a row can hand them over unsorted. "COM3*" becomes {"COM3",
  // true} and "COM3" becomes {"COM3", false}. The loop copies each name, so cutting the star
  // leaves the caller's list as it was.
  std::vector<PortEntry> ports;
  for (QString name : names) {
    const bool usb = name.endsWith(u'*');
    if (usb) name.chop(1);
    ports.push_back(PortEntry{name, usb});
  }
  return ports;
}

// The port names the list stands for (each entry shows a readable text of its own).
QStringList Items(const QComboBox* combo) {
  // Reads the data stored with each entry, not its text, so expectations hold full paths even
  // where the box shows "ttyS0" or "orlin-ttyS0 (missing)".
  QStringList items;
  for (int i = 0; i < combo->count(); ++i) items << combo->itemData(i).toString();
  return items;
}

// The counterpart of Items for checks on what the operator reads; the baud list is compared
// through it too.
QStringList Texts(const QComboBox* combo) {
  QStringList items;
  for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
  return items;
}

// The cast gives null for a control that is not a combo box, and callers use the result unchecked,
// so id must name one.
QComboBox* Combo(COrlinDlg& dlg, int id) { return qobject_cast<QComboBox*>(dlg.GetDlgItem(id)); }

}  // namespace

// The dialog tests replace the machine's ports with a function in DialogOptions::ports, so their
// results do not depend on the hardware present. Each test builds its own dialogs; a slot ending
// in _data supplies the rows for the slot of the same name.
class PortListTest : public QObject {
  Q_OBJECT

 private slots:
  // Without --port the rows fix this order of preference: COM5, then the first USB adapter in the
  // sorted list, then the first entry. "found" is what the port function returns, "listed" the
  // order expected in the box.
  void listAndPreselection_data() {
    QTest::addColumn<QStringList>("found");
    QTest::addColumn<QString>("port");  // --port
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QString>("selected");
    QTest::addRow("COM5 among others") << QStringList{"COM1", "COM3", "COM5"} << ""
                                       << QStringList{"COM1", "COM3", "COM5"} << "COM5";
    QTest::addRow("no COM5: the first")
        << QStringList{"COM7", "COM2"} << "" << QStringList{"COM2", "COM7"} << "COM2";
    // Compared as plain text, COM10 would come before COM2. With neither COM5 nor an adapter here,
    // the choice also depends on the sorting: COM1 is first only afterwards.
    QTest::addRow("numbers by value") << QStringList{"COM10", "COM2", "COM1"} << ""
                                      << QStringList{"COM1", "COM2", "COM10"} << "COM1";
    // The preference for COM5 ignores case, but the entry keeps the spelling it was found with.
    QTest::addRow("com5 in any case")
        << QStringList{"com5", "COM3"} << "" << QStringList{"COM3", "com5"} << "com5";
    QTest::addRow("COM5 before a USB adapter")
        << QStringList{"COM3*", "COM5"} << "" << QStringList{"COM3", "COM5"} << "COM5";
    QTest::addRow("USB adapter before built-in ports")
        << QStringList{"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyUSB0*"} << ""
        << QStringList{"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyUSB0"} << "/dev/ttyUSB0";
    // "First" means first after sorting: ttyUSB1 is found first, yet ttyACM0 is selected.
    QTest::addRow("first of several adapters")
        << QStringList{"/dev/ttyUSB1*", "/dev/ttyACM0*", "/dev/ttyUSB0*"} << ""
        << QStringList{"/dev/ttyACM0", "/dev/ttyUSB0", "/dev/ttyUSB1"} << "/dev/ttyACM0";
    QTest::addRow("ttyS by value") << QStringList{"/dev/ttyS10", "/dev/ttyS2"} << ""
                                   << QStringList{"/dev/ttyS2", "/dev/ttyS10"} << "/dev/ttyS2";
    // The USB mark decides, not a known name pattern such as ttyUSB or ttyACM.
    QTest::addRow("adapter known by vendor ID only")
        << QStringList{"/dev/ttyXR0*", "/dev/ttyS0"} << ""
        << QStringList{"/dev/ttyS0", "/dev/ttyXR0"} << "/dev/ttyXR0";
    QTest::addRow("none") << QStringList{} << "" << QStringList{} << "";
    // A given port that matches no entry goes at the end instead of being sorted in, and it is
    // selected even though COM5 is there.
    QTest::addRow("--port adds a path")
        << QStringList{"COM5"} << "/dev/pts/7" << QStringList{"COM5", "/dev/pts/7"} << "/dev/pts/7";
    QTest::addRow("--port selects a listed port")
        << QStringList{"COM3", "COM5"} << "COM3" << QStringList{"COM3", "COM5"} << "COM3";
    // With no entry to match, the name stays as given; no "/dev/" is put in front.
    QTest::addRow("--port with no ports")
        << QStringList{} << "ttyUSB0" << QStringList{"ttyUSB0"} << "ttyUSB0";
    // Another spelling of a listed port selects that entry and adds none.
#ifdef Q_OS_WIN
    QTest::addRow("--port as a device path") << QStringList{"COM2", "COM10"} << "\\\\.\\COM10"
                                             << QStringList{"COM2", "COM10"} << "COM10";
    QTest::addRow("--port in another case")
        << QStringList{"COM2", "COM10"} << "com10" << QStringList{"COM2", "COM10"} << "COM10";
#else
    // The bare name is matched to the listed /dev/ttyUSB0, so the selection holds the full path
    // and the list stays at two entries.
    QTest::addRow("--port as a bare name")
        << QStringList{"/dev/ttyS0", "/dev/ttyUSB0*"} << "ttyUSB0"
        << QStringList{"/dev/ttyS0", "/dev/ttyUSB0"} << "/dev/ttyUSB0";
#endif
  }
  void listAndPreselection() {
    QFETCH(QStringList, found);
    QFETCH(QString, port);
    QFETCH(QStringList, listed);
    QFETCH(QString, selected);
    DialogOptions options;
    options.ports = [found] { return Ports(found); };
    options.port = port;
    // listPortsAfterFirstPaint is not set here, so the list is already filled when the constructor
    // returns and can be checked without running the event loop.
    COrlinDlg dlg(options);
    QComboBox* combo = Combo(dlg, IDC_PORT);
    QCOMPARE(Items(combo), listed);
    QCOMPARE(combo->currentData().toString(), selected);
    QCOMPARE(dlg.GetTrimmedText(IDC_PORT), selected);
    // An empty list must leave no entry current, not merely an empty text.
    if (selected.isEmpty()) QCOMPARE(combo->currentIndex(), -1);
  }

  void portCanBeTyped() {
    DialogOptions options;
    options.ports = [] { return Ports({"COM5"}); };
    COrlinDlg dlg(options);
    QComboBox* combo = Combo(dlg, IDC_PORT);
    QVERIFY(combo->isEditable());
    // Selecting the preselected "COM5" first makes the typed keys replace it; otherwise they would
    // be added to it.
    combo->lineEdit()->selectAll();
    QTest::keyClicks(combo->lineEdit(), QStringLiteral("/dev/serial/by-id/usb-x"));
    QCOMPARE(dlg.GetTrimmedText(IDC_PORT), QStringLiteral("/dev/serial/by-id/usb-x"));
    QCOMPARE(combo->count(), 1);  // typing does not add to the list
  }

  void entriesAreReadableWithTheWholeStoryInTheTooltip() {
    DialogOptions options;
    // The fields are the path, the USB mark, a description and a stable link. The later ones may
    // be left out, which covers entries with less to tell.
    options.ports = [] {
      return std::vector<PortEntry>{
          {"/dev/ttyUSB0", true, "FTDI FT232R USB UART (USB 0403:6001, serial A10K5)",
           "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K5-if00-port0"},
          {"/dev/ttyS0", false, "serial8250 (platform)"},
          {"COM5", false, "\\Device\\Serial0"}};
    };
    options.port = QStringLiteral("/tmp/orlin-link");
    COrlinDlg dlg(options);
    QComboBox* combo = Combo(dlg, IDC_PORT);
    // The text drops "/dev/", and a USB adapter adds its description up to the bracket. The
    // descriptions of the other two ports appear only in their tooltips, and a path outside /dev
    // is shown whole.
    QCOMPARE(Texts(combo),
             (QStringList{"ttyS0", "ttyUSB0: FTDI FT232R USB UART", "COM5", "/tmp/orlin-link"}));
    QCOMPARE(combo->itemData(1, Qt::ToolTipRole).toString(),
             QStringLiteral("/dev/ttyUSB0\nFTDI FT232R USB UART (USB 0403:6001, serial A10K5)\n"
                            "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K5-if00-port0"));
    // Choosing an entry opens its path, whatever it shows; the box's tooltip tells the rest.
    combo->setCurrentIndex(1);
    // The box now shows "ttyUSB0: FTDI FT232R USB UART", so this proves that the text is turned
    // back into the path before use.
    QCOMPARE(dlg.GetTrimmedText(IDC_PORT), QStringLiteral("/dev/ttyUSB0"));
    QCOMPARE(combo->toolTip(), combo->itemData(1, Qt::ToolTipRole).toString());
  }

  void hotPlugRefreshesAndKeepsTheSelection() {
    QTemporaryDir dev;
    QVERIFY(dev.isValid());
    // Shared, because the dialog holds its own copy of the function: changing the list here
    // changes what the next listing returns.
    auto found =
        std::make_shared<QStringList>(QStringList{"/dev/orlin-ttyS0", "/dev/orlin-ttyUSB0*"});
    DialogOptions options;
    options.ports = [found] { return Ports(*found); };
    // The watched folder only triggers a refresh. The names listed still come from the function
    // above, so the file created below need not match them.
    options.portFolders = {dev.path()};
    COrlinDlg dlg(options);
    QComboBox* combo = Combo(dlg, IDC_PORT);
    QCOMPARE(dlg.GetTrimmedText(IDC_PORT), QStringLiteral("/dev/orlin-ttyUSB0"));
    // This is not the preferred port, so a refresh that chose afresh would jump back to the
    // adapter and be noticed.
    combo->setCurrentIndex(0);  // the operator picks ttyS0

    // An adapter is plugged in: its node appears in the watched folder.
    *found << "/dev/orlin-ttyACM0*";
    // The found list is extended before the file appears, since the refresh may read it as soon as
    // the folder changes.
    QFile(dev.filePath("ttyACM0")).open(QIODevice::WriteOnly);
    // The folder's change is reported through the event loop, which this macro keeps running. It
    // goes on as soon as the lists match; 30 seconds is only the limit.
    QTRY_COMPARE_WITH_TIMEOUT(
        Items(combo), (QStringList{"/dev/orlin-ttyACM0", "/dev/orlin-ttyS0", "/dev/orlin-ttyUSB0"}),
        30000);
    QCOMPARE(dlg.GetTrimmedText(IDC_PORT), QStringLiteral("/dev/orlin-ttyS0"));

    // The selected port goes away: it stays selected, shown as missing.
    *found = QStringList{"/dev/orlin-ttyACM0*"};
    QFile::remove(dev.filePath("ttyACM0"));
    // Both ttyS0 and ttyUSB0 are gone from the found list, but only the selected one is kept as an
    // entry.
    QTRY_COMPARE_WITH_TIMEOUT(Items(combo), (QStringList{"/dev/orlin-ttyACM0", "/dev/orlin-ttyS0"}),
                              30000);
    // "(missing)" belongs to the shown text alone; the path read from the box stays usable if the
    // port comes back.
    QCOMPARE(combo->currentText(), QStringLiteral("orlin-ttyS0 (missing)"));
    QCOMPARE(dlg.GetTrimmedText(IDC_PORT), QStringLiteral("/dev/orlin-ttyS0"));
  }

  void choicesAreRememberedAcrossDialogs() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QSettings settings(folder.filePath("orlin.ini"), QSettings::IniFormat);
    DialogOptions options;
    options.ports = [] { return Ports({"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyUSB0*"}); };
    // The dialogs get a pointer, so the settings must outlive them. Each dialog lives in a block
    // of its own and is gone before the next one reads what was kept.
    options.settings = &settings;
    {
      COrlinDlg first(options);
      QCOMPARE(first.GetTrimmedText(IDC_PORT),
               QStringLiteral("/dev/ttyUSB0"));  // nothing remembered yet
      QVERIFY(
          qobject_cast<QCheckBox*>(first.GetDlgItem(IDC_RECONNECT))->isChecked());  // on by default
      // What an open that worked keeps, and the reconnect choice.
      settings.setValue("port", "/dev/ttyS1");
      // No port is opened in this test, so the values are written directly under the keys the next
      // dialog reads.
      settings.setValue("baud", "9600");
      qobject_cast<QCheckBox*>(first.GetDlgItem(IDC_RECONNECT))->setChecked(false);
      first.move(40, 30);
      first.reject();
    }
    {
      COrlinDlg second(options);
      // The remembered port wins over ttyUSB0, which the first dialog preferred with the same
      // ports.
      QCOMPARE(second.GetTrimmedText(IDC_PORT), QStringLiteral("/dev/ttyS1"));
      QCOMPARE(second.GetTrimmedText(IDC_BAUD), QStringLiteral("9600"));
      QVERIFY(!qobject_cast<QCheckBox*>(second.GetDlgItem(IDC_RECONNECT))->isChecked());
      QCOMPARE(settings.value("window/position").toPoint(), QPoint(40, 30));
    }
    // The command line wins.
    DialogOptions given = options;
    // The copy still points to the same settings, which hold ttyS1 and 9600, so the values checked
    // below can only come from the options.
    given.port = QStringLiteral("/dev/ttyS0");
    given.baud = QStringLiteral("57600");
    {
      COrlinDlg third(given);
      QCOMPARE(third.GetTrimmedText(IDC_PORT), QStringLiteral("/dev/ttyS0"));
      QCOMPARE(third.GetTrimmedText(IDC_BAUD), QStringLiteral("57600"));
    }
    // A remembered port that has gone is shown as missing, not replaced.
    settings.setValue("port", "/dev/orlin-gone0");
    {
      COrlinDlg fourth(options);
      QComboBox* combo = Combo(fourth, IDC_PORT);
      // ttyUSB0 is present and would be preferred, yet the absent port stays selected, so a later
      // open does not silently go to another device.
      QCOMPARE(fourth.GetTrimmedText(IDC_PORT), QStringLiteral("/dev/orlin-gone0"));
      QCOMPARE(combo->currentText(), QStringLiteral("orlin-gone0 (missing)"));
    }
  }

  // As the program has it: the window is painted before the ports are looked for; they come
  // right after, the preferred one selected unless a port was given or remembered, and the log
  // file's header names the port selected.
  void thePortsAreListedRightAfterTheFirstPaint_data() {
    QTest::addColumn<QString>("port");  // --port
    QTest::addColumn<QString>("remembered");
    QTest::addColumn<QString>("selected");
    QTest::addRow("nothing given") << ""
                                   << ""
                                   << "/dev/orlin-ttyUSB0";
    QTest::addRow("--port") << "/dev/orlin-ttyS1"
                            << ""
                            << "/dev/orlin-ttyS1";
    QTest::addRow("remembered") << ""
                                << "/dev/orlin-ttyS1"
                                << "/dev/orlin-ttyS1";
  }
  void thePortsAreListedRightAfterTheFirstPaint() {
    QFETCH(QString, port);
    QFETCH(QString, remembered);
    QFETCH(QString, selected);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QSettings settings(folder.filePath("orlin.ini"), QSettings::IniFormat);
    // Without a remembered port the key is not written at all, as on a first run.
    if (!remembered.isEmpty()) settings.setValue("port", remembered);
    LogFile logFile;
    QString error;
    QVERIFY2(logFile.Open(folder.filePath("log.txt"), &error), qPrintable(error));
    auto listings = std::make_shared<int>(0);
    DialogOptions options;
    options.ports = [listings] {
      ++*listings;
      return Ports({"/dev/orlin-ttyS0", "/dev/orlin-ttyS1", "/dev/orlin-ttyUSB0*"});
    };
    options.portFolders = {folder.path()};
    options.port = port;
    options.settings = &settings;
    options.logFile = &logFile;
    options.listPortsAfterFirstPaint = true;
    COrlinDlg dlg(options);
    // How many listings there had been when the window was first painted.
    struct FirstPaint : QObject {
      // The count is shared with the port function, so the filter sees listings made after it was
      // installed.
      std::shared_ptr<int> listings;
      int atFirstPaint = -1;
      bool eventFilter(QObject*, QEvent* event) override {
        // A filter sees the event before the dialog does. The -1 marks that no paint has come yet,
        // so later paints do not overwrite the first count.
        if (event->type() == QEvent::Paint && atFirstPaint < 0) atFirstPaint = *listings;
        return false;
      }
    } paint;
    paint.listings = listings;
    dlg.installEventFilter(&paint);
    QCOMPARE(*listings, 0);
    // The spy is in place before the window is shown, so the signal cannot be missed.
    QSignalSpy listed(dlg.PortList(), &PortChooser::portsChanged);
    dlg.show();
    QVERIFY(listed.wait(30000));
    QCOMPARE(paint.atFirstPaint, 0);
    // One listing serves the whole start; a second would mean the ports were searched again for
    // nothing.
    QCOMPARE(*listings, 1);
    QCOMPARE(Items(Combo(dlg, IDC_PORT)),
             (QStringList{"/dev/orlin-ttyS0", "/dev/orlin-ttyS1", "/dev/orlin-ttyUSB0"}));
    QCOMPARE(dlg.GetTrimmedText(IDC_PORT), selected);
    QFile log(folder.filePath("log.txt"));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString header = QString::fromUtf8(log.readLine());
    // The comma after the port closes the match: ", port /dev/orlin-ttyS1," would not accept a
    // header naming ttyS10.
    QVERIFY2(header.contains(QStringLiteral("=== orlin ")) &&
                 header.contains(QStringLiteral(", port ") + selected + u','),
             qPrintable(header));
  }

  // In demo mode the simulated module starts after the first paint too, its port selected
  // and opened by Open.
  void theDemosModuleStartsRightAfterTheFirstPaint() {
#ifdef Q_OS_WIN
    QSKIP("the simulated module serves a pseudo-terminal, which Windows does not have");
#endif
    DialogOptions options;
    options.ports = [] { return Ports({"/dev/orlin-ttyS0"}); };
    options.portFolders = {QDir::tempPath()};
    options.demo = true;
    options.demoFast = true;
    options.listPortsAfterFirstPaint = true;
    COrlinDlg dlg(options);
    QCOMPARE(dlg.LogText(), QString());
    QSignalSpy listed(dlg.PortList(), &PortChooser::portsChanged);
    dlg.show();
    QVERIFY(listed.wait(30000));
    const QString port = dlg.GetTrimmedText(IDC_PORT);
    // The pseudo-terminal's name is not known beforehand, so the test checks only that it is under
    // /dev/ and is not the one port the function returned.
    QVERIFY2(port.startsWith(QStringLiteral("/dev/")) && port != QStringLiteral("/dev/orlin-ttyS0"),
             qPrintable(port));
    QCOMPARE(dlg.LogText(), QStringLiteral("Simulated module on %1.\n").arg(port));
    QVERIFY(dlg.SendCommand(IDC_OPEN));
    QVERIFY(dlg.IsConnected());
    // The port outlives the dialog by design; the next test must find it closed.
    SerialClose();
  }

  // Open pressed before the listing came lists first and opens the port it offers.
  void anOpenBeforeTheListingListsFirst() {
    auto listings = std::make_shared<int>(0);
    DialogOptions options;
    options.ports = [listings] {
      ++*listings;
      return Ports({"/dev/orlin-none0*"});
    };
    options.portFolders = {QDir::tempPath()};
    options.listPortsAfterFirstPaint = true;
    COrlinDlg dlg(options);
    QSignalSpy listed(dlg.PortList(), &PortChooser::portsChanged);
    // The dialog is never shown, so no paint can start the listing; only this command can. True
    // does not mean the port opened, as the failure logged below shows.
    QVERIFY(dlg.SendCommand(IDC_OPEN));
    // There is no wait in between, so the listing was finished before the command returned.
    QCOMPARE(listed.count(), 1);
    QCOMPARE(*listings, 1);
    QCOMPARE(dlg.GetTrimmedText(IDC_PORT), QStringLiteral("/dev/orlin-none0"));
    // The port it offered was tried (there is none by that name).
    QVERIFY2(dlg.LogText().contains(QStringLiteral("Open failed.")), qPrintable(dlg.LogText()));
  }

  void baudList_data() {
    QTest::addColumn<QString>("baud");  // --baud
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QString>("selected");
    const QStringList rates{"9600",   "19200",  "38400",  "57600",
                            "115200", "230400", "460800", "921600"};
    QTest::addRow("default") << "" << rates << "115200";
    QTest::addRow("--baud listed") << "9600" << rates << "9600";
    // By value 250000 belongs after 230400, but an added rate goes to the end. It is appended to a
    // copy, which leaves the shared list of rates unchanged.
    QTest::addRow("--baud added") << "250000" << (QStringList(rates) << "250000") << "250000";
  }
  void baudList() {
    QFETCH(QString, baud);
    QFETCH(QStringList, listed);
    QFETCH(QString, selected);
    DialogOptions options;
    options.ports = [] { return std::vector<PortEntry>{}; };
    options.baud = baud;
    COrlinDlg dlg(options);
    QCOMPARE(Texts(Combo(dlg, IDC_BAUD)), listed);
    QCOMPARE(dlg.GetTrimmedText(IDC_BAUD), selected);
  }

  // Leading digits count and the rest is ignored, so "12ab" gives 12; text without a number gives
  // 0. Zero and negative values are passed on, so a caller has to tell them from a usable rate.
  void baudRateFromText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("rate");
    QTest::addRow("empty is the default") << "" << 115200;
    QTest::addRow("number") << "9600" << 9600;
    QTest::addRow("not a number") << "fast" << 0;
    QTest::addRow("digits then letters") << "12ab" << 12;
    QTest::addRow("sign") << "-5" << -5;
    QTest::addRow("plus") << "+7" << 7;
    // 99999999999 does not fit in an int. The result stops at the nearest limit instead of
    // wrapping round to an unrelated rate.
    QTest::addRow("above int") << "99999999999" << INT_MAX;
    QTest::addRow("below int") << "-99999999999" << INT_MIN;
  }
  void baudRateFromText() {
    QFETCH(QString, text);
    QFETCH(int, rate);
    QCOMPARE(BaudRateFromText(text), rate);
  }
};

// Supplies main() with the application object that widgets need. The .moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(PortListTest)
#include "tst_port_list.moc"
