// The dialog's responsiveness, on the offscreen platform over the simulated module paced like a
// 115200 baud line.
//
// dialog_worst_answer_during_snapshot_115200: while one snapshot (about 43 KB, some 4 s at
// 115200) is fetched, a thread of the benchmark posts a probe to the dialog's thread every 2 ms
// and the dialog's thread notes how long each waited to be handled. Two contenders, interleaved
// in rounds (bench/support/rounds.h): the dialog's own "Snap & Upload" (the exchange on a
// worker of the dialog; the baseline) and the same operation called on the dialog's thread, as
// a console whose handlers run there would do it. A round's time is its worst answer time, so
// the median ratio is that of the worst answers; counters: each round's median and worst answer.
//
// BM_IdleDialogWakeUps: the shown dialog with the port open and nothing running, watched for
// two seconds at a time: how often the dialog's thread, and any thread of the process (the
// simulated module's included), woke from a sleep, per second (voluntary context switches).
// The one wake-up that ends each watch is not counted.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "fixed_prompt.h"
#include "lock_folder.h"
#include "line_collector.h"
#include "orlin_dlg.h"
#include "protocol.h"
#include "pty_simulator.h"
#include "resource.h"
#include "rounds.h"
#include "serial_port.h"
#include "transfers.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kBaud = 115200;
constexpr auto kProbeEvery = std::chrono::milliseconds(2);

// The dialog with its port open on a paced simulated module.
struct PacedDialog {
  explicit PacedDialog(bool show) {
    orlin::sim::SimOptions options;
    options.baud = kBaud;
    options.recordHostFrames = false;
    simulator = std::make_unique<orlin::sim::PtySimulator>(options);
    std::string error;
    if (!simulator->Start(&error)) {
      problem = "simulator: " + error;
      return;
    }
    const QString path = QString::fromStdString(simulator->PortPath());
    DialogOptions dialogOptions;
    dialogOptions.ports = [path] { return std::vector<orlin::console::PortEntry>{{path, false}}; };
    dialog = std::make_unique<COrlinDlg>(dialogOptions);
    if (show) dialog->show();
    dialog->SendCommand(IDC_OPEN);
    if (!dialog->IsConnected()) problem = "the port did not open";
  }
  ~PacedDialog() {
    dialog.reset();
    SerialClose();
    if (simulator) simulator->Stop();
  }
  std::unique_ptr<orlin::sim::PtySimulator> simulator;
  std::unique_ptr<COrlinDlg> dialog;
  std::string problem;
};

// Posts probes to the dialog's thread from a thread of its own until stopped; each probe's
// answer time is how long it waited to be handled there.
class Prober {
 public:
  explicit Prober(QObject* target) : m_target(target) {
    m_thread = std::thread([this] {
      while (!m_stop.load()) {
        const Clock::time_point posted = Clock::now();
        QMetaObject::invokeMethod(
            m_target,
            [this, posted] {
              const double ms =
                  std::chrono::duration<double, std::milli>(Clock::now() - posted).count();
              std::lock_guard lock(m_mutex);
              m_answers.push_back(ms);
            },
            Qt::QueuedConnection);
        std::this_thread::sleep_for(kProbeEvery);
      }
    });
  }
  // Stops posting and lets the dialog's thread answer the probes still queued.
  std::vector<double> Stop() {
    m_stop.store(true);
    m_thread.join();
    QCoreApplication::processEvents();
    std::lock_guard lock(m_mutex);
    return m_answers;
  }

 private:
  QObject* m_target;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
  std::mutex m_mutex;
  std::vector<double> m_answers;
};

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double Worst(const std::vector<double>& values) {
  return values.empty() ? 0 : *std::max_element(values.begin(), values.end());
}

