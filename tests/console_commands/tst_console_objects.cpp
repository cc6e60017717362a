// The dialog's objects each on its own, without the dialog: a link session that loses its line
// and gets it back on the same link path, an exchange runner cancelled in the middle of a
// transfer, and a log pane written from several threads at once.
#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QtTest>

#include <filesystem>
#include <atomic>
#include <thread>
#include <vector>

#include "exchange_runner.h"
#include "fixed_prompt.h"
#include "link_session.h"
#include "linked_simulator.h"
#include "log_pane.h"
#include "palette_colours.h"
#include "protocol.h"
#include "pty_simulator.h"
#include "sim_dialog.h"
#include "transfers.h"

using namespace orlin::console;
namespace fs = std::filesystem;

namespace {

constexpr int kWaitMs = 60000;

bool Exists(const QString& name) { return QFileInfo::exists(name); }

}  // namespace

class ConsoleObjectsTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { orlin::test::ResetProtocolGlobals(); }
  void cleanup() { orlin::test::ResetProtocolGlobals(); }

  // Open, the device goes (lost, a reconnect waits), it comes back on another node behind the
  // same link (reconnected, open again), Close.
  void aLinkSessionLosesItsLineAndGetsItBack() {
    orlin::test::LinkedSimulator module;
    QVERIFY2(module.Plug(), module.Error().c_str());
    const QString path = QString::fromStdString(module.LinkPath());

    int stops = 0;
    LinkSession session(nullptr, &Exists, [&stops] {
      ++stops;
      return false;
    });
    QSignalSpy opened(&session, &LinkSession::opened);
    QSignalSpy lost(&session, &LinkSession::lost);
    QSignalSpy reconnected(&session, &LinkSession::reconnected);
    QSignalSpy closed(&session, &LinkSession::closed);
    QVERIFY(session.open(path, 115200));
    QCOMPARE(opened.size(), 1);
    QVERIFY(session.isOpen());
    QCOMPARE(session.port(), path);
    QCOMPARE(session.baud(), 115200);

    module.Unplug();
    QVERIFY(lost.wait(kWaitMs));
    QCOMPARE(lost.takeFirst().at(0).toString(),
             QStringLiteral("Port lost: %1 (unplugged, or the device went away).").arg(path));
    QVERIFY(!session.isOpen());
    QVERIFY(session.reconnectPending());
    QCOMPARE(stops, 1);  // whatever ran on the line was stopped

    QVERIFY2(module.Plug(), module.Error().c_str());  // on another node behind the link
    QVERIFY(reconnected.wait(kWaitMs));
    QCOMPARE(reconnected.takeFirst().at(0).toString(), path);
    QVERIFY(session.isOpen());
    QVERIFY(!session.reconnectPending());
    QCOMPARE(opened.size(), 1);  // a reconnect is not an open by hand

    session.close();
    QCOMPARE(closed.size(), 1);
    QVERIFY(!session.isOpen());
    QVERIFY(!SerialIsOpen());
  }

  // A snapshot on a line paced at 115200 baud, cancelled once its bytes move: it ends cancelled,
  // the log's last line is "Cancelled.", no file is left, and the module was reset.
  void anExchangeRunnerCancelledMidTransfer() {
    orlin::sim::SimOptions options;
    options.baud = 115200;
    orlin::sim::PtySimulator module(options);
    std::string error;
    QVERIFY2(module.Start(&error), error.c_str());
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString file = folder.filePath(QStringLiteral("capture.jpg"));
    orlin::ops::FixedPrompt prompt(true, fs::path(file.toStdString()));

    QPlainTextEdit pane;
    LogPane log(&pane, nullptr);
    ExchangeRunner runner(log, [&prompt] { return &prompt; });
    LinkSession session(nullptr, &Exists, [&runner] { return runner.cancelAndJoin(); });
    QVERIFY(session.open(QString::fromStdString(module.PortPath()), 115200));

    QSignalSpy busy(&runner, &ExchangeRunner::busyChanged);
    QSignalSpy progress(&runner, &ExchangeRunner::progress);
    QSignalSpy ended(&runner, &ExchangeRunner::ended);
    runner.start(
        [](orlin::ops::LogSink& sink, orlin::ops::Prompt& p, const orlin::ops::Progress& bytes) {
          return orlin::ops::SnapUpload(p, sink, bytes).code;
        });
    QVERIFY(runner.busy());
    QCOMPARE(busy.size(), 1);
    QVERIFY(progress.wait(kWaitMs));
    const quint64 done = progress.last().at(0).toULongLong();
    const quint64 total = progress.last().at(1).toULongLong();
    QVERIFY2(done < total, qPrintable(QStringLiteral("%1 of %2").arg(done).arg(total)));

    runner.cancel();
    QVERIFY(runner.cancelling());
    QTRY_VERIFY_WITH_TIMEOUT(!runner.busy(), kWaitMs);
    QCOMPARE(busy.last().at(0).toBool(), false);
    QCOMPARE(ended.size(), 2);  // the snapshot, then the cancel's reset
    QCOMPARE(ended.at(0).at(1).toBool(), true);
    QCOMPARE(ended.at(0).at(0).toInt(), SDK_ERR_TIMEOUT);
    QCOMPARE(ended.at(1).at(1).toBool(), false);
    QStringList lines = log.text().split(u'\n');
    lines.removeLast();
    QCOMPARE(lines, (QStringList{"OK", "OK", "Cancelled."}));
    QVERIFY(!QFileInfo::exists(file));
    QCOMPARE(module.Module().ReceivedFrames().back().id, CMD_RESET);
    QCOMPARE(runner.runningWorkers(), size_t{0});
    session.close();
  }

  // Four threads append 500 lines each, then this thread its own: every line arrives once,
  // whole, and each thread's lines in the order it gave them.
  void aLogPaneFromSeveralThreads() {
    QPlainTextEdit pane;
    LogPane log(&pane, nullptr);
    constexpr int kThreads = 4;
    constexpr int kLines = 500;
    // Half their lines each, then the rest once this thread has shown some: lines keep coming
    // after the pane has taken a first batch.
    std::atomic<bool> shown{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&log, &shown, t] {
        for (int i = 0; i < kLines; ++i) {
          if (i == kLines / 2) {
            const QDeadlineTimer deadline(kWaitMs);
            while (!shown.load() && !deadline.hasExpired()) std::this_thread::yield();
          }
          log.append(QStringLiteral("thread %1 line %2").arg(t).arg(i));
        }
      });
    }
    QTRY_VERIFY_WITH_TIMEOUT(pane.document()->blockCount() > 1, kWaitMs);
    shown.store(true);
    for (std::thread& thread : threads) thread.join();
    // Theirs arrive by themselves, through this thread's event loop.
    QTRY_COMPARE_WITH_TIMEOUT(pane.document()->blockCount(), kThreads * kLines, kWaitMs);
    for (int i = 0; i < kLines; ++i) log.append(QStringLiteral("dialog - line %1").arg(i));
    const int expected = (kThreads + 1) * kLines;
    QTRY_COMPARE_WITH_TIMEOUT(pane.document()->blockCount(), expected, kWaitMs);
    QStringList lines = log.text().split(u'\n');
    lines.removeLast();
    QCOMPARE(lines.size(), expected);
    std::vector<int> next(kThreads + 1, 0);
    for (const QString& line : lines) {
      const QStringList words = line.split(u' ');
      QCOMPARE(words.size(), 4);
      const int who = words[0] == QStringLiteral("dialog") ? kThreads : words[1].toInt();
      QCOMPARE(words[3].toInt(), next[who]);
      ++next[who];
    }
    for (const int n : next) QCOMPARE(n, kLines);
  }

  // A failure's line in the palette's error colour; the lines around it as any other; the text
  // as it was. Through the dialog: a step that fails is such a line, "OK" is not.
  void failureLinesStandOut() {
    QPlainTextEdit pane;
    LogPane log(&pane, nullptr);
    log.append(QStringLiteral("OK"));
    log.append(QStringLiteral("SDK error: Timeout"), true);
    log.append(QStringLiteral("after"));
    log.append(QStringLiteral("Open failed."), true);
    log.append(QStringLiteral("SDK error: I/O failed"), true);
    QCOMPARE(log.text(), QStringLiteral("OK\nSDK error: Timeout\nafter\nOpen failed.\nSDK error: "
                                        "I/O failed\n"));
    const QColor error = ErrorColour(pane.palette());
    const auto colourOf = [&pane](int block) {
      return pane.document()
          ->findBlockByNumber(block)
          .begin()
          .fragment()
          .charFormat()
          .foreground()
          .color();
    };
    const auto coloured = [&](int block) {
      return pane.document()->findBlockByNumber(block).begin().fragment().charFormat().hasProperty(
                 QTextFormat::ForegroundBrush) &&
             colourOf(block) == error;
    };
    QVERIFY(!coloured(0));
    QVERIFY(coloured(1));
    QVERIFY(!coloured(2));
    QVERIFY(coloured(3));
    QVERIFY(coloured(4));

    orlin::test::SimDialog sim;
    QVERIFY2(sim.Ready(), sim.Error().c_str());
    orlin::sim::FaultSwitches silent;
    silent.silentCommands = {CMD_GET_STATUS};
    sim.Module().SetFaults(silent);
    QVERIFY(sim.Run(IDC_GET_STATUS));
    sim.Module().SetFaults({});
    QVERIFY(sim.Run(IDC_GET_STATUS));
    auto* dialogPane = qobject_cast<QPlainTextEdit*>(sim.Dialog().GetDlgItem(IDC_LOG));
    QTextDocument* doc = dialogPane->document();
    const auto format = [doc](int block) {
      return doc->findBlockByNumber(block).begin().fragment().charFormat();
    };
    int timeout = -1;
    for (int b = 0; b < doc->blockCount(); ++b)
      if (doc->findBlockByNumber(b).text() == QStringLiteral("SDK error: Timeout")) timeout = b;
    QVERIFY(timeout >= 0);
    QCOMPARE(format(timeout).foreground().color(), ErrorColour(dialogPane->palette()));
    const int last = doc->blockCount() - 1;
    QCOMPARE(doc->findBlockByNumber(last - 1).text(), QStringLiteral("OK"));
    QVERIFY(!format(last - 1).hasProperty(QTextFormat::ForegroundBrush));
  }

  // The operator's tools on the pane: Find (round from the other end), Copy (the selection, else
  // all), Save as (the pane's text), Clear (the pane only), and the same from its actions.
  void aLogPanesTools() {
    QPlainTextEdit pane;
    LogPane log(&pane, nullptr);
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString saved = folder.filePath(QStringLiteral("log.txt"));
    int finds = 0;
    log.addTools(
        [&finds]() -> std::optional<QString> {
          ++finds;
          return QStringLiteral("OK");
        },
        [&saved]() -> std::optional<QString> { return saved; });
    for (const char* line : {"OK", "Status=Standby", "Total users=2", "OK", "Del ID 2: done"})
      log.append(QString::fromLatin1(line));

    QVERIFY(log.find(QStringLiteral("OK")));
    QCOMPARE(pane.textCursor().blockNumber(), 0);
    QVERIFY(log.find(QStringLiteral("OK")));
    QCOMPARE(pane.textCursor().blockNumber(), 3);
    QVERIFY(log.find(QStringLiteral("OK")));  // round again
    QCOMPARE(pane.textCursor().blockNumber(), 0);
    QVERIFY(log.find(QStringLiteral("OK"), true));  // and back
    QCOMPARE(pane.textCursor().blockNumber(), 3);
    QVERIFY(!log.find(QStringLiteral("Timeout")));

    QVERIFY(log.find(QStringLiteral("Status=Standby")));
    log.copy();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Status=Standby"));
    pane.moveCursor(QTextCursor::End);
    log.copy();
    QCOMPARE(QGuiApplication::clipboard()->text(), log.text());

    const auto action = [&pane](const QString& text) {
      for (QAction* a : pane.actions())
        if (a->text().remove(u'&') == text) return a;
      return static_cast<QAction*>(nullptr);
    };
    QVERIFY(action(QStringLiteral("Find\u2026")));
    action(QStringLiteral("Find\u2026"))->trigger();
    QCOMPARE(finds, 1);
    QCOMPARE(pane.textCursor().selectedText(), QStringLiteral("OK"));
    action(QStringLiteral("Save as\u2026"))->trigger();
    QFile file(saved);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(file.readAll()), log.text());
    action(QStringLiteral("Clear"))->trigger();
    QCOMPARE(log.text(), QString());
    log.append(QStringLiteral("after"));
    QCOMPARE(log.text(), QStringLiteral("after\n"));
  }
};

QTEST_MAIN(ConsoleObjectsTest)
#include "tst_console_objects.moc"
