// The log pane and the field helpers: AppendLog from the dialog's thread and from workers
// (never waiting for a busy dialog thread), the log file, GetTrimmedText, IsDlgButtonChecked.
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QTextCursor>
#include <QtTest>
#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <chrono>
#include <csignal>
#include <cstdio>
#include <future>
#include <thread>

#include "log_file.h"
#include "orlin_dlg.h"
#include "no_ports.h"
#include "resource.h"

using namespace orlin::console;
using orlin::test::NoPorts;

namespace {

QPlainTextEdit* Pane(COrlinDlg& dlg) {
  return qobject_cast<QPlainTextEdit*>(dlg.GetDlgItem(IDC_LOG));
}

// A log file, orlin.log in a fresh folder, and the dialog options that write to it.
struct TempLog {
  // False, with the reason in error, when the folder or the file cannot be had.
  bool Open() {
    if (!dir.isValid()) error = dir.errorString();
    return dir.isValid() && file.Open(path, &error);
  }
  DialogOptions Options() {
    DialogOptions options = NoPorts();
    options.logFile = &file;
    return options;
  }
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("orlin.log"));
  LogFile file;
  QString error;
};

bool CaretAtEndWithoutSelection(COrlinDlg& dlg) {
  const QTextCursor cursor = Pane(dlg)->textCursor();
  return !cursor.hasSelection() && cursor.atEnd();
}

#ifndef _WIN32
// What the code under test prints on standard error while it lives (into a pipe, which no
// file size limit applies to; it holds far more than the few lines expected).
class StderrCapture {
 public:
  StderrCapture() {
    std::fflush(stderr);
    if (::pipe(m_pipe) != 0) return;
    m_saved = ::dup(2);
    ::dup2(m_pipe[1], 2);
    ::close(m_pipe[1]);
  }
  ~StderrCapture() {
    Restore();
    if (m_pipe[0] >= 0) ::close(m_pipe[0]);
  }
  QByteArray Text() {
    Restore();
    QByteArray text;
    char buffer[4096];
    for (ssize_t n; m_pipe[0] >= 0 && (n = ::read(m_pipe[0], buffer, sizeof buffer)) > 0;)
      text.append(buffer, n);
    return text;
  }

 private:
  void Restore() {
    if (m_saved < 0) return;
    std::fflush(stderr);
    ::dup2(m_saved, 2);  // the pipe's last writer goes: reading ends at its end
    ::close(m_saved);
    m_saved = -1;
  }
  int m_pipe[2] = {-1, -1};
  int m_saved = -1;
};

// Files may grow by no more than `room` bytes past their present size while it lives, as on a
// disk that is full; writes beyond fail (with EFBIG instead of the signal).
class FileSizeLimit {
 public:
  FileSizeLimit(const QString& path, qint64 room) {
    ::getrlimit(RLIMIT_FSIZE, &m_saved);
    m_signal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = m_saved;
    limit.rlim_cur = static_cast<rlim_t>(QFileInfo(path).size() + room);
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &m_saved);
    std::signal(SIGXFSZ, m_signal);
  }

 private:
  rlimit m_saved{};
  void (*m_signal)(int) = nullptr;
};
#endif

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return "<cannot read>";
  return file.readAll();
}

// The log file's lines without the run's header line and without the time in front of each.
constexpr int kFileTimeWidth = 24;  // "yyyy-MM-dd HH:mm:ss.zzz "
[[maybe_unused]] QByteArray LinesWithoutTimes(const QString& path) {
  static const QRegularExpression time(
      QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} "));
  QByteArray out;
  for (const QString& line : QString::fromUtf8(ReadAll(path)).split(u'\n', Qt::SkipEmptyParts)) {
    if (line.contains(QStringLiteral("=== orlin "))) continue;
    QString text = line;
    text.remove(time);
    out += text.toUtf8() + '\n';
  }
  return out;
}

}  // namespace

class DialogLogTest : public QObject {
  Q_OBJECT

 private slots:
  void linesGoToTheEndInOrder() {
    COrlinDlg dlg(NoPorts());
    dlg.AppendLog(QStringLiteral("a"));
    dlg.AppendLog(QStringLiteral("b"));
    QCOMPARE(dlg.LogText(), QStringLiteral("a\nb\n"));
    QVERIFY(CaretAtEndWithoutSelection(dlg));
  }

