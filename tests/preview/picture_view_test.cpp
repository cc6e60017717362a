// The picture control widget on the offscreen platform: its idle look, pictures handed over
// from another thread, latest wins, clearing, the wake-up a picture posts (and no timer), and
// the real capture chain drawing into it.
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QPalette>
#include <QTest>
#include <gtest/gtest.h>

#include <thread>

#include "fit_and_centre.h"
#include "media_framework.h"
#include "picture_view.h"
#include "preview.h"
#include "test_pattern_camera.h"

namespace DShowPreview::test {
namespace {

constexpr int kWaitMs = 30000;

// One picture from a producer thread, every pixel the given colour.
void PublishFrom(PictureView& view, QRgb colour) {
  std::thread producer([&] {
    const ClientSize size = view.ClientSizeNow();
    const Canvas c = view.BeginFrame(size.width, size.height);
    ASSERT_NE(c.pixels, nullptr);
    for (int y = 0; y < c.height; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(c.pixels + y * c.stride);
      for (int x = 0; x < c.width; ++x) row[x] = 0xFF000000u | colour;
    }
    view.EndFrame();
  });
  producer.join();
}

QImage Grab(PictureView& view) {
  return view.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

class PictureViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    view.resize(40, 30);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  }
  PictureView view;
};

// Black in the default palette; a dark palette's own colours in a dark one.
TEST_F(PictureViewTest, IdleItShowsTheButtonFaceInsideAFrameOfThePalettesTextColour) {
  EXPECT_FALSE(view.ShowsPicture());
  EXPECT_TRUE(view.Picture().isNull());
  QImage shot = Grab(view);
  EXPECT_EQ(shot.pixel(0, 0) & 0xFFFFFFu, QColor(Qt::black).rgb() & 0xFFFFFFu);
  EXPECT_EQ(shot.pixel(39, 15) & 0xFFFFFFu, 0u);
  EXPECT_EQ(shot.pixel(20, 29) & 0xFFFFFFu, 0u);
  EXPECT_EQ(QColor(shot.pixel(20, 15)), view.palette().color(QPalette::Button));

  const QPalette before = QApplication::palette();
  QPalette dark = before;
  dark.setColor(QPalette::WindowText, QColor(230, 230, 230));
  dark.setColor(QPalette::Button, QColor(50, 50, 55));
  QApplication::setPalette(dark);
  PictureView inDark;
  inDark.resize(40, 30);
  inDark.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&inDark));
  shot = Grab(inDark);
  QApplication::setPalette(before);
  EXPECT_EQ(QColor(shot.pixel(0, 0)), QColor(230, 230, 230));
  EXPECT_EQ(QColor(shot.pixel(20, 15)), QColor(50, 50, 55));
}

TEST_F(PictureViewTest, ItsClientSizeFollowsResizes) {
  EXPECT_EQ(view.ClientSizeNow().width, 40);
  EXPECT_EQ(view.ClientSizeNow().height, 30);
  view.resize(123, 45);
  EXPECT_EQ(view.ClientSizeNow().width, 123);
  EXPECT_EQ(view.ClientSizeNow().height, 45);
}

TEST_F(PictureViewTest, APictureFromAnotherThreadIsPaintedOverTheWholeArea) {
  PublishFrom(view, 0x3366CC);
  ASSERT_TRUE(QTest::qWaitFor([&] { return view.ShowsPicture(); }, kWaitMs));
  const QImage shot = Grab(view);
  EXPECT_EQ(shot.pixel(0, 0) & 0xFFFFFFu, 0x3366CCu);  // the picture covers the frame
  EXPECT_EQ(shot.pixel(20, 15) & 0xFFFFFFu, 0x3366CCu);
  EXPECT_EQ(view.Picture().size(), QSize(40, 30));
}

TEST_F(PictureViewTest, TheLatestPictureWins) {
  PublishFrom(view, 0xFF0000);
  PublishFrom(view, 0x00FF00);
  view.ShowLatestPicture();
  EXPECT_EQ(view.Picture().pixel(5, 5) & 0xFFFFFFu, 0x00FF00u);
  QCoreApplication::processEvents();  // the posted wake-up finds nothing newer
  EXPECT_EQ(Grab(view).pixel(5, 5) & 0xFFFFFFu, 0x00FF00u);
}

