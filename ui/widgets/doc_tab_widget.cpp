/*
 * Keeps the open documents in a list, moves through it by keyboard and announces the chosen path.
 * The document slots keep the list in order of activation: activating a path takes its entry out
 * and puts it back at row 0. A change of the current row refreshes the three labels through
 * OnCurrentRowChanged, a connection that exists once SetupAsPanel has run. Releasing Ctrl emits
 * DocumentSelected and closes the panel, while Escape or losing activation closes it without a
 * choice.
 */
#include "ui/widgets/doc_tab_widget.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

#include "foundation/file_types.h"
#include "foundation/path.h"
#include "ui/theme/ui_util.h"

namespace {

// Room the list leaves beside the labels' text.
constexpr int kLabelMargin = 20;

QFrame* MakeFrame(QWidget* parent, const char* name, QFrame::Shape shape, QFrame::Shadow shadow) {
  auto* frame = new QFrame(parent);
  frame->setObjectName(QLatin1String(name));
  frame->setFrameShape(shape);
  frame->setFrameShadow(shadow);
  return frame;
}

QLabel* MakeLabel(QWidget* parent, const char* name) {
  auto* label = new QLabel(parent);
  label->setObjectName(QLatin1String(name));
  return label;
}

// A negative spacing leaves the style's own spacing in place: the header and footer pass -1 with
// margins of 9, while the outer columns pass 0 to sit flush.
QVBoxLayout* MakeColumn(QWidget* parent, const char* name, int spacing, int margins) {
  auto* layout = new QVBoxLayout(parent);
  layout->setObjectName(QLatin1String(name));
  if (spacing >= 0) layout->setSpacing(spacing);
  layout->setContentsMargins(margins, margins, margins, margins);
  return layout;
}

}  // namespace

CDocTabWidget::CDocTabWidget(QWidget* parent) : CDockablePopup(parent) { SetupUi(); }

void CDocTabWidget::SetupUi() {
  setObjectName(QStringLiteral("DocTabWidget"));
  resize(546, 349);
  setWindowTitle(QStringLiteral("Find Function"));
  verticalLayout = MakeColumn(this, "verticalLayout", 0, 0);
  FrameOuter = MakeFrame(this, "FrameOuter", QFrame::Box, QFrame::Plain);
  verticalLayout->addWidget(FrameOuter);
  auto* outer = MakeColumn(FrameOuter, "verticalLayout_2", 0, 0);

  FrameHeader = MakeFrame(FrameOuter, "FrameHeader", QFrame::NoFrame, QFrame::Raised);
  MakeColumn(FrameHeader, "verticalLayout_3", -1, 9)
      ->addWidget(labelFileName = MakeLabel(FrameHeader, "labelFileName"));
  outer->addWidget(FrameHeader);

  listWidget = new QListWidget(FrameOuter);
  listWidget->setObjectName(QStringLiteral("listWidget"));
  listWidget->setFrameShape(QFrame::NoFrame);
  // Lets the view measure one row and reuse its size for the others, so the entries must stay
  // equally high.
  listWidget->setUniformItemSizes(true);
  outer->addWidget(listWidget);

  frameFooter = MakeFrame(FrameOuter, "frameFooter", QFrame::NoFrame, QFrame::Raised);
  QVBoxLayout* footer = MakeColumn(frameFooter, "verticalLayout_4", -1, 9);
  footer->addWidget(labelFileType = MakeLabel(frameFooter, "labelFileType"));
  footer->addWidget(labelDirPath = MakeLabel(frameFooter, "labelDirPath"));
  outer->addWidget(frameFooter);
}

void CDocTabWidget::SetupAsPanel() {
  // Replaces the Qt::Popup flag given by the base constructor. Changing the flags of a visible
  // window hides it, so this belongs before the first showing.
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  setWindowModality(Qt::NonModal);
  // The unique connection makes a second call of this method harmless: the labels are still
  // refreshed once per change.
  connect(listWidget, &QListWidget::currentRowChanged, this, &CDocTabWidget::OnCurrentRowChanged,
          Qt::UniqueConnection);
}

void CDocTabWidget::AddDocument(const QString& path, bool atFront) {
  auto* item = new QListWidgetItem(Util_GetFileTypeIcon(Util_PathExtension(path)), Util_FileNameOfPath(path));
  // The row shows just the file name, which two documents may share; removal and selection work
  // with the full path kept here.
  item->setData(PATH_ROLE, path);
  listWidget->insertItem(atFront ? 0 : listWidget->count(), item);
}

