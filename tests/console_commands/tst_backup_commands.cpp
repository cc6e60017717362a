// "Back up all…" and "Restore…" of the strip's Backup menu through the real dialog against the
// module simulator: the folder chosen in the prompt, the manifest and files written, the users
// restored into an emptied module, the question before replacing users the module has, Cancel
// in the middle of a backup, and a damaged backup refused before anything is sent.
#include <QAbstractButton>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <map>

#include "backup.h"
#include "fixed_prompt.h"
#include "button_text.h"
#include "sim_dialog.h"

using namespace orlin::test;
using orlin::ops::FixedPrompt;

namespace {

constexpr int kWaitMs = 60000;

// The folder's backup as the operations read it back; fails the test when it is not whole.
orlin::ops::BackupManifest CheckedBackup(const QString& folder) {
  std::string error;
  const auto manifest = orlin::ops::CheckBackup(PathOf(folder), error);
  if (!manifest) {
    QTest::qFail(("backup not usable: " + error).c_str(), __FILE__, __LINE__);
    return {};
  }
  return *manifest;
}

// Every user's ID, name, admin flag and template.
using UserTable = std::map<uint16_t, orlin::sim::SimUser>;
UserTable TableOf(const std::vector<orlin::sim::SimUser>& users) {
  UserTable table;
  for (const orlin::sim::SimUser& user : users) table[user.id] = user;
  return table;
}

bool SameUsers(const UserTable& a, const UserTable& b) {
  if (a.size() != b.size()) return false;
  for (const auto& [id, user] : a) {
    const auto it = b.find(id);
    if (it == b.end() || it->second.name != user.name || it->second.admin != user.admin ||
        it->second.faceTemplate != user.faceTemplate)
      return false;
  }
  return true;
}

QPushButton* MenuButton(SimDialog& sim) {
  return qobject_cast<QPushButton*>(sim.Dialog().GetDlgItem(IDC_BACKUP_MENU));
}

// The command codes received from index `from` on.
std::vector<uint8_t> ReceivedFrom(SimDialog& sim, size_t from) {
  const std::vector<uint8_t> all = sim.Received();
  return from < all.size() ? std::vector<uint8_t>(all.begin() + qsizetype(from), all.end())
                           : std::vector<uint8_t>{};
}

size_t CountOf(const std::vector<uint8_t>& codes, uint8_t code) {
  return size_t(std::count(codes.begin(), codes.end(), code));
}

SimDialogSetup WithUsers(size_t users) {
  SimDialogSetup setup;
  setup.users = users;
  return setup;
}

// A fresh folder, a prompt that chooses it and answers every question with `answer`, and the
// dialog on a module with users 1 to `users`, asking that prompt. Members in this order: the
// dialog goes before the prompt it asks and the folder.
struct BackupBench {
  BackupBench(size_t users, bool answer)
      : prompt(answer, PathOf(dir.path())), sim(WithUsers(users)) {
    sim.Dialog().SetPrompt(&prompt);
  }
  QTemporaryDir dir;
  FixedPrompt prompt;
  SimDialog sim;
};

}  // namespace

class BackupCommandsTest : public QObject {
  Q_OBJECT

