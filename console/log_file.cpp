#include "log_file.h"

namespace orlin::console {

bool LogFile::Open(const QString& path, QString* error) {
  m_file.setFileName(path);
  if (m_file.open(QIODevice::WriteOnly | QIODevice::Append)) return true;
  if (error) *error = m_file.errorString();
  return false;
}

void LogFile::WriteHeader(const QString& version, const QString& port, const QString& baud,
                          const QDateTime& time) {
  WriteLine(QStringLiteral("=== orlin %1, port %2, %3 baud ===")
                .arg(version, port.isEmpty() ? QStringLiteral("(none)") : port, baud),
            time);
}

void LogFile::WriteLine(const QString& line, const QDateTime& time) {
  if (!m_file.isOpen()) return;
  QByteArray bytes = time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz ")).toUtf8();
  bytes.append(line.toUtf8());
  bytes.append('\n');
  m_file.write(bytes);
  m_file.flush();
}

}  // namespace orlin::console
