// A separator with a title for menus: the title at the left, a line through the rest of the row.
#pragma once

#include <QString>
#include <QWidget>

class QWidgetAction;

class CMenuSeparator : public QWidget {
  Q_OBJECT
 public:
  explicit CMenuSeparator(QWidget* parent = nullptr);

  void SetText(const QString& text);
  QString GetText() const { return m_text; }
  // An action that shows this widget as its menu entry; owned by parent.
  QWidgetAction* CreateWidgetAction(QObject* parent);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString m_text;
};

// A plain separator for an empty title, else a titled one; appended to the menu's or widget's actions.
void Util_AddMenuSeparator(QWidget* menu, const QString& title);
