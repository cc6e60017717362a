// The inventory's modules in the port list: by name before the ports, each with its baud
// rate, and the log's header naming the module of the port.
#include <QComboBox>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "log_file.h"
#include "orlin_dlg.h"
#include "port_list.h"
#include "resource.h"

using namespace orlin::console;

namespace {

// Gives null for a control that is not a combo box. The tests use the result unchecked, so pass
// only ids of combo boxes.
QComboBox* Combo(COrlinDlg& dlg, int id) { return qobject_cast<QComboBox*>(dlg.GetDlgItem(id)); }

// Two modules and two local ports with nothing in common, so each entry in the list can be traced
// to its source. The two baud rates differ, which lets a test see which module set the rate.
DialogOptions WithModules() {
  DialogOptions options;
  options.ports = [] {
    return std::vector<PortEntry>{{"/dev/ttyS0", false}, {"/dev/ttyUSB0", true}};
  };
  orlin::ops::InventoryModule door3;
  door3.name = "door3";
  door3.port = "rfc2217://10.0.0.3:4001";
  door3.baud = 921600;
  orlin::ops::InventoryModule door1;
  door1.name = "door1";
  door1.port = "/dev/ttyS5";
  door1.baud = 9600;
  // door3 stands first on purpose: the list must keep the order given here, and sorting by name
  // would put door1 on top.
  options.modules = {door3, door1};
  return options;
}

}  // namespace

class InventoryPortsTest : public QObject {
  Q_OBJECT

 private slots:
  void modulesComeFirstByName() {
    COrlinDlg dlg(WithModules());
    QComboBox* port = Combo(dlg, IDC_PORT);
    QStringList data, texts;
    // The data holds the bare port, the text what the user sees; for a module the text has its
    // name in front.
    for (int i = 0; i < port->count(); ++i) {
      data << port->itemData(i).toString();
      texts << port->itemText(i);
    }
    QCOMPARE(data,
             (QStringList{"rfc2217://10.0.0.3:4001", "/dev/ttyS5", "/dev/ttyS0", "/dev/ttyUSB0"}));
    // Only the modules' texts are checked; how local ports are worded is left open here.
    QCOMPARE(texts.mid(0, 2),
             (QStringList{QString::fromUtf8("door3 \u2014 rfc2217://10.0.0.3:4001"),
                          QString::fromUtf8("door1 \u2014 /dev/ttyS5")}));
    // The local ports keep their preselection: the USB adapter.
    QCOMPARE(port->currentData().toString(), QStringLiteral("/dev/ttyUSB0"));

    // Choosing a module chooses its port and its baud rate.
    QComboBox* baud = Combo(dlg, IDC_BAUD);
    // The selection starts on the USB adapter at index 3, so this is a real change of index.
    port->setCurrentIndex(0);
    QCOMPARE(dlg.GetTrimmedText(IDC_PORT), QStringLiteral("rfc2217://10.0.0.3:4001"));
    QCOMPARE(baud->currentText(), QStringLiteral("921600"));
    port->setCurrentIndex(1);
    QCOMPARE(baud->currentText(), QStringLiteral("9600"));
    port->setCurrentIndex(2);
    QCOMPARE(baud->currentText(), QStringLiteral("9600"));  // a local port leaves the rate
  }

  void withoutLocalPortsTheFirstModuleIsChosen() {
    DialogOptions options = WithModules();
    // Replaces only the local ports; both modules stay in the options.
    options.ports = [] { return std::vector<PortEntry>{}; };
    COrlinDlg dlg(options);
    QCOMPARE(dlg.GetTrimmedText(IDC_PORT), QStringLiteral("rfc2217://10.0.0.3:4001"));
    QCOMPARE(Combo(dlg, IDC_BAUD)->currentText(), QStringLiteral("921600"));
  }

  void theLogHeaderNamesTheModule() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("orlin.log"));
    LogFile file;
    QString error;
    QVERIFY2(file.Open(path, &error), qPrintable(error));
    DialogOptions options = WithModules();
    options.logFile = &file;
    // The port of the second module, so a header that simply named the first one would fail.
    options.port = QStringLiteral("/dev/ttyS5");
    {
      // The dialog gets a plain pointer to the log file, so the file is declared outside this
      // block and outlives it.
      COrlinDlg dlg(options);
      QCOMPARE(dlg.GetTrimmedText(IDC_PORT), QStringLiteral("/dev/ttyS5"));
    }
    QFile log(path);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    // The comma after the port shows that the header goes on after the complete port name.
    QVERIFY2(text.contains(QString::fromUtf8("port door1 \u2014 /dev/ttyS5, ")), qPrintable(text));
  }
};

QTEST_MAIN(InventoryPortsTest)
#include "tst_inventory_ports.moc"
