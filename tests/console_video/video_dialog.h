// The dialog in demo mode, shown on the offscreen platform with the port open on its simulated
// module, as an operator would have it before pressing Open Video. The device search offers
// the test-pattern camera only (the machine's own cameras are left out, so that the tests
// mean the same everywhere); a test that wants no camera at all turns the pattern off. The
// preview module is the one of this build tree.
//
// Threads: the test's (the dialog's) thread only.
#pragma once

#include <QAbstractButton>
#include <QCoreApplication>
#include <QImage>
#include <QStringList>
#include <QTest>

#include <chrono>
#include <memory>
#include <vector>

#include "log_lines.h"
#include "orlin_dlg.h"
#include "resource.h"
#include "capture_settings.h"
#include "picture_view.h"
#include "preview_module.h"
#include "serial_port.h"
#include "button_text.h"

namespace orlin::test {

// Generous: a loaded machine may take long to get the first frame through the chain.
inline constexpr int kFrameWaitMs = 30000;

class VideoDialog {
 public:
  VideoDialog() {
    DShowPreview::EnableRealCameras(false);
    DShowPreview::SetFirstFrameLimit(std::chrono::milliseconds(kFrameWaitMs));
    DShowPreview::SetPreviewModulePath(ORLIN_BUILT_PREVIEW_MODULE);
    DialogOptions options;
    options.demo = true;
    options.ports = [] { return std::vector<orlin::console::PortEntry>{}; };
    m_dialog = std::make_unique<COrlinDlg>(options);
    m_dialog->show();
    m_exposed = QTest::qWaitForWindowExposed(m_dialog.get());
  }
  ~VideoDialog() {
    m_dialog.reset();
    // The port outlives the dialog by design; the next test must find it closed.
    SerialClose();
    DShowPreview::EnableRealCameras(true);
    DShowPreview::SetFirstFrameLimit(std::chrono::seconds(3));
    DShowPreview::SetTestPatternSource("");
  }
  VideoDialog(const VideoDialog&) = delete;
  VideoDialog& operator=(const VideoDialog&) = delete;

  // Shown, and the port opened with the Open button.
  bool Ready() {
    if (!m_exposed || !Click(IDC_OPEN) || !m_dialog->IsConnected()) return false;
    m_mark = Lines().size();
    return true;
  }

  COrlinDlg& Dialog() { return *m_dialog; }
  // Closes the dialog as its close box does; the object stays until the test ends.
  void CloseWindow() { m_dialog->close(); }

  QAbstractButton* Button(int id) const {
    return qobject_cast<QAbstractButton*>(m_dialog->GetDlgItem(id));
  }
  // A mouse click on an enabled button; false when it is missing or disabled.
  bool Click(int id) {
    QAbstractButton* button = Button(id);
    if (!button || !button->isEnabled()) return false;
    QTest::mouseClick(button, Qt::LeftButton);
    return true;
  }
  QString VideoButtonText() const { return orlin::test::Shown(Button(IDC_VIDEO)); }
  DShowPreview::PictureView* Picture() const {
    return qobject_cast<DShowPreview::PictureView*>(m_dialog->GetDlgItem(IDC_PICTURE));
  }

  // The log's lines without the echo lines that name the commands.
  QStringList Lines() const {
    QStringList lines = m_dialog->LogText().split(u'\n');
    lines.removeLast();  // the text ends with a line break
    return orlin::test::WithoutEchoes(lines);
  }
  // The lines logged since the port was opened.
  QStringList NewLines() const { return Lines().mid(static_cast<qsizetype>(m_mark)); }

  // Waits for a shown picture that differs from `other` (any picture when other is null).
  bool WaitForPicture(const QImage& other = QImage()) const {
    return QTest::qWaitFor(
        [&] { return Picture()->ShowsPicture() && Picture()->Picture() != other; }, kFrameWaitMs);
  }

 private:
  std::unique_ptr<COrlinDlg> m_dialog;
  bool m_exposed = false;
  std::size_t m_mark = 0;
};

}  // namespace orlin::test
