// Open and Close over a real pseudo-terminal: log lines, hooks, flags and which controls are
// enabled in each state.
#include <QAbstractButton>
#include <QComboBox>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <stdlib.h>
#include <unistd.h>

#include "log_lines.h"
#include "orlin_dlg.h"
#include "resource.h"
#include "protocol.h"
#include "serial_port.h"

using orlin::test::LogWithoutEchoes;

using namespace orlin::console;

namespace {

// A pseudo-terminal whose slave side stands in for the module's port.
class Pty {
 public:
  // Any failure leaves the slave path empty, which the tests can check; the descriptor, if there
  // is one, is still closed by the destructor. ptsname returns a buffer that a later call may
  // overwrite, so the name is copied at once.
  Pty() {
    m_master = posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0 || grantpt(m_master) != 0 || unlockpt(m_master) != 0) return;
    const char* name = ptsname(m_master);
    if (name) m_slavePath = QString::fromLocal8Bit(name);
  }
  // The tests declare the Pty before the dialog, so the dialog is destroyed first and the terminal
  // is still there while it closes its port.
  ~Pty() {
    if (m_master >= 0) close(m_master);
  }
  // A copy would close the same descriptor a second time.
  Pty(const Pty&) = delete;
  Pty& operator=(const Pty&) = delete;

  QString SlavePath() const { return m_slavePath; }
  // What the port wrote, waiting up to a generous time for the first byte.
  QByteArray Read(int count) {
    QByteArray bytes;
    while (bytes.size() < count) {
      pollfd p{m_master, POLLIN, 0};
      // The 30 seconds start anew for each chunk. On a timeout or an error the bytes read so far
      // are returned, so the caller's comparison fails and shows what did arrive.
      if (poll(&p, 1, 30000) <= 0) break;
      char buffer[64];
      // Takes whatever is there, up to 64 bytes, so the result can be longer than count. Extra
      // bytes from the port then fail an exact comparison instead of going unnoticed.
      const ssize_t n = read(m_master, buffer, sizeof buffer);
      if (n <= 0) break;
      bytes.append(buffer, n);
    }
    return bytes;
  }

 private:
  int m_master = -1;
  QString m_slavePath;
};

// Controls that follow the link, and the ones that are always usable.
// The video button is usable also while the port is closed: the camera is the computer's.
const int kLinkControls[] = {1006, 1015, 1020, 1021, 1033, 1054, 1035,
                             1042, 1050, 1051, 1034, 2005, 2004, IDC_BACKUP_MENU};
const int kAlwaysEnabled[] = {1001, 1002, 1010, 1011, 1013, 1030, 1052, 1100, 2002, 2003};

// The lambda keeps its own copy of the name, as it is called after this function has returned. No
// name means an empty list, not an entry without a name.
DialogOptions OnlyPort(const QString& port) {
  DialogOptions options;
  options.ports = [port] {
    return port.isEmpty() ? std::vector<PortEntry>{} : std::vector<PortEntry>{{port, false}};
  };
  return options;
}

// Open and Close are never enabled together. A failed check returns from this helper only: the
// test is marked as failed, but its remaining lines still run.
void VerifyControlsFor(COrlinDlg& dlg, bool connected) {
  QCOMPARE(dlg.GetDlgItem(IDC_OPEN)->isEnabled(), !connected);
  QCOMPARE(dlg.GetDlgItem(IDC_CLOSE)->isEnabled(), connected);
  for (int id : kLinkControls)
    QVERIFY2(dlg.GetDlgItem(id)->isEnabled() == connected, QByteArray::number(id));
  for (int id : kAlwaysEnabled) QVERIFY2(dlg.GetDlgItem(id)->isEnabled(), QByteArray::number(id));
}

// Never meant to be called. Its address differs from SerialRead and from null, so a test can tell
// whether Open replaced the hook.
int DummyRead(uint8_t*, int, int) { return -1; }

}  // namespace

class OpenCloseTest : public QObject {
  Q_OBJECT

 private slots:
  // Hooks and flags are global to the process. Qt Test calls this before each test function and
  // each data row, so what one leaves behind does not reach the next.
  void init() {
    ReadHook.store(nullptr);
    WriteHook.store(nullptr);
    NoteHook.store(nullptr);
    CancelFlag.store(0);
    BusyFlag.store(0);
  }
  // Runs after a failed test too, so a port left open cannot make the next one fail.
  void cleanup() { SerialClose(); }

