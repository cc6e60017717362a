// The dialog on a network port: the URL typed into the port box, Open, Get Device Status and
// Snap & Upload through ser2net serving the simulator, the name remembered, and a ser2net that
// goes away and comes back (Reconnect opens the same name again); an open that a silent server
// holds up while the window goes on, and one abandoned.
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

#include "fixed_prompt.h"
#include "network_peers.h"
#include "orlin_dlg.h"
#include "protocol.h"
#include "pty_simulator.h"
#include "resource.h"
#include "serial_port.h"

using orlin::net::test::Ser2net;

namespace {

// Listens on 127.0.0.1 (on port, or a free one) and never answers: the kernel completes the
// connection, nobody speaks.
class SilentServer {
 public:
  explicit SilentServer(uint16_t port = 0) {
    m_fd = socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    if (m_fd >= 0) setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    socklen_t size = sizeof address;
    if (m_fd < 0 || bind(m_fd, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        listen(m_fd, 4) != 0 ||
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
      return;
    m_port = ntohs(address.sin_port);
  }
  ~SilentServer() {
    for (const int taken : m_taken) close(taken);
    if (m_fd >= 0) close(m_fd);
  }
  // Whether a client has connected since the last call; its connection is kept, silent.
  bool TakeConnection() {
    pollfd ready{m_fd, POLLIN, 0};
    if (poll(&ready, 1, 0) != 1) return false;
    const int taken = accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (taken < 0) return false;
    m_taken.push_back(taken);
    return true;
  }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;
  // 0 when it could not listen.
  uint16_t Port() const { return m_port; }

 private:
  int m_fd = -1;
  uint16_t m_port = 0;
  std::vector<int> m_taken;
};

// What follows an open that a silent server holds up.
enum class Then { kWait, kAbandon, kCloseDialog };

bool Enabled(const COrlinDlg& dlg, int id) { return dlg.GetDlgItem(id)->isEnabled(); }

}  // namespace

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
      // It opens on a worker: the window is told, and the result comes back to it.
      QVERIFY2(dlg.LogText().endsWith(QStringLiteral("Opening ") + url + u'\u2026' + u'\n'),
               qPrintable(dlg.LogText()));
      QVERIFY(!Enabled(dlg, IDC_OPEN));
      QTRY_VERIFY_WITH_TIMEOUT(dlg.IsConnected(), 30000);
      QVERIFY(!Enabled(dlg, IDC_OPEN));
      QVERIFY(Enabled(dlg, IDC_CLOSE));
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

  // Open pressed while a reconnect's attempt runs (the server back but silent): the attempt
  // becomes the operator's open, with its end said as for any open; Open of another port
  // follows once the attempt has ended. Before, such an Open did nothing.
  void openDuringAReconnectAttempt_data() {
    QTest::addColumn<bool>("samePort");
    QTest::newRow("the same port") << true;
    QTest::newRow("another port") << false;
  }
  void openDuringAReconnectAttempt() {
    if (!Ser2net::Installed()) QSKIP("ser2net is not installed (scripts/deps)");
    QFETCH(bool, samePort);
    orlin::sim::PtySimulator simulator;
    std::string error;
    QVERIFY2(simulator.Start(&error), error.c_str());
    Ser2net server;
    QVERIFY2(server.Start(simulator.PortPath(), Ser2net::Mode::kRfc2217, error), error.c_str());
    const QString url = QString::fromStdString(server.Url());
    DialogOptions options;
    options.ports = [] { return std::vector<orlin::console::PortEntry>{}; };
    COrlinDlg dlg(options);
    auto* port = qobject_cast<QComboBox*>(dlg.GetDlgItem(IDC_PORT));
    port->setEditText(url);
    dlg.SendCommand(IDC_OPEN);
    QTRY_VERIFY_WITH_TIMEOUT(dlg.IsConnected(), 30000);

    const uint16_t tcpPort = server.Port();
    server.Stop(SIGKILL);
    QTRY_VERIFY_WITH_TIMEOUT(dlg.IsReconnectPending(), 30000);
    SilentServer silent(tcpPort);
    QVERIFY(silent.Port() == tcpPort);
    // An attempt has connected; it waits for a negotiation that never comes.
    bool connected = false;
    QTRY_VERIFY_WITH_TIMEOUT(connected = connected || silent.TakeConnection(), 30000);
    QVERIFY(Enabled(dlg, IDC_OPEN));
    const QString other = QString::fromStdString(simulator.PortPath());
    if (!samePort) port->setEditText(other);
    dlg.SendCommand(IDC_OPEN);
    const QString opening = QStringLiteral("Opening ") + url + u'\u2026' + u'\n';
    if (samePort) {
      QVERIFY2(dlg.LogText().endsWith(opening), qPrintable(dlg.LogText()));
      QVERIFY(!Enabled(dlg, IDC_OPEN));
      QVERIFY(Enabled(dlg, IDC_CLOSE));
      QTRY_VERIFY_WITH_TIMEOUT(dlg.LogText().contains(QStringLiteral("Open failed.")), 30000);
      QVERIFY(!dlg.IsConnected());
      QVERIFY(Enabled(dlg, IDC_OPEN));
    } else {
      QTRY_VERIFY_WITH_TIMEOUT(dlg.IsConnected(), 30000);
      QVERIFY2(dlg.LogText().endsWith(QStringLiteral("Serial opened & protocol init.\n")),
               qPrintable(dlg.LogText()));
    }
    QVERIFY(!dlg.IsReconnectPending());
    dlg.SendCommand(IDC_CLOSE);
    QVERIFY(!SerialIsOpen());
  }

