#include "log_file.h"

#include <cstdio>

#include "shown_text.h"

namespace orlin::console {

namespace {

QString Notice(const QString& text) {
  std::fprintf(stderr, "orlin: %s\n", qPrintable(text));
  std::fflush(stderr);
  return text;
}

}  // namespace

bool LogFile::Open(const QString& path, QString* error) {
  m_file.setFileName(path);
  // Unbuffered: each line reaches the file, or fails, in its own write.
  if (m_file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) return true;
  if (error) *error = m_file.errorString();
  return false;
}

QString LogFile::WriteHeader(const QString& version, const QString& port, const QString& baud,
                             const QDateTime& time) {
  // The port and rate are the operator's or the settings' text: escaped like any from outside.
  const auto shown = [](const QString& text) {
    return QString::fromStdWString(orlin::EscapeControls(text.toStdWString()));
  };
  return WriteLine(
      QStringLiteral("=== orlin %1, port %2, %3 baud ===")
          .arg(version, port.isEmpty() ? QStringLiteral("(none)") : shown(port), shown(baud)),
      time);
}

bool LogFile::WriteBytes(const QByteArray& bytes) {
  // A short write is followed by one for the rest, which fails with the reason.
  for (qint64 done = 0; done < bytes.size();) {
    const qint64 written = m_file.write(bytes.constData() + done, bytes.size() - done);
    if (written <= 0) {
      if (done > 0) m_cutLine = true;
      return false;
    }
    done += written;
  }
  return true;
}

QString LogFile::WriteLine(const QString& line, const QDateTime& time) {
  if (!m_file.isOpen()) return {};
  const QByteArray stamp = time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz ")).toUtf8();
  QByteArray bytes = stamp + line.toUtf8();
  bytes.append('\n');
  if (!m_failing) {
    if (WriteBytes(bytes)) return {};
    m_failing = true;
    m_missing = 1;
    return Notice(
        QStringLiteral("Cannot write the log file %1: %2. Lines are missing from it until "
                       "writing works again; free space on its disk.")
            .arg(m_file.fileName(), m_file.errorString()));
  }
  // Still failing, or working again: the file first says what it lacks.
  const QString resumed =
      QStringLiteral("Writing the log file %1 works again; %2 lines are missing from it.")
          .arg(m_file.fileName())
          .arg(m_missing);
  QByteArray catchUp = m_cutLine ? QByteArray("\n") : QByteArray();
  catchUp += stamp + resumed.toUtf8() + '\n';
  if (!WriteBytes(catchUp + bytes)) {
    ++m_missing;
    return {};
  }
  m_failing = false;
  m_cutLine = false;
  m_missing = 0;
  return Notice(resumed);
}

}  // namespace orlin::console
