// The operator's answers through Qt: the duplicate-flag question as a message box, the file
// choices of the transfers as Qt's save and open dialogs, a backup's folder as its folder dialog.
//
// Each dialog opens in the folder of the last file or folder chosen, in the next run too when
// the settings keep it (within a run Qt's dialogs remember it themselves).
//
// Threads: the dialog's thread only (the administration commands and the transfers that ask run
// there). Called from any other thread it shows nothing and answers No or "cancelled".
#pragma once

#include <vector>

#include <QString>
#include <QStringList>

#include "prompt.h"

class QSettings;
class QWidget;

namespace orlin::console {

// The filters as Qt's name filters, each description followed by its patterns in parentheses:
// {"JPEG Files", {"*.jpg"}} gives "JPEG Files (*.jpg)", {"Images", {"*.jpg", "*.jpeg"}} gives
// "Images (*.jpg *.jpeg)".
QStringList QtNameFilters(const std::vector<orlin::ops::FileFilter>& filters);

// A path as the operator reads it: the file system's name decoded as Qt decodes it, with the
// platform's separators.
QString ShownPath(const std::filesystem::path& path);

class QtPrompt : public orlin::ops::Prompt {
 public:
  // parent: the window the boxes are modal to; settings: where the last folder is kept, or
  // none. Neither is owned.
  explicit QtPrompt(QWidget* parent, QSettings* settings = nullptr)
      : m_parent(parent), m_settings(settings) {}

  // A message box with the buttons Yes and No and the question icon; true for Yes only.
  bool AskYesNo(const std::wstring& caption, const std::wstring& text) override;
  // A save dialog: the choice's filters, default name and suffix; asks before replacing a file
  // when the choice says so.
  std::optional<std::filesystem::path> ChooseSaveFile(
      const orlin::ops::FileChoice& choice) override;
  // An open dialog; only existing files when the choice says so.
  std::optional<std::filesystem::path> ChooseOpenFile(
      const orlin::ops::FileChoice& choice) override;
  // Qt's folder dialog (existing folders; it offers to make a new one).
  std::optional<std::filesystem::path> ChooseFolder(const std::wstring& caption) override;

 private:
  std::optional<std::filesystem::path> ChooseFile(const orlin::ops::FileChoice& choice, bool save);
  QString StartFolder() const;
  void Remember(const QString& folder);

  QWidget* m_parent;
  QSettings* m_settings;
};

}  // namespace orlin::console
