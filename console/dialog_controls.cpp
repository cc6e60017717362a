#include "dialog_controls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHelpEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QToolTip>

#include "picture_view.h"

namespace orlin::console {

namespace {

// A group box drawn as dialog templates draw one: the frame's top edge runs through the middle
// of the title, so the rectangle of the table is the frame's outer edge and the controls placed
// inside it by the table sit inside the frame (the style's own group box puts its frame below
// the title and the top row of controls on the line).
class TemplateGroupBox : public QGroupBox {
 public:
  using QGroupBox::QGroupBox;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QFontMetrics metrics(font());
    const int top = metrics.height() / 2;
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(rect().adjusted(0, top, -1, -1));
    if (title().isEmpty()) return;
    const int padding = 2;
    const QRect titleRect(metrics.averageCharWidth() - padding, 0,
                          metrics.horizontalAdvance(title()) + 2 * padding, metrics.height());
    painter.fillRect(titleRect, palette().window());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(titleRect, Qt::AlignCenter | Qt::TextShowMnemonic, title());
  }
};

// QLineEdit's own margin left and right of its text.
constexpr int kEditTextMargin = 2;

}  // namespace

QRect MiddleElidedEdit::textArea() const {
  QStyleOptionFrame panel;
  initStyleOption(&panel);
  return style()
      ->subElementRect(QStyle::SE_LineEditContents, &panel, this)
      .marginsRemoved(textMargins())
      .adjusted(kEditTextMargin, 0, -kEditTextMargin, 0);
}

QString MiddleElidedEdit::shownText() const {
  if (hasFocus()) return text();
  return fontMetrics().elidedText(text(), Qt::ElideMiddle, textArea().width());
}

void MiddleElidedEdit::paintEvent(QPaintEvent* event) {
  const QString shown = shownText();
  if (shown == text()) {
    QLineEdit::paintEvent(event);
    return;
  }
  QPainter painter(this);
  QStyleOptionFrame panel;
  initStyleOption(&panel);
  style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &painter, this);
  painter.setPen(palette().color(QPalette::Text));
  painter.drawText(textArea(), Qt::AlignLeft | Qt::AlignVCenter, shown);
}

bool MiddleElidedEdit::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip && shownText() != text()) {
    // The whole name, and what the list says of it when that is more.
    const QString listTip = parentWidget() ? parentWidget()->toolTip() : QString();
    QString tip = text();
    if (listTip.startsWith(tip))
      tip = listTip;
    else if (!listTip.isEmpty())
      tip += u'\n' + listTip;
    QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), tip, this);
    return true;
  }
  return QLineEdit::event(event);
}

QWidget* BuildControl(const ControlSpec& row, QWidget* parent) {
  const QString text = QString::fromUtf8(row.text);
  switch (row.kind) {
    case ControlKind::Label: {
      auto* label = new QLabel(text, parent);
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      label->setTextFormat(Qt::PlainText);
      return label;
    }
    case ControlKind::Picture:
      // Black frame on the button face while idle; the preview's frame sink while it runs.
      return new DShowPreview::PictureView(parent);
    case ControlKind::GroupBox:
      return new TemplateGroupBox(text, parent);
    case ControlKind::PushButton: {
      auto* button = new QPushButton(text, parent);
      // The dialog has no default button; the dialog's key handling gives Enter its meaning.
      button->setAutoDefault(false);
      return button;
    }
    case ControlKind::CheckBox:
      return new QCheckBox(text, parent);
    case ControlKind::ComboBox: {
      auto* combo = new QComboBox(parent);
      if (row.style & Style::DropDown) {
        combo->setEditable(true);
        combo->setLineEdit(new MiddleElidedEdit(combo));
      }
      combo->setInsertPolicy(QComboBox::NoInsert);
      combo->setMaxVisibleItems(12);
      return combo;
    }
    case ControlKind::Edit: {
      if (row.style & Style::Multiline) {
        auto* edit = new QPlainTextEdit(parent);
        edit->setReadOnly((row.style & Style::ReadOnly) != 0);
        edit->setUndoRedoEnabled(false);
        edit->setTabChangesFocus(true);
        edit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        edit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        // Read-only, yet reachable by Tab and selectable from the keyboard to copy lines.
        edit->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        edit->setFocusPolicy(Qt::StrongFocus);
        return edit;
      }
      auto* edit = new QLineEdit(text, parent);
      if (row.style & Style::Number)
        edit->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
      return edit;
    }
    case ControlKind::ProgressBar: {
      auto* bar = new QProgressBar(parent);
      bar->setRange(0, 1);
      bar->setValue(0);
      bar->setTextVisible(true);
      bar->setFormat(QString());
      return bar;
    }
  }
  return nullptr;
}

QString ControlText(const QWidget* widget) {
  if (const auto* edit = qobject_cast<const QLineEdit*>(widget)) return edit->text();
  if (const auto* combo = qobject_cast<const QComboBox*>(widget)) {
    // A listed entry stands for the name in its data (the port list shows a readable text);
    // a typed text stands for itself.
    const int index = combo->currentIndex();
    if (index >= 0 && combo->currentText() == combo->itemText(index) &&
        combo->itemData(index).isValid())
      return combo->itemData(index).toString();
    return combo->currentText();
  }
  if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text();
  if (const auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
  if (const auto* group = qobject_cast<const QGroupBox*>(widget)) return group->title();
  if (const auto* pane = qobject_cast<const QPlainTextEdit*>(widget)) return pane->toPlainText();
  if (const auto* bar = qobject_cast<const QProgressBar*>(widget)) return bar->text();
  return QString();
}

void SetControlText(QWidget* widget, const QString& text) {
  if (auto* edit = qobject_cast<QLineEdit*>(widget)) {
    edit->setText(text);
  } else if (auto* combo = qobject_cast<QComboBox*>(widget)) {
    combo->setEditText(text);
  } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
    button->setText(text);
  } else if (auto* label = qobject_cast<QLabel*>(widget)) {
    label->setText(text);
  } else if (auto* pane = qobject_cast<QPlainTextEdit*>(widget)) {
    pane->setPlainText(text);
  }
}

void AddAndSelect(QComboBox* combo, const QString& text) {
  int index = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (index < 0) {
    combo->addItem(text);
    index = combo->count() - 1;
  }
  combo->setCurrentIndex(index);
}

}  // namespace orlin::console
