// The users table: what it lists after a refresh and after the console's own commands, and
// what its buttons ask the dialog to do for the selected users.
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QtTest>

#include "button_text.h"
#include "users_table.h"

using orlin::console::UsersTable;
using orlin::ops::RosterEntry;

Q_DECLARE_METATYPE(std::vector<uint16_t>)

namespace {

QStringList Rows(const UsersTable& users) {
  QStringList rows;
  const QTableWidget* t = users.table();
  for (int r = 0; r < t->rowCount(); ++r)
    rows << t->item(r, 0)->text() + "|" + t->item(r, 1)->text() + "|" + t->item(r, 2)->text();
  return rows;
}

QPushButton* Button(UsersTable& users, const QString& text) {
  return orlin::test::ButtonShowing<QPushButton>(&users, text);
}

void Select(UsersTable& users, std::initializer_list<int> rows) {
  QTableWidget* t = users.table();
  t->clearSelection();
  for (const int r : rows)
    t->selectionModel()->select(t->model()->index(r, 0),
                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

}  // namespace

class UsersTableTest : public QObject {
  Q_OBJECT

 private slots:
  void listsWhatTheCommandsChanged();
  void buttonsActOnTheSelection();
};

void UsersTableTest::listsWhatTheCommandsChanged() {
  UsersTable users;
  QVERIFY(!users.known());
  users.SetUsers({{12, "Bob", 0},
                  {3,
                   "Ana M\xC3\xBC"
                   "ller",
                   1},
                  {7, std::string("\x01x", 2), 0}});
  QVERIFY(users.known());
  // Sorted by ID; names decoded, control bytes escaped.
  users.table()->sortItems(0);
  QCOMPARE(Rows(users), (QStringList{"3|Ana Müller|yes", "7|\\x01x|no", "12|Bob|no"}));

  users.Enrolled({14, "Zo\xC3\xAB", 0});
  users.Deleted(7);
  users.Enrolled({12, "Bobby", 1});  // the same ID again replaces its row
  users.table()->sortItems(0);
  QCOMPARE(Rows(users), (QStringList{"3|Ana Müller|yes", "12|Bobby|yes", "14|Zoë|no"}));

  users.DeletedAll();
  QCOMPARE(users.table()->rowCount(), 0);
  QVERIFY(users.known());
  users.Forget();
  QVERIFY(!users.known());
}

void UsersTableTest::buttonsActOnTheSelection() {
  UsersTable users;
  users.SetUsers({{3, "Ana", 1}, {7, "Bob", 0}, {9, "", 0}});
  users.table()->sortItems(0);
  QPushButton* del = Button(users, "Delete...");
  QPushButton* get = Button(users, "Get template...");
  QPushButton* refresh = Button(users, "Refresh");
  QVERIFY(del && get && refresh);

  // Nothing that needs the module while the port is closed or a command runs.
  Select(users, {0});
  QVERIFY(!refresh->isEnabled() && !del->isEnabled());
  users.SetUsable(true, true);
  QVERIFY(!refresh->isEnabled() && !del->isEnabled());
  users.SetUsable(true, false);
  QVERIFY(refresh->isEnabled() && del->isEnabled() && get->isEnabled());

  QSignalSpy deletes(&users, &UsersTable::deleteRequested);
  QSignalSpy gets(&users, &UsersTable::templateGetRequested);
  QSignalSpy chosen(&users, &UsersTable::userChosen);
  Select(users, {0, 2});
  QCOMPARE(users.SelectionText(), QString("2 users: 3 (Ana), 9"));
  QVERIFY(!get->isEnabled());  // a template is one user's
  del->click();
  QCOMPARE(deletes.count(), 1);
  QCOMPARE(deletes.at(0).at(0).value<std::vector<uint16_t>>(), (std::vector<uint16_t>{3, 9}));

  Select(users, {1});
  QCOMPARE(users.SelectionText(), QString("user 7 (Bob)"));
  get->click();
  QCOMPARE(gets.count(), 1);
  QCOMPARE(gets.at(0).at(0).value<uint16_t>(), uint16_t{7});

  emit users.table()->cellDoubleClicked(2, 1);
  QCOMPARE(chosen.count(), 1);
  QCOMPARE(chosen.at(0).at(0).value<uint16_t>(), uint16_t{9});

  // A refresh keeps the selection of users still there.
  Select(users, {0, 1});
  users.SetUsers({{1, "New", 0}, {3, "Ana", 1}, {7, "Bob", 0}});
  QCOMPARE(users.SelectedIds(), (std::vector<uint16_t>{3, 7}));
}

QTEST_MAIN(UsersTableTest)
#include "tst_users_table.moc"
