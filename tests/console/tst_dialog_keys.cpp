// The keyboard: a mnemonic on every button and check box, none used twice where both can be
// pressed; Alt and the letter press or tick the control; Tab goes column by column.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QKeySequence>
#include <QPushButton>
#include <QTabBar>
#include <QtTest>

#include <map>
#include <vector>

#include "dialog_controls.h"
#include "orlin_dlg.h"
#include "no_ports.h"
#include "resource.h"
#include "button_text.h"
#include "users_table.h"

using namespace orlin::console;

using orlin::test::NoPorts;

namespace {

// The letter a text's single "&" marks, lower case; null when it has none or more than one.
QChar MnemonicOf(const QString& text) {
  QChar letter;
  int marks = 0;
  for (qsizetype i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != u'&') continue;
    ++i;
    if (text[i] == u'&') continue;  // a doubled mark shows as "&"
    ++marks;
    letter = text[i].toLower();
  }
  return marks == 1 && letter.isLetterOrNumber() ? letter : QChar();
}

// The dialog's own buttons and check boxes, those that are always there: the table's, the boxes
// beside them and the strip's (not the users tab's, not the picture area's).
std::vector<QAbstractButton*> StandingButtons(const COrlinDlg& dlg) {
  std::vector<QAbstractButton*> buttons;
  const QWidget* surface = dlg.findChild<QWidget*>(QStringLiteral("surface"));
  for (QAbstractButton* b : surface->findChildren<QAbstractButton*>(Qt::FindDirectChildrenOnly))
    buttons.push_back(b);
  return buttons;
}

struct TabStop {
  int id;
  const char* what;
};

// Column by column: the port row; Basic, Verify and Image down the left; Enroll, Users and
// Template Data down the right; the log, the picture's button and its guide, the strip.
const TabStop kTabChain[] = {
    {IDC_PORT, "port list"},
    {IDC_BAUD, "baud list"},
    {IDC_OPEN, "Open"},
    {IDC_CLOSE, "Close"},
    {IDC_RECONNECT, "Reconnect"},
    {IDC_GET_STATUS, "Get Device Status"},
    {IDC_GET_DUP_FLAG, "Get Duplicate Check Flag"},
    {IDC_SET_DUP_FLAG, "Set Duplicate Check Flag"},
    {IDC_RESET, "RESET"},
    {IDC_VERIFY, "Verify"},
    {IDC_SNAP_UPLOAD, "Snap & Upload"},
    {IDC_NAME, "name field"},
    {IDC_ADMIN, "Admin"},
    {IDC_TIMEOUT, "time-out field"},
    {IDC_ENROLL1, "Enroll"},
    {IDC_FIVE_DIRECTIONS, "Five directions"},
    {IDC_LIST_ALL, "List All"},
    {IDC_DEL_ALL, "Del All"},
    {IDC_DEL_ID, "Del ID"},
    {IDC_USER_ID, "user ID field"},
    {IDC_GET_INFO, "Get Info"},
    {IDC_TEMPLATE_ID, "template ID field"},
    {IDC_TEMPLATE_DOWNLOAD, "Download (Host -> Device)"},
    {IDC_TEMPLATE_UPLOAD, "Upload (Device -> Host)"},
    {IDC_LOG_TABS, "log's tabs"},
    {IDC_LOG, "log pane"},
    {IDC_VIDEO, "Open Video"},
    {IDC_CHECK_WITH_VERIFY, "Check with Verify"},
    {IDC_NEXT_PERSON, "Next person"},
    {IDC_TIMESTAMPS, "Time stamps"},
    {IDC_BACKUP_MENU, "Backup"},
    {IDC_CANCEL, "Cancel"},
};

// What a focus widget stands for: itself, or the control it is part of (a list's edit field).
QString ControlName(const QWidget* w) {
  for (; w != nullptr; w = w->parentWidget())
    if (w->objectName().startsWith(QStringLiteral("control"))) return w->objectName();
  return QStringLiteral("<none>");
}

QString NameOf(int id) { return QStringLiteral("control%1").arg(id); }

}  // namespace

class DialogKeysTest : public QObject {
  Q_OBJECT

 private slots:
  void everyButtonAndCheckBoxHasItsOwnMnemonic() {
    COrlinDlg dlg(NoPorts());
    const std::vector<QAbstractButton*> buttons = StandingButtons(dlg);
    QCOMPARE(buttons.size(), size_t{22});
    std::map<QChar, QString> taken;
    for (const QAbstractButton* b : buttons) {
      const QChar letter = MnemonicOf(b->text());
      QVERIFY2(!letter.isNull(), qPrintable(b->text()));
      // The letter is one of the text's: the mark never changes what shows.
      QVERIFY2(orlin::test::Shown(b).contains(letter, Qt::CaseInsensitive), qPrintable(b->text()));
      const auto [it, fresh] = taken.emplace(letter, orlin::test::Shown(b));
      QVERIFY2(fresh, qPrintable(QStringLiteral("%1 and %2 both on Alt+%3")
                                     .arg(it->second, orlin::test::Shown(b), letter)));
    }
  }