 private slots:
  // The menu's two entries give the two commands; its button needs the link and waits, like the
  // other command buttons, while an exchange runs; a folder dialog cancelled sends nothing.
  void theMenuFollowsTheLink() {
    FixedPrompt prompt(true, std::nullopt);
    SimDialog sim(EndlessPasses());
    QVERIFY2(sim.Ready(), sim.Error().c_str());
    sim.Dialog().SetPrompt(&prompt);
    QPushButton* button = MenuButton(sim);
    QVERIFY(button);
    QCOMPARE(orlin::test::Shown(button), QStringLiteral("Backup"));
    QVERIFY(button->isEnabled());
    QMenu* menu = button->menu();
    QVERIFY(menu);
    QStringList texts;
    for (const QAction* action : menu->actions()) texts << orlin::test::ShownText(action->text());
    QCOMPARE(texts,
             (QStringList{QStringLiteral("Back up all\u2026"), QStringLiteral("Restore\u2026")}));

    // Each entry asks for its folder; cancelled, nothing is logged or sent.
    const size_t framesBefore = sim.Frames().size();
    menu->actions().at(0)->trigger();
    QVERIFY(sim.WaitForWorkers());
    QCOMPARE(prompt.FileChoices(), 1);
    QCOMPARE(prompt.LastCaption(), orlin::ops::kBackupFolderCaption);
    menu->actions().at(1)->trigger();
    QVERIFY(sim.WaitForWorkers());
    QCOMPARE(prompt.FileChoices(), 2);
    QCOMPARE(prompt.LastCaption(), orlin::ops::kRestoreFolderCaption);
    QCOMPARE(sim.Lines(), QStringList{});
    sim.Run(IDC_GET_STATUS);  // the next frame is the status request: nothing went before it
    QCOMPARE(ReceivedFrom(sim, framesBefore), std::vector<uint8_t>{CMD_GET_STATUS});

    // Disabled while an exchange runs; a command from outside meanwhile is refused at once.
    QVERIFY(sim.StartEnrollment());
    QVERIFY(sim.Dialog().ExchangeRunning());
    QVERIFY(!button->isEnabled());
    const qsizetype lines = sim.Lines().size();
    sim.Press(IDC_RESTORE);
    QCOMPARE(sim.Lines().mid(lines), QStringList{"Busy: another command is running."});
    QCOMPARE(prompt.FileChoices(), 2);
    sim.Press(IDC_CANCEL);
    QVERIFY(sim.WaitForWorkers());
    QVERIFY(button->isEnabled());

    sim.Press(IDC_CLOSE);
    QVERIFY(!button->isEnabled());
    sim.Press(IDC_OPEN);
    QVERIFY(button->isEnabled());
  }

