// The dialog's own prompt: the question box of "Set Duplicate Check Flag", the save and open
// dialogs of the transfers and the folder dialog of a backup, answered the way an operator would,
// against the module simulator.
#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

#include "qt_prompt.h"
#include "sim_dialog.h"

using namespace orlin::test;

using FileFilters = std::vector<orlin::ops::FileFilter>;
Q_DECLARE_METATYPE(FileFilters)

namespace {

// Runs answer on the next modal window to come up (the box or file dialog a command opens),
// from the event loop that window runs.
void AnswerNextModal(std::function<void(QWidget*)> answer) {
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, answer = std::move(answer)] {
    QPointer<QWidget> modal = QApplication::activeModalWidget();
    if (!modal) return;
    timer->stop();
    timer->deleteLater();
    answer(modal);
    // A failed check returns early; the window must not stay up and hang the test.
    if (auto* dialog = qobject_cast<QDialog*>(modal.data()); dialog && dialog->isVisible())
      dialog->reject();
  });
  timer->start();
}

// Runs answer on the next modal window, which must be a file dialog.
void AnswerNextFileDialog(std::function<void(QFileDialog*)> answer) {
  AnswerNextModal([answer = std::move(answer)](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    QVERIFY(dialog);
    answer(dialog);
  });
}

// Goes to the folder, types the name into the file name field (selectFile leaves a focused
// field alone) and accepts, as the Save, Open or Choose button does.
void ChooseIn(QFileDialog* dialog, const QString& folder, const QString& name) {
  dialog->setDirectory(folder);
  dialog->selectFile(name);
  if (auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
    field->setText(name);
  static_cast<QDialog*>(dialog)->accept();
}

}  // namespace

class QtPromptTest : public QObject {
  Q_OBJECT

 private slots:
  void nameFilters_data() {
    QTest::addColumn<FileFilters>("filters");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("snapshot") << orlin::ops::kSnapshotSaveChoice.filters
                              << QStringList{"JPEG Files (*.jpg)", "All Files (*.*)"};
    QTest::newRow("template") << orlin::ops::kTemplateSaveChoice.filters
                              << QStringList{"BIN Files (*.bin)", "All Files (*.*)"};
    QTest::newRow("several patterns")
        << FileFilters{{L"Images", {L"*.jpg", L"*.jpeg"}}, {L"Raw", {L"*.bin"}}}
        << QStringList{"Images (*.jpg *.jpeg)", "Raw (*.bin)"};
    QTest::newRow("empty") << FileFilters{} << QStringList{};
  }
  void nameFilters() {
    QFETCH(FileFilters, filters);
    QFETCH(QStringList, expected);
    QCOMPARE(orlin::console::QtNameFilters(filters), expected);
  }

