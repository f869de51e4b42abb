#include "ui/widgets/message_box.h"

#include <QAction>
#include <QPixmap>
#include <QPointer>

CMessageBox::CMessageBox(QWidget* parent) : QMessageBox(parent) {}

QString CMessageBox::ClearQuestion(const QString& actionText, const QString& postfix) {
  if (postfix.isEmpty()) return actionText + QLatin1Char('?');
  QString text = actionText + QLatin1Char(' ') + postfix;
  text.replace(QLatin1String("All"), QLatin1String("all"));
  text.remove(QLatin1Char('&'));
  return text + QLatin1String("? ");
}

QString CMessageBox::ClearPostfixOf(QAction* action) {
  if (!action) return QString();
  // The window classes live above the widget kit, so the owning window is recognised by its class name and
  // asked through its slot.
  for (QWidget* w = qobject_cast<QWidget*>(action->parent()); w && !w->isWindow(); w = w->parentWidget()) {
    if (!w->inherits("CWindow")) continue;
    QString postfix;
    QMetaObject::invokeMethod(w, "GetClearAllPostfix", Qt::DirectConnection, Q_RETURN_ARG(QString, postfix));
    return postfix;
  }
  return QString();
}

int CMessageBox::AskClear(const QString& actionText, const QString& postfix) {
  QPointer<CMessageBox> box = new CMessageBox;
  QString title = actionText.trimmed();
  title.remove(QLatin1Char('&'));
  box->setWindowTitle(QStringLiteral("   ") + title);
  box->setText(ClearQuestion(actionText, postfix));
  const QPixmap icon(QStringLiteral(":/Resources/Icons/broom.png"));
  if (!icon.isNull()) box->setIconPixmap(icon);
  box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
  box->setDefaultButton(QMessageBox::No);
  const int button = box->exec();
  if (box) delete box;
  if (button == QMessageBox::Yes) return 1;
  if (button == QMessageBox::No) return 0;
  return 2;
}

int CMessageBox::AskClearForAction(QAction* action) {
  if (!action) return AskClear(QStringLiteral("Clear"), QString());
  return AskClear(action->text(), ClearPostfixOf(action));
}