  // Every user into the folder: one line per user (a name from the module shown escaped), the
  // summary, and a manifest whose files hold the module's templates.
  void backUpAllUsers() {
    BackupBench bench(12, true);
    auto& [dir, prompt, sim] = bench;
    QVERIFY2(sim.Ready(), sim.Error().c_str());
    const uint16_t odd = sim.Module().AddUser("Eve\x1b[2J\r\n", true);
    const UserTable module = TableOf(sim.Module().Users());
    QCOMPARE(module.size(), size_t{13});

    sim.Run(IDC_BACKUP_ALL);
    const QStringList lines = sim.Lines();
    QCOMPARE(lines.size(), 1 + 13 + 1);
    QCOMPARE(lines.first(), "Backup of 13 users to " + dir.path() + ".");
    QCOMPARE(lines.last(), "Backup complete: 13 users in " +
                               QDir(dir.path()).filePath(QStringLiteral("manifest.json")) + ".");

    const orlin::ops::BackupManifest manifest = CheckedBackup(dir.path());
    QCOMPARE(manifest.users.size(), module.size());
    QCOMPARE(QString::fromStdString(manifest.port), sim.Dialog().GetTrimmedText(IDC_PORT));
    QStringList files;
    for (size_t i = 0; i < manifest.users.size(); ++i) {
      const orlin::ops::BackupEntry& user = manifest.users[i];
      const orlin::sim::SimUser& expected = module.at(user.id);
      QCOMPARE(user.nameBytes, expected.name);
      QCOMPARE(user.admin, expected.admin);
      QCOMPARE(ReadFile(dir.filePath(QString::fromStdString(user.file))),
               QBytes(expected.faceTemplate));
      QVERIFY2(lines[qsizetype(i) + 1].startsWith(QStringLiteral("User %1 ").arg(user.id)),
               qPrintable(lines[qsizetype(i) + 1]));
      QVERIFY(lines[qsizetype(i) + 1].endsWith(QStringLiteral(": 4128 bytes, ") +
                                               QString::fromStdString(user.file)));
      files << QString::fromStdString(user.file);
    }
    QCOMPARE(lines[1], QStringLiteral("User 1 \"User 1\" admin=0: 4128 bytes, ") + files[0]);
    QCOMPARE(
        lines[13],
        QStringLiteral("User %1 \"Eve\\x1b[2J\\r\\n\" admin=1: 4128 bytes, ").arg(odd) + files[12]);
    files << QStringLiteral("manifest.json");
    files.sort();
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot), files);
    auto* bar = qobject_cast<QProgressBar*>(sim.Dialog().GetDlgItem(IDC_PROGRESS));
    QCOMPARE(bar->value(), 0);  // the strip is idle again
  }

  // Back up, empty the module, restore: the same users with the same templates, names and
  // flags; nothing to replace, so nothing is asked.
  void restoreIntoAnEmptiedModule() {
    BackupBench bench(15, true);
    auto& [dir, prompt, sim] = bench;
    QVERIFY2(sim.Ready(), sim.Error().c_str());
    const UserTable before = TableOf(sim.Module().Users());
    sim.Run(IDC_BACKUP_ALL);
    QVERIFY2(sim.Lines().last().startsWith(QStringLiteral("Backup complete: 15 users")),
             qPrintable(sim.Lines().join(u'\n')));
    sim.Module().ClearUsers();
    const qsizetype from = sim.Lines().size();

    sim.Run(IDC_RESTORE);
    QStringList expected{"Restore from " + dir.path() + "."};
    for (const auto& entry : before)
      expected << QStringLiteral("User %1: restored.").arg(entry.first);
    expected << QStringLiteral("Restore: 15 restored, 0 skipped, 0 failed.");
    QCOMPARE(sim.Lines().mid(from), expected);
    QCOMPARE(prompt.Questions(), 0);
    QVERIFY(SameUsers(TableOf(sim.Module().Users()), before));
  }

  // A folder's name is the operator's, yet shown as data: a newline or an escape sequence in it
  // cannot break the line or reach a terminal that shows the log.
  void restoreNamesAnOddFolderEscaped() {
    QTemporaryDir base;
    const QString odd = base.path() + QStringLiteral("/old\n\x1b[2J");
    QVERIFY(QDir().mkpath(odd));
    FixedPrompt prompt(true, PathOf(odd));
    SimDialog sim(WithUsers(1));
    QVERIFY2(sim.Ready(), sim.Error().c_str());
    sim.Dialog().SetPrompt(&prompt);
    const qsizetype from = sim.Lines().size();
    sim.Run(IDC_RESTORE);
    const QStringList lines = sim.Lines().mid(from);
    QVERIFY2(!lines.isEmpty(), "no line");
    QCOMPARE(lines.first(), "Restore from " + base.path() + "/old\\n\\x1b[2J.");
    for (const QString& line : lines)
      QVERIFY2(!line.contains(u'\n') && !line.contains(QChar(0x1b)), qPrintable(line));
  }

  // Users the module has already: asked once; Yes replaces them, No keeps them and says so.
  void restoreAsksBeforeReplacing_data() {
    QTest::addColumn<bool>("replace");
    QTest::newRow("yes replaces") << true;
    QTest::newRow("no keeps") << false;
  }
  void restoreAsksBeforeReplacing() {
    QFETCH(bool, replace);
    BackupBench bench(4, replace);
    auto& [dir, prompt, sim] = bench;
    QVERIFY2(sim.Ready(), sim.Error().c_str());
    const UserTable backedUp = TableOf(sim.Module().Users());
    sim.Run(IDC_BACKUP_ALL);
    // Other people under IDs 1 and 2 now.
    sim.Module().ClearUsers();
    QCOMPARE(sim.Module().AddUser("Other 1", false), uint16_t{1});
    QCOMPARE(sim.Module().AddUser("Other 2", true), uint16_t{2});
    const UserTable others = TableOf(sim.Module().Users());
    const qsizetype from = sim.Lines().size();

    sim.Run(IDC_RESTORE);
    QCOMPARE(prompt.Questions(), 1);
    QCOMPARE(prompt.LastCaption(), std::wstring(L"Restore"));
    QCOMPARE(QString::fromStdWString(prompt.LastText()),
             QStringLiteral("The module already has 2 of the 4 users of this backup (IDs 1, 2)."
                            "\r\nReplace them with the backup's templates? No keeps them as "
                            "they are."));
    // A commit carries no record: a replaced user keeps the module's name and flag, and the log
    // says so.
    const QStringList expected =
        replace ? QStringList{"User 1: restored; the module has name \"Other 1\" admin=0, the "
                              "backup \"User 1\" admin=0 (a commit carries neither).",
                              "User 2: restored; the module has name \"Other 2\" admin=1, the "
                              "backup \"User 2\" admin=0 (a commit carries neither).",
                              "User 3: restored.", "User 4: restored.",
                              "Restore: 4 restored, 0 skipped, 0 failed.",
                              "Restored without the backup's name or admin flag: 2 users; the "
                              "manifest keeps them."}
                : QStringList{"User 1: skipped, the module has this ID.",
                              "User 2: skipped, the module has this ID.",
                              "User 3: restored.", "User 4: restored.",
                              "Restore: 2 restored, 2 skipped, 0 failed."};
    QCOMPARE(sim.Lines().mid(from).join(u'\n'),
             (QStringList{"Restore from " + dir.path() + "."} + expected).join(u'\n'));
    UserTable wanted = backedUp;
    for (const uint16_t id : {1, 2}) {
      wanted[id].name = others.at(id).name;
      wanted[id].admin = others.at(id).admin;
      if (!replace) wanted[id].faceTemplate = others.at(id).faceTemplate;
    }
    QVERIFY(SameUsers(TableOf(sim.Module().Users()), wanted));
  }

  // Cancel while a backup runs: the folder keeps the previous complete backup, the log ends
  // with the backup's own word and "Cancelled.", the module is reset and answers again.
  void cancelInTheMiddleKeepsThePreviousBackup() {
    BackupBench bench(20, true);
    auto& [dir, prompt, sim] = bench;
    QVERIFY2(sim.Ready(), sim.Error().c_str());
    sim.Run(IDC_BACKUP_ALL);
    const QString manifestPath = QDir(dir.path()).filePath(QStringLiteral("manifest.json"));
    const QByteArray manifestBefore = ReadFile(manifestPath);
    const orlin::ops::BackupManifest before = CheckedBackup(dir.path());
    QCOMPARE(before.users.size(), size_t{20});

    // Other users, so the new backup would name other files; at the pace of a 19200 baud line
    // (some two seconds a user), so that Cancel comes long before the end.
    sim.Module().ClearUsers();
    for (int i = 0; i < 20; ++i) sim.Module().AddUser("New " + std::to_string(i), false);
    sim.Module().SetBaud(19200);
    const qsizetype from = sim.Lines().size();
    sim.Press(IDC_BACKUP_ALL);
    QVERIFY(sim.WaitForLines(from + 2, kWaitMs));  // "Backup of 20 users to …", "User 1 …"
    QVERIFY(sim.Lines()[from + 1].startsWith(QStringLiteral("User 1 \"New 0\"")));
    auto* bar = qobject_cast<QProgressBar*>(sim.Dialog().GetDlgItem(IDC_PROGRESS));
    QTRY_VERIFY_WITH_TIMEOUT(sim.StripText().contains(QStringLiteral(" of 82560 bytes, about ")),
                             kWaitMs);
    QVERIFY2(sim.StripTextCut().isEmpty(), qPrintable(sim.StripTextCut()));
    QVERIFY(!MenuButton(sim)->isEnabled());
    auto* cancel = qobject_cast<QAbstractButton*>(sim.Dialog().GetDlgItem(IDC_CANCEL));
    QVERIFY(cancel->isEnabled());
    const size_t resetsBefore = CountOf(sim.Received(), CMD_RESET);

    QTest::mouseClick(cancel, Qt::LeftButton);
    QVERIFY(sim.WaitForWorkers());
    const QStringList lines = sim.Lines().mid(from);
    QVERIFY2(lines.size() >= 4, qPrintable(lines.join(u'\n')));
    QCOMPARE(lines.mid(lines.size() - 2),
             (QStringList{"Backup not written; an earlier backup in the folder is as it was.",
                          "Cancelled."}));
    for (const QString& line : lines)
      QVERIFY2(!line.contains(QStringLiteral("Timeout")), qPrintable(line));
    QVERIFY(!lines.join(u'\n').contains(QStringLiteral("Backup complete")));

    QCOMPARE(ReadFile(manifestPath), manifestBefore);
    const orlin::ops::BackupManifest after = CheckedBackup(dir.path());
    QCOMPARE(after.users.size(), before.users.size());
    QCOMPARE(sim.Received().back(), CMD_RESET);
    QCOMPARE(CountOf(sim.Received(), CMD_RESET), resetsBefore + 1);
    QCOMPARE(bar->value(), 0);
    QVERIFY(MenuButton(sim)->isEnabled());
    QCOMPARE(CancelFlag.load(), 0);

    const qsizetype next = sim.Lines().size();
    sim.Run(IDC_GET_STATUS);
    QCOMPARE(sim.Lines().mid(next), (QStringList{"OK", "Status=Standby"}));
  }

  // A backup that is not whole is refused with its cause and remedy, and nothing is sent.
  void damagedBackupIsRefused_data() {
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("cause");
    QTest::newRow("a byte changed")
        << "flip"
        << ": the SHA-256 sum does not match the manifest (the file was changed or "
           "damaged; use a complete copy)";
    QTest::newRow("cut short") << "cut"
                               << " has 4000 bytes, the manifest says 4128 (the file was changed "
                                  "or cut short; use a complete copy)";
    QTest::newRow("a file missing")
        << "remove"
        << " is missing (the backup is incomplete; use a complete copy)";
    QTest::newRow("no manifest")
        << "manifest"
        << "manifest.json is missing (not a backup folder, or its backup never finished)";
  }
  void damagedBackupIsRefused() {
    QFETCH(QString, damage);
    QFETCH(QString, cause);
    BackupBench bench(3, true);
    auto& [dir, prompt, sim] = bench;
    QVERIFY2(sim.Ready(), sim.Error().c_str());
    sim.Run(IDC_BACKUP_ALL);
    const orlin::ops::BackupManifest manifest = CheckedBackup(dir.path());
    QCOMPARE(manifest.users.size(), size_t{3});
    const QString file = QString::fromStdString(manifest.users[1].file);
    QFile victim(dir.filePath(damage == "manifest" ? QStringLiteral("manifest.json") : file));
    if (damage == "flip") {
      QByteArray bytes = ReadFile(victim.fileName());
      bytes[100] = char(bytes[100] ^ 0x01);
      QVERIFY(victim.open(QIODevice::WriteOnly));
      victim.write(bytes);
      victim.close();
    } else if (damage == "cut") {
      QVERIFY(victim.resize(4000));
    } else {
      QVERIFY(victim.remove());
    }
    sim.Module().ClearUsers();
    const size_t framesBefore = sim.Frames().size();
    const qsizetype from = sim.Lines().size();

    sim.Run(IDC_RESTORE);
    const QString subject = damage == "manifest" ? QString() : file;
    QCOMPARE(sim.Lines().mid(from),
             (QStringList{"Restore from " + dir.path() + ".",
                          "Backup not usable: " + subject + cause, "Nothing was sent."}));
    QCOMPARE(prompt.Questions(), 0);
    sim.Run(IDC_GET_STATUS);  // the next frame is the status request: nothing went before it
    QCOMPARE(ReceivedFrom(sim, framesBefore), std::vector<uint8_t>{CMD_GET_STATUS});
    QVERIFY(sim.Module().Users().empty());
  }
};

QTEST_MAIN(BackupCommandsTest)
#include "tst_backup_commands.moc"
