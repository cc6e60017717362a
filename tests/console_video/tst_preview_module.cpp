// The preview module as the console loads it: nothing of GStreamer is in the process until
// the first Open Video; a module that is missing, no regular file, a link, writable by others,
// no loadable object or without the entry point is refused with a line that names the cause
// and the path, nothing loaded, and the next press tries again; the module of the build then
// loads and the preview starts. One process: once loaded the module stays.
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include "preview_module.h"
#include "video_dialog.h"

using orlin::test::VideoDialog;

namespace {

bool GStreamerLoaded() {
  void* handle = dlopen("libgstreamer-1.0.so.0", RTLD_LAZY | RTLD_NOLOAD);
  if (handle != nullptr) dlclose(handle);
  return handle != nullptr;
}

}  // namespace

class PreviewModuleTest : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { QVERIFY(m_dir.isValid()); }

  void aModuleThatCannotBeUsedIsRefusedWithItsCause_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("line");
    const QString module = QString::fromUtf8(ORLIN_BUILT_PREVIEW_MODULE);
    const auto at = [this](const char* name) { return m_dir.filePath(QString::fromUtf8(name)); };
    const QString failed = QStringLiteral("Open video failed. hr=0x%1 (preview module %2)");

    QTest::addRow("missing") << at("none.so")
                             << failed.arg("8007007E", "not found: " + at("none.so"));
    QTest::addRow("in a missing folder")
        << at("none/module.so") << failed.arg("8007007E", "not found: " + at("none/module.so"));
    QVERIFY(QFile::link(module, at("link.so")));
    QTest::addRow("a symbolic link")
        << at("link.so")
        << failed.arg("80070005", "refused: " + at("link.so") + " is a symbolic link");
    QVERIFY(QDir().mkdir(at("folder.so")));
    QTest::addRow("a folder") << at("folder.so")
                              << failed.arg("80070005", "refused: " + at("folder.so") +
                                                            " is not a regular file");
    QVERIFY(mkfifo(at("fifo.so").toLocal8Bit().constData(), 0600) == 0);
    QTest::addRow("a FIFO, not waited on")
        << at("fifo.so")
        << failed.arg("80070005", "refused: " + at("fifo.so") + " is not a regular file");
    QVERIFY(QFile::copy(module, at("open.so")));
    QVERIFY(chmod(at("open.so").toLocal8Bit().constData(), 0666) == 0);
    QTest::addRow("writable by anyone")
        << at("open.so")
        << failed.arg("80070005", "refused: " + at("open.so") + " can be written by other users");
    if (geteuid() == 0) {
      QVERIFY(QFile::copy(module, at("theirs.so")));
      QVERIFY(chown(at("theirs.so").toLocal8Bit().constData(), 65534, 65534) == 0);
      QTest::addRow("another user's")
          << at("theirs.so")
          << failed.arg("80070005",
                        "refused: " + at("theirs.so") + " is owned by another user (uid 65534)");
    }
    QFile text(at("text.so"));
    // Longer than an ELF header, so that the loader reads the header and finds none.
    QVERIFY(text.open(QIODevice::WriteOnly) && text.write(QByteArray(4096, 'x')) == 4096);
    text.close();
    QTest::addRow("no shared object")
        << at("text.so")
        << failed.arg("800700C1", "cannot be loaded: " + at("text.so") + ": invalid ELF header");
    // Any shared object of the system without the entry point.
    const QString other = QStringLiteral("/lib/x86_64-linux-gnu/libz.so.1");
    if (QFile::exists(other)) {
      QVERIFY(QFile::copy(other, at("other.so")));
      QTest::addRow("without the entry point")
          << at("other.so") << failed.arg("8007007F", at("other.so") + " has no entry point");
    }
  }
  void aModuleThatCannotBeUsedIsRefusedWithItsCause() {
    QFETCH(QString, path);
    QFETCH(QString, line);
    VideoDialog v;
    QVERIFY(v.Ready());
    DShowPreview::SetPreviewModulePath(path.toStdString());
    for (int press = 0; press < 2; ++press) {
      QVERIFY(v.Click(IDC_VIDEO));
      QCOMPARE(v.NewLines().value(press), line);
    }
    QCOMPARE(v.NewLines().size(), 2);
    QVERIFY(!v.Dialog().IsVideoRunning());
    QCOMPARE(v.VideoButtonText(), QStringLiteral("Open Video"));
    QVERIFY(!DShowPreview::PreviewModuleLoaded());
    QVERIFY(!GStreamerLoaded());
  }

  // The console finds the module of its build tree by the rule it finds the installed one by.
  void theConsoleLooksForTheModuleWhereTheBuildPutsIt() {
    QCOMPARE(QString::fromStdString(DShowPreview::PreviewModulePathFor(ORLIN_CONSOLE_PROGRAM)),
             QString::fromUtf8(ORLIN_BUILT_PREVIEW_MODULE));
    QCOMPARE(QString::fromStdString(DShowPreview::PreviewModulePathFor("/usr/bin/orlin")),
             QStringLiteral(ORLIN_INSTALLED_PREVIEW_MODULE));
  }

  // Last: from here on the module stays loaded.
  void theFirstOpenVideoLoadsTheModuleAndThePreviewStarts() {
    VideoDialog v;
    QVERIFY(v.Ready());
    // Shown and painted, the port open: still nothing of GStreamer.
    QVERIFY(!DShowPreview::PreviewModuleLoaded());
    QVERIFY(!GStreamerLoaded());
    QVERIFY(v.Click(IDC_VIDEO));
    QCOMPARE(v.NewLines(), QStringList{QStringLiteral("Video preview started.")});
    QVERIFY(DShowPreview::PreviewModuleLoaded());
    QVERIFY(GStreamerLoaded());
    QVERIFY(v.WaitForPicture());
    QVERIFY(v.Click(IDC_VIDEO));
    QCOMPARE(v.NewLines().value(1), QStringLiteral("Video preview stopped."));
  }

 private:
  QTemporaryDir m_dir;
};

QTEST_MAIN(PreviewModuleTest)
#include "tst_preview_module.moc"