  void closedAtStart() {
    COrlinDlg dlg(OnlyPort(QString()));
    QVERIFY(!dlg.IsConnected());
    VerifyControlsFor(dlg, false);
    QCOMPARE(LogWithoutEchoes(dlg), QString());
  }

  void openOnAPtyThenClose() {
    Pty pty;
    QVERIFY(!pty.SlavePath().isEmpty());
    COrlinDlg dlg(OnlyPort(pty.SlavePath()));
    // Both flags start at 1 so that the zeros checked below can only come from Open.
    CancelFlag.store(1);
    BusyFlag.store(1);

    // True means that the command was handled, not that the port opened: openFails gets true as
    // well.
    QVERIFY(dlg.SendCommand(IDC_OPEN));
    QCOMPARE(LogWithoutEchoes(dlg), QStringLiteral("Serial opened & protocol init.\n"));
    QVERIFY(dlg.IsConnected());
    QVERIFY(SerialIsOpen());
    QVERIFY(ReadHook.load() == &SerialRead);
    QVERIFY(WriteHook.load() == &SerialWrite);
    QVERIFY(NoteHook.load() == &LogNote);
    QVERIFY(DiscardHook.load() == &SerialDiscardInput);
    QCOMPARE(CancelFlag.load(), 0);
    QCOMPARE(BusyFlag.load(), 0);
    VerifyControlsFor(dlg, true);

    // The installed hook reaches the port.
    const uint8_t frame[] = {0xEF, 0xAA, 0x11, 0x00, 0x00, 0x11};
    // Calls through the hook, as the protocol code would, and expects the number of bytes written:
    // all 6.
    QCOMPARE(WriteHook.load()(frame, int(sizeof frame), 100), int(sizeof frame));
    QCOMPARE(pty.Read(sizeof frame),
             QByteArray(reinterpret_cast<const char*>(frame), sizeof frame));

    QVERIFY(dlg.SendCommand(IDC_CLOSE));
    QCOMPARE(LogWithoutEchoes(dlg), QStringLiteral("Serial opened & protocol init.\nClosed.\n"));
    QVERIFY(!dlg.IsConnected());
    QVERIFY(!SerialIsOpen());
    QVERIFY(ReadHook.load() == &SerialRead);  // the hooks stay; with the port gone they fail
    uint8_t byte = 0;
    QCOMPARE(ReadHook.load()(&byte, 1, 10), -1);
    VerifyControlsFor(dlg, false);

    QVERIFY(dlg.SendCommand(IDC_CLOSE));  // not connected: nothing at all
    QCOMPARE(LogWithoutEchoes(dlg), QStringLiteral("Serial opened & protocol init.\nClosed.\n"));
  }

  // Close must leave nothing behind that blocks a second Open, such as a port still held. The log
  // is continued, not cleared.
  void openAgainAfterClose() {
    Pty pty;
    COrlinDlg dlg(OnlyPort(pty.SlavePath()));
    dlg.SendCommand(IDC_OPEN);
    dlg.SendCommand(IDC_CLOSE);
    dlg.SendCommand(IDC_OPEN);
    QCOMPARE(LogWithoutEchoes(dlg),
             QStringLiteral(
                 "Serial opened & protocol init.\nClosed.\nSerial opened & protocol init.\n"));
    VerifyControlsFor(dlg, true);
  }

  void openWhileOpenChangesNothing() {
    Pty pty;
    COrlinDlg dlg(OnlyPort(pty.SlavePath()));
    dlg.SendCommand(IDC_OPEN);
    dlg.SendCommand(IDC_OPEN);  // as a command from outside would, the button being disabled
    // Neither a second success line nor "Open failed." may appear, and the port that is already
    // open stays open.
    QCOMPARE(LogWithoutEchoes(dlg), QStringLiteral("Serial opened & protocol init.\n"));
    QVERIFY(SerialIsOpen());
  }

  // Port and rate are saved only when Open succeeds, and a later dialog starts with them.
  void openThatWorksIsRemembered() {
    Pty pty;
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QSettings settings(folder.filePath("orlin.ini"), QSettings::IniFormat);
    DialogOptions options = OnlyPort(pty.SlavePath());
    options.settings = &settings;
    options.baud = QStringLiteral("9600");
    {
      COrlinDlg dlg(options);
      dlg.SetDlgItemText(IDC_PORT, QStringLiteral("/dev/orlin-no-such-port"));
      dlg.SendCommand(IDC_OPEN);  // a failed open keeps nothing
      QVERIFY(!settings.contains("port"));
      qobject_cast<QComboBox*>(dlg.GetDlgItem(IDC_PORT))->setCurrentIndex(0);
      dlg.SendCommand(IDC_OPEN);
      QVERIFY(dlg.IsConnected());
      dlg.SendCommand(IDC_CLOSE);
    }
    QCOMPARE(settings.value("port").toString(), pty.SlavePath());
    QCOMPARE(settings.value("baud").toString(), QStringLiteral("9600"));
    // Without a rate in the options, the 9600 in the second dialog can only come from the
    // settings.
    options.baud.clear();
    COrlinDlg again(options);
    QCOMPARE(again.GetTrimmedText(IDC_BAUD), QStringLiteral("9600"));
    QCOMPARE(again.GetTrimmedText(IDC_PORT), pty.SlavePath());
  }

