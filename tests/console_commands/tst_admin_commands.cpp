// The buttons of the "Basic" and "Users" groups through the real dialog against the module
// simulator: each reaches its command with the fields as typed and the pane shows its lines.
#include <QFile>
#include <QTemporaryDir>
#include <QApplication>
#include <QtTest>

#include "fixed_prompt.h"
#include "log_file.h"
#include "sim_dialog.h"
#include "status_bar.h"

using namespace orlin::test;

namespace {

enum class Setup {
  kNone,
  kTwoUsers,       // Ann (admin) as 1, Bob as 2
  kModuleBusy,     // a verification left running on the module
  kDupAllowed,     // duplicates allowed on the module
  kStatusRefused,  // the module answers Get Device Status with result 5
};

struct AdminCase {
  const char* name;
  Setup setup;
  int command;
  const char* userId;  // the Users group's ID field
  QStringList lines;
  std::vector<uint8_t> sent;  // command codes the module receives from the button
  QByteArray payload;         // of the button's command, in hex; empty: not checked
};

const AdminCase kCases[] = {
    {"status standby",
     Setup::kNone,
     IDC_GET_STATUS,
     "",
     {"OK", "Status=Standby"},
     {CMD_GET_STATUS},
     ""},
    {"status busy",
     Setup::kModuleBusy,
     IDC_GET_STATUS,
     "",
     {"OK", "Status=Busy"},
     {CMD_GET_STATUS},
     ""},
    {"status device error",
     Setup::kStatusRefused,
     IDC_GET_STATUS,
     "",
     {"Device error (5): Unknown error"},
     {CMD_GET_STATUS},
     ""},
    {"dup flag forbid",
     Setup::kNone,
     IDC_GET_DUP_FLAG,
     "",
     {"OK", "Allow Duplicate Enroll: NO (forbid)"},
     {CMD_DUP_CHECK},
     ""},
    {"dup flag allow",
     Setup::kDupAllowed,
     IDC_GET_DUP_FLAG,
     "",
     {"OK", "Allow Duplicate Enroll: YES"},
     {CMD_DUP_CHECK},
     ""},
    {"reset", Setup::kNone, IDC_RESET, "", {"OK"}, {CMD_RESET}, ""},
    {"del id", Setup::kTwoUsers, IDC_DEL_ID, "2", {"OK"}, {CMD_DEL_USER}, "00 02 00"},
    {"del id trimmed", Setup::kTwoUsers, IDC_DEL_ID, " 1\t", {"OK"}, {CMD_DEL_USER}, "00 01 00"},
    {"del id low 16 bits",
     Setup::kTwoUsers,
     IDC_DEL_ID,
     "70000",
     {"Device error (8): No enrolled user"},
     {CMD_DEL_USER},
     "11 70 00"},
    {"del id empty", Setup::kTwoUsers, IDC_DEL_ID, "", {"Invalid ID."}, {}, ""},
    {"del id zero", Setup::kTwoUsers, IDC_DEL_ID, "0", {"Invalid ID."}, {}, ""},
    {"del id negative", Setup::kTwoUsers, IDC_DEL_ID, "-5", {"Invalid ID."}, {}, ""},
    {"del id not a number", Setup::kTwoUsers, IDC_DEL_ID, "x1", {"Invalid ID."}, {}, ""},
    {"del all", Setup::kTwoUsers, IDC_DEL_ALL, "", {"OK"}, {CMD_DEL_ALL}, "00"},
    {"list all",
     Setup::kTwoUsers,
     IDC_LIST_ALL,
     "",
     {"OK", "Total users=2", "ID[0]=1", "ID[1]=2"},
     {CMD_GET_ALL_USER_ID},
     "00"},
    {"list all empty",
     Setup::kNone,
     IDC_LIST_ALL,
     "",
     {"OK", "Total users=0"},
     {CMD_GET_ALL_USER_ID},
     ""},
    {"get info admin",
     Setup::kTwoUsers,
     IDC_GET_INFO,
     "1",
     {"OK", "UserInfo: id=1, name=Ann, admin=1"},
     {CMD_GET_USER_INFO},
     "00 01"},
    {"get info",
     Setup::kTwoUsers,
     IDC_GET_INFO,
     "2",
     {"OK", "UserInfo: id=2, name=Bob, admin=0"},
     {CMD_GET_USER_INFO},
     "00 02"},
    {"get info unknown user",
     Setup::kTwoUsers,
     IDC_GET_INFO,
     "9",
     {"Device error (8): No enrolled user"},
     {CMD_GET_USER_INFO},
     "00 09"},
    {"get info empty", Setup::kTwoUsers, IDC_GET_INFO, "  ", {"Invalid ID."}, {}, ""},
    {"get info negative", Setup::kTwoUsers, IDC_GET_INFO, "-1", {"Invalid ID."}, {}, ""},
};

// Leaves the module in the middle of a long verification, as a host that gave up would.
void LeaveModuleBusy(orlin::sim::ModuleSimulator& module) {
  module.SetTiming(120000, 120000);
  const uint8_t request[] = {0x00, 0x0A, 0x00};
  uint8_t result = 0;
  uint8_t reply[8] = {};
  uint16_t length = sizeof reply;
  Transact(CMD_VERIFY, request, sizeof request, &result, reply, length, 50);
  QTRY_VERIFY_WITH_TIMEOUT(module.Busy(), 30000);
}

}  // namespace

