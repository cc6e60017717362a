// The log's lines on the dialog's thread: into the pane (kept to its cap, with time stamps when
// asked) and into the log file.
#include <QDateTime>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>

#include "log_file.h"
#include "log_queue.h"
#include "orlin_dlg.h"
#include "orlin_version.h"
#include "resource.h"

using namespace orlin::console;

void COrlinDlg::WriteLogHeader() {
  if (!m_options.logFile) return;
  const QString notice = m_options.logFile->WriteHeader(
      QStringLiteral(ORLIN_VERSION), GetTrimmedText(IDC_PORT), GetTrimmedText(IDC_BAUD));
  if (!notice.isEmpty()) WritePaneLine(LogLine{notice, QDateTime::currentDateTime()});
}

QString COrlinDlg::LogText() const { return m_log ? m_log->toPlainText() : QString(); }

void COrlinDlg::AppendLog(const std::wstring& text) { AppendLog(QString::fromStdWString(text)); }

void COrlinDlg::AppendLog(const QString& text) { m_logQueue->Append(text); }

void COrlinDlg::WriteLogLines(const std::vector<LogLine>& lines) {
  // Of a batch longer than the pane holds, the older lines go to the log file only.
  const size_t skip =
      lines.size() > static_cast<size_t>(kLogPaneMaxLines) ? lines.size() - kLogPaneMaxLines : 0;
  for (size_t i = 0; i < skip; ++i)
    if (m_options.logFile) m_options.logFile->WriteLine(lines[i].text, lines[i].time);
  if (skip != 0 && m_log) {
    m_log->setPlainText(QString::fromLatin1(kLogLinesDropped) + u'\n');
    m_logTrimmed = true;
  }
  for (size_t i = skip; i < lines.size(); ++i) WriteLogLine(lines[i]);
  TrimLogPane();
}

void COrlinDlg::TrimLogPane() {
  if (!m_log) return;
  QTextDocument* doc = m_log->document();
  const int lines = doc->blockCount() - 1;  // the last block is the empty one after the last line
  if (lines <= kLogPaneMaxLines) return;
  const int keep = kLogPaneMaxLines - 1;  // and the line that says lines were dropped
  const int first = m_logTrimmed ? 1 : 0;
  const int excess = lines - first - keep;
  if (excess <= 0) return;
  QTextCursor cursor(doc);
  cursor.movePosition(QTextCursor::Start);
  cursor.movePosition(QTextCursor::NextBlock, QTextCursor::MoveAnchor, first);
  cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, excess);
  cursor.removeSelectedText();
  if (!m_logTrimmed) {
    cursor.movePosition(QTextCursor::Start);
    cursor.insertText(QString::fromLatin1(kLogLinesDropped) + u'\n');
    m_logTrimmed = true;
  }
  QTextCursor end(doc);
  end.movePosition(QTextCursor::End);
  m_log->setTextCursor(end);
}

void COrlinDlg::WriteLogLine(const LogLine& line) {
  WritePaneLine(line);
  if (!m_options.logFile) return;
  // A log file that stops or resumes taking lines says so in the pane, not in itself.
  const QString notice = m_options.logFile->WriteLine(line.text, line.time);
  if (!notice.isEmpty()) WritePaneLine(LogLine{notice, QDateTime::currentDateTime()});
}

void COrlinDlg::WritePaneLine(const LogLine& line) {
  if (m_log) {
    // Always at the end, whatever the operator has placed the caret on or selected.
    QTextCursor end(m_log->document());
    end.movePosition(QTextCursor::End);
    QString paneText = line.text;
    paneText.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    if (m_timestamps) paneText.prepend(line.time.toString(QStringLiteral("HH:mm:ss.zzz ")));
    paneText.append(u'\n');
    end.insertText(paneText);
    m_log->setTextCursor(end);
    m_log->ensureCursorVisible();
  }
}
