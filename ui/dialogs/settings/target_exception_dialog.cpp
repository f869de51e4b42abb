/*
 * Shows one exception record of the target as text above a filtered register tree, in a single
 * dialog that is reused for each record. Instance() builds it in two steps: the constructor lays
 * out the widgets, then Init() adds the tree, the Ok button and the saved geometry.
 * ShowException() copies the record, sets the texts, narrows the tree to the registers named and
 * divides the height between the panes. Register values are read when the dialog becomes visible,
 * or at once if it already is. The register source is optional, so the code that uses it checks
 * for null.
 */
#include "ui/dialogs/settings/target_exception_dialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTextDocument>
#include <QVBoxLayout>
#include <cstring>

#include "commands/command_registry.h"
#include "foundation/app_data.h"
#include "ui/framework/filter_header.h"
#include "ui/framework/tree_view.h"
#include "ui/theme/theme.h"
#include "ui/theme/ui_util.h"

namespace {

CTargetExceptionDialog* g_instance = nullptr;
// Read once, in Init(): a factory installed after the dialog exists does not reach that dialog.
TargetExceptionRegisterFactory g_registerFactory = nullptr;

constexpr int kColumnAuto = 1;
constexpr int kColumnValue = 2;

// The group is keyed by the object name, so SetupUi() must have set that name before settings are
// read or written. Changing the name orphans the stored geometry.
QStringList SettingsGroup(const QObject* dialog) { return {QStringLiteral("AppData"), dialog->objectName()}; }

// A text field of the record, up to its terminator or its end: the plug-in's texts are not trusted to be
// terminated within their fields.
template <size_t N>
QString FieldText(const char (&field)[N]) {
  return QString::fromLocal8Bit(field, static_cast<qsizetype>(strnlen(field, N)));
}

}  // namespace

void TargetExceptionDialog_SetRegisterFactory(TargetExceptionRegisterFactory factory) {
  g_registerFactory = factory;
}

TargetExceptionRegisterFactory TargetExceptionDialog_GetRegisterFactory() { return g_registerFactory; }

CTargetExceptionDialog* CTargetExceptionDialog::Instance() {
  if (g_instance) return g_instance;
  auto* dialog = new CTargetExceptionDialog(Util_GetMainWindowWidget());
  dialog->Init();
  // Must follow Init(), which clears the button box and creates the Ok button connected here.
  connect(dialog->m_buttonBox->button(QDialogButtonBox::Ok), &QPushButton::clicked, dialog,
          &CTargetExceptionDialog::OnButtonOkClicked);
  // Set after Init(), so Exists() stays false while the dialog is still being built.
  g_instance = dialog;
  return dialog;
}

bool CTargetExceptionDialog::Exists() { return g_instance != nullptr; }

CTargetExceptionDialog::CTargetExceptionDialog(QWidget* parent) : QDialog(parent) { SetupUi(); }

CTargetExceptionDialog::~CTargetExceptionDialog() {
  // Comes before the deletes, because it reads the header of m_view.
  SaveSettings();
  delete m_registers;
  delete m_view;
  if (g_instance == this) g_instance = nullptr;
}

void CTargetExceptionDialog::SetupUi() {
  setObjectName(QStringLiteral("TargetExceptionDialog"));
  setWindowTitle(QStringLiteral("Target Exception"));
  setModal(false);
  resize(800, 600);
  auto* layout = new QVBoxLayout(this);
  m_splitter = new QSplitter(Qt::Vertical, this);
  m_splitter->setObjectName(QStringLiteral("splitter"));
  m_splitter->setChildrenCollapsible(false);
  m_textEdit = new QPlainTextEdit(m_splitter);
  m_textEdit->setObjectName(QStringLiteral("textEdit"));
  m_textEdit->setReadOnly(true);
  m_textEdit->setUndoRedoEnabled(false);
  m_textEdit->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  auto* frameBottom = new QFrame(m_splitter);
  frameBottom->setObjectName(QStringLiteral("frameBottom"));
  auto* bottomLayout = new QVBoxLayout(frameBottom);
  bottomLayout->setContentsMargins(0, 0, 0, 0);
  m_labelExceptionRegs = new QLabel(QStringLiteral("Exception Registers:"), frameBottom);
  m_labelExceptionRegs->setObjectName(QStringLiteral("labelExceptionRegs"));
  m_labelExceptionRegs->setMargin(2);
  auto* frameRegs = new QFrame(frameBottom);
  frameRegs->setObjectName(QStringLiteral("frameRegs"));
  auto* regsLayout = new QVBoxLayout(frameRegs);
  regsLayout->setContentsMargins(0, 0, 0, 0);
  m_filterHeader = new CFilterHeaderView(frameRegs);
  m_filterHeader->setObjectName(QStringLiteral("filterHeader"));
  regsLayout->addWidget(m_filterHeader);
  bottomLayout->addWidget(m_labelExceptionRegs);
  bottomLayout->addWidget(frameRegs, 1);
  m_splitter->addWidget(m_textEdit);
  m_splitter->addWidget(frameBottom);
  layout->addWidget(m_splitter, 1);
  m_checkBoxDoNotShowAgain = new QCheckBox(QStringLiteral("Do not show again for this session"), this);
  m_checkBoxDoNotShowAgain->setObjectName(QStringLiteral("checkBoxDoNotShowAgain"));
  layout->addWidget(m_checkBoxDoNotShowAgain);
  m_buttonBox = new QDialogButtonBox(Qt::Horizontal, this);
  m_buttonBox->setObjectName(QStringLiteral("buttonBox"));
  layout->addWidget(m_buttonBox);
}