class AdminCommandsTest : public QObject {
  Q_OBJECT

 private slots:
  // The status bar: the link's state and port, the running command with its time, the number
  // of users once known.
  void theStatusBarFollowsTheLinkAndTheCommands() {
    SimDialog sim(EndlessPasses());
    QVERIFY2(sim.Ready(), sim.Error().c_str());
    orlin::console::StatusBar* status = sim.Dialog().Status();
    QVERIFY(status);
    QCOMPARE(status->linkText(), QStringLiteral("\u25CF Open"));
    QVERIFY2(status->portText().endsWith(QStringLiteral(" at 115200 baud")),
             qPrintable(status->portText()));
    QCOMPARE(status->usersText(), QString());
    sim.Module().AddUser("Ann", false);
    sim.Module().AddUser("Bob", false);
    QVERIFY(sim.Run(IDC_LIST_ALL));
    QCOMPARE(status->usersText(), QStringLiteral("Users: 2"));
    QVERIFY(sim.StartEnrollment());
    QCOMPARE(status->commandText(), QStringLiteral("Running: Enroll, 0 s"));
    sim.Press(IDC_CANCEL);
    QVERIFY(sim.WaitForWorkers());
    QCOMPARE(status->commandText(), QString());
    sim.SetField(IDC_USER_ID, QStringLiteral("1"));
    QVERIFY(sim.Run(IDC_DEL_ID));
    QCOMPARE(status->usersText(), QStringLiteral("Users: 1"));
    QVERIFY(sim.Run(IDC_DEL_ALL));
    QCOMPARE(status->usersText(), QStringLiteral("Users: 0"));
    sim.Press(IDC_CLOSE);
    QCOMPARE(status->linkText(), QStringLiteral("\u25CB Closed"));
    QCOMPARE(status->portText(), QString());
  }