  void caretAndSelectionElsewhereDoNotMatter() {
    COrlinDlg dlg(NoPorts());
    dlg.AppendLog(QStringLiteral("first"));
    dlg.AppendLog(QStringLiteral("second"));
    QTextCursor selection(Pane(dlg)->document());
    selection.setPosition(1);
    selection.setPosition(4, QTextCursor::KeepAnchor);  // "irs" selected
    Pane(dlg)->setTextCursor(selection);
    dlg.AppendLog(QStringLiteral("third"));
    QCOMPARE(dlg.LogText(), QStringLiteral("first\nsecond\nthird\n"));
    QVERIFY(CaretAtEndWithoutSelection(dlg));

    QTextCursor caret(Pane(dlg)->document());
    caret.setPosition(0);
    Pane(dlg)->setTextCursor(caret);
    dlg.AppendLog(QString());  // an empty line is a line too
    QCOMPARE(dlg.LogText(), QStringLiteral("first\nsecond\nthird\n\n"));
    QVERIFY(CaretAtEndWithoutSelection(dlg));
  }

  void textIsKeptAsWritten() {
    COrlinDlg dlg(NoPorts());
    dlg.AppendLog(QStringLiteral("  Status=Standby\t"));
    dlg.AppendLog(std::wstring(L"Verify OK: id=7, admin=0, name=\u00c5sa, unlock=0"));
    QCOMPARE(
        dlg.LogText(),
        QStringLiteral("  Status=Standby\t\nVerify OK: id=7, admin=0, name=\u00c5sa, unlock=0\n"));
  }

  void paneIsNeverTrimmed() {
    COrlinDlg dlg(NoPorts());
    const int lines = 5000;
    for (int i = 0; i < lines; ++i) dlg.AppendLog(QStringLiteral("ID[%1]=%1").arg(i));
    const QStringList all = dlg.LogText().split(u'\n');
    QCOMPARE(all.size(), lines + 1);
    QCOMPARE(all.first(), QStringLiteral("ID[0]=0"));
    QCOMPARE(all.at(lines - 1), QStringLiteral("ID[%1]=%1").arg(lines - 1));
  }

  // The worker finishes all its lines while the dialog's thread is blocked and cannot serve
  // anything; the lines appear, in order, once the dialog's thread gets to them.
  void workerNeverWaitsForABusyDialogThread() {
    COrlinDlg dlg(NoPorts());
    dlg.AppendLog(QStringLiteral("before"));
    std::promise<void> finished;
    std::future<void> done = finished.get_future();
    std::thread worker([&dlg, &finished] {
      for (int i = 0; i < 50; ++i) dlg.AppendLog(QStringLiteral("worker %1").arg(i));
      finished.set_value();
    });
    const bool workerFinished =
        done.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    worker.join();
    QVERIFY2(workerFinished, "the worker was held up by the dialog's thread");
    QCOMPARE(dlg.LogText(), QStringLiteral("before\n"));  // queued, not yet shown

    QString expected = QStringLiteral("before\n");
    for (int i = 0; i < 50; ++i) expected += QStringLiteral("worker %1\n").arg(i);
    QTRY_COMPARE_WITH_TIMEOUT(dlg.LogText(), expected, 30000);
  }

  // A line of the dialog's thread comes after the lines that workers wrote before it.
  void dialogLineFollowsEarlierWorkerLines() {
    COrlinDlg dlg(NoPorts());
    std::thread([&dlg] {
      dlg.AppendLog(QStringLiteral("w1"));
      dlg.AppendLog(QStringLiteral("w2"));
    }).join();
    dlg.AppendLog(QStringLiteral("d1"));
    QCOMPARE(dlg.LogText(), QStringLiteral("w1\nw2\nd1\n"));
    QCoreApplication::processEvents();  // the queued delivery finds nothing left
    QCOMPARE(dlg.LogText(), QStringLiteral("w1\nw2\nd1\n"));
  }

