// The enrollment guide: what it shows after a sequence of notes, and how it is drawn over the
// picture area (the whole area, a band over a running preview, the module's snapshot).
#include <QImage>
#include <QPainter>
#include <QtTest>

#include <set>
#include <vector>

#include "enrollment_guide.h"
#include "picture_overlay.h"

using namespace orlin::console;
using Clock = EnrollmentGuide::Clock;

namespace {

// One step of a scripted run: a note (face state, direction) at a second, or the end.
struct Step {
  // How showsWhatTheNotesSay replays each kind: kNote goes in as note 1 with its state and
  // direction, kOtherNote as note 3 with state 0, kPass uses the direction alone, and the three
  // endings ignore every other field.
  enum Kind { kNote, kOtherNote, kPass, kEnrolled, kFailed, kCancelled } kind;
  // Seconds counted from Start. Steps are played in the order listed; nothing sorts them by time.
  int atSecond = 0;
  unsigned state = 0;
  // One bit for each pass: in the rows below 0x01 is pass 1, 0x02 pass 2, 0x04 pass 3 and 0x08
  // pass 4. It stays 0 where the activity has no passes.
  uint8_t direction = 0;
};

// The rows fill this by position, so a change in the order of the fields must be made in every row
// too. A pass of 0 means the activity has none, and secondsLeft is -1 once there is a result,
// which differs from 0, a clock that has run out.
struct Expected {
  int pass;
  LookDirection look;
  std::wstring stateText;
  FacePictogram pictogram;
  int secondsLeft;
  GuideResult result;
  std::wstring resultText;
};

}  // namespace

// QTest::addColumn and QFETCH carry these types through Qt's meta-type system. The macro has to
// stand at global scope, hence outside the unnamed namespace that holds the structs.
Q_DECLARE_METATYPE(GuideActivity)
Q_DECLARE_METATYPE(std::vector<Step>)
Q_DECLARE_METATYPE(Expected)

class EnrollmentGuideTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test calls the _data slot first, then runs showsWhatTheNotesSay once for each row it added.
  void showsWhatTheNotesSay_data();
  void showsWhatTheNotesSay();
  void everyPictogramIsDrawnDifferently();
  void aBandOverThePreviewAndTheWholeAreaWithout();
  void theSnapshotIsFittedNotTurned();
};