// Runs the event loop until done() holds: sleeps until events come (the probes come every
// 2 ms, the exchange's end is a queued call). The overload with a time limit would not sleep.
template <typename Done>
void RunUntil(Done done) {
  while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

struct Round {
  std::vector<double> answers;
  bool saved = false;
};

// The dialog's own button: the exchange runs on a worker, the dialog's thread only shows it.
Round SnapshotByTheDialog(PacedDialog& d, orlin::ops::Prompt& prompt) {
  d.dialog->SetPrompt(&prompt);
  const auto saves = [&] { return d.dialog->LogText().count(QStringLiteral("Image saved.")); };
  const qsizetype before = saves();
  Prober prober(d.dialog.get());
  d.dialog->SendCommand(IDC_SNAP_UPLOAD);
  RunUntil([&] { return !d.dialog->ExchangeRunning(); });
  Round round{prober.Stop(), saves() == before + 1};
  d.dialog->SetPrompt(nullptr);
  return round;
}

// The same operation called on the dialog's thread, which then handles nothing until it ends.
Round SnapshotOnTheDialogsThread(PacedDialog& d, orlin::ops::Prompt& prompt) {
  Prober prober(d.dialog.get());
  orlin::ops::LineCollector log;
  const orlin::ops::FileResult result = orlin::ops::SnapUpload(prompt, log);
  return Round{prober.Stop(), result.Ok()};
}

constexpr int kRounds = 3;

// One dialog and one capture folder for the whole run, shared by the contenders.
struct SnapshotBench {
  PacedDialog dialog{false};
  QTemporaryDir dir;
  orlin::ops::FixedPrompt prompt{true,
                                 std::filesystem::path(dir.filePath("capture.jpg").toStdString())};
};
std::unique_ptr<SnapshotBench>& TheSnapshotBench() {
  static std::unique_ptr<SnapshotBench> bench;
  return bench;
}

void SnapshotContender(benchmark::State& state, bool onTheDialogsThread) {
  std::unique_ptr<SnapshotBench>& b = TheSnapshotBench();
  if (!b) b = std::make_unique<SnapshotBench>();
  if (!b->dialog.problem.empty()) {
    state.SkipWithError(b->dialog.problem.c_str());
    return;
  }
  for (auto _ : state) {
    const Round round = onTheDialogsThread ? SnapshotOnTheDialogsThread(b->dialog, b->prompt)
                                           : SnapshotByTheDialog(b->dialog, b->prompt);
    if (!round.saved) {
      state.SkipWithError("a snapshot failed");
      return;
    }
    state.SetIterationTime(Worst(round.answers) / 1000.0);
    state.counters["median_answer_ms"] = Median(round.answers);
    state.counters["worst_answer_ms"] = Worst(round.answers);
  }
}

// Voluntary context switches (each one a sleep that something ended) of one thread of this
// process, or of all of them.
long long ContextSwitches(const std::filesystem::path& status) {
  std::ifstream in(status);
  std::string key;
  while (in >> key) {
    if (key == "voluntary_ctxt_switches:") {
      long long n = 0;
      in >> n;
      return n;
    }
  }
  return 0;
}
long long ThreadContextSwitches() { return ContextSwitches("/proc/thread-self/status"); }
long long ProcessContextSwitches() {
  long long total = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
    total += ContextSwitches(task.path() / "status");
  return total;
}

// Arg 0: the dialog as it is. Arg 1: the same with a blinking caret in the focused field, to
// show what the measure sees of a periodic wake-up (the caret toggles twice a second).
void BM_IdleDialogWakeUps(benchmark::State& state) {
  PacedDialog d(true);
  if (!d.problem.empty()) {
    state.SkipWithError(d.problem.c_str());
    return;
  }
  const bool blinking = state.range(0) == 1;
  if (blinking) QApplication::setCursorFlashTime(1000);
  // Let the showing settle first.
  QEventLoop settle;
  QTimer::singleShot(500, &settle, &QEventLoop::quit);
  settle.exec();

  constexpr int kWatchMs = 2000;
  double gui = 0;
  double all = 0;
  for (auto _ : state) {
    const long long guiBefore = ThreadContextSwitches();
    const long long allBefore = ProcessContextSwitches();
    QEventLoop watch;
    QTimer::singleShot(kWatchMs, &watch, &QEventLoop::quit);
    watch.exec();
    // The watch's own end woke the dialog's thread once.
    gui += static_cast<double>(std::max<long long>(ThreadContextSwitches() - guiBefore - 1, 0));
    all += static_cast<double>(std::max<long long>(ProcessContextSwitches() - allBefore - 1, 0));
    state.SetIterationTime(kWatchMs / 1000.0);
  }
  if (blinking) QApplication::setCursorFlashTime(0);
  const double seconds = kWatchMs / 1000.0 * static_cast<double>(state.iterations());
  state.counters["dialog_thread_wakeups_per_s"] = gui / seconds;
  state.counters["process_wakeups_per_s"] = all / seconds;
}

BENCHMARK(BM_IdleDialogWakeUps)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  const orlin::bench::PrivateLockFolder locks;
  orlin::bench::RegisterComparison(
      "dialog_worst_answer_during_snapshot_115200",
      {{"worker", [](benchmark::State& s) { SnapshotContender(s, false); }},
       {"on_dialog_thread", [](benchmark::State& s) { SnapshotContender(s, true); }}},
      kRounds, [](benchmark::internal::Benchmark* bm) {
        bm->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
      });
  const int rc = orlin::bench::RunRounds(argc, argv);
  TheSnapshotBench().reset();  // the dialog goes before the application
  return rc;
}
