// The Open Video button with the real capture chain and the test-pattern camera: the log lines
// and button texts of start and stop, the turned pattern fitted into the picture control, the
// idle look again after stop, a failed start followed by a successful one, the dialog closed
// while the preview runs, and the port closed under a running preview.
#include <QPalette>
#include <QPlainTextEdit>
#include <QSet>
#include <QtTest>

#include "fit_and_centre.h"
#include "palette_colours.h"
#include "preview_module.h"
#include "video_dialog.h"

using orlin::test::VideoDialog;

namespace {

const QString kStarted = QStringLiteral("Video preview started.");
const QString kStopped = QStringLiteral("Video preview stopped.");

// The test pattern's frames: 640 x 480, turned into 480 x 640.
constexpr int kTurnedWidth = 480;
constexpr int kTurnedHeight = 640;

QRgb Rgb(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFFu; }

}  // namespace

class VideoPreviewTest : public QObject {
  Q_OBJECT

 private slots:
  void startThenStop() {
    VideoDialog v;
    QVERIFY(v.Ready());
    QCOMPARE(v.VideoButtonText(), QStringLiteral("Open Video"));

    QVERIFY(v.Click(IDC_VIDEO));
    QCOMPARE(v.NewLines(), QStringList{kStarted});
    QVERIFY(v.Dialog().IsVideoRunning());
    QCOMPARE(v.VideoButtonText(), QStringLiteral("Close Video"));
    QVERIFY(v.WaitForPicture());

    QVERIFY(v.Click(IDC_VIDEO));
    QCOMPARE(v.NewLines(), (QStringList{kStarted, kStopped}));
    QVERIFY(!v.Dialog().IsVideoRunning());
    QCOMPARE(v.VideoButtonText(), QStringLiteral("Open Video"));
    // The button face inside the black frame again, and no late frame paints over it.
    QVERIFY(!v.Picture()->ShowsPicture());
    QCoreApplication::processEvents();  // wake-ups still queued from before the stop
    QVERIFY(!v.Picture()->ShowsPicture());
    const QImage shot = v.Picture()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(Rgb(shot, 0, 0), 0u);
    QCOMPARE(Rgb(shot, shot.width() - 1, shot.height() - 1), 0u);
    QCOMPARE(QColor(shot.pixel(shot.width() / 2, shot.height() / 2)),
             v.Picture()->palette().color(QPalette::Button));
  }

  void framesFillThePictureControlTurnedAndFittedOnBlack() {
    VideoDialog v;
    QVERIFY(v.Ready());
    QVERIFY(v.Click(IDC_VIDEO));
    QVERIFY(v.WaitForPicture());
    const QImage picture = v.Picture()->Picture();
    const QSize size = v.Picture()->size();
    QCOMPARE(picture.size(), size);

    // A portrait image in a landscape control: black bars left and right.
    const DShowPreview::DestRect dest =
        DShowPreview::FitAndCentre(size.width(), size.height(), kTurnedWidth, kTurnedHeight);
    QVERIFY(dest.width > 0 && dest.width < size.width());
    for (int y = 0; y < size.height(); ++y) {
      for (int x = 0; x < size.width(); ++x) {
        const bool inside =
            x >= dest.x && x < dest.x + dest.width && y >= dest.y && y < dest.y + dest.height;
        if (!inside)
          QVERIFY2(Rgb(picture, x, y) == 0u, qPrintable(QStringLiteral("%1,%2").arg(x).arg(y)));
      }
    }
    // Turned clockwise, the pattern's upright colour bars (its upper two thirds) lie across
    // the right-hand part of the image, the top of the pattern at the right edge: along each
    // row the colour is the same from the middle to the right edge, and down the right edge
    // the bars follow one another.
    const int middle = dest.x + dest.width / 2;
    const int right = dest.x + dest.width - 1;
    QSet<QRgb> bands;
    for (int y = dest.y; y < dest.y + dest.height; ++y) {
      QVERIFY2(Rgb(picture, middle, y) == Rgb(picture, right, y), qPrintable(QString::number(y)));
      bands.insert(Rgb(picture, right, y));
    }
    QVERIFY2(bands.size() >= 6, qPrintable(QString::number(bands.size())));
    QVERIFY(v.Click(IDC_VIDEO));
  }

