// The console's log lines as the dialog tests compare them. Before the lines of each command
// the operator gives, the log has one echo line that names it ("> Del ID 13"); a test of a
// command's own lines leaves the echoes out, a test of the echoes keeps them.
//
// Threads: pure.
#pragma once

#include <QColor>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QTextBlock>
#include <QTextDocument>

#include <optional>

namespace orlin::test {

// An echo line of the pane or the log file: "> " first, or after the line's time stamp.
inline bool IsEchoLine(const QString& line) {
  static const QRegularExpression echo(
      QStringLiteral("^(\\d{4}-\\d\\d-\\d\\d )?(\\d\\d:\\d\\d:\\d\\d\\.\\d{3} )?> "));
  return echo.match(line).hasMatch();
}

inline QStringList WithoutEchoes(const QStringList& lines) {
  QStringList kept;
  for (const QString& line : lines)
    if (!IsEchoLine(line)) kept << line;
  return kept;
}

inline QStringList EchoesOf(const QStringList& lines) {
  QStringList echoes;
  for (const QString& line : lines)
    if (IsEchoLine(line)) echoes << line;
  return echoes;
}

// A log's text (each line followed by "\n", as the pane gives it) without its echo lines.
inline QString WithoutEchoes(const QString& text) {
  QStringList lines = text.split(u'\n');
  const bool ended = !lines.isEmpty() && lines.last().isEmpty();
  if (ended) lines.removeLast();
  const QStringList kept = WithoutEchoes(lines);
  return kept.isEmpty() ? QString() : kept.join(u'\n') + (ended ? QStringLiteral("\n") : QString());
}

// The colour the pane shows its line number `block` in: nothing for the pane's own text colour.
inline std::optional<QColor> LineColour(const QPlainTextEdit& pane, int block) {
  const QTextCharFormat format =
      pane.document()->findBlockByNumber(block).begin().fragment().charFormat();
  if (!format.hasProperty(QTextFormat::ForegroundBrush)) return std::nullopt;
  return format.foreground().color();
}

// The number of the pane's last line that reads text; -1 when none does.
inline int LastLineNumber(const QPlainTextEdit& pane, const QString& text) {
  for (int b = pane.document()->blockCount() - 1; b >= 0; --b)
    if (pane.document()->findBlockByNumber(b).text() == text) return b;
  return -1;
}

// The dialog's log pane's text without its echo lines.
template <typename Dialog>
QString LogWithoutEchoes(const Dialog& dialog) {
  return WithoutEchoes(dialog.LogText());
}

}  // namespace orlin::test