// Each row gives the limit in seconds, the steps, and the second at which the view is taken. Notes
// may lie well before that second, so the time left is worked out from the clock's last start and
// not from the last note.
void EnrollmentGuideTest::showsWhatTheNotesSay_data() {
  QTest::addColumn<GuideActivity>("activity");
  QTest::addColumn<int>("limit");
  QTest::addColumn<std::vector<Step>>("steps");
  QTest::addColumn<int>("nowSecond");
  QTest::addColumn<Expected>("expected");

  // The clock runs from Start, without waiting for a note: 60 - 18 = 42.
  QTest::addRow("single shot before any note")
      << GuideActivity::kEnrollSingle << 60 << std::vector<Step>{} << 18
      << Expected{0,
                  LookDirection::kNone,
                  L"Look at the camera",
                  FacePictogram::kWaiting,
                  42,
                  GuideResult::kRunning,
                  L""};
  // The states 1, 6 and 0 arrive in turn and only the last is shown. None of them restarts the
  // clock: 60 - 3 = 57.
  QTest::addRow("single shot, the latest state wins")
      << GuideActivity::kEnrollSingle << 60
      << std::vector<Step>{{Step::kNote, 1, 1}, {Step::kNote, 2, 6}, {Step::kNote, 3, 0}} << 3
      << Expected{0,
                  LookDirection::kNone,
                  L"Face normal",
                  FacePictogram::kNormal,
                  57,
                  GuideResult::kRunning,
                  L""};
  // The other note carries state 0, which would read "Face normal" if it were taken for a face
  // state. "Face too close" therefore shows that the note's number is looked at.
  QTest::addRow("another note keeps the face state")
      << GuideActivity::kEnrollSingle << 60
      << std::vector<Step>{{Step::kNote, 1, 7}, {Step::kOtherNote, 2}} << 2
      << Expected{0,
                  LookDirection::kNone,
                  L"Face too close",
                  FacePictogram::kTooClose,
                  58,
                  GuideResult::kRunning,
                  L""};
  // The second note comes at 30, after the first pass's 20 seconds are over. Its direction 0x04
  // starts pass 3 with a full limit, so at 35 there are 20 - (35 - 30) = 15 seconds left.
  QTest::addRow("five directions, a note of pass 3 moves the pass and restarts the clock")
      << GuideActivity::kEnrollFive << 20
      << std::vector<Step>{{Step::kNote, 1, 6, 0x01}, {Step::kNote, 30, 4, 0x04}} << 35
      << Expected{3,
                  LookDirection::kLeft,
                  L"Face too close to left edge",
                  FacePictogram::kEdgeLeft,
                  15,
                  GuideResult::kRunning,
                  L""};
  // Moving to a new pass drops the face state of the old one: "Face normal" from second 1 gives
  // way to the waiting text. The clock starts again at 10, which leaves 20 - (11 - 10) = 19.
  QTest::addRow("five directions, the pass known before its first note")
      << GuideActivity::kEnrollFive << 20
      << std::vector<Step>{{Step::kNote, 1, 0, 0x01}, {Step::kPass, 10, 0, 0x02}} << 11
      << Expected{2,
                  LookDirection::kRight,
                  L"Look at the camera",
                  FacePictogram::kWaiting,
                  19,
                  GuideResult::kRunning,
                  L""};
  // The note belongs to pass 2 while pass 4 is running. Its face state is still shown, but pass,
  // direction and clock stay as they were: 20 - (2 - 1) = 19.
  QTest::addRow("a late note of an earlier pass does not go back")
      << GuideActivity::kEnrollFive << 20
      << std::vector<Step>{{Step::kPass, 1, 0, 0x08}, {Step::kNote, 2, 9, 0x02}} << 2
      << Expected{4,
                  LookDirection::kDown,
                  L"Eyes occluded",
                  FacePictogram::kOccluded,
                  19,
                  GuideResult::kRunning,
                  L""};
  // 10 - 30 would be -20, and a negative value is kept for "no clock". The result stays kRunning:
  // running out of time does not by itself end the run.
  QTest::addRow("time left stops at zero")
      << GuideActivity::kVerify << 10 << std::vector<Step>{{Step::kNote, 1, 1}} << 30
      << Expected{0,
                  LookDirection::kNone,
                  L"No face detected",
                  FacePictogram::kNoFace,
                  0,
                  GuideResult::kRunning,
                  L""};
  QTest::addRow("unknown states have their words and the other pictogram")
      << GuideActivity::kVerify << 10 << std::vector<Step>{{Step::kNote, 1, 1536}} << 1
      << Expected{0,
                  LookDirection::kNone,
                  L"Unknown face state",
                  FacePictogram::kOther,
                  9,
                  GuideResult::kRunning,
                  L""};
  // State 1 after the end would show "No face detected". The state from second 1 has to stay
  // beside the result.
  QTest::addRow("enrolled: the result, no clock, notes after it change nothing")
      << GuideActivity::kEnrollSingle << 60
      << std::vector<Step>{{Step::kNote, 1, 0}, {Step::kEnrolled, 2}, {Step::kNote, 3, 1}} << 5
      << Expected{0,  LookDirection::kNone,    L"Face normal",        FacePictogram::kNormal,
                  -1, GuideResult::kSucceeded, L"Enrolled as user 14"};
  // A failure keeps the pass, the direction and the last face state, so the user can still see
  // where it stopped. State 10 shares its pictogram with state 9 above, but not its words.
  QTest::addRow("failed with the failure's text")
      << GuideActivity::kEnrollFive << 20
      << std::vector<Step>{{Step::kNote, 1, 10, 0x01}, {Step::kFailed, 21}} << 22
      << Expected{1,  LookDirection::kMiddle, L"Face occluded",     FacePictogram::kOccluded,
                  -1, GuideResult::kFailed,   L"SDK error: Timeout"};
  QTest::addRow("cancelled")
      << GuideActivity::kEnrollSingle << 60 << std::vector<Step>{{Step::kCancelled, 4}} << 5
      << Expected{0,  LookDirection::kNone,    L"Look at the camera", FacePictogram::kWaiting,
                  -1, GuideResult::kCancelled, L"Cancelled."};
}