  void aFailedStartLeavesItOffAndTheNextPressStarts() {
    VideoDialog v;
    QVERIFY(v.Ready());
    DShowPreview::EnableTestPatternCamera(false);
    QVERIFY(v.Click(IDC_VIDEO));
    const QString failed = QStringLiteral("Open video failed. hr=0x80070490 (no camera found)");
    QCOMPARE(v.NewLines(), QStringList{failed});
    // A failure, in the error colour.
    const auto& pane = *qobject_cast<QPlainTextEdit*>(v.Dialog().GetDlgItem(IDC_LOG));
    QCOMPARE(orlin::test::LineColour(pane, orlin::test::LastLineNumber(pane, failed)),
             std::optional<QColor>(orlin::console::ErrorColour(pane.palette())));
    QCOMPARE(v.VideoButtonText(), QStringLiteral("Open Video"));
    QVERIFY(!v.Dialog().IsVideoRunning());

    DShowPreview::EnableTestPatternCamera(true);
    QVERIFY(v.Click(IDC_VIDEO));
    QCOMPARE(v.NewLines().mid(1), QStringList{kStarted});
    QCOMPARE(v.VideoButtonText(), QStringLiteral("Close Video"));
    QVERIFY(v.WaitForPicture());
    QVERIFY(v.Click(IDC_VIDEO));
    QCOMPARE(v.NewLines().mid(1), (QStringList{kStarted, kStopped}));
  }

  void closingTheDialogDuringThePreviewStopsItWithoutALogLine() {
    VideoDialog v;
    QVERIFY(v.Ready());
    QVERIFY(v.Click(IDC_VIDEO));
    QVERIFY(v.WaitForPicture());
    const QStringList before = v.Lines();
    v.CloseWindow();
    QVERIFY(!v.Dialog().isVisible());
    QVERIFY(!v.Dialog().IsVideoRunning());
    QCOMPARE(v.Lines(), before);
    QVERIFY(!DShowPreview::ModuleFrameworkReady());
    // The chain has stopped: beyond what was finished before the close, no picture comes.
    v.Picture()->ShowLatestPicture();
    const QImage last = v.Picture()->Picture();
    const uint64_t wakeUps = v.Picture()->WakeUpsPosted();
    QCoreApplication::processEvents();
    v.Picture()->ShowLatestPicture();
    QCOMPARE(v.Picture()->Picture(), last);
    QCOMPARE(v.Picture()->WakeUpsPosted(), wakeUps);
  }

  void closingThePortLeavesThePreviewRunning() {
    VideoDialog v;
    QVERIFY(v.Ready());
    QVERIFY(v.Click(IDC_VIDEO));
    QVERIFY(v.WaitForPicture());
    QVERIFY(v.Click(IDC_CLOSE));
    QCOMPARE(v.NewLines(), (QStringList{kStarted, QStringLiteral("Closed.")}));
    QVERIFY(v.Button(IDC_VIDEO)->isEnabled());  // and it can stop the preview
    QCOMPARE(v.VideoButtonText(), QStringLiteral("Close Video"));
    QVERIFY(v.Dialog().IsVideoRunning());
    // The pattern moves: a new picture shows that frames still come.
    QVERIFY(v.WaitForPicture(v.Picture()->Picture()));

    // Once the port is open again, the button stops it.
    QVERIFY(v.Click(IDC_OPEN));
    QVERIFY(v.Click(IDC_VIDEO));
    QCOMPARE(v.NewLines().last(), kStopped);
    QVERIFY(!v.Dialog().IsVideoRunning());
    QVERIFY(!v.Picture()->ShowsPicture());
  }
};

QTEST_MAIN(VideoPreviewTest)
#include "tst_video_preview.moc"
