/*
 * Lists project load diagnostics next to the remedies known for them, and runs the remedies the
 * user leaves checked. AddWarning matches a text to a message catalogue id, and that id, stored in
 * the list item, later selects the fix-up function. Warnings must be added before Exec, which
 * labels the buttons, places the window and blocks until a button ends it.
 * WarningsDialog_ShowLoadDiagnostics drives the whole sequence and hands back both the dialog
 * result and the clicked button.
 */
#include "ui/dialogs/warnings_dialog.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCursor>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSpacerItem>
#include <QSplitter>
#include <QStyle>
#include <QVBoxLayout>

#include <cstring>

#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "foundation/app.h"
#include "foundation/messages.h"
#include "foundation/sys_var_ids.h"
#include "project/project.h"
#include "project/sys_var.h"
#include "target/device.h"
#include "ui/theme/theme.h"
#include "ui/theme/ui_util.h"

namespace {

enum : int {
  CMD_EDIT_SYSVAR = 22,
  CMD_PROJECT_SET_OS_PLUGIN = 156,
};

const char kHideText[] = "Do not show these diagnostics again.";

// Attaches the plug-in to the command, merges the command's line into the project and runs it. A failed
// write keeps the fix-up on offer.
int SetOsPlugin(const QString& plugin) {
  // The argument has to be attached before the call text is fetched, because that text is the line
  // merged into the project.
  CmdTable_SetActionArgs(CMD_PROJECT_SET_OS_PLUGIN, QStringList{plugin});
  const QString line = CmdTable_GetCommandCallText(CMD_PROJECT_SET_OS_PLUGIN);
  const QString name = CmdTable_GetCommandName(CMD_PROJECT_SET_OS_PLUGIN);
  const int result = CProject::Instance()->MergeSettings(QStringList{line}, QStringList{name}, true,
                                                         CProject::Instance()->GetFilePath());
  // Runs even when the merge failed; the returned result speaks only for the project write.
  CmdTable_TriggerCommand(CMD_PROJECT_SET_OS_PLUGIN);
  return result;
}

// Stores the value in the project and also runs the edit command with it as text. Only the outcome
// of the store is returned, so 0 here means stored and says nothing about the command.
int SetVariableAndRun(int id, I64 value) {
  const int result = CProject::Instance()->SetVariable(id, value);
  CmdTable_ExecuteCommand(CMD_EDIT_SYSVAR, SysVar_GetName(id), QString::number(value));
  return result;
}

int Fixup_SetTarnixPlugin() { return SetOsPlugin(QStringLiteral("TarnixPlugin")); }

int Fixup_SetFreeRtosPlugin() {
  const U32 coreId = CDevice::GetInstance()->GetCoreId();
  // The family is the top byte of the core id, read as signed: 0x0E000000 gives 14 and so
  // FreeRTOSPlugin_CM4, while a top byte of 0xFF becomes -1 and falls to the default name.
  return SetOsPlugin(CWarningsDialog::FreeRtosPluginName(static_cast<I32>(static_cast<I8>(coreId >> 24))));
}

int Fixup_DownloadToVirtualAddresses() { return SetVariableAndRun(VAR_DOWNLOAD_ADDR, 1); }
int Fixup_DownloadToPhysicalAddresses() { return SetVariableAndRun(VAR_DOWNLOAD_ADDR, 0); }
int Fixup_UnwindByInstructionAnalysis() { return SetVariableAndRun(VAR_CALLSTACK_UNWIND_INFO_SRC, 2); }

int Fixup_HideLoadDiagnostics() {
  // Turns the true/false answer into the fix-up convention, where 0 is success and anything else
  // keeps the entry on offer.
  return App_EditPreference(PREF_SHOW_PROJECT_WARNINGS_DIALOG, 0, true, false) ? 0 : -1;
}

}  // namespace

// Several families share a plug-in, for example 8, 12 and 15. An unlisted or negative family gets
// the name without a suffix, so the result is never empty.
QString CWarningsDialog::FreeRtosPluginName(I32 coreFamily) {
  switch (coreFamily) {
    case 1:
    case 6:
      return QStringLiteral("FreeRTOSPlugin_CM0");
    case 3:
      return QStringLiteral("FreeRTOSPlugin_CM3");
    case 7:
    case 9:
    case 10:
    case 11:
      return QStringLiteral("FreeRTOSPlugin_ARM");
    case 8:
    case 12:
    case 15:
      return QStringLiteral("FreeRTOSPlugin_CA9");
    case 14:
      return QStringLiteral("FreeRTOSPlugin_CM4");
    default:
      return QStringLiteral("FreeRTOSPlugin");
  }
}

