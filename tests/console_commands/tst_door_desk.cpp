// Enrolling at the door: the users tab kept in step with the module by the console's own
// commands, the guide in the picture area following an enrollment and a verification, the next
// person, and the module's snapshot shown once it is saved. Against the simulated module.
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>

#include "fixed_prompt.h"
#include "guide_presenter.h"
#include "picture_overlay.h"
#include "picture_view.h"
#include "capture_settings.h"
#include "preview_module.h"
#include "button_text.h"
#include "sim_dialog.h"
#include "status_bar.h"
#include "user_roster.h"
#include "users_table.h"

using namespace orlin::console;
using orlin::test::SimDialog;
using orlin::test::SimDialogSetup;

namespace {

// Reads the simulated module's own user list, the reference that the tests hold the table against.
// The ids are sorted so that order cannot fail a comparison, and back() is then the highest id,
// which the tests below take as the user just enrolled.
std::vector<uint16_t> ModuleIds(SimDialog& sim) {
  std::vector<uint16_t> ids;
  for (const auto& user : sim.Module().Users()) ids.push_back(user.id);
  std::sort(ids.begin(), ids.end());
  return ids;
}

// Reads the users tab's list rather than its cells, sorted as in ModuleIds so that the two vectors
// compare directly. Duplicates are kept, so a user listed twice fails the comparison.
std::vector<uint16_t> TableIds(SimDialog& sim) {
  std::vector<uint16_t> ids;
  for (const auto& user : sim.Dialog().Users()->users()) ids.push_back(user.userId);
  std::sort(ids.begin(), ids.end());
  return ids;
}

QPushButton* TableButton(UsersTable& users, const QString& text) {
  return orlin::test::ButtonShowing<QPushButton>(&users, text);
}

// Leaves exactly the rows of the given ids selected. An id with no row is passed over silently.
void SelectIds(UsersTable& users, std::initializer_list<uint16_t> ids) {
  QTableWidget* t = users.table();
  t->clearSelection();
  for (int row = 0; row < t->rowCount(); ++row) {
    // The id comes from the user-role data of the first column, so it does not depend on how the
    // cell shows it.
    const auto id = static_cast<uint16_t>(t->item(row, 0)->data(Qt::UserRole).toUInt());
    if (std::find(ids.begin(), ids.end(), id) != ids.end())
      t->selectionModel()->select(t->model()->index(row, 0),
                                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
}

// The window's picture; with ORLIN_SHOTS set (a folder) also saved there as name.png, for
// looking at (under xvfb-run with QT_QPA_PLATFORM=xcb; QT_SCALE_FACTOR for other scales).
QImage Shot(QWidget& window, const QString& name) {
  // Handles pending layout and paint events first, so that the picture shows the state the test
  // has just reached.
  QCoreApplication::processEvents();
  const QImage picture = window.grab().toImage();
  const QString folder = qEnvironmentVariable("ORLIN_SHOTS");
  if (!folder.isEmpty()) {
    QDir().mkpath(folder);
    picture.save(QDir(folder).filePath(QStringLiteral("door-") + name + QStringLiteral(".png")));
  }
  return picture;
}

// Grabbed as a QImage because its comparison goes by content, which is how picturesOfTheGuide
// tells one state from another.
QImage PictureArea(SimDialog& sim) {
  return sim.Dialog().GetDlgItem(IDC_PICTURE)->grab().toImage();
}

// The view is worked out for the moment of the call. Inside a QTRY_ macro the call is repeated, so
// each try sees a new view; a stored GuideView does not move on.
GuideView GuideNow(SimDialog& sim) {
  return sim.Dialog().Guide()->guide().View(EnrollmentGuide::Clock::now());
}

}  // namespace

// Qt Test runs these slots in the order they are declared. Each builds its own SimDialog, so
// users, fields and log lines do not carry over from one to the next.
class DoorDeskTest : public QObject {
  Q_OBJECT

 private slots:
  void theUsersTabFollowsTheConsolesCommands();
  void deletingFromTheTableAsksFirst();
  void theGuideFollowsAnEnrollmentAndTheNextPersonStartsClean();
  void checkWithVerifyRecognisesTheNewUserAtOnce();
  void theGuideShowsTheNotesAndTheCancel();
  void theSavedSnapshotIsShown();
  void picturesOfTheGuide();
  void theStatusBarNamesTheModule();
};

void DoorDeskTest::theUsersTabFollowsTheConsolesCommands() {
  SimDialogSetup setup;
  setup.users = 3;
  SimDialog sim(setup);
  QVERIFY2(sim.Ready(), sim.Error().c_str());
  UsersTable& users = *sim.Dialog().Users();
  sim.Dialog().ShowLogTab(1);
  // isVisibleTo asks relative to the dialog, so this holds whether or not the dialog itself is on
  // the screen.
  QVERIFY(users.isVisibleTo(&sim.Dialog()));

  // The click only starts the reading; the list may be compared once the workers are done.
  TableButton(users, "Refresh")->click();
  QVERIFY(sim.WaitForWorkers());
  QVERIFY(users.known());
  QCOMPARE(TableIds(sim), ModuleIds(sim));
  QCOMPARE(sim.Lines().back(), QString("Users read: 3."));

  // No Refresh follows from here on: the enrollment and the deletes have to bring the table up to
  // date themselves.
  sim.SetField(IDC_NAME, QStringLiteral("Zoë"));
  QVERIFY(sim.Run(IDC_ENROLL1));
  QCOMPARE(TableIds(sim), ModuleIds(sim));
  // nameBytes holds the name as UTF-8, where the last letter is the two bytes C3 AB. The iterator
  // is used only before Del ID changes the list it points into.
  const auto zoe = std::find_if(users.users().begin(), users.users().end(),
                                [](const auto& u) { return u.nameBytes == "Zo\xC3\xAB"; });
  QVERIFY(zoe != users.users().end());

  // A double-click fills both ID fields; Del ID then takes the user out of the table.
  const int row = users.table()->findItems(QStringLiteral("Zoë"), Qt::MatchExactly).front()->row();
  // The table's signal is emitted directly, which spares the test the mouse events and the cell's
  // position on the screen.
  emit users.table()->cellDoubleClicked(row, 1);
  QCOMPARE(sim.Dialog().GetTrimmedText(IDC_USER_ID), QString::number(zoe->userId));
  QCOMPARE(sim.Dialog().GetTrimmedText(IDC_TEMPLATE_ID), QString::number(zoe->userId));
  // The dialog gets a pointer to the prompt, so the prompt has to outlive the commands that may
  // ask it.
  orlin::ops::FixedPrompt yes(true);
  sim.Dialog().SetPrompt(&yes);
  QVERIFY(sim.Run(IDC_DEL_ID));
  QCOMPARE(TableIds(sim), ModuleIds(sim));
  // Three users at the start, one enrolled and one deleted leave three.
  QCOMPARE(TableIds(sim).size(), size_t{3});

  QVERIFY(sim.Run(IDC_DEL_ALL));
  QVERIFY(ModuleIds(sim).empty());
  // Counts the widget's own rows, where TableIds looks at the list only.
  QCOMPARE(users.table()->rowCount(), 0);
}

void DoorDeskTest::deletingFromTheTableAsksFirst() {
  SimDialogSetup setup;
  setup.users = 4;
  SimDialog sim(setup);
  QVERIFY2(sim.Ready(), sim.Error().c_str());
  UsersTable& users = *sim.Dialog().Users();
  TableButton(users, "Refresh")->click();
  QVERIFY(sim.WaitForWorkers());
  // Sorted, so before[1] and before[3] below are the second and fourth lowest ids, whatever order
  // the rows have.
  const std::vector<uint16_t> before = ModuleIds(sim);
  QCOMPARE(before.size(), size_t{4});

  orlin::ops::FixedPrompt no(false);
  sim.Dialog().SetPrompt(&no);
  SelectIds(users, {before[1], before[3]});
  // Counted ahead of the click, so that any frame sent in spite of the refusal would show as one
  // past this number.
  const size_t frames = sim.Frames().size();
  TableButton(users, "Delete...")->click();
  QCOMPARE(no.Questions(), 1);
  QVERIFY(no.LastText().find(L"2 users") != std::wstring::npos);
  QCOMPARE(sim.Lines().back(), QString("Delete: not confirmed; nothing was sent."));
  QVERIFY(sim.SentNothingPast(frames));
  QCOMPARE(ModuleIds(sim), before);

  // The rows are not selected again: this second Delete works on the selection made above, so a
  // refusal must leave it in place.
  orlin::ops::FixedPrompt yes(true);
  sim.Dialog().SetPrompt(&yes);
  TableButton(users, "Delete...")->click();
  QVERIFY(sim.WaitForWorkers());
  QCOMPARE(ModuleIds(sim), (std::vector<uint16_t>{before[0], before[2]}));
  QCOMPARE(TableIds(sim), ModuleIds(sim));

  // The table as CSV, whole.
  QTemporaryDir dir;
  const QString csv = dir.filePath("users.csv");
  // The prompt answers with this path in place of a file dialog.
  orlin::ops::FixedPrompt save(true, std::filesystem::path(csv.toStdString()));
  sim.Dialog().SetPrompt(&save);
  TableButton(users, "Export CSV...")->click();
  QFile file(csv);
  QVERIFY(file.open(QIODevice::ReadOnly));
  // Compared byte for byte with the CSV made from the tab's list, so any difference in content or
  // line ends fails.
  QCOMPARE(file.readAll().toStdString(), orlin::ops::RosterCsv(users.users()));
}

void DoorDeskTest::theGuideFollowsAnEnrollmentAndTheNextPersonStartsClean() {
  SimDialog sim;
  QVERIFY2(sim.Ready(), sim.Error().c_str());
  // isVisible is true only when the parents are shown as well, so the checks of the next-person
  // button need the dialog on the screen.
  sim.Dialog().show();
  sim.SetField(IDC_NAME, QStringLiteral("Ana"));
  sim.SetAdmin(true);
  QVERIFY(sim.Run(IDC_ENROLL1));
  const GuideView view = GuideNow(sim);
  QCOMPARE(view.result, GuideResult::kSucceeded);
  const uint16_t id = ModuleIds(sim).back();
  QCOMPARE(QString::fromStdWString(view.resultText), QString("Enrolled as user %1").arg(id));
  // The last face state the module sent.
  QCOMPARE(QString::fromStdWString(view.stateText), QString("Face normal"));
  QCOMPARE(sim.Dialog().Guide()->overlay()->showing(), PictureOverlay::Showing::kGuide);

  auto* next = qobject_cast<QPushButton*>(sim.Dialog().GetDlgItem(IDC_NEXT_PERSON));
  // The null test comes first, so a missing button fails the test here instead of crashing it.
  QVERIFY(next && next->isVisible());
  next->click();
  QCOMPARE(sim.Dialog().GetTrimmedText(IDC_NAME), QString());
  QCOMPARE(sim.Dialog().IsDlgButtonChecked(IDC_ADMIN), 0);
  QCOMPARE(sim.Dialog().Guide()->overlay()->showing(), PictureOverlay::Showing::kNothing);
  QVERIFY(!next->isVisible());
  // Focus is checked only when the window is active, since some platforms, such as one without a
  // window manager, may never activate it.
  if (sim.Dialog().isActiveWindow())
    QCOMPARE(QApplication::focusWidget(), sim.Dialog().GetDlgItem(IDC_NAME));
}

void DoorDeskTest::checkWithVerifyRecognisesTheNewUserAtOnce() {
  SimDialog sim;
  QVERIFY2(sim.Ready(), sim.Error().c_str());
  qobject_cast<QCheckBox*>(sim.Dialog().GetDlgItem(IDC_CHECK_WITH_VERIFY))->setChecked(true);
  sim.SetField(IDC_NAME, QStringLiteral("Ana"));
  QVERIFY(sim.Run(IDC_ENROLL1));
  // The ticked box makes the enrollment start a verification of its own; this waits for that one
  // too.
  QVERIFY(sim.WaitForWorkers());
  const std::vector<uint8_t> codes = sim.Received();
  // The test itself asked only for an enrollment, so a verify as the last command received must
  // come from the ticked box.
  QCOMPARE(codes.back(), uint8_t{CMD_VERIFY});
  const uint16_t id = ModuleIds(sim).back();
  const GuideView view = GuideNow(sim);
  QCOMPARE(view.activity, GuideActivity::kVerify);
  QCOMPARE(QString::fromStdWString(view.resultText), QString("Recognised: user %1, Ana").arg(id));
}

void DoorDeskTest::theGuideShowsTheNotesAndTheCancel() {
  // The cancel needs an enrollment still under way, hence the endless passes. At about a tenth of
  // a second each, the 999 notes last some 100 seconds.
  SimDialogSetup setup = orlin::test::EndlessPasses();
  // A note every tenth of a second or so, for as long as the pass lasts.
  setup.faceStates = std::vector<uint16_t>(999, 6);
  SimDialog sim(setup);
  QVERIFY2(sim.Ready(), sim.Error().c_str());
  // Only starts the enrollment, so that the guide can be watched and the cancel pressed while it
  // runs.
  QVERIFY(sim.StartEnrollment());
  QTRY_COMPARE(QString::fromStdWString(GuideNow(sim).stateText), QString("Face too far"));
  QCOMPARE(GuideNow(sim).pictogram, FacePictogram::kTooFar);
  QVERIFY(GuideNow(sim).secondsLeft > 0);
  sim.Press(IDC_CANCEL);
  // The guide's result and the log's last line are read only after the cancelled work has ended.
  QVERIFY(sim.WaitForWorkers());
  QCOMPARE(GuideNow(sim).result, GuideResult::kCancelled);
  QCOMPARE(sim.Lines().back(), QString("Cancelled."));
}

void DoorDeskTest::theSavedSnapshotIsShown() {
  SimDialog sim;
  QVERIFY2(sim.Ready(), sim.Error().c_str());
  QTemporaryDir dir;
  const QString path = dir.filePath("snap.jpg");
  orlin::ops::FixedPrompt save(true, std::filesystem::path(path.toStdString()));
  sim.Dialog().SetPrompt(&save);
  // The guide is not asked to show the file: saving it through the command has to be enough.
  QVERIFY(sim.Run(IDC_SNAP_UPLOAD));
  QVERIFY(QFile::exists(path));
  QCOMPARE(sim.Dialog().Guide()->overlay()->showing(), PictureOverlay::Showing::kSnapshot);
  // Another enrollment draws there instead.
  QVERIFY(sim.Run(IDC_ENROLL1));
  QCOMPARE(sim.Dialog().Guide()->overlay()->showing(), PictureOverlay::Showing::kGuide);
}

// The guide as the person at the door sees it: during a five-direction enrollment, over the
// running preview, at its end; the users tab; the snapshot. Each picture area differs from the
// one before.
void DoorDeskTest::picturesOfTheGuide() {
  SimDialogSetup setup = orlin::test::EndlessPasses();
  setup.faceStates = std::vector<uint16_t>(999, 6);
  setup.users = 5;
  SimDialog sim(setup);
  QVERIFY2(sim.Ready(), sim.Error().c_str());
  // The test pattern only, whatever cameras the machine has; as it was afterwards.
  struct PatternCamera {
    PatternCamera() {
      DShowPreview::EnableTestPatternCamera(true);
      DShowPreview::EnableRealCameras(false);
      DShowPreview::SetPreviewModulePath(ORLIN_BUILT_PREVIEW_MODULE);
    }
    // A failed QVERIFY returns from the function at once. Restoring in a destructor covers that
    // way out too; otherwise the camera switches, which belong to no object here, would stay
    // changed for the next test.
    ~PatternCamera() {
      DShowPreview::EnableTestPatternCamera(false);
      DShowPreview::EnableRealCameras(true);
    }
  } pattern;
  sim.Dialog().show();
  QVERIFY(QTest::qWaitForWindowExposed(&sim.Dialog()));

  sim.SetField(IDC_NAME, QStringLiteral("Ana Müller"));
  // Pressed rather than run to its end, as the pictures below need the enrollment in progress.
  sim.Press(IDC_ENROLL5);
  QTRY_COMPARE(QString::fromStdWString(GuideNow(sim).stateText), QString("Face too far"));
  sim.Dialog().Guide()->overlay()->setRedrawInterval(0);
  // This note comes from the test, not from the module, and goes in right before the picture is
  // taken. Its 6 is the same state that the simulated module keeps sending.
  sim.Dialog().Guide()->note(1, 6, 0x02);
  // The reference for two later comparisons: with the video behind the guide, and after the
  // cancel.
  const QImage running = PictureArea(sim);
  Shot(sim.Dialog(), "enrolling");

  sim.Press(IDC_VIDEO);
  auto* picture = qobject_cast<DShowPreview::PictureView*>(sim.Dialog().GetDlgItem(IDC_PICTURE));
  // The preview starts in its own time. Both waits are needed before the grab: the view has a
  // picture, and the overlay knows that it lies over video.
  QTRY_VERIFY_WITH_TIMEOUT(picture->ShowsPicture(), 30000);
  QTRY_VERIFY(sim.Dialog().Guide()->overlay()->overVideo());
  const QImage overVideo = PictureArea(sim);
  QVERIFY(overVideo != running);
  Shot(sim.Dialog(), "enrolling-over-video");
  // The same button stops the preview. Waiting for the stop keeps video out of the next picture,
  // so that its difference from the first is not owed to the camera.
  sim.Press(IDC_VIDEO);
  QTRY_VERIFY(!sim.Dialog().IsVideoRunning());

  sim.Press(IDC_CANCEL);
  QVERIFY(sim.WaitForWorkers());
  const QImage cancelled = PictureArea(sim);
  QVERIFY(cancelled != running);
  Shot(sim.Dialog(), "cancelled");

  sim.Dialog().ShowLogTab(1);
  sim.Run(IDC_LIST_ALL);
  TableButton(*sim.Dialog().Users(), QStringLiteral("Refresh"))->click();
  QVERIFY(sim.WaitForWorkers());
  // The five users of the setup: the cancelled enrollment must not have added a sixth.
  QCOMPARE(sim.Dialog().Users()->table()->rowCount(), 5);
  Shot(sim.Dialog(), "users");
  sim.Dialog().ShowLogTab(0);

  QTemporaryDir dir;
  orlin::ops::FixedPrompt save(true, std::filesystem::path(dir.filePath("s.jpg").toStdString()));
  sim.Dialog().SetPrompt(&save);
  QVERIFY(sim.Run(IDC_SNAP_UPLOAD));
  // Compared with the cancelled guide, the last picture of this area, so the snapshot must have
  // replaced it.
  QVERIFY(PictureArea(sim) != cancelled);
  Shot(sim.Dialog(), "snapshot");
}

// A port of the inventory is named after its module wherever the console names the link.
void DoorDeskTest::theStatusBarNamesTheModule() {
  SimDialogSetup setup;
  setup.moduleName = "door9";
  SimDialog sim(setup);
  QVERIFY2(sim.Ready(), sim.Error().c_str());
  const QString text = sim.Dialog().Status()->portText();
  // Only the start is compared, because the rest of the device path can differ from run to run.
  // The dash is part of the expected text.
  QVERIFY2(text.startsWith(QString::fromUtf8("door9 \u2014 /dev/")), qPrintable(text));
}

// Supplies main with the application object that widgets need. The moc output is included after it
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(DoorDeskTest)
#include "tst_door_desk.moc"
