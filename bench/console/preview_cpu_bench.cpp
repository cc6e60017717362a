// The console's CPU with the preview running, against a gst-launch-1.0 pipeline that does the
// same work: the test camera's moving bars at its full rate (30 frames a second, YUY2), made
// BGR, turned a quarter turn clockwise, scaled (nearest neighbour) to fit the picture control
// with black bars, and made the 32-bit pixels the picture is shown in. The console runs in
// this process (the dialog in demo mode on the offscreen platform, Open and Open Video
// pressed); the pipeline is a child process. Each contender runs alone in its turn, rounds
// interleaved (bench/support/rounds.h): a second to settle, then two seconds watched. A
// round's time is the CPU seconds (user + system) its contender used in the watched seconds,
// so the median ratio is that of CPU; counters: the CPU share of one core, and for the console
// the GUI thread's wake-ups (voluntary context switches) per frame.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "lock_folder.h"
#include "orlin_dlg.h"
#include "picture_view.h"
#include "preview_module.h"
#include "resource.h"
#include "rounds.h"
#include "serial_port.h"
#include "capture_settings.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kSettle = 1s;
constexpr auto kWatch = 2s;
constexpr int kRounds = 5;
constexpr int kFps = 30;

struct Size {
  const char* label;
  int width;
  int height;
};
constexpr Size kSizes[] = {
    {"640x480", 640, 480}, {"1280x720", 1280, 720}, {"1920x1080", 1920, 1080}};

// Runs the event loop for a while: the preview's frames are handled as they come.
void RunFor(std::chrono::milliseconds span) {
  QEventLoop loop;
  QTimer::singleShot(span, &loop, &QEventLoop::quit);
  loop.exec();
}

double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A running child's CPU seconds so far: the time on a CPU of each of its threads, in
// nanoseconds (/proc's tick counts are too coarse for a few seconds).
double ChildCpuSeconds(pid_t pid) {
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code ec;
  double seconds = 0;
  int threads = 0;
  for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
    std::ifstream schedstat(task.path() / "schedstat");
    double ns = 0;
    if (schedstat >> ns) {
      seconds += ns / 1e9;
      ++threads;
    }
  }
  return threads > 0 ? seconds : -1;
}

long GuiThreadWakeUps() {
  std::ifstream status("/proc/self/task/" + std::to_string(syscall(SYS_gettid)) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stol(line.substr(24));
  }
  return -1;
}

// The dialog in demo mode with its port open, made once.
struct ConsoleBench {
  ConsoleBench() {
    DShowPreview::EnableRealCameras(false);
    DShowPreview::SetFirstFrameLimit(30s);
    DShowPreview::SetPreviewModulePath(ORLIN_BUILT_PREVIEW_MODULE);
    DialogOptions options;
    options.demo = true;
    options.ports = [] { return std::vector<orlin::console::PortEntry>{}; };
    dialog = std::make_unique<COrlinDlg>(options);
    dialog->show();
    RunFor(200ms);
    dialog->SendCommand(IDC_OPEN);
    if (!dialog->IsConnected()) problem = "the port did not open";
    picture = qobject_cast<DShowPreview::PictureView*>(dialog->GetDlgItem(IDC_PICTURE));
    if (picture == nullptr) problem = "no picture control";
  }
  ~ConsoleBench() {
    dialog.reset();
    SerialClose();
  }
  std::unique_ptr<COrlinDlg> dialog;
  DShowPreview::PictureView* picture = nullptr;
  std::string problem;
};

std::unique_ptr<ConsoleBench>& TheConsole() {
  static std::unique_ptr<ConsoleBench> bench;
  if (!bench) bench = std::make_unique<ConsoleBench>();
  return bench;
}

DShowPreview::CameraMode ModeOf(const Size& size) {
  DShowPreview::CameraMode mode;
  mode.width = size.width;
  mode.height = size.height;
  mode.fps = kFps;
  mode.format = "YUY2";
  return mode;
}

void Report(benchmark::State& state, double cpu) {
  state.SetIterationTime(cpu);
  state.counters["cpu_pct"] = 100.0 * cpu / std::chrono::duration<double>(kWatch).count();
}

void Console(benchmark::State& state, Size size) {
  ConsoleBench& bench = *TheConsole();
  if (!bench.problem.empty()) {
    state.SkipWithError(bench.problem.c_str());
    return;
  }
  DShowPreview::SetTestPatternMode(ModeOf(size));
  for (auto _ : state) {
    bench.dialog->SendCommand(IDC_VIDEO);
    if (!bench.picture->ShowsPicture()) RunFor(100ms);
    RunFor(kSettle);
    const uint64_t postedBefore = bench.picture->WakeUpsPosted();
    const long wakesBefore = GuiThreadWakeUps();
    const double before = ProcessCpuSeconds();
    RunFor(kWatch);
    const double cpu = ProcessCpuSeconds() - before;
    const long wakes = GuiThreadWakeUps() - wakesBefore;
    const uint64_t posted = bench.picture->WakeUpsPosted() - postedBefore;
    bench.dialog->SendCommand(IDC_VIDEO);
    if (posted == 0) {
      state.SkipWithError("no frame was shown");
      return;
    }
    Report(state, cpu);
    state.counters["gui_wakes_per_frame"] =
        static_cast<double>(wakes) / (kFps * std::chrono::duration<double>(kWatch).count());
  }
}

// The picture control's size, for the pipeline's scaling.
QSize PictureSize() {
  ConsoleBench& bench = *TheConsole();
  return bench.picture != nullptr ? bench.picture->size() : QSize(328, 248);
}

void Pipeline(benchmark::State& state, Size size) {
  const QSize client = PictureSize();
  const std::string description =
      DShowPreview::TestPatternDescription(ModeOf(size)) +
      " ! decodebin ! videoconvert ! video/x-raw,format=BGR ! videoflip video-direction=90r"
      " ! videoscale method=nearest-neighbour add-borders=true ! video/x-raw,width=" +
      std::to_string(client.width()) + ",height=" + std::to_string(client.height()) +
      ",pixel-aspect-ratio=1/1 ! videoconvert ! video/x-raw,format=BGRx ! fakesink sync=false";
  for (auto _ : state) {
    const pid_t pid = fork();
    if (pid == 0) {
      std::vector<std::string> words = {"gst-launch-1.0", "-q"};
      std::string word;
      for (char c : description) {
        if (c == ' ') {
          if (!word.empty()) words.push_back(word);
          word.clear();
        } else {
          word += c;
        }
      }
      if (!word.empty()) words.push_back(word);
      std::vector<char*> argv;
      for (std::string& w : words) argv.push_back(w.data());
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    std::this_thread::sleep_for(kSettle);
    const double before = ChildCpuSeconds(pid);
    std::this_thread::sleep_for(kWatch);
    const double after = ChildCpuSeconds(pid);
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    if (before < 0 || after < 0) {
      state.SkipWithError("gst-launch-1.0 did not run (is gstreamer1.0-tools installed?)");
      return;
    }
    Report(state, after - before);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  const orlin::bench::PrivateLockFolder locks;
  for (const Size& size : kSizes) {
    orlin::bench::RegisterComparison(
        std::string("preview_cpu_") + size.label + "_vs_gst_launch",
        {{"gst_launch", [size](benchmark::State& s) { Pipeline(s, size); }},
         {"console", [size](benchmark::State& s) { Console(s, size); }}},
        kRounds, [](benchmark::internal::Benchmark* bm) {
          bm->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
        });
  }
  const int rc = orlin::bench::RunRounds(argc, argv);
  TheConsole().reset();  // the dialog goes before the application
  return rc;
}