  void linesOfSeveralWorkersNeverMix() {
    COrlinDlg dlg(NoPorts());
    const int perWorker = 300;
    std::vector<std::thread> workers;
    for (int w = 0; w < 3; ++w) {
      workers.emplace_back([&dlg, w] {
        for (int i = 0; i < perWorker; ++i)
          dlg.AppendLog(QStringLiteral("w%1 line %2").arg(w).arg(i));
      });
    }
    for (int i = 0; i < perWorker; ++i) dlg.AppendLog(QStringLiteral("dialog line %1").arg(i));
    for (auto& worker : workers) worker.join();
    QTRY_COMPARE_WITH_TIMEOUT(dlg.LogText().count(u'\n'), 4 * perWorker, 30000);

    const QStringList lines = dlg.LogText().split(u'\n', Qt::SkipEmptyParts);
    int next[3] = {0, 0, 0};
    int nextDialog = 0;
    for (const QString& line : lines) {
      if (line.startsWith(QLatin1String("dialog"))) {
        QCOMPARE(line, QStringLiteral("dialog line %1").arg(nextDialog++));
      } else {
        const int w = line.mid(1, 1).toInt();
        QCOMPARE(line, QStringLiteral("w%1 line %2").arg(w).arg(next[w]++));
      }
    }
    QCOMPARE(nextDialog, perWorker);
  }

  // Each line with its time; the run starts with a header naming version, port and baud.
  void logFileGetsEveryLine() {
    TempLog log;
    const QString& path = log.path;
    QVERIFY(log.dir.isValid());
    {
      QFile existing(path);
      QVERIFY(existing.open(QIODevice::WriteOnly));
      existing.write("earlier session\n");
    }
    QVERIFY2(log.Open(), qPrintable(log.error));
    DialogOptions options = log.Options();
    options.port = QStringLiteral("/dev/ttyUSB7");
    options.baud = QStringLiteral("57600");
    COrlinDlg dlg(options);
    dlg.AppendLog(QStringLiteral("Serial opened & protocol init."));
    // Flushed per line: on disk before anything else happens.
    const QRegularExpression stamped(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d\\.\\d{3} (.*)$"));
    const auto linesOf = [&] {
      QStringList texts;
      const QStringList lines = QString::fromUtf8(ReadAll(path)).split(u'\n');
      for (const QString& line : lines.mid(1, lines.size() - 2)) {
        const QRegularExpressionMatch match = stamped.match(line);
        texts << (match.hasMatch() ? match.captured(1) : QStringLiteral("<no time: %1>").arg(line));
      }
      return lines.first() + u'|' + texts.join(u'|');
    };
    const QString header =
        QStringLiteral("=== orlin %1, port /dev/ttyUSB7, 57600 baud ===").arg(ORLIN_VERSION);
    QCOMPARE(linesOf(),
             QStringLiteral("earlier session|%1|Serial opened & protocol init.").arg(header));
    std::thread([&dlg] { dlg.AppendLog(QStringLiteral("name=\u00c5sa")); }).join();
    QTRY_COMPARE_WITH_TIMEOUT(
        linesOf(),
        QStringLiteral("earlier session|%1|Serial opened & protocol init.|name=\u00c5sa")
            .arg(header),
        30000);
    // The pane has no times unless asked for.
    QCOMPARE(dlg.LogText(), QStringLiteral("Serial opened & protocol init.\nname=\u00c5sa\n"));
  }

  // "Time stamps" puts the time a line was logged in front of the lines that follow.
  void paneTimeStamps() {
    COrlinDlg dlg(NoPorts());
    dlg.AppendLog(QStringLiteral("before"));
    auto* stamps = qobject_cast<QCheckBox*>(dlg.GetDlgItem(IDC_TIMESTAMPS));
    QVERIFY(stamps);
    QVERIFY(!stamps->isChecked());
    stamps->click();
    dlg.AppendLog(QStringLiteral("OK"));
    std::thread([&dlg] { dlg.AppendLog(QStringLiteral("from a worker")); }).join();
    QTRY_COMPARE_WITH_TIMEOUT(dlg.LogText().count(u'\n'), 3, 30000);
    const QStringList lines = dlg.LogText().split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.at(0), QStringLiteral("before"));
    for (const auto& [line, text] : {std::pair{lines.at(1), QStringLiteral("OK")},
                                     std::pair{lines.at(2), QStringLiteral("from a worker")}}) {
      const QTime time = QTime::fromString(line.left(12), QStringLiteral("HH:mm:ss.zzz"));
      QVERIFY2(time.isValid(), qPrintable(line));
      QCOMPARE(line.mid(12), QStringLiteral(" ") + text);
    }
    stamps->click();
    dlg.AppendLog(QStringLiteral("after"));
    QVERIFY(dlg.LogText().endsWith(QStringLiteral("\nafter\n")));
  }

