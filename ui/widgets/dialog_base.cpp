#include "ui/widgets/dialog_base.h"

#include <QKeyEvent>

#include "ui/theme/ui_util.h"

CDialog::CDialog(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags) {
  // Connected by name: the main window lives above the widget kit. A main window without the slot (a test
  // window) is not connected, rather than warned about at every dialog.
  QWidget* main = Util_GetMainWindowWidget();
  if (main && main->metaObject()->indexOfSlot("OnFileExported(QString)") >= 0)
    connect(this, SIGNAL(FileExported(QString)), main, SLOT(OnFileExported(QString)));
}

void CDialog::ConfigureUser(CUserFile) {}

QString CDialog::GetUserConfigStr(CUserFile) { return QString(); }

int CDialog::GetResultCode() { return m_ResultCode != -1 ? m_ResultCode : result(); }

void CDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    close();
    m_ResultCode = 2;
    return;
  }
  if (!event->isAccepted()) QDialog::keyPressEvent(event);
}
