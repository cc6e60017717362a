// The log pane's cost a line once it holds its 10,000 lines, against a plain QPlainTextEdit
// that keeps as many with maximumBlockCount. Both shown on the offscreen platform at the
// dialog's pane size, both filled to the cap first and showing their newest line; then each
// line is appended and the event loop run once (the pane repaints with the line scrolled in),
// as lines come in while an operator watches. Rounds
// interleaved (bench/support/rounds.h); a round's time is the milliseconds per line.
// log_pane_before is the way the pane wrote a line until it appended as a plain pane does: the
// text inserted at the end of a document that ends with an empty block, the caret moved there,
// and past the cap the oldest line after the note cut away, all in the one document.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>

#include <chrono>
#include <memory>
#include <string>

#include "log_pane.h"
#include "rounds.h"

namespace {

using orlin::console::LogPane;

constexpr int kRounds = 9;
constexpr int kLinesTimed = 2000;
constexpr QSize kPaneSize(430, 250);

QString LineText(int i) { return QStringLiteral("Enroll1 OK: id=%1, face_dir_mask=0x1F").arg(i); }

void Plain(benchmark::State& state) {
  for (auto _ : state) {
    QPlainTextEdit pane;
    pane.setReadOnly(true);
    pane.setMaximumBlockCount(LogPane::kMaxLines);
    pane.resize(kPaneSize);
    pane.show();
    for (int i = 0; i < LogPane::kMaxLines; ++i) pane.appendPlainText(LineText(i));
    // Showing the newest line, as the log pane does: each line appended then scrolls it in.
    pane.verticalScrollBar()->setValue(pane.verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kLinesTimed; ++i) {
      pane.appendPlainText(LineText(i));
      QCoreApplication::processEvents();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds / kLinesTimed);
    if (pane.verticalScrollBar()->value() != pane.verticalScrollBar()->maximum())
      state.SkipWithError("the plain pane does not follow its newest line");
  }
}

// The line as the pane wrote it before: see the head of this file.
void WriteLineAsBefore(QPlainTextEdit& pane, const QString& text, bool& trimmed) {
  QTextDocument* doc = pane.document();
  QTextCursor end(doc);
  end.movePosition(QTextCursor::End);
  end.insertText(text + u'\n');
  pane.setTextCursor(end);
  pane.ensureCursorVisible();
  const int lines = doc->blockCount() - 1;
  if (lines <= LogPane::kMaxLines) return;
  const int first = trimmed ? 1 : 0;
  const int excess = lines - first - (LogPane::kMaxLines - 1);
  if (excess <= 0) return;
  QTextCursor cursor(doc);
  cursor.movePosition(QTextCursor::Start);
  cursor.movePosition(QTextCursor::NextBlock, QTextCursor::MoveAnchor, first);
  cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, excess);
  cursor.removeSelectedText();
  if (!trimmed) {
    cursor.movePosition(QTextCursor::Start);
    cursor.insertText(QString::fromLatin1(LogPane::kLinesDropped) + u'\n');
    trimmed = true;
  }
  QTextCursor last(doc);
  last.movePosition(QTextCursor::End);
  pane.setTextCursor(last);
}

void PaneAsBefore(benchmark::State& state) {
  for (auto _ : state) {
    QPlainTextEdit pane;
    pane.setReadOnly(true);
    pane.resize(kPaneSize);
    pane.show();
    bool trimmed = false;
    for (int i = 0; i < LogPane::kMaxLines + 1; ++i) WriteLineAsBefore(pane, LineText(i), trimmed);
    QCoreApplication::processEvents();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kLinesTimed; ++i) {
      WriteLineAsBefore(pane, LineText(i), trimmed);
      QCoreApplication::processEvents();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds / kLinesTimed);
  }
}

void Pane(benchmark::State& state) {
  for (auto _ : state) {
    QPlainTextEdit widget;
    widget.setReadOnly(true);
    widget.resize(kPaneSize);
    widget.show();
    LogPane pane(&widget, nullptr);
    for (int i = 0; i < LogPane::kMaxLines + 1; ++i) pane.append(LineText(i));
    QCoreApplication::processEvents();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kLinesTimed; ++i) {
      pane.append(LineText(i));
      QCoreApplication::processEvents();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    state.SetIterationTime(seconds / kLinesTimed);
    if (widget.document()->blockCount() != LogPane::kMaxLines)
      state.SkipWithError("the pane does not hold its cap");
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  orlin::bench::RegisterComparison(
      "log_line_past_the_cap_vs_plain_widget",
      {{"plain_max_block_count", Plain}, {"log_pane", Pane}, {"log_pane_before", PaneAsBefore}},
      kRounds, [](benchmark::internal::Benchmark* bm) {
        bm->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(1);
      });
  return orlin::bench::RunRounds(argc, argv);
}