  void openFails_data() {
    QTest::addColumn<QString>("port");
    QTest::addColumn<QString>("baud");
    QTest::addColumn<QStringList>("why");  // what the lines after "Open failed." must hold
    const QString ports = QStringLiteral("orlinctl ports");
    QTest::addRow("missing port")
        << QStringLiteral("/dev/orlin-no-such-port") << QString()
        << QStringList{"Cannot open /dev/orlin-no-such-port: No such file or directory.", ports};
    QTest::addRow("empty port name")
        << QString() << QString() << QStringList{"No port name given.", ports};
    // Blanks alone count as no name, so the message is the same as in the row above.
    QTest::addRow("blank port name")
        << QStringLiteral("   ") << QString() << QStringList{"No port name given.", ports};
    // /dev/null exists and can be opened, so this reaches the check for a terminal that a missing
    // file never gets to.
    QTest::addRow("not a serial port") << QStringLiteral("/dev/null") << QString()
                                       << QStringList{"/dev/null is not a serial port.", ports};
    // The port is unusable as well, yet only the rate is reported: it is checked before the port
    // is tried. The list of ports would not help here, so there is no second line.
    QTest::addRow("baud not a number")
        << QStringLiteral("/dev/null") << QStringLiteral("fast")
        << QStringList{"The baud rate \"fast\" is not a rate: choose one from the list"};
  }
  // Each text in "why" belongs to one log line, in order, so a row also fixes how many lines the
  // failure may take.
  void openFails() {
    QFETCH(QString, port);
    QFETCH(QString, baud);
    COrlinDlg dlg(OnlyPort(QString()));
    dlg.SetDlgItemText(IDC_PORT, port);
    if (!baud.isEmpty()) dlg.SetDlgItemText(IDC_BAUD, baud);
    ReadHook.store(&DummyRead);
    // Values that a successful Open would change to 0, with a hook it would replace; the checks at
    // the end expect to find them again.
    CancelFlag.store(1);
    BusyFlag.store(1);
    QFETCH(QStringList, why);
    QVERIFY(dlg.SendCommand(IDC_OPEN));
    const QStringList lines = LogWithoutEchoes(dlg).split(u'\n', Qt::SkipEmptyParts);
    // value(0) gives an empty text if nothing was logged, where an index would stop the program.
    // The size check below then covers the indexing in the loop.
    QCOMPARE(lines.value(0), QStringLiteral("Open failed."));
    // The cause, and what to do, in one or two lines.
    QCOMPARE(lines.size(), why.size() + 1);
    for (int i = 0; i < why.size(); ++i)
      QVERIFY2(lines[i + 1].contains(why[i]),
               qPrintable(lines[i + 1] + QStringLiteral(" lacks ") + why[i]));
    QVERIFY(!dlg.IsConnected());
    QVERIFY(!SerialIsOpen());
    // A failed open touches neither the hooks nor the flags.
    QVERIFY(ReadHook.load() == &DummyRead);
    // Still null from init().
    QVERIFY(WriteHook.load() == nullptr);
    QVERIFY(NoteHook.load() == nullptr);
    QCOMPARE(CancelFlag.load(), 1);
    QCOMPARE(BusyFlag.load(), 1);
    VerifyControlsFor(dlg, false);
  }