  // A flood of lines (a module that keeps sending notes) cannot fill the memory: the pane keeps
  // its cap, its first line saying that the oldest went; the log file keeps every line.
  void paneKeepsItsLineCapUnderAFlood() {
    TempLog log;
    QVERIFY2(log.Open(), qPrintable(log.error));
    COrlinDlg dlg(log.Options());
    dlg.show();  // the pane shows its newest lines, the top out of view
    QVERIFY(QTest::qWaitForWindowExposed(&dlg));
    const int cap = COrlinDlg::kLogPaneMaxLines;
    const QString dropped = QString::fromLatin1(COrlinDlg::kLogLinesDropped);
    // From a worker: queued, and drained in large batches.
    const int flood = cap + 2500;
    std::thread([&dlg, flood] {
      for (int i = 0; i < flood; ++i) dlg.AppendLog(QStringLiteral("w%1").arg(i));
    }).join();
    const QString lastWorkerLine = QStringLiteral("w%1\n").arg(flood - 1);
    QTRY_VERIFY_WITH_TIMEOUT(dlg.LogText().endsWith(lastWorkerLine), 30000);
    QStringList lines = dlg.LogText().split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), cap);
    QCOMPARE(lines.front(), dropped);
    QCOMPARE(lines[1], QStringLiteral("w%1").arg(flood - cap + 1));
    // From the dialog's thread, one line at a time.
    for (int i = 0; i < 1500; ++i) dlg.AppendLog(QStringLiteral("d%1").arg(i));
    // The top brought into view shows the note, before anything reads the text.
    Pane(dlg)->verticalScrollBar()->setValue(0);
    QCOMPARE(Pane(dlg)->document()->firstBlock().text(), dropped);
    lines = dlg.LogText().split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), cap);
    QCOMPARE(lines.front(), dropped);
    QCOMPARE(lines.count(dropped), 1);
    QCOMPARE(lines.back(), QStringLiteral("d1499"));
    QCOMPARE(ReadAll(log.path).count('\n'), 1 + flood + 1500);  // the header and every line
  }

#ifndef _WIN32
  // A full disk and a file size limit, as POSIX systems give them.
  void logFileOnAFullDiskSaysSoOnceInThePaneAndOnStandardError() {
    LogFile file;
    QString error;
    QVERIFY2(file.Open(QStringLiteral("/dev/full"), &error), qPrintable(error));
    DialogOptions options = NoPorts();
    options.logFile = &file;
    StderrCapture stderrText;
    COrlinDlg dlg(options);
    // The run's header line is the first to fail: the notice comes before any line.
    QStringList expected{
        QStringLiteral("Cannot write the log file /dev/full: No space left on device. Lines "
                       "are missing from it until writing works again; free space on its disk.")};
    for (int i = 1; i <= 13; ++i) {
      const QString line = QStringLiteral("line %1").arg(i);
      dlg.AppendLog(line);
      expected << line;
    }
    QCOMPARE(dlg.LogText(), expected.join(u'\n') + u'\n');
    QCOMPARE(stderrText.Text(), "orlin: " + expected[0].toUtf8() + "\n");
  }

  void logFileThatWorksAgainSaysSoAndNamesTheGap() {
    TempLog log;
    const QString& path = log.path;
    QVERIFY2(log.Open(), qPrintable(log.error));
    COrlinDlg dlg(log.Options());
    StderrCapture stderrText;
    dlg.AppendLog(QStringLiteral("before"));
    const QString failed =
        QStringLiteral(
            "Cannot write the log file %1: File too large. Lines are missing from it until writing works again; "
            "free space on its disk.")
            .arg(path);
    const QString resumed =
        QStringLiteral("Writing the log file %1 works again; 3 lines are missing from it.")
            .arg(path);
    {
      // Room for a part of the first lost line only: the file goes on on a line of its own.
      FileSizeLimit full(path, kFileTimeWidth + 4);
      for (const char* line : {"lost 1", "lost 2", "lost 3"})
        dlg.AppendLog(QString::fromLatin1(line));
    }
    dlg.AppendLog(QStringLiteral("after"));
    dlg.AppendLog(QStringLiteral("and on"));
    QCOMPARE(dlg.LogText(), QStringList({"before", "lost 1", failed, "lost 2", "lost 3", "after",
                                         resumed, "and on"})
                                    .join(u'\n') +
                                u'\n');
    QCOMPARE(LinesWithoutTimes(path), "before\nlost\n" + resumed.toUtf8() + "\nafter\nand on\n");
    QCOMPARE(stderrText.Text(),
             "orlin: " + failed.toUtf8() + "\norlin: " + resumed.toUtf8() + "\n");
  }