// Time is passed in with each call, so a row that spans 35 seconds runs without any waiting.
void EnrollmentGuideTest::showsWhatTheNotesSay() {
  QFETCH(GuideActivity, activity);
  QFETCH(int, limit);
  QFETCH(std::vector<Step>, steps);
  QFETCH(int, nowSecond);
  QFETCH(Expected, expected);

  // The clock's epoch serves as the start, as only differences from it count.
  const Clock::time_point t0{};
  const auto at = [t0](int second) { return t0 + std::chrono::seconds(second); };
  EnrollmentGuide guide;
  guide.Start(activity, limit, t0);
  for (const Step& s : steps) {
    switch (s.kind) {
      case Step::kNote:
        guide.Note(1, s.state, s.direction, at(s.atSecond));
        break;
      case Step::kOtherNote:
        guide.Note(3, 0, s.direction, at(s.atSecond));
        break;
      case Step::kPass:
        guide.Pass(s.direction, at(s.atSecond));
        break;
      case Step::kEnrolled:
        // The 14 reappears in the row's "Enrolled as user 14"; change both together.
        guide.Enrolled(14);
        break;
      case Step::kFailed:
        guide.Failed(L"SDK error: Timeout");
        break;
      case Step::kCancelled:
        guide.Cancelled();
        break;
    }
  }
  const GuideView view = guide.View(at(nowSecond));
  QCOMPARE(view.pass, expected.pass);
  // Worked out from the activity instead of a column: five passes for the five directions, 0 for
  // the activities without passes.
  QCOMPARE(view.passes, activity == GuideActivity::kEnrollFive ? 5 : 0);
  QCOMPARE(view.look, expected.look);
  // Compared as QString so that a mismatch prints both texts.
  QCOMPARE(QString::fromStdWString(view.stateText), QString::fromStdWString(expected.stateText));
  QCOMPARE(view.pictogram, expected.pictogram);
  QCOMPARE(view.secondsLeft, expected.secondsLeft);
  QCOMPARE(view.result, expected.result);
  QCOMPARE(QString::fromStdWString(view.resultText), QString::fromStdWString(expected.resultText));
}

namespace {

// Paints into an image in memory, so no window is needed. Size, format and palette are the same
// for calls with the default size, which makes their pixels comparable.
QImage Drawn(const GuideView& view, bool band, QSize size = {240, 320}) {
  QImage image(size, QImage::Format_RGB32);
  // A new QImage holds undefined pixels; without the fill, whatever PaintGuide leaves unpainted
  // could differ from one image to the next.
  image.fill(Qt::black);
  QPainter p(&image);
  QPalette palette;
  PaintGuide(p, image.rect(), view, band, palette);
  return image;
}

}  // namespace

// Activity and words are the same each time, so a difference in the pixels can come only from the
// pictogram.
void EnrollmentGuideTest::everyPictogramIsDrawnDifferently() {
  std::set<QByteArray> seen;
  const FacePictogram all[] = {
      FacePictogram::kWaiting,    FacePictogram::kNormal,   FacePictogram::kNoFace,
      FacePictogram::kTooFar,     FacePictogram::kTooClose, FacePictogram::kEdgeTop,
      FacePictogram::kEdgeBottom, FacePictogram::kEdgeLeft, FacePictogram::kEdgeRight,
      FacePictogram::kOccluded,   FacePictogram::kOther};
  for (const FacePictogram pictogram : all) {
    GuideView view;
    view.activity = GuideActivity::kEnrollSingle;
    view.pictogram = pictogram;
    view.stateText = L"same words";
    const QImage image = Drawn(view, false);
    // The bytes are copied, since the image is gone after this round. With 32 bits a pixel the
    // rows have no padding, so all 240 x 320 x 4 = 307200 bytes are picture.
    seen.insert(QByteArray(reinterpret_cast<const char*>(image.constBits()),
                           static_cast<int>(image.sizeInBytes())));
  }
  // Two pictograms drawn alike would fall together in the set and leave 10 entries instead of 11.
  QCOMPARE(seen.size(), std::size(all));
}

