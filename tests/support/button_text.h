// Buttons found and read as the operator sees them: by the text they show, whatever letter
// carries the mnemonic ("&Open" shows "Open", "Sna&p && Upload" shows "Snap & Upload").
//
// Threads: the widgets' (the test's) thread only.
#pragma once

#include <QAbstractButton>
#include <QObject>
#include <QString>

namespace orlin::test {

// A caption as it shows: the mnemonic's mark "&" gone, a doubled "&&" shown as one "&".
inline QString ShownText(const QString& text) {
  QString shown;
  shown.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == u'&' && i + 1 < text.size()) ++i;
    shown += text[i];
  }
  return shown;
}

inline QString Shown(const QAbstractButton* button) {
  return button ? ShownText(button->text()) : QString();
}

// The first button under parent that shows text; null when none does.
template <typename Button = QAbstractButton>
Button* ButtonShowing(const QObject* parent, const QString& text) {
  for (Button* button : parent->findChildren<Button*>())
    if (Shown(button) == text) return button;
  return nullptr;
}

}  // namespace orlin::test