// The case numbers are catalogue ids as MatchCatalogueEntry returns them, so they must change
// together with the catalogue. Null means there is advice at most and nothing to run; AddWarning
// then leaves out the check box.
WARNING_FIXUP CWarningsDialog::GetFixupFunction(I32 id) {
  switch (id) {
    case 134:
      return &Fixup_SetTarnixPlugin;
    case 135:
      return &Fixup_SetFreeRtosPlugin;
    case 175:
      return &Fixup_DownloadToVirtualAddresses;
    case 176:
      return &Fixup_DownloadToPhysicalAddresses;
    case 177:
      return &Fixup_UnwindByInstructionAnalysis;
    case kHideDiagnosticsId:
      return &Fixup_HideLoadDiagnostics;
    default:
      return nullptr;
  }
}

// Picks the entry that shares the longest run of leading bytes with the text, so the text may
// differ from the catalogue line further on. For "Cannot open x", a line "Cannot read" shares 7
// bytes and "Cannot open %s" shares 12, so the second wins. There is no minimum length; -1 comes
// back only when no entry shares even the first byte.
I32 CWarningsDialog::MatchCatalogueEntry(const QString& text) {
  const QByteArray bytes = text.toUtf8();
  I32 best = -1;
  qsizetype bestLength = 0;
  for (I32 id = 0; id < MSG_COUNT; ++id) {
    const MSG_ENTRY* entry = Msg_GetEntry(id);
    if (!entry) continue;
    const char* line = entry->acLine;
    // Bounded by the array, so a line that fills it without a terminator is still read correctly.
    const qsizetype lineLength = static_cast<qsizetype>(strnlen(line, sizeof entry->acLine));
    qsizetype n = 0;
    while (n < bytes.size() && n < lineLength && bytes[n] == line[n]) ++n;
    // Strictly greater, so among equally long matches the lowest id stays.
    if (n > bestLength) {
      bestLength = n;
      best = id;
    }
  }
  return best;
}

