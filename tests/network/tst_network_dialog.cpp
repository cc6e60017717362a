// The dialog on a network port: the URL typed into the port box, Open, Get Device Status and
// Snap & Upload through ser2net serving the simulator, the name remembered, and a ser2net that
// goes away and comes back (Reconnect opens the same name again).
#include <QCheckBox>
#include <QComboBox>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>

#include "fixed_prompt.h"
#include "network_peers.h"
#include "orlin_dlg.h"
#include "protocol.h"
#include "pty_simulator.h"
#include "resource.h"
#include "serial_port.h"

using orlin::net::test::Ser2net;

class NetworkDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { OpenLink({}); }

  void openStatusSnapshotAndReconnect_data() {
    QTest::addColumn<bool>("rfc2217");
    QTest::newRow("rfc2217") << true;
    QTest::newRow("socket") << false;
  }

  void openStatusSnapshotAndReconnect() {
    if (!Ser2net::Installed()) QSKIP("ser2net is not installed (scripts/deps)");
    QFETCH(bool, rfc2217);
    const Ser2net::Mode mode = rfc2217 ? Ser2net::Mode::kRfc2217 : Ser2net::Mode::kRaw;
    QTemporaryDir dir;
    orlin::sim::PtySimulator simulator;
    std::string error;
    QVERIFY2(simulator.Start(&error), error.c_str());
    Ser2net server;
    QVERIFY2(server.Start(simulator.PortPath(), mode, error), error.c_str());
    const QString url = QString::fromStdString(server.Url());

    QSettings settings(dir.filePath(QStringLiteral("orlin.ini")), QSettings::IniFormat);
    DialogOptions options;
    options.ports = [] { return std::vector<orlin::console::PortEntry>{}; };
    options.portFolders = {dir.path()};
    options.settings = &settings;
    const QString picture = dir.filePath(QStringLiteral("capture.jpg"));
    orlin::ops::FixedPrompt prompt(true, picture.toStdString());
    {
      COrlinDlg dlg(options);
      dlg.SetPrompt(&prompt);
      const auto run = [&dlg](int id) {
        dlg.SendCommand(id);
        return QTest::qWaitFor(
            [&dlg] { return !dlg.ExchangeRunning() && dlg.RunningWorkers() == 0; }, 30000);
      };
      auto* port = qobject_cast<QComboBox*>(dlg.GetDlgItem(IDC_PORT));
      QVERIFY(port != nullptr);
      port->setEditText(url);
      dlg.SendCommand(IDC_OPEN);
      QVERIFY2(dlg.IsConnected(), qPrintable(dlg.LogText()));
      QVERIFY2(dlg.LogText().contains(QStringLiteral("Serial opened & protocol init.\n") + url +
                                      QStringLiteral(": network round trip ")),
               qPrintable(dlg.LogText()));
      QVERIFY(run(IDC_GET_STATUS));
      QVERIFY2(dlg.LogText().endsWith(QStringLiteral("OK\nStatus=Standby\n")),
               qPrintable(dlg.LogText()));
      QVERIFY(run(IDC_SNAP_UPLOAD));
      QVERIFY2(
          dlg.LogText().endsWith(QStringLiteral("OK\nOK\nImage saved.\npath=") + picture + u'\n'),
          qPrintable(dlg.LogText()));
      QFile file(picture);
      QVERIFY(file.open(QIODevice::ReadOnly));
      const std::vector<uint8_t> jpeg = simulator.Module().SnapshotJpeg();
      QCOMPARE(file.readAll(), QByteArray(reinterpret_cast<const char*>(jpeg.data()),
                                          static_cast<qsizetype>(jpeg.size())));

      // The server goes away: the line is lost; once it is back, the same name opens again.
      QVERIFY(qobject_cast<QCheckBox*>(dlg.GetDlgItem(IDC_RECONNECT))->isChecked());
      const uint16_t tcpPort = server.Port();
      server.Stop(SIGKILL);
      QTRY_VERIFY_WITH_TIMEOUT(!dlg.IsConnected(), 30000);
      QVERIFY2(dlg.LogText().contains(QStringLiteral("Port lost: ") + url),
               qPrintable(dlg.LogText()));
      QVERIFY(dlg.IsReconnectPending());
      QVERIFY2(server.Start(simulator.PortPath(), mode, error, true, tcpPort), error.c_str());
      QTRY_VERIFY_WITH_TIMEOUT(dlg.IsConnected(), 30000);
      QVERIFY2(dlg.LogText().contains(QStringLiteral("Port back: reconnected to ") + url),
               qPrintable(dlg.LogText()));
      QVERIFY(run(IDC_GET_STATUS));
      QVERIFY(dlg.LogText().endsWith(QStringLiteral("OK\nStatus=Standby\n")));
      dlg.SendCommand(IDC_CLOSE);
    }
    // Remembered: the next dialog has the name in its port box.
    COrlinDlg again(options);
    QCOMPARE(qobject_cast<QComboBox*>(again.GetDlgItem(IDC_PORT))->currentText(), url);
    SerialClose();
  }
};

QTEST_MAIN(NetworkDialogTest)
#include "tst_network_dialog.moc"