void CTargetExceptionDialog::Init() {
  CmdTable_RegisterActions(this);
  m_view = new CTreeView(m_filterHeader, true);
  // Without a factory the view has no model; the text part of the dialog still works.
  if (g_registerFactory) m_registers = g_registerFactory(m_view, this);
  if (m_registers) m_view->setModel(m_registers->GetViewModel());
  m_view->setSortingEnabled(false);
  m_view->header()->setObjectName(objectName());
  m_view->setColumnHidden(kColumnAuto, true);
  if (m_view->model()) {
    m_view->setCurrentIndex(m_view->model()->index(0, 0));
    m_view->model()->setHeaderData(kColumnValue, Qt::Horizontal, false, Qt::EditRole);
  }
  m_filterHeader->SetTreeView(m_view);
  m_filterHeader->SetFilterBarVisible(false);
  m_filterHeader->SetTotalValueBarWanted(false);
  m_filterHeader->UpdateValueBarVisibility();
  m_filterHeader->setFocusProxy(m_view->viewport());
  m_buttonBox->clear();
  m_buttonBox->addButton(QDialogButtonBox::Ok);
  // Comes last, because the saved header state is applied to a view that already has its model and
  // columns.
  RestoreSettings();
}

QString CTargetExceptionDialog::TitleOf(const TARGET_EXCEPTION_INFO& record) {
  return FieldText(record.acTitle);
}

QString CTargetExceptionDialog::DescriptionOf(const TARGET_EXCEPTION_INFO& record) {
  return FieldText(record.acDescription);
}

QStringList CTargetExceptionDialog::RegisterNamesOf(const TARGET_EXCEPTION_INFO& record) {
  // Names are not trimmed, and an empty field gives a list with one empty name, not an empty list.
  return FieldText(record.acRegisterNames).split(QLatin1Char(','));
}

void CTargetExceptionDialog::ShowException(const TARGET_EXCEPTION_INFO* record) {
  // A null record shows the previous copy again. Before the first record the copy is all zeros, so
  // the title falls back to the default.
  if (record) std::memcpy(&m_record, record, sizeof(m_record));
  const QString title = TitleOf(m_record);
  setWindowTitle(title.isEmpty() ? QStringLiteral("Target Exception") : title);
  const QString text = DescriptionOf(m_record);
  m_textEdit->setPlainText(text);
  m_textEdit->document()->setDocumentMargin(8);
  if (m_registers) m_registers->SetNameFilter(RegisterNamesOf(m_record));
  m_view->expandAll();
  QHeaderView* header = m_view->header();
  // A first column narrower than 27 pixels, for example from a restored header state, counts as
  // unusable and resets every width; 27 or more keeps the user's widths.
  if (header->sectionSize(0) < 27) {
    header->resizeSection(0, 200);
    for (int c = 1; c < header->count(); ++c) header->resizeSection(c, 100);
  }
  const QFontMetrics metrics(Util_GetCurrentFont(FONT_APP));
  const QRect bound = metrics.boundingRect(QRect(0, 0, width(), 1000), Qt::TextWordWrap, text);
  // The text pane gets the height of the wrapped text plus 40: text 60 high in a dialog 600 high
  // gives panes of 100 and 500. Text taller than the dialog gives 0 for the lower pane, which the
  // splitter raises to its minimum because its children cannot collapse.
  const int textPane = bound.height() + 40;
  m_splitter->setSizes({textPane, std::max(0, height() - textPane)});
  // Height gained by later resizing goes to the registers, not to the text.
  m_splitter->setStretchFactor(0, 0);
  m_splitter->setStretchFactor(1, 1);
  // While hidden, nothing is read here; showEvent() does it.
  if (isVisible()) RefreshRegisterValues();
}

void CTargetExceptionDialog::RefreshRegisterValues() {
  if (!m_registers || !m_view->model()) return;
  // Walks from the row at the top of the viewport down through the expanded rows, which is why
  // callers expand the tree first. An empty view gives an invalid index and no pass.
  for (QModelIndex row = m_view->indexAt(QPoint(0, 0)).siblingAtColumn(0); row.isValid();
       row = m_view->indexBelow(row)) {
    if (!row.siblingAtColumn(kColumnValue).isValid()) break;
    m_registers->RefreshRow(row);
  }
}

// Hides the dialog without destroying it, so the next exception finds the same instance.
void CTargetExceptionDialog::OnButtonOkClicked() { accept(); }

void CTargetExceptionDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  Util_CenterOnParent(this);
  if (m_registers) m_registers->CopyRegisterSet();
  // Taking the register set again resets the model, which collapses the tree; it has to be
  // expanded before the values are read.
  m_view->expandAll();
  RefreshRegisterValues();
}

void CTargetExceptionDialog::SaveSettings() {
  AppData_SetValue(SettingsGroup(this), QStringLiteral("geometry"), saveGeometry());
  AppData_SetValue(SettingsGroup(this), QStringLiteral("headerGeometry"), m_view->header()->saveState());
}

void CTargetExceptionDialog::RestoreSettings() {
  const QStringList group = SettingsGroup(this);
  // With nothing stored, the size from SetupUi() stays.
  if (AppData_Contains(group, QStringLiteral("geometry")))
    restoreGeometry(AppData_GetValue(group, QStringLiteral("geometry")).toByteArray());
  if (AppData_Contains(group, QStringLiteral("headerGeometry")))
    m_view->header()->restoreState(AppData_GetValue(group, QStringLiteral("headerGeometry")).toByteArray());
}
