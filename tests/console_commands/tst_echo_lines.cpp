// The log's echo lines: before the lines of each command the operator gives, one line that names
// the command and its inputs, dimmed in the pane and as text alone in the log file, the
// command's own lines after it; a command refused before anything is sent gets its echo, then its
// refusal. And the lines the dialog writes itself about a failure, in the palette's error colour.
#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <optional>
#include <thread>

#include "command_echo.h"
#include "fixed_prompt.h"
#include "log_file.h"
#include "log_lines.h"
#include "log_pane.h"
#include "orlin_dlg.h"
#include "palette_colours.h"
#include "protocol.h"
#include "resource.h"
#include "sim_dialog.h"
#include "users_table.h"

using orlin::test::EchoesOf;
using orlin::test::LastLineNumber;
using orlin::test::LineColour;
using orlin::test::PathOf;
using orlin::test::SimDialog;
using orlin::test::SimDialogSetup;
using orlin::test::WithoutEchoes;

namespace {

// The fields a row sets before its command; an empty text leaves a field as it is.
struct Fields {
  QString name = {};
  bool admin = false;
  bool five = false;
  QString timeout = {};
  QString userId = {};
  QString templateId = {};
};

// What a row's prompt answers: every question, and the file or folder (a name in the test's
// folder; empty: cancelled).
struct Answers {
  bool yes = true;
  QString file = {};
};

// The log file's lines without their time stamps ("yyyy-MM-dd HH:mm:ss.zzz ").
QStringList FileLines(const QString& path) {
  QStringList lines;
  for (const QString& line : QString::fromUtf8(orlin::test::ReadFile(path)).split(u'\n'))
    if (line.size() > 24) lines << line.mid(24);
  return lines;
}

QPlainTextEdit& PaneOf(COrlinDlg& dialog) {
  return *qobject_cast<QPlainTextEdit*>(dialog.GetDlgItem(IDC_LOG));
}

}  // namespace

Q_DECLARE_METATYPE(Fields)
Q_DECLARE_METATYPE(Answers)

class EchoLinesTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { orlin::test::ResetProtocolGlobals(); }

  // Command, its fields and answers -> its echo line, and how its own lines begin ("": it has
  // none). %1 in a text stands for the test's folder.
  void eachCommandIsNamedBeforeItsLines_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<Fields>("fields");
    QTest::addColumn<Answers>("answers");
    QTest::addColumn<QString>("echo");
    QTest::addColumn<QString>("firstLine");
    const Answers yes;
    QTest::addRow("status") << int(IDC_GET_STATUS) << Fields{} << yes << "> Get Device Status"
                            << "OK";
    QTest::addRow("reset") << int(IDC_RESET) << Fields{} << yes << "> RESET"
                           << "OK";
    QTest::addRow("duplicate flag read")
        << int(IDC_GET_DUP_FLAG) << Fields{} << yes << "> Get Duplicate Check Flag"
        << "OK";
    QTest::addRow("duplicate flag set")
        << int(IDC_SET_DUP_FLAG) << Fields{} << yes << "> Set Duplicate Check Flag"
        << "OK";
    QTest::addRow("list") << int(IDC_LIST_ALL) << Fields{} << yes << "> List All"
                          << "OK";
    QTest::addRow("info") << int(IDC_GET_INFO) << Fields{.userId = "1"} << yes << "> Get Info ID 1"
                          << "OK";
    QTest::addRow("delete one") << int(IDC_DEL_ID) << Fields{.userId = " 1 "} << yes << "> Del ID 1"
                                << "OK";
    QTest::addRow("delete one declined")
        << int(IDC_DEL_ID) << Fields{.userId = "1"} << Answers{false, {}} << "> Del ID 1"
        << "Del ID: not confirmed; nothing was sent.";
    QTest::addRow("delete one, no number")
        << int(IDC_DEL_ID) << Fields{.userId = "x\ty"} << yes << "> Del ID x\\ty"
        << "Invalid ID.";
    QTest::addRow("delete all") << int(IDC_DEL_ALL) << Fields{} << yes << "> Del All"
                                << "OK";
    QTest::addRow("enroll") << int(IDC_ENROLL1)
                            << Fields{.name = "Ana M\u00fcller", .admin = true, .timeout = "30"}
                            << yes << "> Enroll \"Ana M\u00fcller\", admin, timeout 30 s"
                            << "[NOTE]";
    QTest::addRow("enroll five directions")
        << int(IDC_ENROLL1) << Fields{.name = "Zo\u00eb", .five = true, .timeout = "60"} << yes
        << "> Enroll \"Zo\u00eb\", five directions, timeout 60 s"
        << "[ENROLL-MIDDLE]";
    QTest::addRow("enroll, quotes and a tab in the name")
        << int(IDC_ENROLL1) << Fields{.name = "Jo \"J\"\tK", .timeout = "5"} << yes
        << "> Enroll \"Jo \\\"J\\\"\\tK\", timeout 5 s"
        << "[NOTE]";
    QTest::addRow("enroll, name refused")
        << int(IDC_ENROLL1) << Fields{.name = QString(33, u'a'), .timeout = "60"} << yes
        << "> Enroll \"" + QString(33, u'a') + "\", timeout 60 s"
        << "Name refused: ";
    QTest::addRow("verify") << int(IDC_VERIFY) << Fields{} << yes << "> Verify"
                            << "[NOTE]";
    QTest::addRow("snapshot") << int(IDC_SNAP_UPLOAD) << Fields{} << Answers{true, "snap.jpg"}
                              << "> Snap & Upload"
                              << "OK";
    QTest::addRow("template up") << int(IDC_TEMPLATE_UPLOAD) << Fields{.templateId = "1"}
                                 << Answers{true, "t.bin"}
                                 << "> Template Upload (Device -> Host) ID 1 to \"%1/t.bin\""
                                 << "Char saved.";
    QTest::addRow("template up, no file chosen")
        << int(IDC_TEMPLATE_UPLOAD) << Fields{.templateId = "1"} << Answers{true, {}}
        << "> Template Upload (Device -> Host) ID 1 (no file chosen)"
        << "";
    QTest::addRow("template up, no number")
        << int(IDC_TEMPLATE_UPLOAD) << Fields{.templateId = "-"} << Answers{true, "t.bin"}
        << "> Template Upload (Device -> Host) ID -"
        << "Invalid ID.";
    QTest::addRow("template down, no such file")
        << int(IDC_TEMPLATE_DOWNLOAD) << Fields{.templateId = "2"} << Answers{true, "none.bin"}
        << "> Template Download (Host -> Device) ID 2 from \"%1/none.bin\""
        << "Open file failed.";
    QTest::addRow("backup") << int(IDC_BACKUP_ALL) << Fields{} << Answers{true, "backup"}
                            << "> Back up all to \"%1/backup\""
                            << "Backup of 1 user";
    QTest::addRow("backup, no folder chosen")
        << int(IDC_BACKUP_ALL) << Fields{} << Answers{true, {}}
        << "> Back up all (no folder chosen)"
        << "";
    QTest::addRow("restore") << int(IDC_RESTORE) << Fields{} << Answers{true, "backup"}
                             << "> Restore from \"%1/backup\""
                             << "Restore from ";
    QTest::addRow("close") << int(IDC_CLOSE) << Fields{} << yes << "> Close"
                           << "Closed.";
  }
  void eachCommandIsNamedBeforeItsLines() {
    QFETCH(int, command);
    QFETCH(Fields, fields);
    QFETCH(Answers, answers);
    QFETCH(QString, echo);
    QFETCH(QString, firstLine);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(QDir(folder.path()).mkdir(QStringLiteral("backup")));
    echo.replace(QLatin1String("%1"), folder.path());
    orlin::console::LogFile logFile;
    QString error;
    QVERIFY2(logFile.Open(folder.filePath(QStringLiteral("orlin.log")), &error), qPrintable(error));
    SimDialogSetup setup;
    setup.users = 1;
    setup.logFile = &logFile;
    SimDialog sim(setup);
    QVERIFY2(sim.Ready(), sim.Error().c_str());
    COrlinDlg& dialog = sim.Dialog();

    if (!fields.name.isEmpty()) sim.SetField(IDC_NAME, fields.name);
    sim.SetAdmin(fields.admin);
    qobject_cast<QCheckBox*>(dialog.GetDlgItem(IDC_FIVE_DIRECTIONS))->setChecked(fields.five);
    if (!fields.timeout.isEmpty()) sim.SetField(IDC_TIMEOUT, fields.timeout);
    if (!fields.userId.isEmpty()) sim.SetField(IDC_USER_ID, fields.userId);
    if (!fields.templateId.isEmpty()) sim.SetField(IDC_TEMPLATE_ID, fields.templateId);
    std::optional<std::filesystem::path> chosen;
    if (!answers.file.isEmpty()) chosen = PathOf(folder.filePath(answers.file));
    orlin::ops::FixedPrompt prompt(answers.yes, chosen);
    dialog.SetPrompt(&prompt);
    QVERIFY(sim.Run(command));
    dialog.SetPrompt(nullptr);

    // One echo, first; then the command's own lines.
    const QStringList lines = sim.LinesWithEchoes();
    QVERIFY2(!lines.isEmpty(), "no echo");
    QCOMPARE(lines.first(), echo);
    QCOMPARE(EchoesOf(lines).size(), 1);
    const QStringList own = lines.mid(1);
    if (firstLine.isEmpty())
      QCOMPARE(own, QStringList());
    else
      QVERIFY2(!own.isEmpty() && own.first().startsWith(firstLine), qPrintable(lines.join('\n')));

    // Dimmed in the pane, the next line not.
    const QPlainTextEdit& pane = PaneOf(dialog);
    const int at = LastLineNumber(pane, echo);
    QVERIFY(at >= 0);
    const std::optional<QColor> dim = orlin::console::DimColour(pane.palette());
    QCOMPARE(LineColour(pane, at), dim);
    QVERIFY(LineColour(pane, at - 1) != dim);
    if (!own.isEmpty()) QVERIFY(LineColour(pane, at + 1) != dim);

    // The log file: the same lines, as text alone.
    const QStringList file = FileLines(folder.filePath(QStringLiteral("orlin.log")));
    QVERIFY2(file.size() >= lines.size(), qPrintable(file.join('\n')));
    QCOMPARE(file.mid(file.size() - lines.size()), lines);
  }

  // The names are the captions the operator reads (without their mnemonic marks and a menu
  // entry's dots), the template buttons with their group's name.
  void theNamesAreTheCaptions() {
    COrlinDlg dialog;
    const auto shown = [](QString text) {
      text.replace(QLatin1String("&&"), QLatin1String("\x01"));
      text.remove(u'&');
      text.replace(u'\x01', u'&');
      return text.remove(u'\u2026');
    };
    int named = 0;
    for (const COrlinDlg::MessageMapEntry& entry : COrlinDlg::MessageMap()) {
      QString caption;
      if (const auto* button = qobject_cast<QAbstractButton*>(dialog.GetDlgItem(entry.id)))
        caption = shown(button->text());
      else if (const auto* action =
                   dialog.findChild<QAction*>(QStringLiteral("command%1").arg(entry.id)))
        caption = shown(action->text());
      if (caption.isEmpty()) continue;  // a command without a control of its own
      if (entry.id == IDC_TEMPLATE_UPLOAD || entry.id == IDC_TEMPLATE_DOWNLOAD)
        caption.prepend(QStringLiteral("Template "));
      QCOMPARE(orlin::console::CommandName(entry.id), caption);
      ++named;
    }
    QCOMPARE(named, static_cast<int>(COrlinDlg::MessageMap().size()) - 1);  // all but Enroll5
  }

  // Open given before the ports are listed names the port the listing then offers.
  void anOpenBeforeTheListingNamesTheListedPort() {
    DialogOptions options;
    options.ports = [] {
      return std::vector<orlin::console::PortEntry>{{QStringLiteral("/dev/orlin-none0"), false}};
    };
    options.portFolders = {QDir::tempPath()};
    options.listPortsAfterFirstPaint = true;
    COrlinDlg dialog(options);
    QVERIFY(dialog.SendCommand(IDC_OPEN));
    QVERIFY2(
        dialog.LogText().startsWith(QStringLiteral("> Open /dev/orlin-none0 at 115200 baud\n")),
        qPrintable(dialog.LogText()));

    // The demo's module, started by that Open, is the port named; its start's line comes first.
    DialogOptions demo;
    demo.demo = true;
    demo.demoFast = true;
    demo.ports = [] { return std::vector<orlin::console::PortEntry>{}; };
    demo.portFolders = {QDir::tempPath()};
    demo.listPortsAfterFirstPaint = true;
    COrlinDlg demoDialog(demo);
    QVERIFY(demoDialog.SendCommand(IDC_OPEN));
    const QStringList lines = demoDialog.LogText().split(u'\n');
    QVERIFY2(lines.size() >= 3 && lines.at(0).startsWith(QStringLiteral("Simulated module on ")),
             qPrintable(demoDialog.LogText()));
    const QString port = lines.at(0).mid(20).chopped(1);
    QCOMPARE(lines.at(1), QStringLiteral("> Open %1 at 115200 baud").arg(port));
    demoDialog.SendCommand(IDC_CLOSE);
  }

  // Open names the port and its rate; Open Video the caption pressed.
  void openAndTheVideoButtonAreNamedToo() {
    SimDialog sim;
    QVERIFY2(sim.Ready(), sim.Error().c_str());
    const QStringList all = sim.AllLines();
    QVERIFY(all.size() >= 2);
    QVERIFY2(all.at(0).startsWith(QStringLiteral("> Open /dev/pts/")), qPrintable(all.at(0)));
    QVERIFY2(all.at(0).endsWith(QStringLiteral(" at 115200 baud")), qPrintable(all.at(0)));
    QCOMPARE(all.at(1), QStringLiteral("Serial opened & protocol init."));
    sim.Press(IDC_VIDEO);
    QCOMPARE(EchoesOf(sim.LinesWithEchoes()), QStringList({"> Open Video"}));
    QCOMPARE(sim.LinesWithEchoes().value(0), QStringLiteral("> Open Video"));
    // Where a camera is there, the button now reads Close Video, and its echo says so.
    if (sim.Dialog().IsVideoRunning()) {
      sim.Press(IDC_VIDEO);
      QCOMPARE(EchoesOf(sim.LinesWithEchoes()).value(1), QStringLiteral("> Close Video"));
    }
  }

  // A held echo comes before any other line, from any thread, and only once; a second one held
  // writes the first as it is.
  void aHeldEchoComesFirstAndOnce() {
    QPlainTextEdit pane;
    orlin::console::LogPane log(&pane, nullptr);
    log.holdEcho(QStringLiteral("> A"));
    std::thread([&log] {
      log.append(QStringLiteral("from a worker"));
      log.releaseEcho(QStringLiteral(" to \"x\""));
    }).join();
    log.drain();
    QCOMPARE(log.text(), QStringLiteral("> A\nfrom a worker\n"));
    log.holdEcho(QStringLiteral("> B"));
    std::thread([&log] {
      log.releaseEcho(QStringLiteral(" to \"y\""));
      log.append(QStringLiteral("after"));
    }).join();
    log.drain();
    log.holdEcho(QStringLiteral("> C"));
    log.holdEcho(QStringLiteral("> D"));
    log.releaseEcho();
    log.releaseEcho(QStringLiteral(" twice"));
    QCOMPARE(log.text(), QStringLiteral("> A\nfrom a worker\n> B to \"y\"\nafter\n> C\n> D\n"));
  }

  // The verification that "Check with Verify" gives after an enrollment is echoed as Verify.
  void theVerificationAfterAnEnrollmentIsNamed() {
    SimDialog sim;
    QVERIFY2(sim.Ready(), sim.Error().c_str());
    qobject_cast<QCheckBox*>(sim.Dialog().GetDlgItem(IDC_CHECK_WITH_VERIFY))->setChecked(true);
    sim.SetField(IDC_NAME, QStringLiteral("Ana"));
    QVERIFY(sim.Run(IDC_ENROLL1));
    QVERIFY(sim.WaitForWorkers());
    QCOMPARE(EchoesOf(sim.LinesWithEchoes()),
             QStringList({"> Enroll \"Ana\", timeout 60 s", "> Verify"}));
    const QStringList lines = sim.LinesWithEchoes();
    const qsizetype verify = lines.indexOf(QStringLiteral("> Verify"));
    QVERIFY2(verify > 0 && lines.at(verify - 1).startsWith(QStringLiteral("Enroll1 OK: ")),
             qPrintable(lines.join(u'\n')));
  }

  // The users tab's own commands; its template commands are the dialog's.
  void theUsersTabsCommandsAreNamedToo() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    SimDialogSetup setup;
    setup.users = 2;
    SimDialog sim(setup);
    QVERIFY2(sim.Ready(), sim.Error().c_str());
    orlin::console::UsersTable& users = *sim.Dialog().Users();
    qsizetype seen = 0;
    const auto newEchoes = [&sim, &seen] {
      const QStringList echoes = EchoesOf(sim.LinesWithEchoes());
      const QStringList added = echoes.mid(seen);
      seen = echoes.size();
      return added;
    };
    emit users.refreshRequested();
    QVERIFY(sim.WaitForWorkers());
    QCOMPARE(newEchoes(), QStringList({"> Users: Refresh"}));
    QCOMPARE(sim.LinesWithEchoes().first(), QStringLiteral("> Users: Refresh"));
    const QString csv = folder.filePath(QStringLiteral("users.csv"));
    orlin::ops::FixedPrompt save(true, PathOf(csv));
    sim.Dialog().SetPrompt(&save);
    emit users.exportRequested();
    QCOMPARE(newEchoes(), QStringList({"> Users: Export CSV to \"" + csv + "\""}));
    orlin::ops::FixedPrompt cancel(true);
    sim.Dialog().SetPrompt(&cancel);
    emit users.exportRequested();
    QCOMPARE(newEchoes(), QStringList({"> Users: Export CSV (no file chosen)"}));
    emit users.deleteRequested({1, 2});
    QVERIFY(sim.WaitForWorkers());
    QCOMPARE(newEchoes(), QStringList({"> Users: Delete 1, 2"}));
    emit users.templateGetRequested(1);
    QVERIFY(sim.WaitForWorkers());
    QCOMPARE(newEchoes(),
             QStringList({"> Template Upload (Device -> Host) ID 1 (no file chosen)"}));
  }

  // A command given from outside while another runs is refused, after its echo, as a failure.
  void aRefusedCommandGetsItsEchoThenItsRefusal() {
    SimDialog sim(orlin::test::EndlessPasses());
    QVERIFY2(sim.Ready(), sim.Error().c_str());
    QVERIFY(sim.StartEnrollment());
    sim.Press(IDC_GET_STATUS);
    const QStringList lines = sim.LinesWithEchoes();
    QCOMPARE(lines.mid(lines.size() - 2),
             QStringList({"> Get Device Status", "Busy: another command is running."}));
    const QPlainTextEdit& pane = PaneOf(sim.Dialog());
    const int busy = LastLineNumber(pane, QStringLiteral("Busy: another command is running."));
    QCOMPARE(LineColour(pane, busy),
             std::optional<QColor>(orlin::console::ErrorColour(pane.palette())));
    sim.Press(IDC_CANCEL);
    QVERIFY(sim.WaitForWorkers());
  }

  // The dialog's own failure lines in the error colour, the line after each as any other.
  void theDialogsOwnFailureLinesStandOut() {
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    DialogOptions options;
    const QString missing = folder.filePath(QStringLiteral("ttyGone"));
    options.ports = [missing] { return std::vector<orlin::console::PortEntry>{{missing, false}}; };
    COrlinDlg dialog(options);
    dialog.SendCommand(IDC_OPEN);
    QTRY_VERIFY_WITH_TIMEOUT(dialog.LogText().contains(QStringLiteral("Open failed.")), 30000);
    const QPlainTextEdit& pane = PaneOf(dialog);
    const std::optional<QColor> error = orlin::console::ErrorColour(pane.palette());
    const int failed = LastLineNumber(pane, QStringLiteral("Open failed."));
    QCOMPARE(LineColour(pane, failed), error);
    QVERIFY(pane.document()->blockCount() > failed + 1);
    QCOMPARE(LineColour(pane, failed + 1), std::optional<QColor>());

    SimDialog sim;
    QVERIFY2(sim.Ready(), sim.Error().c_str());
    const QPlainTextEdit& simPane = PaneOf(sim.Dialog());
    const std::optional<QColor> simError = orlin::console::ErrorColour(simPane.palette());
    sim.SetField(IDC_USER_ID, QStringLiteral("abc"));
    QVERIFY(sim.Run(IDC_GET_INFO));
    QCOMPARE(LineColour(simPane, LastLineNumber(simPane, QStringLiteral("Invalid ID."))), simError);
    sim.SetField(IDC_NAME, QString(40, u'n'));
    QVERIFY(sim.Run(IDC_ENROLL1));
    const QString refused = WithoutEchoes(sim.Lines()).last();
    QVERIFY2(refused.startsWith(QStringLiteral("Name refused: ")), qPrintable(refused));
    QCOMPARE(LineColour(simPane, LastLineNumber(simPane, refused)), simError);
    QVERIFY(sim.Run(IDC_GET_STATUS));
    QCOMPARE(LineColour(simPane, simPane.document()->blockCount() - 1), std::optional<QColor>());
  }

  // A test that failed half-way leaves no port open for the next.
  void cleanup() {
    SerialClose();
    orlin::test::ResetProtocolGlobals();
  }
};

QTEST_MAIN(EchoLinesTest)
#include "tst_echo_lines.moc"