CWarningsDialog::CWarningsDialog(QWidget* parent) : CDialog(parent) {
  setObjectName(QStringLiteral("WarningsDialog"));
  resize(793, 486);
  setWindowIcon(QIcon(QStringLiteral(":/Resources/Icons/document--exclamation.png")));
  setWindowTitle(QStringLiteral("Project File Warnings"));

  auto* layout = new QVBoxLayout(this);
  auto* splitter = new QSplitter(Qt::Vertical, this);
  splitter->setObjectName(QStringLiteral("splitter"));

  auto* frameWarnings = new QFrame(splitter);
  frameWarnings->setObjectName(QStringLiteral("frameWarnings"));
  frameWarnings->setFrameShape(QFrame::NoFrame);
  frameWarnings->setFrameShadow(QFrame::Raised);
  auto* warningsLayout = new QVBoxLayout(frameWarnings);
  warningsLayout->setContentsMargins(0, 0, 0, 0);
  m_labelWarnings = new QLabel(QStringLiteral("Project Load Diagnostics:"), frameWarnings);
  m_labelWarnings->setObjectName(QStringLiteral("labelWarnings"));
  m_labelWarnings->setMargin(0);
  m_listWarnings = new QListWidget(frameWarnings);
  m_listWarnings->setObjectName(QStringLiteral("listBoxWarnings"));
  m_listWarnings->setWordWrap(false);
  warningsLayout->addWidget(m_labelWarnings);
  warningsLayout->addWidget(m_listWarnings);

  m_frameActions = new QFrame(splitter);
  m_frameActions->setObjectName(QStringLiteral("frameSuggestedActions"));
  m_frameActions->setFrameShape(QFrame::NoFrame);
  m_frameActions->setFrameShadow(QFrame::Raised);
  auto* actionsLayout = new QVBoxLayout(m_frameActions);
  actionsLayout->setContentsMargins(0, 6, 0, 0);
  auto* labelActions = new QLabel(QStringLiteral("Suggested fix-ups:"), m_frameActions);
  labelActions->setObjectName(QStringLiteral("labelSuggestedActions"));
  m_listActions = new QListWidget(m_frameActions);
  m_listActions->setObjectName(QStringLiteral("listBoxActions"));
  auto* frameButtonFixup = new QFrame(m_frameActions);
  frameButtonFixup->setObjectName(QStringLiteral("frameButtonFixup"));
  auto* fixupLayout = new QHBoxLayout(frameButtonFixup);
  fixupLayout->setSpacing(20);
  fixupLayout->setContentsMargins(0, 0, 0, 0);
  m_buttonApply = new QPushButton(QStringLiteral(" Apply selected fix-ups "), frameButtonFixup);
  m_buttonApply->setObjectName(QStringLiteral("buttonApplyFixups"));
  fixupLayout->addWidget(m_buttonApply);
  fixupLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
  actionsLayout->addWidget(labelActions);
  actionsLayout->addWidget(m_listActions);
  actionsLayout->addWidget(frameButtonFixup);
  layout->addWidget(splitter);

  auto* line = new QFrame(this);
  line->setObjectName(QStringLiteral("line"));
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  layout->addWidget(line);

  auto* frameButtons = new QFrame(this);
  frameButtons->setObjectName(QStringLiteral("frameButtons"));
  auto* buttonsLayout = new QHBoxLayout(frameButtons);
  buttonsLayout->setContentsMargins(0, 6, 0, 0);
  m_buttonBox =
      new QDialogButtonBox(QDialogButtonBox::Retry | QDialogButtonBox::Ignore | QDialogButtonBox::Cancel,
                           Qt::Horizontal, frameButtons);
  m_buttonBox->setObjectName(QStringLiteral("buttonBox"));
  m_buttonBox->setCenterButtons(false);
  buttonsLayout->addWidget(m_buttonBox);
  layout->addWidget(frameButtons);

  for (QListWidget* list : {m_listWarnings, m_listActions}) {
    list->setAutoScroll(false);
    // Also holds for the warning items, which carry the editable flag: no user action opens an
    // editor on them.
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSpacing(6);
  }
  setTabOrder(m_buttonBox, m_listWarnings);
  setTabOrder(m_listWarnings, m_listActions);
  Util_ApplyDialogStyle(this);
  CmdTable_RegisterActions(this);

  m_listWarnings->clear();
  m_listActions->clear();
  // The customised flags name no close button, which leaves the button box as the visible way out.
  // Changing window flags hides a shown widget, so this belongs here, before Exec.
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::CustomizeWindowHint);
  setModal(true);

  auto* hide = new QListWidgetItem(QString::fromLatin1(kHideText));
  hide->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
  // Starts unchecked, unlike the fix-ups of AddWarning, so diagnostics are switched off only by an
  // explicit choice.
  hide->setCheckState(Qt::Unchecked);
  hide->setData(kIdRole, kHideDiagnosticsId);
  // Added first and kept last: AddWarning inserts its suggestions in front of this entry and
  // relies on it being there.
  m_listActions->addItem(hide);

  connect(m_buttonBox, &QDialogButtonBox::clicked, this, &CWarningsDialog::OnButtonClicked);
  // Connected to pressed, so the fix-ups run as the mouse button goes down, not on release.
  connect(m_buttonApply, &QPushButton::pressed, this, &CWarningsDialog::OnButtonApplyFixupsPressed);
}

void CWarningsDialog::AddWarning(const QString& text) {
  const I32 id = MatchCatalogueEntry(text);
  auto* warning = new QListWidgetItem(Util_GetIcon(QStringLiteral("exclamation-button.png")), text);
  warning->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsEnabled);
  warning->setData(kIdRole, id);
  m_listWarnings->addItem(warning);

  const MSG_ENTRY* entry = Msg_GetEntry(id);
  // A warning whose entry has no remedy text is listed without a suggestion.
  if (!entry || !entry->sRemedy || !*entry->sRemedy) return;
  QString remedy = QString::fromUtf8(entry->sRemedy);
  if (!remedy.endsWith(QLatin1Char('.'))) remedy += QLatin1Char('.');
  auto* suggestion = new QListWidgetItem(remedy);
  if (GetFixupFunction(id)) {
    suggestion->setFlags(Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsEnabled);
    suggestion->setCheckState(Qt::Checked);
  } else {
    // No check state is set, so the item reads as unchecked and the apply loop passes over it.
    suggestion->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
  }
  suggestion->setData(kIdRole, id);
  // Inserts just before the hide entry: with that one alone the count is 1 and the index 0, the
  // next suggestion goes to 1, so suggestions keep the order of their warnings.
  m_listActions->insertItem(qMax(0, m_listActions->count() - 1), suggestion);
}

// Has to run after the last setStandardButtons call, which creates new buttons with their standard
// texts. A button the box lacks is skipped, as Open is in the set the constructor makes.
void CWarningsDialog::UpdateButtons() {
  const struct {
    QDialogButtonBox::StandardButton Which;
    const char* Text;
  } texts[] = {
      {QDialogButtonBox::Ignore, " Continue "},
      {QDialogButtonBox::Open, " Edit Project File "},
      {QDialogButtonBox::Retry, " Reload Project "},
  };
  for (const auto& t : texts)
    if (QPushButton* b = m_buttonBox->button(t.Which)) b->setText(QString::fromLatin1(t.Text));
  // The apply button stays usable while at least one entry is enabled. The hide entry starts
  // enabled, so the button cannot go grey before that one has been applied.
  bool anyEnabled = false;
  for (int i = 0; i < m_listActions->count() && !anyEnabled; ++i)
    anyEnabled = m_listActions->item(i)->flags().testFlag(Qt::ItemIsEnabled);
  m_buttonApply->setEnabled(anyEnabled);
}