  // The letters ran out: the log's tabs and the picture area's guide share theirs with module
  // commands only, which are disabled while an enrollment runs; what works then (Close, RESET,
  // Cancel, Open Video, the check boxes) has its letter to itself.
  void theTabsAndTheGuideMeetNothingThatWorksDuringAnExchange() {
    COrlinDlg dlg(NoPorts());
    std::map<QChar, QString> duringExchange;
    for (const QAbstractButton* b : StandingButtons(dlg)) {
      const QWidget* w = b;
      bool works = qobject_cast<const QCheckBox*>(b) != nullptr;
      for (const auto& entry : COrlinDlg::MessageMap())
        if (dlg.GetDlgItem(entry.id) == w && entry.runsDuringExchange) works = true;
      if (works) duringExchange.emplace(MnemonicOf(b->text()), orlin::test::Shown(b));
    }
    QVERIFY(duringExchange.count(u'n') == 1);  // Cancel
    QStringList overlays;
    auto* tabs = qobject_cast<QTabBar*>(dlg.GetDlgItem(IDC_LOG_TABS));
    QVERIFY(tabs);
    for (int i = 0; i < tabs->count(); ++i) overlays << tabs->tabText(i);
    for (const int id : {IDC_CHECK_WITH_VERIFY, IDC_NEXT_PERSON})
      overlays << qobject_cast<QAbstractButton*>(dlg.GetDlgItem(id))->text();
    std::map<QChar, QString> among;
    for (const QString& text : overlays) {
      const QChar letter = MnemonicOf(text);
      QVERIFY2(!letter.isNull(), qPrintable(text));
      QVERIFY2(among.emplace(letter, text).second, qPrintable(text));
      QVERIFY2(!duringExchange.count(letter),
               qPrintable(text + QStringLiteral(" and ") + duringExchange[letter]));
    }
  }

  // Alt and the letter press the button or tick the box, wherever the focus is.
  void altAndTheLetterUseTheControl_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("log");
    QTest::addRow("Open") << int(Qt::Key_O) << int(IDC_OPEN) << QStringLiteral("Open failed.\n");
    QTest::addRow("Admin") << int(Qt::Key_M) << int(IDC_ADMIN) << QString();
    QTest::addRow("Time stamps") << int(Qt::Key_S) << int(IDC_TIMESTAMPS) << QString();
    QTest::addRow("Five directions") << int(Qt::Key_F) << int(IDC_FIVE_DIRECTIONS) << QString();
  }
  void altAndTheLetterUseTheControl() {
    QFETCH(int, key);
    QFETCH(int, id);
    QFETCH(QString, log);
    COrlinDlg dlg(NoPorts());
    dlg.show();
    dlg.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    dlg.GetDlgItem(IDC_NAME)->setFocus(Qt::OtherFocusReason);
    auto* control = qobject_cast<QAbstractButton*>(dlg.GetDlgItem(id));
    QVERIFY(control);
    const bool checkedBefore = control->isChecked();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), Qt::AltModifier);
    if (control->isCheckable()) {
      QTRY_COMPARE(control->isChecked(), !checkedBefore);
    } else {
      QTRY_VERIFY2(dlg.LogText().contains(log), qPrintable(dlg.LogText()));
    }
  }

  // The focus chain as Tab walks it, every stop in its place, whether shown now or not.
  void tabGoesColumnByColumn() {
    COrlinDlg dlg(NoPorts());
    QStringList expected;
    for (const TabStop& stop : kTabChain) expected << NameOf(stop.id);
    QWidget* first = dlg.GetDlgItem(IDC_PORT);
    QStringList chain{ControlName(first)};
    for (QWidget* w = first->nextInFocusChain(); w != first; w = w->nextInFocusChain()) {
      if (!(w->focusPolicy() & Qt::TabFocus)) continue;
      const QString name = ControlName(w);
      if (expected.contains(name) && !chain.contains(name)) chain << name;
    }
    for (qsizetype i = 0; i < std::min(chain.size(), expected.size()); ++i)
      QVERIFY2(chain[i] == expected[i],
               qPrintable(QStringLiteral("stop %1: %2, expected %3 (%4)")
                              .arg(i + 1)
                              .arg(chain[i], expected[i], QString::fromUtf8(kTabChain[i].what))));
    QCOMPARE(chain.size(), expected.size());
  }

  // With the users tab shown in the log's place, Tab goes from the tabs into the users' table
  // and its buttons, and on from there to Open Video.
  void tabGoesThroughTheUsersTab() {
    COrlinDlg dlg(NoPorts());
    dlg.show();
    dlg.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    dlg.ShowLogTab(1);
    dlg.GetDlgItem(IDC_LOG_TABS)->setFocus(Qt::TabFocusReason);
    QStringList walked;
    for (int i = 0; i < 12 && ControlName(QApplication::focusWidget()) != NameOf(IDC_VIDEO); ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      walked << ControlName(QApplication::focusWidget());
    }
    QVERIFY2(walked.size() >= 2, qPrintable(walked.join(u' ')));
    QCOMPARE(walked.first(), NameOf(IDC_USERS));
    QCOMPARE(walked.last(), NameOf(IDC_VIDEO));
    walked.removeLast();
    for (const QString& name : walked) QCOMPARE(name, NameOf(IDC_USERS));
  }

  // Pressed as an operator does, with the port closed: Tab stops at what can be used then, in
  // the same order, and Shift+Tab walks back.
  void tabWalksTheUsableControls() {
    COrlinDlg dlg(NoPorts());
    dlg.show();
    dlg.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&dlg));
    dlg.GetDlgItem(IDC_PORT)->setFocus(Qt::TabFocusReason);
    QStringList expected;
    for (const TabStop& stop : kTabChain) {
      const QWidget* w = dlg.GetDlgItem(stop.id);
      if (w && w->isEnabled() && w->isVisible()) expected << NameOf(stop.id);
    }
    QStringList walked{ControlName(QApplication::focusWidget())};
    for (qsizetype i = 1; i < expected.size(); ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      walked << ControlName(QApplication::focusWidget());
    }
    QCOMPARE(walked, expected);
    QStringList back{walked.last()};
    for (qsizetype i = 1; i < expected.size(); ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
      back.prepend(ControlName(QApplication::focusWidget()));
    }
    QCOMPARE(back, expected);
  }
};

QTEST_MAIN(DialogKeysTest)
#include "tst_dialog_keys.moc"
