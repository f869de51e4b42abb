// What the File commands' files share: the widget file dialog they ask with, which looks alike everywhere
// and which tests answer as any modal dialog, and the check of a path text. GUI thread only.
#pragma once

#include <QFileDialog>
#include <QString>
#include <QStringList>

namespace MainWindowFile {

// Paths of this length or with a NUL byte are no file names of this system's file systems.
constexpr qsizetype kMaxPathLength = 4096;

inline bool IsUsablePathText(const QString& path) {
  return path.size() <= kMaxPathLength && !path.contains(QChar(0));
}

// The chosen path, empty when cancelled.
inline QString AskFile(QWidget* parent, const QString& title, const QString& folder,
                       const QStringList& filters, bool save) {
  QFileDialog dialog(parent, title, folder);
  dialog.setOption(QFileDialog::DontUseNativeDialog, true);
  dialog.setNameFilters(filters);
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
  return dialog.selectedFiles().first();
}

}  // namespace MainWindowFile