void CWarningsDialog::UpdateSuggestionsFrame() {
  // The frame holds the caption, the list and the apply button, so hiding it removes the three
  // together and leaves the space to the warnings.
  m_frameActions->setVisible(!m_fixupsHidden && m_listActions->count() > 0);
}

int CWarningsDialog::Exec(const QString& title, const QString& label) {
  QString windowTitle = title;
  // Allows a menu or command caption as the title: "&Reload..." becomes "Reload".
  windowTitle.remove(QStringLiteral("...")).remove(QLatin1Char('&'));
  setWindowTitle(windowTitle);
  m_labelWarnings->setText(label);
  UpdateButtons();
  UpdateSuggestionsFrame();
  m_listActions->viewport()->update();
  if (QPushButton* b = m_buttonBox->button(QDialogButtonBox::Ignore)) b->setFocus();

  QWidget* active = QApplication::activeWindow();
  // Without an active window the dialog is centred on the mouse pointer.
  const QPoint centre = active ? active->mapToGlobal(active->rect().center()) : QCursor::pos();
  QRect frame = rect();
  frame.moveCenter(centre);
  // move positions the outer frame while rect covers only the content, so the title bar height is
  // taken off. For a centre of (500, 400) and a size of 793 x 486 the content starts at (104,
  // 158); a title bar of 30 puts the window at (104, 128).
  move(frame.topLeft() - QPoint(0, style()->pixelMetric(QStyle::PM_TitleBarHeight)));
  return exec();
}

void CWarningsDialog::OnButtonClicked(QAbstractButton* button) {
  const QDialogButtonBox::StandardButton which = m_buttonBox->standardButton(button);
  // Stored before the dialog ends, because the result alone cannot tell the buttons apart: Cancel
  // and Ignore both accept, Open and Retry both reject.
  m_clickedButton = static_cast<U32>(which);
  switch (which) {
    case QDialogButtonBox::Cancel:
    case QDialogButtonBox::Close:
    case QDialogButtonBox::Ok:
    case QDialogButtonBox::Ignore:
      accept();
      break;
    case QDialogButtonBox::Open:
    case QDialogButtonBox::Retry:
      reject();
      break;
    default:
      break;
  }
}

void CWarningsDialog::OnButtonApplyFixupsPressed() {
  for (int i = 0; i < m_listActions->count(); ++i) {
    QListWidgetItem* item = m_listActions->item(i);
    // An applied entry keeps its check mark but is disabled, so pressing the button again does not
    // run it twice.
    if (item->checkState() != Qt::Checked || !item->flags().testFlag(Qt::ItemIsEnabled)) continue;
    const WARNING_FIXUP fixup = GetFixupFunction(item->data(kIdRole).toInt());
    // A fix-up that could not write the project stays on offer, so the user can try again.
    if (fixup && fixup() != 0) continue;
    // Disabling marks the entry as done and is what UpdateButtons looks at below.
    item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
  }
  UpdateButtons();
  UpdateSuggestionsFrame();
  m_listActions->viewport()->update();
}

int WarningsDialog_ShowLoadDiagnostics(const QStringList& texts, U32* clicked) {
  auto* dialog = new CWarningsDialog(Util_GetMainWindowWidget());
  QDialogButtonBox* box = dialog->GetButtonBox();
  // Replaces the constructor's set to add Open. It comes before the default button is chosen and
  // before Exec, since both work on the buttons created here.
  box->setStandardButtons(QDialogButtonBox::Open | QDialogButtonBox::Retry | QDialogButtonBox::Ignore |
                          QDialogButtonBox::Cancel);
  if (QPushButton* ignore = box->button(QDialogButtonBox::Ignore)) ignore->setDefault(true);
  for (const QString& text : texts) dialog->AddWarning(text);
  const int result =
      dialog->Exec(QStringLiteral("Project Load Diagnostics"), QStringLiteral("Project Load Diagnostics:"));
  // Read before the dialog is deleted. The caller may pass null if the result is enough: 1 for
  // accepted, 0 for rejected, as QDialog defines them.
  if (clicked) *clicked = dialog->m_clickedButton;
  delete dialog;
  return result;
}
