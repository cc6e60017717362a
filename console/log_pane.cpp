#include "log_pane.h"

#include <QDateTime>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>

#include "log_file.h"
#include "log_queue.h"

namespace orlin::console {

LogPane::LogPane(QPlainTextEdit* pane, LogFile* file, QObject* parent)
    : QObject(parent),
      m_pane(pane),
      m_file(file),
      m_queue(
          new LogQueue([this](const std::vector<LogLine>& lines) { writeLines(lines); }, this)) {}

LogPane::~LogPane() = default;

void LogPane::append(const QString& text) { m_queue->Append(text); }

void LogPane::drain() { m_queue->Drain(); }

QString LogPane::text() const { return m_pane ? m_pane->toPlainText() : QString(); }

void LogPane::writeHeader(const QString& version, const QString& port, const QString& baud) {
  if (!m_file) return;
  const QString notice = m_file->WriteHeader(version, port, baud);
  if (!notice.isEmpty()) writePaneLine(LogLine{notice, QDateTime::currentDateTime()});
}

void LogPane::writeLines(const std::vector<LogLine>& lines) {
  // Of a batch longer than the pane holds, the older lines go to the log file only.
  const size_t skip = lines.size() > static_cast<size_t>(kMaxLines) ? lines.size() - kMaxLines : 0;
  for (size_t i = 0; i < skip; ++i)
    if (m_file) m_file->WriteLine(lines[i].text, lines[i].time);
  if (skip != 0 && m_pane) {
    m_pane->setPlainText(QString::fromLatin1(kLinesDropped) + u'\n');
    m_trimmed = true;
  }
  for (size_t i = skip; i < lines.size(); ++i) writeLine(lines[i]);
  trim();
}

void LogPane::trim() {
  if (!m_pane) return;
  QTextDocument* doc = m_pane->document();
  const int lines = doc->blockCount() - 1;  // the last block is the empty one after the last line
  if (lines <= kMaxLines) return;
  const int keep = kMaxLines - 1;  // and the line that says lines were dropped
  const int first = m_trimmed ? 1 : 0;
  const int excess = lines - first - keep;
  if (excess <= 0) return;
  QTextCursor cursor(doc);
  cursor.movePosition(QTextCursor::Start);
  cursor.movePosition(QTextCursor::NextBlock, QTextCursor::MoveAnchor, first);
  cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, excess);
  cursor.removeSelectedText();
  if (!m_trimmed) {
    cursor.movePosition(QTextCursor::Start);
    cursor.insertText(QString::fromLatin1(kLinesDropped) + u'\n');
    m_trimmed = true;
  }
  QTextCursor end(doc);
  end.movePosition(QTextCursor::End);
  m_pane->setTextCursor(end);
}

void LogPane::writeLine(const LogLine& line) {
  writePaneLine(line);
  if (!m_file) return;
  // A log file that stops or resumes taking lines says so in the pane, not in itself.
  const QString notice = m_file->WriteLine(line.text, line.time);
  if (!notice.isEmpty()) writePaneLine(LogLine{notice, QDateTime::currentDateTime()});
}

void LogPane::writePaneLine(const LogLine& line) {
  if (!m_pane) return;
  // Always at the end, whatever the operator has placed the caret on or selected.
  QTextCursor end(m_pane->document());
  end.movePosition(QTextCursor::End);
  QString paneText = line.text;
  paneText.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  if (m_timestamps) paneText.prepend(line.time.toString(QStringLiteral("HH:mm:ss.zzz ")));
  paneText.append(u'\n');
  end.insertText(paneText);
  m_pane->setTextCursor(end);
  m_pane->ensureCursorVisible();
}

}  // namespace orlin::console
