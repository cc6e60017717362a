// The port and baud lists: natural order, which port is preselected, --port and --baud, and
// how the baud text becomes a rate.
#include <QComboBox>
#include <QLineEdit>
#include <QtTest>
#include <climits>

#include "baud_rate.h"
#include "orlin_dlg.h"
#include "port_list.h"
#include "resource.h"

using namespace orlin::console;

namespace {

// "name*" marks a USB serial adapter.
std::vector<PortEntry> Ports(const QStringList& names) {
  std::vector<PortEntry> ports;
  for (QString name : names) {
    const bool usb = name.endsWith(u'*');
    if (usb) name.chop(1);
    ports.push_back(PortEntry{name, usb});
  }
  return ports;
}

QStringList Items(const QComboBox* combo) {
  QStringList items;
  for (int i = 0; i < combo->count(); ++i) items << combo->itemText(i);
  return items;
}

QComboBox* Combo(COrlinDlg& dlg, int id) { return qobject_cast<QComboBox*>(dlg.GetDlgItem(id)); }

}  // namespace

class PortListTest : public QObject {
  Q_OBJECT

 private slots:
  void listAndPreselection_data() {
    QTest::addColumn<QStringList>("found");
    QTest::addColumn<QString>("port");  // --port
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QString>("selected");
    QTest::addRow("COM5 among others") << QStringList{"COM1", "COM3", "COM5"} << ""
                                       << QStringList{"COM1", "COM3", "COM5"} << "COM5";
    QTest::addRow("no COM5: the first") << QStringList{"COM7", "COM2"} << ""
                                        << QStringList{"COM2", "COM7"} << "COM2";
    QTest::addRow("numbers by value") << QStringList{"COM10", "COM2", "COM1"} << ""
                                      << QStringList{"COM1", "COM2", "COM10"} << "COM1";
    QTest::addRow("com5 in any case") << QStringList{"com5", "COM3"} << ""
                                      << QStringList{"COM3", "com5"} << "com5";
    QTest::addRow("COM5 before a USB adapter") << QStringList{"COM3*", "COM5"} << ""
                                               << QStringList{"COM3", "COM5"} << "COM5";
    QTest::addRow("USB adapter before built-in ports")
        << QStringList{"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyUSB0*"} << ""
        << QStringList{"/dev/ttyS0", "/dev/ttyS1", "/dev/ttyUSB0"} << "/dev/ttyUSB0";
    QTest::addRow("first of several adapters")
        << QStringList{"/dev/ttyUSB1*", "/dev/ttyACM0*", "/dev/ttyUSB0*"} << ""
        << QStringList{"/dev/ttyACM0", "/dev/ttyUSB0", "/dev/ttyUSB1"} << "/dev/ttyACM0";
    QTest::addRow("ttyS by value") << QStringList{"/dev/ttyS10", "/dev/ttyS2"} << ""
                                   << QStringList{"/dev/ttyS2", "/dev/ttyS10"} << "/dev/ttyS2";
    QTest::addRow("adapter known by vendor ID only")
        << QStringList{"/dev/ttyXR0*", "/dev/ttyS0"} << ""
        << QStringList{"/dev/ttyS0", "/dev/ttyXR0"} << "/dev/ttyXR0";
    QTest::addRow("none") << QStringList{} << "" << QStringList{} << "";
    QTest::addRow("--port adds a path") << QStringList{"COM5"} << "/dev/pts/7"
                                        << QStringList{"COM5", "/dev/pts/7"} << "/dev/pts/7";
    QTest::addRow("--port selects a listed port") << QStringList{"COM3", "COM5"} << "COM3"
                                                  << QStringList{"COM3", "COM5"} << "COM3";
    QTest::addRow("--port with no ports") << QStringList{} << "ttyUSB0"
                                          << QStringList{"ttyUSB0"} << "ttyUSB0";
  }
  void listAndPreselection() {
    QFETCH(QStringList, found);
    QFETCH(QString, port);
    QFETCH(QStringList, listed);
    QFETCH(QString, selected);
    DialogOptions options;
    options.ports = [found] { return Ports(found); };
    options.port = port;
    COrlinDlg dlg(options);
    QComboBox* combo = Combo(dlg, IDC_PORT);
    QCOMPARE(Items(combo), listed);
    QCOMPARE(combo->currentText(), selected);
    QCOMPARE(dlg.GetTrimmedText(IDC_PORT), selected);
    if (selected.isEmpty()) QCOMPARE(combo->currentIndex(), -1);
  }

  void portCanBeTyped() {
    DialogOptions options;
    options.ports = [] { return Ports({"COM5"}); };
    COrlinDlg dlg(options);
    QComboBox* combo = Combo(dlg, IDC_PORT);
    QVERIFY(combo->isEditable());
    combo->lineEdit()->selectAll();
    QTest::keyClicks(combo->lineEdit(), QStringLiteral("/dev/serial/by-id/usb-x"));
    QCOMPARE(dlg.GetTrimmedText(IDC_PORT), QStringLiteral("/dev/serial/by-id/usb-x"));
    QCOMPARE(combo->count(), 1);  // typing does not add to the list
  }

  void naturalLess_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("less");
    QTest::addRow("2 < 10") << "COM2" << "COM10" << true;
    QTest::addRow("10 > 2") << "COM10" << "COM2" << false;
    QTest::addRow("equal") << "COM5" << "COM5" << false;
    QTest::addRow("prefix first") << "COM" << "COM1" << true;
    QTest::addRow("letters before digits") << "ttyACM0" << "ttyS0" << true;
    QTest::addRow("case folded") << "ttyacm9" << "ttyUSB0" << true;
    QTest::addRow("long numbers") << "x99999999999999999999" << "x100000000000000000000" << true;
  }
  void naturalLess() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, less);
    QCOMPARE(NaturalLess(a, b), less);
  }

  void baudList_data() {
    QTest::addColumn<QString>("baud");  // --baud
    QTest::addColumn<QStringList>("listed");
    QTest::addColumn<QString>("selected");
    const QStringList rates{"9600",   "19200",  "38400",  "57600",
                            "115200", "230400", "460800", "921600"};
    QTest::addRow("default") << "" << rates << "115200";
    QTest::addRow("--baud listed") << "9600" << rates << "9600";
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
    QCOMPARE(Items(Combo(dlg, IDC_BAUD)), listed);
    QCOMPARE(dlg.GetTrimmedText(IDC_BAUD), selected);
  }

  void baudRateFromText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("rate");
    QTest::addRow("empty is the default") << "" << 115200;
    QTest::addRow("number") << "9600" << 9600;
    QTest::addRow("not a number") << "fast" << 0;
    QTest::addRow("digits then letters") << "12ab" << 12;
    QTest::addRow("sign") << "-5" << -5;
    QTest::addRow("plus") << "+7" << 7;
    QTest::addRow("above int") << "99999999999" << INT_MAX;
    QTest::addRow("below int") << "-99999999999" << INT_MIN;
  }
  void baudRateFromText() {
    QFETCH(QString, text);
    QFETCH(int, rate);
    QCOMPARE(BaudRateFromText(text), rate);
  }
};

QTEST_MAIN(PortListTest)
#include "tst_port_list.moc"
