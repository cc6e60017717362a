#include "log_file.h"

namespace orlin::console {

bool LogFile::Open(const QString& path, QString* error) {
  m_file.setFileName(path);
  if (m_file.open(QIODevice::WriteOnly | QIODevice::Append)) return true;
  if (error) *error = m_file.errorString();
  return false;
}

void LogFile::WriteLine(const QString& line) {
  if (!m_file.isOpen()) return;
  QByteArray bytes = line.toUtf8();
  bytes.append('\n');
  m_file.write(bytes);
  m_file.flush();
}

}  // namespace orlin::console
