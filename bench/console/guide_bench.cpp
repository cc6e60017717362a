// What the enrollment guide costs the GUI thread, offscreen, in thread CPU time.
//
// guide_preview_640x480_frame: one preview picture (a 640x480 frame turned and fitted, as the
// capture hands it over) painted in a 480x640 picture area, without the guide (the baseline)
// and with the guide's band over its lower edge; per frame.
//
// guide_note_200_per_s: a second of face-state notes at 200 a second as the console takes them,
// the note's log line into a full 10,000-line log pane (the baseline), and the same with the
// guide following each note (its state and its drawing); the GUI thread's CPU for the second.
//
// Contenders are interleaved in rounds (bench/support/rounds.h); the verdict is the median ratio.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QPlainTextEdit>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <memory>

#include "enrollment_guide.h"
#include "note_line.h"
#include "picture_overlay.h"
#include "picture_view.h"
#include "rounds.h"

namespace {

using orlin::console::EnrollmentGuide;
using orlin::console::GuideActivity;
using orlin::console::PictureOverlay;

constexpr int kRounds = 9;
constexpr int kFramesPerRound = 120;
// A second of notes at 200 a second.
constexpr int kNotesPerRound = 200;
constexpr int kNoteEveryMs = 5;

double ThreadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct PreviewBench {
  PreviewBench() {
    view.resize(480, 640);
    view.show();
    overlay = std::make_unique<PictureOverlay>(&view);
  }
  void Frame(int n) {
    const DShowPreview::Canvas canvas = view.BeginFrame(480, 640);
    auto* row = canvas.pixels;
    for (int y = 0; y < canvas.height; ++y, row += canvas.stride)
      std::fill_n(reinterpret_cast<uint32_t*>(row), canvas.width,
                  0xFF000000u + static_cast<uint32_t>(n) * 0x010203u);
    view.EndFrame();
    view.ShowLatestPicture();
    view.repaint();
  }
  DShowPreview::PictureView view;
  std::unique_ptr<PictureOverlay> overlay;
};

// Made at first use and destroyed in main, before the application object: widgets must not
// outlive it.
std::unique_ptr<PreviewBench> g_preview;

PreviewBench& ThePreview() {
  if (!g_preview) g_preview = std::make_unique<PreviewBench>();
  return *g_preview;
}

void PreviewContender(benchmark::State& state, bool guide) {
  PreviewBench& b = ThePreview();
  EnrollmentGuide model;
  const auto now = EnrollmentGuide::Clock::now();
  model.Start(GuideActivity::kEnrollFive, 60, now);
  model.Note(1, 6, 0x02, now);
  if (guide)
    b.overlay->ShowGuide(model.View(now), true);
  else
    b.overlay->ShowNothing();
  for (auto _ : state) {
    const double start = ThreadCpuSeconds();
    for (int i = 0; i < kFramesPerRound; ++i) b.Frame(i);
    state.SetIterationTime((ThreadCpuSeconds() - start) / kFramesPerRound);
  }
}

struct NoteBench {
  NoteBench() {
    log.setMaximumBlockCount(10000);
    log.resize(600, 300);
    log.show();
    for (int i = 0; i < 10000; ++i) log.appendPlainText(QStringLiteral("line %1").arg(i));
    picture.resize(480, 640);
    picture.show();
    overlay = std::make_unique<PictureOverlay>(&picture);
  }
  QPlainTextEdit log;
  QWidget picture;
  std::unique_ptr<PictureOverlay> overlay;
};

std::unique_ptr<NoteBench> g_notes;

NoteBench& TheNotes() {
  if (!g_notes) g_notes = std::make_unique<NoteBench>();
  return *g_notes;
}

void NoteContender(benchmark::State& state, bool guide) {
  NoteBench& b = TheNotes();
  EnrollmentGuide model;
  model.Start(GuideActivity::kEnrollFive, 60, EnrollmentGuide::Clock::now());
  b.overlay->ShowNothing();
  const uint8_t directions[] = {0x01, 0x02, 0x04, 0x08, 0x10};
  QEventLoop loop;
  QTimer pace;
  pace.setTimerType(Qt::PreciseTimer);
  pace.setSingleShot(true);
  QObject::connect(&pace, &QTimer::timeout, &loop, &QEventLoop::quit);
  for (auto _ : state) {
    const double start = ThreadCpuSeconds();
    for (int i = 0; i < kNotesPerRound; ++i) {
      // A face state that changes at every note: the guide's worst case.
      const unsigned faceState = static_cast<unsigned>(i % 11);
      const uint8_t direction = directions[(i * 5) / kNotesPerRound];
      uint8_t data[16] = {static_cast<uint8_t>(faceState), 0};
      b.log.appendPlainText(QString::fromStdWString(orlin::ops::NoteLine(1, data, direction)));
      if (guide) {
        const auto now = EnrollmentGuide::Clock::now();
        model.Note(1, faceState, direction, now);
        b.overlay->ShowGuide(model.View(now), false);
      }
      pace.start(kNoteEveryMs);
      loop.exec();
    }
    state.SetIterationTime(ThreadCpuSeconds() - start);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  const auto configure = [](benchmark::internal::Benchmark* bm) {
    bm->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
  };
  orlin::bench::RegisterComparison(
      "guide_preview_640x480_frame",
      {{"preview", [](benchmark::State& s) { PreviewContender(s, false); }},
       {"preview_with_guide_band", [](benchmark::State& s) { PreviewContender(s, true); }}},
      kRounds, configure);
  orlin::bench::RegisterComparison(
      "guide_note_200_per_s",
      {{"log_line", [](benchmark::State& s) { NoteContender(s, false); }},
       {"log_line_and_guide", [](benchmark::State& s) { NoteContender(s, true); }}},
      kRounds, configure);
  const int status = orlin::bench::RunRounds(argc, argv);
  g_preview.reset();
  g_notes.reset();
  return status;
}