void EnrollmentGuideTest::aBandOverThePreviewAndTheWholeAreaWithout() {
  QWidget picture;
  picture.resize(300, 400);
  picture.show();
  PictureOverlay overlay(&picture);
  // A new overlay stays hidden until it is given something to show, though its parent is already
  // visible.
  QCOMPARE(overlay.isHidden(), true);
  GuideView view;
  view.activity = GuideActivity::kVerify;
  view.stateText = L"Face too far";
  overlay.ShowGuide(view, false);
  QCOMPARE(overlay.geometry(), picture.rect());
  QVERIFY(!overlay.isHidden());

  overlay.ShowGuide(view, true);
  QCOMPARE(overlay.geometry().bottom(), picture.rect().bottom());
  QCOMPARE(overlay.width(), 300);
  QVERIFY(overlay.height() < 400 / 4);
  // It follows the picture's size.
  picture.resize(500, 600);
  // QRect::bottom() is the last row inside, so a height of 600 gives 599.
  QCOMPARE(overlay.geometry().bottom(), 599);
  QCOMPARE(overlay.width(), 500);

  // Changes in quick succession are drawn together, the last one winning.
  overlay.setRedrawInterval(3600 * 1000);
  // With an interval of an hour no timed redraw can fall between the steps below.
  view.stateText = L"Face normal";
  overlay.ShowGuide(view, true);
  const QImage before = overlay.grab().toImage();
  view.stateText = L"Face too close";
  overlay.ShowGuide(view, true);
  QVERIFY(overlay.redrawPending());
  // The new view is held back: even a grab, which makes the widget paint, must give the old
  // picture until the redraw is due.
  QCOMPARE(overlay.grab().toImage(), before);
  // The shorter interval has to apply to the redraw already waiting, or the next line would wait
  // for the hour to pass.
  overlay.setRedrawInterval(0);
  QTRY_VERIFY(!overlay.redrawPending());
  QVERIFY(overlay.grab().toImage() != before);
  QCOMPARE(QString::fromStdWString(overlay.guide().stateText), QString("Face too close"));

  overlay.ShowNothing();
  QVERIFY(overlay.isHidden());
}

void EnrollmentGuideTest::theSnapshotIsFittedNotTurned() {
  // Width decides: 300 / 640 gives a height of 225, and the 175 rows left over are halved to 87,
  // rounded down.
  QCOMPARE(FittedRect({640, 480}, QRect(0, 0, 300, 400)), QRect(0, 87, 300, 225));
  // Height decides: 400 / 640 gives a width of 300. The 300 columns left over are halved and added
  // to the area's own offset: 10 + 150 = 160.
  QCOMPARE(FittedRect({480, 640}, QRect(10, 0, 600, 400)), QRect(160, 0, 300, 400));

  QWidget picture;
  picture.resize(300, 400);
  PictureOverlay overlay(&picture);
  // Left half red, right half blue: a turned picture would put red on top.
  QImage snapshot(64, 48, QImage::Format_RGB32);
  snapshot.fill(Qt::blue);
  // The painter is a temporary that ends with this statement, so it no longer holds the image when
  // the overlay gets it.
  QPainter(&snapshot).fillRect(0, 0, 32, 48, Qt::red);
  overlay.ShowSnapshot(snapshot);
  QCOMPARE(overlay.showing(), PictureOverlay::Showing::kSnapshot);
  const QImage shown = overlay.grab().toImage();
  // Fitted into 300 x 400, the 64 x 48 picture covers rows 87 to 311 and changes colour at column
  // 150. Row 200 thus crosses both halves.
  QCOMPARE(QColor(shown.pixel(50, 200)), QColor(Qt::red));
  QCOMPARE(QColor(shown.pixel(250, 200)), QColor(Qt::blue));
  // Row 20 lies in the margin above the picture. Turned upright, the picture would fill the whole
  // area and have its red half here.
  QVERIFY(QColor(shown.pixel(150, 20)) != QColor(Qt::red));
}

QTEST_MAIN(EnrollmentGuideTest)
#include "tst_enrollment_guide.moc"