  void duplicateFlagQuestionBox_data() {
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QString>("line");
    QTest::newRow("yes") << true << QStringLiteral("Set: Allow duplicate enrollment.");
    QTest::newRow("no") << false << QStringLiteral("Set: Forbid duplicate enrollment.");
  }
  void duplicateFlagQuestionBox() {
    QFETCH(bool, yes);
    QFETCH(QString, line);
    SimDialog sim;
    sim.Dialog().SetPrompt(nullptr);  // the dialog's own boxes
    QVERIFY2(sim.Ready(), sim.Error().c_str());
    bool asked = false;
    AnswerNextModal([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      QVERIFY(box);
      asked = true;
      QCOMPARE(box->parentWidget(), &sim.Dialog());
      QCOMPARE(box->windowTitle(), QStringLiteral("Set Duplicate Enrollment"));
      QCOMPARE(box->text(),
               QStringLiteral(
                   "Allow duplicate enrollment?\nChoose \"Yes\" = Allow; choose \"No\" = Forbid."));
      QCOMPARE(box->icon(), QMessageBox::Question);
      QCOMPARE(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
      box->button(yes ? QMessageBox::Yes : QMessageBox::No)->click();
    });
    sim.Run(IDC_SET_DUP_FLAG);
    QVERIFY(asked);
    QCOMPARE(sim.Lines(), (QStringList{"OK", line}));
    QCOMPARE(sim.Module().DuplicatesAllowed(), yes);
  }

  // Escape in the Del All question box is No: nothing is sent, the users stay.
  void escapeInTheDeleteQuestionSendsNothing() {
    SimDialogSetup setup;
    setup.users = 2;
    SimDialog sim(setup);
    sim.Dialog().SetPrompt(nullptr);  // the dialog's own boxes
    QVERIFY2(sim.Ready(), sim.Error().c_str());
    bool asked = false;
    AnswerNextModal([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      QVERIFY(box);
      asked = true;
      QCOMPARE(box->windowTitle(), QStringLiteral("Del All"));
      QCOMPARE(box->standardButtons(), QMessageBox::Yes | QMessageBox::No);
      QTest::keyClick(box, Qt::Key_Escape);
    });
    const size_t frames = sim.Frames().size();
    QVERIFY(sim.Run(IDC_DEL_ALL));
    QVERIFY(asked);
    QCOMPARE(sim.Lines(), QStringList{QStringLiteral("Del All: not confirmed; nothing was sent.")});
    QVERIFY(sim.SentNothingPast(frames));
    QCOMPARE(sim.Module().Users().size(), size_t{2});
  }

  void snapshotSaveDialog() {
    QTemporaryDir dir;
    SimDialog sim;
    sim.Dialog().SetPrompt(nullptr);  // the dialog's own boxes
    QVERIFY2(sim.Ready(), sim.Error().c_str());
    bool asked = false;
    AnswerNextFileDialog([&](QFileDialog* dialog) {
      asked = true;
      QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptSave);
      QCOMPARE(dialog->fileMode(), QFileDialog::AnyFile);
      QCOMPARE(dialog->nameFilters(), (QStringList{"JPEG Files (*.jpg)", "All Files (*.*)"}));
      QCOMPARE(dialog->defaultSuffix(), QStringLiteral("jpg"));
      QVERIFY(!dialog->testOption(QFileDialog::DontConfirmOverwrite));
      // The name proposed says when the picture was taken.
      const QString proposed = QFileInfo(dialog->selectedFiles().value(0)).fileName();
      QVERIFY2(proposed.startsWith(QStringLiteral("snapshot-")) &&
                   proposed.endsWith(QStringLiteral(".jpg")),
               qPrintable(proposed));
      // The operator types a name without extension.
      ChooseIn(dialog, dir.path(), QStringLiteral("shot"));
    });
    sim.Run(IDC_SNAP_UPLOAD);
    QVERIFY(asked);
    const QString path = dir.filePath(QStringLiteral("shot.jpg"));
    QCOMPARE(sim.Lines(), (QStringList{"OK", "OK", "Image saved.", "path=" + path}));
    QCOMPARE(ReadFile(path), QBytes(sim.Module().SnapshotJpeg()));
  }

  void templateOpenDialog() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ann.bin"));
    WriteFile(path, QByteArray(4128, '\5'));
    SimDialog sim;
    sim.Dialog().SetPrompt(nullptr);  // the dialog's own boxes
    QVERIFY2(sim.Ready(), sim.Error().c_str());
    sim.SetField(IDC_TEMPLATE_ID, QStringLiteral("3"));

    // Cancelled: nothing sent, nothing logged.
    AnswerNextFileDialog([&](QFileDialog* dialog) {
      QCOMPARE(dialog->acceptMode(), QFileDialog::AcceptOpen);
      QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
      QCOMPARE(dialog->nameFilters(), (QStringList{"BIN Files (*.bin)", "All Files (*.*)"}));
      QCOMPARE(dialog->defaultSuffix(), QStringLiteral("bin"));
      dialog->reject();
    });
    sim.Run(IDC_TEMPLATE_DOWNLOAD);
    QCOMPARE(sim.Lines(), QStringList{});
    QVERIFY(sim.SentNothingPast(0));