  // A FIFO at the port's lock name (the lock folder is writable by everyone) refuses the port
  // at once: the dialog's thread does not wait for a writer that never comes.
  void openRefusedByAFifoAtTheLockName() {
    Pty pty;
    QVERIFY(!pty.SlavePath().isEmpty());
    QTemporaryDir locks;
    QVERIFY(locks.isValid());
    // The lock folders are set for the whole process. A temporary one keeps the FIFO out of the
    // system's own folder.
    SerialSetLockFolders({locks.path().toStdString()});
    // The lock's name is the path without "/dev/", its slashes turned into underscores: /dev/pts/3
    // gives LCK..pts_3.
    const QString fifo =
        locks.filePath(QStringLiteral("LCK..") + pty.SlavePath().mid(5).replace(u'/', u'_'));
    QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0666), 0);
    COrlinDlg dlg(OnlyPort(pty.SlavePath()));
    QVERIFY(dlg.SendCommand(IDC_OPEN));
    // Put back before the checks on the log, as a failed check returns at once and the tests after
    // it would look for locks in a deleted folder.
    SerialSetLockFolders({"/run/lock", "/var/lock"});
    const QStringList lines = LogWithoutEchoes(dlg).split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.value(0), QStringLiteral("Open failed."));
    QVERIFY2(lines.value(1).contains(fifo + QStringLiteral(" is a FIFO, not a lock file")),
             qPrintable(lines.value(1)));
    QVERIFY2(lines.value(2).startsWith(QStringLiteral("Remove it")), qPrintable(lines.value(2)));
    QVERIFY(!dlg.IsConnected());
  }

  void closeWhenNeverOpenedSaysNothing() {
    COrlinDlg dlg(OnlyPort(QString()));
    QVERIFY(dlg.SendCommand(IDC_CLOSE));
    QCOMPARE(LogWithoutEchoes(dlg), QString());
    VerifyControlsFor(dlg, false);
  }

  // Demo mode: the simulated module's terminal is listed and selected, and Open reaches it.
  void demoModeServesASimulatedModule() {
    // COM5 competes with the simulated module for the selection, so a port under /dev/ shows that
    // the demo's own one was preferred.
    DialogOptions options = OnlyPort(QStringLiteral("COM5"));
    options.demo = true;
    COrlinDlg dlg(options);
    const QString port = dlg.GetTrimmedText(IDC_PORT);
    QVERIFY(port.startsWith(QLatin1String("/dev/")));
    QCOMPARE(LogWithoutEchoes(dlg), QStringLiteral("Simulated module on %1.\n").arg(port));

    dlg.SendCommand(IDC_OPEN);
    QVERIFY(dlg.IsConnected());
    // Starts at a value other than the expected 0, so that the 0 has to come from the reply.
    uint8_t result = 0xFF;
    uint8_t reply[4] = {};
    // Goes in as the room in the buffer, 4 bytes, and comes back as the length received, 1.
    uint16_t replyLength = sizeof reply;
    QCOMPARE(Transact(CMD_GET_STATUS, nullptr, 0, &result, reply, replyLength, 10000), 0);
    QCOMPARE(result, uint8_t{0});
    QCOMPARE(replyLength, uint16_t{1});
    dlg.SendCommand(IDC_CLOSE);
  }

  // The demo's module is paced at the selected rate, and follows a new selection; with
  // demoFast it is not paced at all.
  void demoModulePacesAtTheSelectedRate() {
    DialogOptions options = OnlyPort(QString());
    options.demo = true;
    options.baud = QStringLiteral("57600");
    {
      COrlinDlg dlg(options);
      QCOMPARE(dlg.DemoLineRate(), 57600);
      auto* baud = qobject_cast<QComboBox*>(dlg.GetDlgItem(IDC_BAUD));
      QVERIFY(baud != nullptr);
      // Chosen by index while the dialog is running and the port closed: the new rate must reach
      // the module without an Open.
      baud->setCurrentIndex(baud->findText(QStringLiteral("921600")));
      QCOMPARE(dlg.DemoLineRate(), 921600);
    }
    options.demoFast = true;
    COrlinDlg fast(options);
    // 0 stands for a module that is not paced, -1 on the next line for a dialog without a demo
    // module.
    QCOMPARE(fast.DemoLineRate(), 0);
    QCOMPARE(COrlinDlg(OnlyPort(QString())).DemoLineRate(), -1);
  }

  // Goes through the real buttons instead of SendCommand. click() does nothing on a disabled
  // button, so "Closed." also proves that opening enabled Close.
  void buttonsOpenAndClose() {
    Pty pty;
    COrlinDlg dlg(OnlyPort(pty.SlavePath()));
    qobject_cast<QAbstractButton*>(dlg.GetDlgItem(IDC_OPEN))->click();
    qobject_cast<QAbstractButton*>(dlg.GetDlgItem(IDC_CLOSE))->click();
    QCOMPARE(LogWithoutEchoes(dlg), QStringLiteral("Serial opened & protocol init.\nClosed.\n"));
  }
};

QTEST_MAIN(OpenCloseTest)
#include "tst_open_close.moc"
