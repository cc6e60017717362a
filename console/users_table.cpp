#include "users_table.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "text_codec.h"

namespace orlin::console {

namespace {

enum Column { kIdColumn, kNameColumn, kAdminColumn, kColumns };

QString NameOf(const ops::RosterEntry& user) {
  return QString::fromStdWString(ops::NameText(user.nameBytes));
}

QString Described(const ops::RosterEntry& user) {
  const QString name = NameOf(user);
  return name.isEmpty() ? QString::number(user.userId)
                        : QStringLiteral("%1 (%2)").arg(user.userId).arg(name);
}

}  // namespace

UsersTable::UsersTable(QWidget* parent) : QWidget(parent) {
  m_table = new QTableWidget(0, kColumns, this);
  m_table->setHorizontalHeaderLabels({tr("ID"), tr("Name"), tr("Admin")});
  m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_table->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
  m_table->verticalHeader()->hide();
  m_table->horizontalHeader()->setSectionResizeMode(kNameColumn, QHeaderView::Stretch);
  m_table->setSortingEnabled(true);

  m_summary = new QLabel(this);
  m_refresh = new QPushButton(tr("&Refresh"), this);
  m_delete = new QPushButton(tr("De&lete..."), this);
  m_get = new QPushButton(tr("&Get template..."), this);
  m_put = new QPushButton(tr("&Put template..."), this);
  m_export = new QPushButton(tr("E&xport CSV..."), this);
  m_refresh->setToolTip(tr("Read the user list and every user's record from the module"));

  // Two rows: the narrow log place holds no five buttons side by side.
  auto* buttons = new QGridLayout;
  buttons->addWidget(m_refresh, 0, 0);
  buttons->addWidget(m_delete, 0, 1);
  buttons->addWidget(m_export, 0, 2);
  buttons->addWidget(m_get, 1, 0);
  buttons->addWidget(m_put, 1, 1);
  buttons->setColumnStretch(3, 1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(m_table, 1);
  layout->addWidget(m_summary);
  layout->addLayout(buttons);

  connect(m_refresh, &QPushButton::clicked, this, &UsersTable::refreshRequested);
  connect(m_delete, &QPushButton::clicked, this, [this] {
    const std::vector<uint16_t> ids = SelectedIds();
    if (!ids.empty()) emit deleteRequested(ids);
  });
  connect(m_get, &QPushButton::clicked, this, [this] {
    const std::vector<uint16_t> ids = SelectedIds();
    if (ids.size() == 1) emit templateGetRequested(ids.front());
  });
  connect(m_put, &QPushButton::clicked, this, [this] {
    const std::vector<uint16_t> ids = SelectedIds();
    if (ids.size() == 1) emit templatePutRequested(ids.front());
  });
  connect(m_export, &QPushButton::clicked, this, &UsersTable::exportRequested);
  connect(m_table, &QTableWidget::itemSelectionChanged, this, &UsersTable::UpdateButtons);
  connect(m_table, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
    if (const QTableWidgetItem* id = m_table->item(row, kIdColumn))
      emit userChosen(static_cast<uint16_t>(id->data(Qt::UserRole).toUInt()));
  });
  Fill();
}

void UsersTable::SetUsers(const std::vector<ops::RosterEntry>& users) {
  m_users = users;
  m_known = true;
  Fill();
}

void UsersTable::Enrolled(const ops::RosterEntry& user) {
  const auto same = [&user](const ops::RosterEntry& u) { return u.userId == user.userId; };
  const auto at = std::find_if(m_users.begin(), m_users.end(), same);
  if (at != m_users.end())
    *at = user;
  else
    m_users.push_back(user);
  Fill();
}

void UsersTable::Deleted(uint16_t userId) {
  m_users.erase(std::remove_if(m_users.begin(), m_users.end(),
                               [userId](const ops::RosterEntry& u) { return u.userId == userId; }),
                m_users.end());
  Fill();
}

void UsersTable::DeletedAll() {
  m_users.clear();
  m_known = true;
  Fill();
}

void UsersTable::Forget() {
  m_users.clear();
  m_known = false;
  Fill();
}

void UsersTable::SetUsable(bool linkOpen, bool busy) {
  m_linkOpen = linkOpen;
  m_busy = busy;
  UpdateButtons();
}

std::vector<uint16_t> UsersTable::SelectedIds() const {
  std::vector<uint16_t> ids;
  for (const QModelIndex& row : m_table->selectionModel()->selectedRows(kIdColumn))
    ids.push_back(static_cast<uint16_t>(row.data(Qt::UserRole).toUInt()));
  std::sort(ids.begin(), ids.end());
  return ids;
}

QString UsersTable::SelectionText() const {
  const std::vector<uint16_t> ids = SelectedIds();
  QStringList who;
  for (const uint16_t id : ids) {
    const auto user = std::find_if(m_users.begin(), m_users.end(),
                                   [id](const ops::RosterEntry& u) { return u.userId == id; });
    who << (user != m_users.end() ? Described(*user) : QString::number(id));
  }
  if (ids.size() == 1) return tr("user %1").arg(who.front());
  return tr("%1 users: %2").arg(ids.size()).arg(who.join(QStringLiteral(", ")));
}

void UsersTable::Fill() {
  const std::vector<uint16_t> selected = SelectedIds();
  m_table->setSortingEnabled(false);
  m_table->setRowCount(static_cast<int>(m_users.size()));
  for (int row = 0; row < static_cast<int>(m_users.size()); ++row) {
    const ops::RosterEntry& u = m_users[static_cast<size_t>(row)];
    auto* id = new QTableWidgetItem;
    // Numbers sort as numbers.
    id->setData(Qt::DisplayRole, static_cast<unsigned>(u.userId));
    id->setData(Qt::UserRole, static_cast<unsigned>(u.userId));
    m_table->setItem(row, kIdColumn, id);
    m_table->setItem(row, kNameColumn, new QTableWidgetItem(NameOf(u)));
    m_table->setItem(row, kAdminColumn, new QTableWidgetItem(u.admin ? tr("yes") : tr("no")));
  }
  m_table->setSortingEnabled(true);
  // Rows move with the sort: the selection follows the users, not the row numbers.
  m_table->clearSelection();
  for (int row = 0; row < m_table->rowCount(); ++row) {
    const auto id =
        static_cast<uint16_t>(m_table->item(row, kIdColumn)->data(Qt::UserRole).toUInt());
    if (std::find(selected.begin(), selected.end(), id) != selected.end())
      m_table->selectionModel()->select(m_table->model()->index(row, kIdColumn),
                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
  }
  m_summary->setText(m_known || !m_users.empty()
                         ? tr("%n user(s) on the module", nullptr, static_cast<int>(m_users.size()))
                         : tr("Press Refresh to read the module's users."));
  UpdateButtons();
}

void UsersTable::UpdateButtons() {
  const bool idle = m_linkOpen && !m_busy;
  const size_t selected = SelectedIds().size();
  m_refresh->setEnabled(idle);
  m_delete->setEnabled(idle && selected != 0);
  m_get->setEnabled(idle && selected == 1);
  m_put->setEnabled(idle && selected == 1);
  m_export->setEnabled(!m_users.empty());
}

}  // namespace orlin::console