    AnswerNextFileDialog([&](QFileDialog* dialog) { ChooseIn(dialog, dir.path(), path); });
    sim.Run(IDC_TEMPLATE_DOWNLOAD);
    QCOMPARE(sim.Lines(), QStringList{"OK"});
    QCOMPARE(sim.Module().Template(3)->size(), size_t{4128});
  }

  // "Back up all…": the folder dialog shows folders only, with the command's caption; cancelled
  // it sends nothing, a folder chosen gets the backup.
  void backupFolderDialog() {
    QTemporaryDir dir;
    SimDialogSetup setup;
    setup.users = 2;
    SimDialog sim(setup);
    sim.Dialog().SetPrompt(nullptr);  // the dialog's own boxes
    QVERIFY2(sim.Ready(), sim.Error().c_str());

    AnswerNextFileDialog([&](QFileDialog* dialog) {
      QCOMPARE(dialog->fileMode(), QFileDialog::Directory);
      QVERIFY(dialog->testOption(QFileDialog::ShowDirsOnly));
      QCOMPARE(dialog->windowTitle(), QString::fromStdWString(orlin::ops::kBackupFolderCaption));
      dialog->reject();
    });
    sim.Run(IDC_BACKUP_ALL);
    QCOMPARE(sim.Lines(), QStringList{});
    QVERIFY(sim.SentNothingPast(0));

    AnswerNextFileDialog([&](QFileDialog* dialog) { ChooseIn(dialog, dir.path(), dir.path()); });
    sim.Run(IDC_BACKUP_ALL);
    QCOMPARE(sim.Lines().first(), "Backup of 2 users to " + dir.path() + ".");
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("manifest.json"))));
  }

  // A file or folder dialog opens where the last one was chosen, in the next run too: the
  // settings keep the folder when Qt's own memory of it is gone with its process.
  void dialogsOpenWhereTheLastChoiceWas() {
    QTemporaryDir first;
    QTemporaryDir second;
    QTemporaryDir elsewhere;
    QTemporaryDir store;
    QSettings settings(store.filePath(QStringLiteral("orlin.ini")), QSettings::IniFormat);
    QWidget window;
    // Answers the next dialog: records the folder it opened in, then picks `pick` in `in` (with
    // an empty pick the folder `in` itself) or, with no `in`, cancels.
    QString opened;
    auto answer = [&opened](const QString& in, const QString& pick) {
      AnswerNextFileDialog([&opened, in, pick](QFileDialog* dialog) {
        opened = dialog->directory().absolutePath();
        if (!in.isEmpty()) ChooseIn(dialog, in, pick.isEmpty() ? in : pick);
      });
    };

    // What a new process's dialogs would remember: not the last choice.
    auto forget = [&] {
      answer(elsewhere.path(), {});
      QCOMPARE(QFileDialog::getExistingDirectory(&window, {}, elsewhere.path()), elsewhere.path());
    };

    orlin::console::QtPrompt run1(&window, &settings);
    answer(first.path(), QStringLiteral("shot"));
    QVERIFY(run1.ChooseSaveFile(orlin::ops::kSnapshotSaveChoice));
    forget();
    orlin::console::QtPrompt run2(&window, &settings);
    answer(second.path(), {});
    QCOMPARE(run2.ChooseFolder(orlin::ops::kBackupFolderCaption), PathOf(second.path()));
    QCOMPARE(opened, first.path());
    forget();
    orlin::console::QtPrompt run3(&window, &settings);
    answer({}, {});
    QVERIFY(!run3.ChooseOpenFile(orlin::ops::kTemplateOpenChoice));
    QCOMPARE(opened, second.path());
  }
};

QTEST_MAIN(QtPromptTest)
#include "tst_qt_prompt.moc"
