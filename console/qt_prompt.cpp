/*
 * Puts the questions of the operations to the operator as modal Qt dialogs and turns the answers
 * into standard types. Both file choices go through ChooseFile, which sets up one dialog from the
 * FileChoice. File and folder choices share one settings key: it is read before a dialog opens and
 * written only after something was chosen, so a cancelled dialog leaves the remembered folder
 * alone.
 */
#include "qt_prompt.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QSettings>
#include <QThread>

#include "settings_keys.h"

namespace orlin::console {

namespace {

// Without an application object there is no dialog thread, so the answer is no then too.
bool OnGuiThread() {
  return QCoreApplication::instance() &&
         QThread::currentThread() == QCoreApplication::instance()->thread();
}

std::filesystem::path ToPath(const QString& path) {
#ifdef _WIN32
  return std::filesystem::path(path.toStdWString());
#else
  // The file system's own bytes, whatever the locale makes of them.
  return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

}  // namespace

QString ShownPath(const std::filesystem::path& path) {
#ifdef _WIN32
  return QDir::toNativeSeparators(QString::fromStdWString(path.native()));
#else
  return QFile::decodeName(QByteArray::fromStdString(path.native()));
#endif
}

QStringList QtNameFilters(const std::vector<orlin::ops::FileFilter>& filters) {
  QStringList names;
  for (const orlin::ops::FileFilter& filter : filters) {
    QStringList patterns;
    for (const std::wstring& pattern : filter.patterns)
      patterns << QString::fromStdWString(pattern);
    // Both texts go into one arg call, so a "%2" inside a description is not taken for a
    // placeholder.
    names << QStringLiteral("%1 (%2)").arg(QString::fromStdWString(filter.description),
                                           patterns.join(u' '));
  }
  return names;
}

bool QtPrompt::AskYesNo(const std::wstring& caption, const std::wstring& text) {
  if (!OnGuiThread()) return false;
  QString body = QString::fromStdWString(text);
  // The two lines are joined the Windows way; a label breaks on "\n" alone.
  body.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  QMessageBox box(QMessageBox::Question, QString::fromStdWString(caption), body,
                  QMessageBox::Yes | QMessageBox::No, m_parent);
  // Keeps Qt from guessing the format: a name in the question that looks like markup is shown as
  // typed.
  box.setTextFormat(Qt::PlainText);
  // Enter answers Yes, while Esc answers No.
  box.setDefaultButton(QMessageBox::Yes);
  // Esc and the close box answer No, as any answer but Yes does.
  box.setEscapeButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

std::optional<std::filesystem::path> QtPrompt::ChooseSaveFile(
    const orlin::ops::FileChoice& choice) {
  return ChooseFile(choice, true);
}

std::optional<std::filesystem::path> QtPrompt::ChooseOpenFile(
    const orlin::ops::FileChoice& choice) {
  return ChooseFile(choice, false);
}

std::optional<std::filesystem::path> QtPrompt::ChooseFile(const orlin::ops::FileChoice& choice,
                                                          bool save) {
  if (!OnGuiThread()) return std::nullopt;
  QFileDialog dialog(m_parent);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(choice.mustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  // The option is the negative of the choice's flag: overwritePrompt true must leave
  // DontConfirmOverwrite off.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, !choice.overwritePrompt);
  dialog.setNameFilters(QtNameFilters(choice.filters));
  // Qt adds the suffix to a name typed without one.
  dialog.setDefaultSuffix(QString::fromStdWString(choice.defaultExtension));
  // With nothing remembered the directory is left unset, and Qt picks the starting folder.
  if (const QString start = StartFolder(); !start.isEmpty()) dialog.setDirectory(start);
  if (!choice.defaultFileName.empty())
    dialog.selectFile(QString::fromStdWString(choice.defaultFileName));
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList files = dialog.selectedFiles();
  if (files.isEmpty() || files.first().isEmpty()) return std::nullopt;
  // The file's folder is kept, not the file: "/data/a.jpg" stores "/data".
  Remember(QFileInfo(files.first()).absolutePath());
  return ToPath(files.first());
}

std::optional<std::filesystem::path> QtPrompt::ChooseFolder(const std::wstring& caption) {
  if (!OnGuiThread()) return std::nullopt;
  const QString folder = QFileDialog::getExistingDirectory(
      m_parent, QString::fromStdWString(caption), StartFolder(), QFileDialog::ShowDirsOnly);
  if (folder.isEmpty()) return std::nullopt;
  // Here the chosen folder itself is kept, not its parent, so the next dialog opens inside it.
  Remember(folder);
  return ToPath(folder);
}

QString QtPrompt::StartFolder() const {
  // Empty both without settings and when no folder has been stored yet.
  return m_settings ? m_settings->value(kFolderKey).toString() : QString();
}

void QtPrompt::Remember(const QString& folder) {
  if (m_settings) m_settings->setValue(kFolderKey, folder);
}

}  // namespace orlin::console
