// The widgets of the dialog table: one Qt widget per row kind, and the text access that the
// dialog's by-ID helpers use, whatever the widget.
//
// Threads: the dialog's thread only (widgets).
#pragma once

#include <QLineEdit>
#include <QString>

#include "dialog_template.h"

class QComboBox;
class QWidget;

namespace orlin::console {

// The edit field of an editable list (the port list): while it does not have the focus, a text
// wider than the field shows elided in the middle ("/dev/serial/by-i…-if00-port0"), so that both
// the kind of name and the device's own end stay readable, and its tooltip gives the whole. The
// text itself stays whole: it is what is read and opened, and what the operator edits.
class MiddleElidedEdit : public QLineEdit {
  Q_OBJECT

 public:
  using QLineEdit::QLineEdit;
  // What the field shows now: the text, or its middle-elided form.
  QString shownText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

 private:
  QRect textArea() const;
};

// A new widget for the row, a child of parent, not yet placed.
QWidget* BuildControl(const ControlSpec& row, QWidget* parent);
// The text a control shows (an edit's text, a list's current text or the name a listed entry
// stands for, a caption, the log pane's text); empty for controls without text.
QString ControlText(const QWidget* widget);
// Sets what ControlText reads; controls without text are left alone.
void SetControlText(QWidget* widget, const QString& text);
// Selects text in the list, adding it at the end when the list lacks it.
void AddAndSelect(QComboBox* combo, const QString& text);

}  // namespace orlin::console