#endif

  void logFileThatCannotBeOpened() {
    QTemporaryDir dir;
    LogFile file;
    QString error;
    QVERIFY(!file.Open(dir.filePath(QStringLiteral("missing/dir/orlin.log")), &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!file.IsOpen());
  }

  void trimmedText_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("trimmed");
    QTest::addRow("spaces, digits, tab") << int(IDC_NAME) << "  42\t"
                                         << "42";
    QTest::addRow("spaces only") << int(IDC_NAME) << "     "
                                 << "";
    QTest::addRow("inner space kept") << int(IDC_NAME) << "\r\n Ann Lee \v\f"
                                      << "Ann Lee";
    QTest::addRow("no-break space") << int(IDC_NAME) << "\u00a0Ann\u00a0"
                                    << "Ann";
    QTest::addRow("empty") << int(IDC_NAME) << ""
                           << "";
    QTest::addRow("number field") << int(IDC_USER_ID) << " 7 "
                                  << "7";
    QTest::addRow("port list text") << int(IDC_PORT) << " /dev/ttyUSB0 "
                                    << "/dev/ttyUSB0";
  }
  void trimmedText() {
    QFETCH(int, id);
    QFETCH(QString, text);
    QFETCH(QString, trimmed);
    COrlinDlg dlg(NoPorts());
    dlg.SetDlgItemText(id, text);
    QCOMPARE(dlg.GetTrimmedText(id), trimmed);
  }

  void trimmedTextOfOtherControls() {
    COrlinDlg dlg(NoPorts());
    QCOMPARE(dlg.GetTrimmedText(IDC_TIMEOUT), QStringLiteral("60"));  // set at start-up
    QCOMPARE(dlg.GetTrimmedText(IDC_IMAGE_NUMBER), QString());        // no such control
    QCOMPARE(dlg.GetTrimmedText(IDC_STATIC), QString());
    // The button's text as the control holds it, its mnemonic's mark included.
    QCOMPARE(dlg.GetTrimmedText(IDC_OPEN), QStringLiteral("&Open"));
    QCOMPARE(dlg.GetTrimmedText(IDC_PICTURE), QString());
  }

  void buttonChecked() {
    COrlinDlg dlg(NoPorts());
    QCOMPARE(dlg.IsDlgButtonChecked(IDC_ADMIN), 0);
    auto* admin = qobject_cast<QCheckBox*>(dlg.GetDlgItem(IDC_ADMIN));
    QVERIFY(admin);
    admin->click();  // an auto check box: a click checks it
    QCOMPARE(dlg.IsDlgButtonChecked(IDC_ADMIN), 1);
    admin->click();
    QCOMPARE(dlg.IsDlgButtonChecked(IDC_ADMIN), 0);
    QCOMPARE(dlg.IsDlgButtonChecked(IDC_OPEN), 0);
    QCOMPARE(dlg.IsDlgButtonChecked(IDC_ENROLL5), 0);
  }

  void noteHookFindsTheDialog() {
    QVERIFY(g_pDlg.load() == nullptr);
    {
      COrlinDlg dlg(NoPorts());
      QVERIFY(g_pDlg.load() == &dlg);
    }
    QVERIFY(g_pDlg.load() == nullptr);  // gone with the dialog
  }
};

QTEST_MAIN(DialogLogTest)
#include "tst_dialog_log.moc"
