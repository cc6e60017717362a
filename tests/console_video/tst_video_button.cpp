// The Open Video button when no camera can be had, and what the dialog does for the preview
// around it: the failure's log line with the code of "not found", the button and the picture
// control left as they were, the next press trying again; the media framework held from
// start-up to the dialog's end; the test pattern offered in demo mode only.
#include <QPalette>
#include <QtTest>

#include "capture_settings.h"
#include "preview_module.h"
#include "video_dialog.h"

using orlin::test::VideoDialog;

namespace {

const QString kNotFound = QStringLiteral("Open video failed. hr=0x80070490 (no camera found)");

DialogOptions PlainOptions() {
  DialogOptions options;
  options.ports = [] { return std::vector<orlin::console::PortEntry>{}; };
  return options;
}

}  // namespace

class VideoButtonTest : public QObject {
  Q_OBJECT

 private slots:
  void withoutACameraTheStartFailsAndTheNextPressTriesAgain() {
    VideoDialog v;
    QVERIFY(v.Ready());
    DShowPreview::EnableTestPatternCamera(false);
    const QImage idle = v.Picture()->grab().toImage();

    QVERIFY(v.Click(IDC_VIDEO));
    QCOMPARE(v.NewLines(), QStringList{kNotFound});
    QVERIFY(!v.Dialog().IsVideoRunning());
    QCOMPARE(v.VideoButtonText(), QStringLiteral("Open Video"));
    QVERIFY(!v.Picture()->ShowsPicture());
    QCOMPARE(v.Picture()->grab().toImage(), idle);

    QVERIFY(v.Click(IDC_VIDEO));
    QCOMPARE(v.NewLines(), (QStringList{kNotFound, kNotFound}));
    QVERIFY(!v.Dialog().IsVideoRunning());
    QCOMPARE(v.VideoButtonText(), QStringLiteral("Open Video"));
  }

  // A camera that runs but gives no picture (here: sound) fails the start as a missing one
  // does, instead of a blank picture under "Close Video".
  void aSourceWithoutAPictureFailsTheStart() {
    VideoDialog v;
    QVERIFY(v.Ready());
    DShowPreview::SetTestPatternSource("audiotestsrc is-live=true");
    QVERIFY(v.Click(IDC_VIDEO));
    QCOMPARE(v.NewLines(), QStringList{QStringLiteral("Open video failed. hr=0x80004005")});
    QVERIFY(!v.Dialog().IsVideoRunning());
    QCOMPARE(v.VideoButtonText(), QStringLiteral("Open Video"));
    QVERIFY(!v.Picture()->ShowsPicture());
  }

  // A preview that fails after a good start says so once and gives the button back.
  void aPreviewThatFailsLaterIsReportedAndTheButtonReturns() {
    VideoDialog v;
    QVERIFY(v.Ready());
    DShowPreview::SetTestPatternSource(
        "videotestsrc is-live=true ! capsfilter caps=video/x-raw,format=BGR,width=64,height=48,framerate=30/1 "
        "! identity error-after=5");
    QVERIFY(v.Click(IDC_VIDEO));
    QCOMPARE(v.NewLines().value(0), QStringLiteral("Video preview started."));
    QTRY_VERIFY_WITH_TIMEOUT(!v.Dialog().IsVideoRunning(), orlin::test::kFrameWaitMs);
    const QStringList lines = v.NewLines();
    QCOMPARE(lines.size(), 2);
    QVERIFY2(lines[1].startsWith(QStringLiteral("Video stopped: ")) && lines[1].size() > 15,
             qPrintable(lines[1]));
    QCOMPARE(v.VideoButtonText(), QStringLiteral("Open Video"));
    QVERIFY(!v.Picture()->ShowsPicture());
    // The next press starts afresh.
    DShowPreview::SetTestPatternSource("");
    QVERIFY(v.Click(IDC_VIDEO));
    QCOMPARE(v.NewLines().value(2), QStringLiteral("Video preview started."));
    QVERIFY(v.Dialog().IsVideoRunning());
  }