void CDocTabWidget::RemoveDocument(const QString& path) {
  for (int row = 0; row < listWidget->count(); ++row) {
    if (listWidget->item(row)->data(PATH_ROLE).toString() == path) {
      // takeItem passes ownership to the caller, hence the delete. Returning at once also avoids
      // walking on over rows that have just shifted.
      delete listWidget->takeItem(row);
      return;
    }
  }
}

QString CDocTabWidget::GetCurrentPath() const {
  const QListWidgetItem* item = listWidget->currentItem();
  return item ? item->data(PATH_ROLE).toString() : QString();
}

// Row 0 holds the active document, so row 1 is the one to switch to. Three or more entries give 1,
// two give 2 - 1 = 1, a single one gives 0 and an empty list -1.
int CDocTabWidget::GetNextDocumentRow() const {
  const int count = listWidget->count();
  return count >= 3 ? 1 : count - 1;
}

int CDocTabWidget::GetPrevDocumentRow() const { return listWidget->count() - 1; }

void CDocTabWidget::OnDocumentOpened(const QString& path) { AddDocument(path, false); }

void CDocTabWidget::OnDocumentClosed(const QString& path) { RemoveDocument(path); }

void CDocTabWidget::OnActiveDocumentChanged(const QString& path) {
  // Removal must come first: after the insertion at row 0 the search would find and delete the new
  // entry instead of the old one. A path not yet listed is simply added.
  RemoveDocument(path);
  AddDocument(path, true);
}

// Reads the current item rather than the argument, so showEvent can call it directly for a
// refresh.
void CDocTabWidget::OnCurrentRowChanged(int /*row*/) {
  const QString path = GetCurrentPath();
  if (path.isEmpty()) {
    // No entry: no folder either, rather than a lone "/".
    labelDirPath->clear();
    labelFileType->clear();
    labelFileName->clear();
    return;
  }
  const QFontMetrics metrics(font());
  const int available = listWidget->width() - kLabelMargin;
  // Eliding on the left keeps the end of a long path readable. In a list 500 pixels wide the text
  // may take 480.
  auto elided = [&](const QString& text) { return metrics.elidedText(text, Qt::ElideLeft, available); };
  labelDirPath->setText(elided(Util_DirOfPath(path) + QLatin1Char('/')));
  labelFileType->setText(elided(Util_FileTypeDescription(Util_PathExtension(path))));
  labelFileName->setText(elided(Util_FileNameOfPath(path)));
}

void CDocTabWidget::keyPressEvent(QKeyEvent* event) {
  const int count = listWidget->count();
  const int row = listWidget->currentRow();
  const bool ctrl = event->modifiers() & Qt::ControlModifier;
  switch (event->key()) {
    case Qt::Key_Escape:
      close();
      break;
    case Qt::Key_Tab:
      // Wraps from the last row to the first: with three rows, row 2 goes to 0. No current row
      // (-1) also leads to 0.
      if (ctrl && count > 0) listWidget->setCurrentRow(row >= count - 1 ? 0 : row + 1);
      break;
    // Qt reports Shift+Tab as Backtab. Both row 0 and no current row (-1) lead to the last row.
    case Qt::Key_Backtab:
      if (ctrl && count > 0) listWidget->setCurrentRow(row <= 0 ? count - 1 : row - 1);
      break;
    default:
      break;
  }
  // Keys not handled go nowhere: the editor behind the panel must not see them.
  event->accept();
}

void CDocTabWidget::keyReleaseEvent(QKeyEvent* event) {
  // A held key can produce repeated releases; just the real one ends the walk.
  if (event->key() != Qt::Key_Control || event->isAutoRepeat()) return;
  // The path is empty when nothing is current, so receivers must cope with that.
  emit DocumentSelected(GetCurrentPath());
  close();
}

bool CDocTabWidget::eventFilter(QObject* watched, QEvent* event) {
  // The base class filters the whole application, hence the test for this panel. The visibility
  // test skips the deactivation that arrives when the panel is already closed.
  if (watched == this && event->type() == QEvent::WindowDeactivate && isVisible()) close();
  return CDockablePopup::eventFilter(watched, event);
}

void CDocTabWidget::showEvent(QShowEvent* event) {
  CDockablePopup::showEvent(event);
  // The row was chosen before the panel had its size: elide the labels to the width it has now.
  if (QLayout* layout = this->layout()) layout->activate();
  // Called directly because the list emits no signal when its row has not changed since the last
  // showing.
  OnCurrentRowChanged(listWidget->currentRow());
  if (QWidget* reference = GetReferenceWidget()) PlaceAt(reference->mapToGlobal(CenterInReference()));
}