  // A server that takes the connection and never answers the negotiation: the window goes on
  // while the open waits, then the open fails with its cause and remedy; one abandoned by Close
  // leaves nothing open, and so does a dialog closed before the open ends.
  void silentServerOpenRunsOffTheDialogsThread_data() {
    QTest::addColumn<int>("then");
    QTest::newRow("waited for") << static_cast<int>(Then::kWait);
    QTest::newRow("abandoned") << static_cast<int>(Then::kAbandon);
    QTest::newRow("dialog closed") << static_cast<int>(Then::kCloseDialog);
  }

  void silentServerOpenRunsOffTheDialogsThread() {
    QFETCH(int, then);
    SilentServer server;
    QVERIFY(server.Port() != 0);
    const QString where = QStringLiteral("127.0.0.1:%1").arg(server.Port());
    const QString url = QStringLiteral("rfc2217://") + where;
    DialogOptions options;
    options.ports = [] { return std::vector<orlin::console::PortEntry>{}; };
    {
      COrlinDlg dlg(options);
      qobject_cast<QComboBox*>(dlg.GetDlgItem(IDC_PORT))->setEditText(url);
      dlg.SendCommand(IDC_OPEN);
      QVERIFY2(dlg.LogText().endsWith(QStringLiteral("Opening ") + url + u'\u2026' + u'\n'),
               qPrintable(dlg.LogText()));
      QVERIFY(!Enabled(dlg, IDC_OPEN));
      QVERIFY(Enabled(dlg, IDC_CLOSE));
      // A call queued to the dialog's thread runs while the open still waits for its answer.
      bool probed = false;
      bool pendingWhenProbed = false;
      QTimer::singleShot(0, &dlg, [&] {
        probed = true;
        pendingWhenProbed = !dlg.LogText().contains(QStringLiteral("Open failed."));
      });
      QTRY_VERIFY_WITH_TIMEOUT(probed, 30000);
      QVERIFY2(pendingWhenProbed, qPrintable(dlg.LogText()));
      QVERIFY(!dlg.IsConnected());
      if (static_cast<Then>(then) == Then::kAbandon) {
        dlg.SendCommand(IDC_CLOSE);
        QVERIFY2(dlg.LogText().endsWith(QStringLiteral("Open abandoned.\n")),
                 qPrintable(dlg.LogText()));
        // The worker still runs to its bounds: no other open starts meanwhile.
        QVERIFY(!Enabled(dlg, IDC_CLOSE));
        QVERIFY(!Enabled(dlg, IDC_OPEN));
        QTRY_VERIFY_WITH_TIMEOUT(Enabled(dlg, IDC_OPEN), 30000);
        QVERIFY2(dlg.LogText().endsWith(QStringLiteral("Open abandoned.\n")),
                 qPrintable(dlg.LogText()));
        QVERIFY(!dlg.IsConnected());
      } else if (static_cast<Then>(then) == Then::kCloseDialog) {
        dlg.reject();  // it goes with the open still running
      } else {
        QTRY_VERIFY_WITH_TIMEOUT(dlg.LogText().contains(QStringLiteral("Open failed.")), 30000);
        QVERIFY2(dlg.LogText().endsWith(
                     QStringLiteral("Open failed.\nRfc2217://") + where +
                     QStringLiteral(" gave no telnet answer within 3 s: it seems to pass the "
                                    "bytes as they are (a raw TCP port).\nUse socket://") +
                     where +
                     QStringLiteral(" for it, or set ser2net's accepter to "
                                    "telnet(rfc2217).\n")),
                 qPrintable(dlg.LogText()));
        QVERIFY(!dlg.IsConnected());
        QVERIFY(Enabled(dlg, IDC_OPEN));
        QVERIFY(!Enabled(dlg, IDC_CLOSE));
      }
    }
    QVERIFY(!SerialIsOpen());
  }
};

QTEST_MAIN(NetworkDialogTest)
#include "tst_network_dialog.moc"
