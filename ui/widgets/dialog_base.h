// The base of every dialog: a QDialog with a result code of its own (1 accepted or yes, 0 rejected or no,
// 2 anything else such as Escape; -1 while not set), the project's user file reached through two virtual
// operations, and the files it writes announced to the main window. GUI thread only.
#pragma once

#include <QDialog>
#include <QString>

#include "project/user_file.h"

class QKeyEvent;

class CDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CDialog(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

  // Configures the dialog from the project's user file; the base does nothing.
  virtual void ConfigureUser(CUserFile file);
  // The dialog's lines for the user file; empty in the base.
  virtual QString GetUserConfigStr(CUserFile file);
  // The result code when set, otherwise the QDialog result.
  virtual int GetResultCode();

  void SetResultCode(int code) { m_ResultCode = code; }

 signals:
  // The path of a file the dialog has just written; the main window opens it.
  void FileExported(QString path);

 protected:
  // Escape closes with result code 2.
  void keyPressEvent(QKeyEvent* event) override;

  int m_ResultCode = -1;
};