  void thePictureControlIsABlackFrameOnTheButtonFace_data() {
    QTest::addColumn<QPoint>("where");
    QTest::addColumn<bool>("frame");
    QTest::addRow("top left corner") << QPoint(0, 0) << true;
    QTest::addRow("right edge") << QPoint(-1, 40) << true;
    QTest::addRow("bottom edge") << QPoint(30, -1) << true;
    QTest::addRow("left edge") << QPoint(0, 40) << true;
    QTest::addRow("inside the frame") << QPoint(1, 1) << false;
    QTest::addRow("centre") << QPoint(-2, -2) << false;
  }
  void thePictureControlIsABlackFrameOnTheButtonFace() {
    QFETCH(QPoint, where);
    QFETCH(bool, frame);
    VideoDialog v;
    QVERIFY(v.Ready());
    const QImage shot = v.Picture()->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Negative: from the far edge (-1 the last pixel), -2 the middle.
    const auto place = [](int at, int length) {
      return at == -1 ? length - 1 : at == -2 ? length / 2 : at;
    };
    const QPoint pixel(place(where.x(), shot.width()), place(where.y(), shot.height()));
    const QColor expected =
        frame ? QColor(Qt::black) : v.Picture()->palette().color(QPalette::Button);
    QCOMPARE(QColor(shot.pixel(pixel)), expected);
  }

  // Set up at the first Open Video, not before the window is first painted, and held until
  // the dialog ends.
  void theMediaFrameworkIsHeldFromTheFirstOpenVideoUntilTheDialogEnds() {
    QVERIFY(!DShowPreview::ModuleFrameworkReady());
    {
      VideoDialog v;
      QVERIFY(v.Ready());
      QVERIFY(!DShowPreview::ModuleFrameworkReady());
      QVERIFY(v.Click(IDC_VIDEO));
      QVERIFY(DShowPreview::ModuleFrameworkReady());
      QVERIFY(v.Click(IDC_VIDEO));
      QVERIFY(DShowPreview::ModuleFrameworkReady());
      v.Dialog().reject();  // as Esc ends it
      // Released as the dialog goes, after the preview has stopped.
      QVERIFY(!DShowPreview::ModuleFrameworkReady());
    }
    QVERIFY(!DShowPreview::ModuleFrameworkReady());
  }

  void closingTheDialogAfterAFailedStartLogsNothing() {
    VideoDialog v;
    QVERIFY(v.Ready());
    DShowPreview::EnableTestPatternCamera(false);
    QVERIFY(v.Click(IDC_VIDEO));
    const QStringList before = v.Lines();
    v.CloseWindow();
    QVERIFY(!v.Dialog().isVisible());
    QCOMPARE(v.Lines(), before);
    QVERIFY(!v.Dialog().IsVideoRunning());
    QVERIFY(!DShowPreview::ModuleFrameworkReady());
  }

  void theTestPatternIsOfferedInDemoModeOnly() {
    DShowPreview::EnableRealCameras(false);
    DShowPreview::SetPreviewModulePath(ORLIN_BUILT_PREVIEW_MODULE);
    const auto names = [] {
      QStringList list;
      for (const std::wstring& name : DShowPreview::CaptureDeviceNames())
        list << QString::fromStdWString(name);
      return list;
    };
    const QString pattern = QString::fromWCharArray(DShowPreview::kTestPatternCameraName);
    {
      DialogOptions demo = PlainOptions();
      demo.demo = true;
      COrlinDlg dlg(demo);
      QVERIFY(DShowPreview::TestPatternCameraEnabled());
      QCOMPARE(names(), QStringList{pattern});
    }
    {
      COrlinDlg dlg(PlainOptions());
      QVERIFY(!DShowPreview::TestPatternCameraEnabled());
      QCOMPARE(names(), QStringList{});
    }
    DShowPreview::EnableRealCameras(true);
  }

  // The preview needs no link: the button is usable with the port closed and open.
  void theButtonIsUsableWhetherThePortIsOpenOrNot() {
    VideoDialog v;
    QVERIFY(v.Button(IDC_VIDEO)->isEnabled());
    QVERIFY(v.Ready());
    QVERIFY(v.Button(IDC_VIDEO)->isEnabled());
    QVERIFY(v.Click(IDC_CLOSE));
    QVERIFY(v.Button(IDC_VIDEO)->isEnabled());
  }
};

QTEST_MAIN(VideoButtonTest)
#include "tst_video_button.moc"
