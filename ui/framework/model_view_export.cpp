// A model-view window written as CSV: a "Level" column giving each row's depth, then the visible columns
// in display order, the rows as far as the tree is expanded. UTF-8, one "\n" per line.
#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QProgressDialog>
#include <QTableWidget>

#include "foundation/file.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/text_utils.h"
#include "ui/framework/model_view_rows.h"
#include "ui/framework/model_view_window.h"
#include "ui/framework/sort_filter_proxy.h"
#include "ui/framework/table_model.h"
#include "ui/framework/tree_view.h"

namespace {

constexpr int kMsgInvalidFilename = 38;
const QChar kPunctuationSpace(0x2008);

QString TrimmedHeaderText(const QAbstractItemModel* source, int column) {
  QString text = source->headerData(column, Qt::Horizontal, ROLE_EXPORT_TEXT).toString().trimmed();
  if (text.isEmpty()) text = source->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString().trimmed();
  return text;
}

// Writes one line; false when the file took fewer bytes.
bool WriteLine(const QStringList& fields, QFileDevice* file) {
  const QByteArray bytes = (fields.join(QLatin1Char(',')) + QLatin1Char('\n')).toUtf8();
  return ZFile::WriteData(bytes.constData(), static_cast<U32>(bytes.size()), file) == bytes.size();
}

}  // namespace

QAbstractItemModel* CModelViewWindow::ColumnSource() const {
  if (m_proxy) return m_proxy;
  return m_model;
}

QList<int> CModelViewWindow::VisibleColumnsInOrder() const {
  QList<int> columns;
  if (m_header) {
    for (int visual = 0; visual < m_header->count(); ++visual) {
      const int logical = m_header->logicalIndex(visual);
      if (logical >= 0 && !m_header->isSectionHidden(logical)) columns.append(logical);
    }
  } else if (QAbstractItemModel* source = ColumnSource()) {
    for (int c = 0; c < source->columnCount(QModelIndex()); ++c) columns.append(c);
  }
  return columns;
}

bool CModelViewWindow::Export(QString path, QString&) {
  QAbstractItemModel* source = ColumnSource();
  if (!source || !m_treeView || !m_model) return true;
  const int columnCount = source->columnCount(QModelIndex());
  ModelView_LoadDisplayedRows(this);
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const QList<QModelIndex> displayed = Util_GetAllRowIndexes(m_treeView);
  if (displayed.isEmpty() || columnCount == 0) {
    QApplication::restoreOverrideCursor();
    return true;
  }
  QProgressDialog progress(tr("Exporting window contents as CSV..."), QString(), 0,
                           static_cast<int>(displayed.size()));
  progress.setAutoClose(false);
  progress.setMinimumDuration(0);
  progress.setCancelButton(nullptr);
  const auto finish = [&progress](bool result) {
    QApplication::restoreOverrideCursor();
    progress.close();
    return result;
  };

  const std::unique_ptr<QFileDevice> writer = ZFile::NewWriter(path);
  QFileDevice& file = *writer;
  if (!ZFile::Open(QIODevice::WriteOnly | QIODevice::Text, &file)) {
    char text[512];
    QString message = QString::fromUtf8(Msg_Format(kMsgInvalidFilename, text, sizeof(text)));
    if (message.isEmpty())
      message = QString::fromUtf8(Msg_FormatTitle(kMsgInvalidFilename, text, sizeof(text)));
    Log_Error(message);
    return finish(false);
  }

  const QList<int> columns = VisibleColumnsInOrder();
  bool written = true;
  // Header texts follow the cells' quoting rule, so that a comma in a column title keeps the line's shape.
  QStringList header{QStringLiteral("Level")};
  for (int c : columns) header.append(Util_QuoteCsvField(TrimmedHeaderText(source, c)));
  written &= WriteLine(header, &file);
  // Filter and total texts keep every character: the file is UTF-8.
  if (m_filterHeader && m_filterHeader->GetFilterBar() && !m_filterHeader->GetFilterBar()->isHidden()) {
    QStringList line{QStringLiteral("0")};
    for (int i = 0; i < columns.size(); ++i)
      line.append(Util_QuoteCsvField(m_filterHeader->GetFilterText(i)));
    written &= WriteLine(line, &file);
  }
  if (m_filterHeader && m_filterHeader->GetTotalValueBar() &&
      !m_filterHeader->GetTotalValueBar()->isHidden()) {
    QTableWidget* bar = m_filterHeader->GetTotalValueBar();
    QStringList line{QStringLiteral("0")};
    for (int i = 0; i < columns.size(); ++i) line.append(bar->model()->index(0, i).data().toString());
    written &= WriteLine(line, &file);
  }

  // The progress dialog may run events, and a proxy re-sort or re-filter with them.
  QList<QPersistentModelIndex> rows;
  for (const QModelIndex& index : Util_GetAllRowIndexes(m_treeView)) rows.append(index);
  for (int i = 0; i < rows.size(); ++i) {
    const QModelIndex m = rows[i].isValid() ? MapToSourceIndex(rows[i]) : QModelIndex();
    if (m.isValid() && !m_model->data(m, ROLE_ENTRY_ROW).toBool()) {
      int depth = 0;
      for (QModelIndex p = m.parent(); p.isValid(); p = p.parent()) ++depth;
      QStringList line{QString::number(depth).rightJustified(depth + 1, QLatin1Char(' '))};
      for (int c : columns) {
        const QModelIndex cell = m.siblingAtColumn(c);
        QString text = m_model->data(cell, ROLE_EXPORT_TEXT).toString();
        if (text.isEmpty()) text = m_model->data(cell, Qt::DisplayRole).toString();
        text.replace(kPunctuationSpace, QLatin1Char(' '));
        line.append(Util_QuoteCsvField(text));
      }
      written &= WriteLine(line, &file);
    }
    progress.setValue(i);
  }
  // An incomplete file is dropped with its writer: the old file stays.
  if (written && !ZFile::IsVirtualFile(file.fileName())) written = ZFile::Close(&file);
  if (!written) {
    // A full disk or a vanished folder: nothing is announced.
    Log_Error(tr("Could not write all of \"%1\"").arg(file.fileName()));
    return finish(false);
  }
  emit FileExported(file.fileName());
  return finish(true);
}
