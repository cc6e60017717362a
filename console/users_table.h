// The module's users as a table (ID, name, admin) beside the log: filled by Refresh, kept up to
// date by the commands the console runs, and the place to pick users for Delete, the ID fields
// and the templates. It runs nothing itself: each button is a request the dialog carries out.
//
// Threads: the GUI thread.
#pragma once

#include <QString>
#include <QWidget>

#include <cstdint>
#include <string>
#include <vector>

#include "user_roster.h"

class QLabel;
class QPushButton;
class QTableWidget;

namespace orlin::console {

class UsersTable final : public QWidget {
  Q_OBJECT

 public:
  explicit UsersTable(QWidget* parent = nullptr);

  // The whole list, as a Refresh read it; known() is true from then on.
  void SetUsers(const std::vector<ops::RosterEntry>& users);
  // What the console's own commands changed.
  void Enrolled(const ops::RosterEntry& user);
  void Deleted(uint16_t userId);
  void DeletedAll();
  // After a restore or a failed refresh the list is not known until the next Refresh.
  void Forget();

  // The buttons that need the module are usable only while the link is open and idle.
  void SetUsable(bool linkOpen, bool busy);

  bool known() const { return m_known; }
  const std::vector<ops::RosterEntry>& users() const { return m_users; }
  std::vector<uint16_t> SelectedIds() const;
  // "user 3 (Ana)" or "2 users: 3 (Ana), 7 (Bob)", for the delete question.
  QString SelectionText() const;
  QTableWidget* table() const { return m_table; }

 signals:
  void refreshRequested();
  void deleteRequested(const std::vector<uint16_t>& userIds);
  // A double-click: the user's ID for the dialog's ID fields.
  void userChosen(uint16_t userId);
  void templateGetRequested(uint16_t userId);
  void templatePutRequested(uint16_t userId);
  void exportRequested();

 private:
  void Fill();
  void UpdateButtons();

  std::vector<ops::RosterEntry> m_users;
  bool m_known = false;
  bool m_linkOpen = false;
  bool m_busy = false;
  QTableWidget* m_table = nullptr;
  QLabel* m_summary = nullptr;
  QPushButton* m_refresh = nullptr;
  QPushButton* m_delete = nullptr;
  QPushButton* m_get = nullptr;
  QPushButton* m_put = nullptr;
  QPushButton* m_export = nullptr;
};

}  // namespace orlin::console
