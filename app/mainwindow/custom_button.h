// A button of the custom tool bar: a name and the call of a project-script function it runs when clicked.
// GUI thread only.
#pragma once

#include <QPushButton>
#include <QStringList>

class CCustomButton : public QPushButton {
  Q_OBJECT

 public:
  CCustomButton(const QString& name, QWidget* parent, const QStringList& call);

  // "Func(a, b)" to the list Func, a, b: the name is the text before the first "(" as it stands, the
  // arguments lose every blank and are split at each ",", empty parts kept. Empty unless the text has a "("
  // and its last character is ")".
  static QStringList ParseCall(const QString& text);
  QStringList GetCall() const { return m_Call; }

 public slots:
  // Runs the call through Script.Exec.
  void OnClicked();

 private:
  QStringList m_Call;
};
