// Open Video in a console built without the camera preview: one log line per press, after its
// echo, that says so; the button keeps its text, and nothing is started.
#include <QPushButton>
#include <QtTest>

#include "orlin_dlg.h"
#include "preview_module.h"
#include "resource.h"
#include "button_text.h"

using namespace orlin::console;

class VideoUnavailableTest : public QObject {
  Q_OBJECT

 private slots:
  void eachPressSaysThatThisBuildHasNoVideo() {
    DialogOptions options;
    options.ports = [] { return std::vector<PortEntry>{}; };
    COrlinDlg dlg(options);
    QVERIFY(!DShowPreview::CaptureBuilt());
    QVERIFY(dlg.SendCommand(IDC_VIDEO));
    QVERIFY(dlg.SendCommand(IDC_VIDEO));
    const QString line =
        QStringLiteral("Video is not available in this build (it was built without GStreamer).");
    // Each press after its echo.
    const QString echo = QStringLiteral("> Open Video\n");
    QCOMPARE(dlg.LogText(), echo + line + u'\n' + echo + line + u'\n');
    auto* button = qobject_cast<QPushButton*>(dlg.GetDlgItem(IDC_VIDEO));
    QVERIFY(button);
    QCOMPARE(orlin::test::Shown(button), QStringLiteral("Open Video"));
  }
};

QTEST_MAIN(VideoUnavailableTest)
#include "tst_video_unavailable.moc"