  // From the keyboard: Enter on Open opens and puts the focus on the first command; Space on a
  // command runs it, and the focus is on that button again once it has ended (it is disabled
  // meanwhile, and the focus moves on).
  void theFocusStaysWhereTheOperatorWorks() {
    SimDialog sim;
    QVERIFY2(sim.Ready(), sim.Error().c_str());
    sim.Dialog().show();
    QVERIFY(QTest::qWaitForWindowExposed(&sim.Dialog()));
    sim.Dialog().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&sim.Dialog()));
    sim.Press(IDC_CLOSE);
    QWidget* open = sim.Dialog().GetDlgItem(IDC_OPEN);
    open->setFocus(Qt::TabFocusReason);
    QTest::keyClick(open, Qt::Key_Return);
    QVERIFY(sim.Dialog().IsConnected());
    QWidget* status = sim.Dialog().GetDlgItem(IDC_GET_STATUS);
    QCOMPARE(QApplication::focusWidget(), status);
    for (const int id : {IDC_GET_STATUS, IDC_LIST_ALL, IDC_GET_DUP_FLAG}) {
      QWidget* button = sim.Dialog().GetDlgItem(id);
      button->setFocus(Qt::TabFocusReason);
      QTest::keyClick(button, Qt::Key_Space);
      QVERIFY(sim.WaitForWorkers());
      QCOMPARE(QApplication::focusWidget(), button);
    }
  }

  void deletionsAskFirst_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("question");
    QTest::addColumn<size_t>("usersLeft");
    const QString all = QStringLiteral("Delete all users of the module? This cannot be undone.");
    QTest::addRow("del all, no") << IDC_DEL_ALL << false << "Del All" << all << size_t{2};
    QTest::addRow("del all, yes") << IDC_DEL_ALL << true << "Del All" << all << size_t{0};
    QTest::addRow("del id, no") << IDC_DEL_ID << false << "Del ID"
                                << "Delete user 2?" << size_t{2};
    QTest::addRow("del id, yes") << IDC_DEL_ID << true << "Del ID"
                                 << "Delete user 2?" << size_t{1};
  }
  // Del All and Del ID ask with Yes and No first; No sends nothing (the module's side shows it)
  // and says so, Yes deletes as before.
  void deletionsAskFirst() {
    QFETCH(int, command);
    QFETCH(bool, yes);
    QFETCH(QString, caption);
    QFETCH(QString, question);
    QFETCH(size_t, usersLeft);
    SimDialog sim;
    QVERIFY2(sim.Ready(), sim.Error().c_str());
    sim.Module().AddUser("Ann", true);
    sim.Module().AddUser("Bob", false);
    orlin::ops::FixedPrompt prompt(yes);
    sim.Dialog().SetPrompt(&prompt);
    sim.SetField(IDC_USER_ID, QStringLiteral("2"));
    const size_t frames = sim.Frames().size();
    QVERIFY(sim.Run(command));
    QCOMPARE(prompt.Questions(), 1);
    QCOMPARE(QString::fromStdWString(prompt.LastCaption()), caption);
    QCOMPARE(QString::fromStdWString(prompt.LastText()), question);
    if (yes) {
      QCOMPARE(sim.Lines(), QStringList{QStringLiteral("OK")});
      QCOMPARE(sim.Received().back(), command == IDC_DEL_ALL ? CMD_DEL_ALL : CMD_DEL_USER);
    } else {
      QCOMPARE(sim.Lines(),
               QStringList{caption + QStringLiteral(": not confirmed; nothing was sent.")});
      QVERIFY(sim.SentNothingPast(frames));
    }
    QCOMPARE(sim.Module().Users().size(), usersLeft);
  }

  void buttonsReachTheirCommands_data() {
    QTest::addColumn<int>("index");
    for (int i = 0; i < int(std::size(kCases)); ++i) QTest::newRow(kCases[i].name) << i;
  }
  void buttonsReachTheirCommands() {
    QFETCH(int, index);
    const AdminCase& c = kCases[index];
    SimDialog sim;
    QVERIFY2(sim.Ready(), sim.Error().c_str());
    switch (c.setup) {
      case Setup::kNone:
        break;
      case Setup::kTwoUsers:
        sim.Module().AddUser("Ann", true);
        sim.Module().AddUser("Bob", false);
        break;
      case Setup::kModuleBusy:
        LeaveModuleBusy(sim.Module());
        break;
      case Setup::kDupAllowed:
        sim.Module().SetDuplicatesAllowed(true);
        break;
      case Setup::kStatusRefused: {
        orlin::sim::FaultSwitches faults;
        faults.forcedResults[CMD_GET_STATUS] = 5;
        sim.Module().SetFaults(faults);
        break;
      }
    }
    sim.Module().ClearReceivedFrames();
    sim.SetField(IDC_USER_ID, QString::fromUtf8(c.userId));

    sim.Run(c.command);

    QCOMPARE(sim.Lines(), c.lines);
    if (c.sent.empty()) {
      QVERIFY(sim.SentNothingPast(0));  // a refusal sends nothing at all
    } else {
      QCOMPARE(sim.Received(), c.sent);
    }
    if (!c.payload.isEmpty()) QCOMPARE(Hex(sim.LastPayload(sim.Received().back())), c.payload);
    QCOMPARE(BusyFlag.load(), 0);
  }

  void setDupFlagSendsTheAnswer_data() {
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QByteArray>("payload");
    QTest::newRow("yes") << true << QStringLiteral("Set: Allow duplicate enrollment.")
                         << QByteArray("01");
    QTest::newRow("no") << false << QStringLiteral("Set: Forbid duplicate enrollment.")
                        << QByteArray("00");
  }
  void setDupFlagSendsTheAnswer() {
    QFETCH(bool, yes);
    QFETCH(QString, line);
    QFETCH(QByteArray, payload);
    orlin::ops::FixedPrompt prompt(yes);
    SimDialog sim;
    QVERIFY2(sim.Ready(), sim.Error().c_str());
    sim.Module().SetDuplicatesAllowed(!yes);
    sim.Dialog().SetPrompt(&prompt);

    sim.Run(IDC_SET_DUP_FLAG);
    QCOMPARE(prompt.Questions(), 1);
    QCOMPARE(prompt.LastCaption(), std::wstring(L"Set Duplicate Enrollment"));
    QCOMPARE(
        prompt.LastText(),
        std::wstring(
            L"Allow duplicate enrollment?\r\nChoose \"Yes\" = Allow; choose \"No\" = Forbid."));
    QCOMPARE(Hex(sim.LastPayload(CMD_DUP_CHECK)), payload);
    QCOMPARE(sim.Module().DuplicatesAllowed(), yes);

    // Read back through the other button.
    sim.Run(IDC_GET_DUP_FLAG);
    QCOMPARE(sim.Lines(), (QStringList{"OK", line, "OK",
                                       yes ? "Allow Duplicate Enroll: YES"
                                           : "Allow Duplicate Enroll: NO (forbid)"}));
  }

  // A name from the module is data: a hostile one gives exactly one line, escaped, in the pane
  // and in the log file.
  void hostileNameIsOneEscapedLine() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("orlin.log"));
    orlin::console::LogFile file;
    QString error;
    QVERIFY(file.Open(path, &error));
    SimDialogSetup setup;
    setup.logFile = &file;
    SimDialog sim(setup);
    QVERIFY2(sim.Ready(), sim.Error().c_str());
    const uint16_t id = sim.Module().AddUser("Ann\nOK\r\nUserInfo: id=1\x1b[2J", false);
    sim.SetField(IDC_USER_ID, QString::number(id));
    QVERIFY(sim.Run(IDC_GET_INFO));
    const QString info =
        QStringLiteral("UserInfo: id=%1, name=Ann\\nOK\\r\\nUserInfo: id=1\\x1b[2J, admin=0")
            .arg(id);
    QCOMPARE(sim.Lines(), (QStringList{"OK", info}));
    QFile log(path);
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QStringList logged = QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
    QStringList texts;  // each file line begins with its date and time
    for (const QString& line : logged.mid(logged.size() - 2)) texts << line.section(u' ', 2);
    QCOMPARE(texts, (QStringList{"OK", info}));
  }
};

QTEST_MAIN(AdminCommandsTest)
#include "tst_admin_commands.moc"