// Idle is idle: the widget has no timer; a finished picture wakes the GUI thread once, however
// many more are finished before the wake-up is handled, and the latest is shown then.
TEST_F(PictureViewTest, APictureWakesTheGuiThreadOnceAndNothingPolls) {
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  EXPECT_TRUE(dispatcher->registeredTimers(&view).isEmpty());
  const uint64_t before = view.WakeUpsPosted();
  PublishFrom(view, 0xFF0000);
  PublishFrom(view, 0x0000FF);
  EXPECT_EQ(view.WakeUpsPosted(), before + 1);
  EXPECT_FALSE(view.ShowsPicture());
  QCoreApplication::processEvents();
  ASSERT_TRUE(view.ShowsPicture());
  EXPECT_EQ(view.Picture().pixel(5, 5) & 0xFFFFFFu, 0x0000FFu);
  // Handled, the next picture posts a wake-up of its own.
  PublishFrom(view, 0x00FF00);
  EXPECT_EQ(view.WakeUpsPosted(), before + 2);
  QCoreApplication::processEvents();
  EXPECT_EQ(view.Picture().pixel(5, 5) & 0xFFFFFFu, 0x00FF00u);
  EXPECT_TRUE(dispatcher->registeredTimers(&view).isEmpty());
}

// Counts the paints of one widget.
class PaintCounter : public QObject {
 public:
  explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
  int paints = 0;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// The GUI thread wakes once per frame: the wake-up that brings a picture paints it there and
// then, leaving no repaint request or timer to wake it a second time.
TEST_F(PictureViewTest, EachPictureIsPaintedInTheWakeUpThatBringsIt) {
  QCoreApplication::processEvents();
  PaintCounter counter(&view);
  QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
  const QRgb colours[] = {0xFF0000, 0x00FF00, 0x0000FF, 0x808080};
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    PublishFrom(view, colours[k]);
    // One pass of the loop: it finds the posted wake-up waiting and handles it.
    dispatcher->processEvents(QEventLoop::WaitForMoreEvents);
    EXPECT_EQ(counter.paints, k + 1);
    EXPECT_EQ(view.Picture().pixel(5, 5) & 0xFFFFFFu, colours[k]);
    EXPECT_FALSE(dispatcher->processEvents(QEventLoop::AllEvents)) << "a second wake-up was left";
    EXPECT_EQ(counter.paints, k + 1);
  }
}

TEST_F(PictureViewTest, ClearReturnsToTheIdleLookAndDropsAPictureNotYetShown) {
  PublishFrom(view, 0xFF0000);
  view.ShowLatestPicture();
  ASSERT_TRUE(view.ShowsPicture());
  PublishFrom(view, 0x00FF00);  // finished, not yet taken
  view.Clear();
  QCoreApplication::processEvents();  // the wake-up of the dropped picture shows nothing
  EXPECT_FALSE(view.ShowsPicture());
  const QImage shot = Grab(view);
  EXPECT_EQ(shot.pixel(0, 0) & 0xFFFFFFu, 0u);
  EXPECT_EQ(QColor(shot.pixel(20, 15)), view.palette().color(QPalette::Button));
}

TEST_F(PictureViewTest, TheCaptureChainDrawsTheTestPatternIntoIt) {
  ASSERT_TRUE(Succeeded(InitMediaFramework()));
  EnableTestPatternCamera(true);
  view.resize(328, 248);  // the picture control's size at the usual dialog scale
  {
    Preview preview;
    ASSERT_EQ(preview.Start(&view, kTestPatternCameraName), S_OK);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.ShowsPicture(); }, kWaitMs));
    preview.Stop();
  }
  const QImage picture = view.Picture();
  ASSERT_EQ(picture.size(), QSize(328, 248));
  const DestRect dest = FitAndCentre(328, 248, 480, 640);
  EXPECT_EQ(picture.pixel(0, 124) & 0xFFFFFFu, 0u);  // pillarbox
  EXPECT_EQ(picture.pixel(327, 124) & 0xFFFFFFu, 0u);
  EXPECT_EQ(picture.pixel(dest.x - 1, 124) & 0xFFFFFFu, 0u);
  EXPECT_NE(picture.pixel(dest.x + dest.width * 3 / 4, 124) & 0xFFFFFFu, 0u);  // the bars
  view.Clear();
  EXPECT_FALSE(view.ShowsPicture());
  UninitMediaFramework();
}

}  // namespace
}  // namespace DShowPreview::test

int main(int argc, char** argv) {
  // No display is ever needed, not even to list the tests.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
