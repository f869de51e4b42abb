// The hex editor's view commands: item size and access width, following the item under the cursor, Go To
// and Go Back, periodic refresh, the tool bar and the context menu with its memory-zone sub-menu.
#include <QAction>
#include <QComboBox>
#include <QCursor>
#include <QDateTime>
#include <QInputDialog>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTimer>
#include <QToolBar>

#include "ui/windows/memory/hex_editor.h"

namespace {

// Carries out the view's actions and builds the context menu out of the same form actions.
// ReadCursorItem decodes the item under the cursor from the page cache, and its value then serves
// as an address to follow or as the suggested text for Go To. Go To and the refresh rate take
// their text from the action's data if it carries an argument, and ask for it otherwise. A chosen
// rate passes through the combo box, whose index selects the timer interval. UpdateActions runs
// after the history or the cursor item changes, so that what the menu offers matches them.
constexpr int kLeftMargin = 2;
// Indexed by the entry number of m_refreshBox, so both must keep the same order; the closing 0
// means no refresh.
const int kRefreshMs[] = {100, 200, 500, 1000, 2000, 5000, 0};

}  // namespace

// Works on cached bytes and leaves *value untouched on failure, so callers may use the value only
// after a true result.
bool CHexEditor::ReadItemValue(U64 address, U32 size, U64* value) const {
  // The end is tested by subtraction because address + size could wrap: with a last address of
  // 0xFFFF and size 4, 0xFFFC passes and 0xFFFD fails.
  if (size == 0 || size > 8 || address > s_maxAddr - (size - 1)) return false;
  U8 data[8] = {}, status[8] = {};
  if (m_cache.CopyOut(address, size, s_maxAddr, data, status) != 0) return false;
  U64 v = 0;
  for (U32 i = 0; i < size; ++i) {
    // One byte without valid data rejects the whole item, so no partly read value reaches a
    // caller.
    if (status[i] != HEX_BYTE_VALID) return false;
    // The bytes 12 34 give 0x1234 in big-endian order and 0x3412 in little-endian order.
    v = m_bigEndian ? (v << 8) | data[i] : v | (U64(data[i]) << (8 * i));
  }
  *value = v;
  return true;
}

bool CHexEditor::ReadCursorItem(U64* value) const {
  // Rounds the cursor down to a multiple of the item size: with 4-byte items a cursor at 0x1006
  // reads from 0x1004. The size is a divisor here and must not be 0.
  return ReadItemValue(m_cursor - m_cursor % m_itemSize, m_itemSize, value);
}

void CHexEditor::UpdateActions() {
  U64 v = 0;
  const bool readable = ReadCursorItem(&v);
  FindFormAction(QStringLiteral("pActionMemoryShowData"))->setVisible(readable);
  FindFormAction(QStringLiteral("pActionMemoryShowDasm"))->setVisible(readable);
  // Source needs more than a readable item: the host has to offer HasSrcLine and return a positive
  // result for the item's value taken as an address.
  FindFormAction(QStringLiteral("pActionMemoryShowSrc"))
      ->setVisible(readable && m_host.HasSrcLine && m_host.HasSrcLine(v) > 0);
  FindFormAction(QStringLiteral("pActionMemoryGoBack"))->setEnabled(!m_history.isEmpty());
}

// Returns 1 with *text set for a list of exactly one string, -1 for a list of another length, and
// 0 if the action is null or carries no list. Callers ask the user on 0 and give up on -1.
int CHexEditor::ActionArgument(QAction* action, QString* text) {
  const QVariant data = action ? action->data() : QVariant();
  if (data.typeId() != QMetaType::QStringList) return 0;
  const QStringList args = data.toStringList();
  if (args.size() != 1) return -1;
  *text = args.first();
  return 1;
}

// ---- item size, access width, following the item -----------------------------------------------------

void CHexEditor::OnActionDisplayFormatTriggered() {
  if (!IsEnabled()) return;
  // One slot serves four actions and finds the size by comparing sender(), so it has an effect
  // only when called through a signal. The shift yields 1, 2, 4 and 8.
  for (unsigned i = 0; i < 4; ++i)
    if (sender() == FindFormAction(QStringLiteral("pActionMemoryView%1ByteItems").arg(1u << i)))
      SetItemSize(1u << i);
}

void CHexEditor::OnActionAccessWidthTriggered() {
  if (!IsEnabled()) return;
  // Width 0 stands for automatic; the loop below covers the explicit widths.
  if (sender() == FindFormAction(QStringLiteral("pActionMemoryAccessWidthAuto"))) SetAccessWidth(0);
  for (unsigned i = 0; i < 4; ++i)
    if (sender() == FindFormAction(QStringLiteral("pActionMemoryAccess%1ByteItems").arg(1u << i)))
      SetAccessWidth(1u << i);
}

void CHexEditor::OnActionShowDataTriggered() {
  U64 v = 0;
  // Treats the item's value as a pointer: the view and cursor move there, and the old view start
  // goes into the history for Go Back.
  if (IsEnabled() && ReadCursorItem(&v)) GotoAddress(v, true, true);
}

void CHexEditor::OnActionShowDasmTriggered() {
  U64 v = 0;
  if (IsEnabled() && ReadCursorItem(&v) && m_host.ShowDasm) m_host.ShowDasm(v);
}

void CHexEditor::OnActionShowSrcTriggered() {
  U64 v = 0;
  if (IsEnabled() && ReadCursorItem(&v) && m_host.ShowSrc) m_host.ShowSrc(v);
}

// ---- Go To, Go Back ----------------------------------------------------------------------------------

QString CHexEditor::GetGotoDialogText() const {
  U64 v = 0;
  if (!ReadCursorItem(&v)) return m_lastInputText;
  // An item can be wider than an address, so the excess high bytes are cut: with 4-byte addresses
  // 0x1122334455667788 becomes 0x55667788. The test also keeps the shift below 64 bits, where it
  // would be undefined.
  if (s_addrSize < 8) v &= (1ull << (8 * s_addrSize)) - 1;
  return QStringLiteral("0x") +
         QStringLiteral("%1").arg(v, int(2 * s_addrSize), 16, QLatin1Char('0')).toUpper();
}

void CHexEditor::OnActionGotoTriggered() {
  if (!IsEnabled()) return;
  QString text;
  const int given = ActionArgument(FindFormAction(QStringLiteral("pActionMemoryGoto")), &text);
  if (given < 0) return;
  if (given == 0) {
    const QString initial = GetGotoDialogText();
    // A set AskGotoText replaces the modal dialog; an empty answer counts as cancelled in both
    // cases.
    if (AskGotoText) {
      text = AskGotoText(initial);
    } else {
      QInputDialog dialog(this);
      dialog.setWindowTitle(tr("Go To"));
      dialog.setWindowIcon(FindFormAction(QStringLiteral("pActionMemoryGoto"))->icon());
      dialog.setLabelText(
          tr("Address:      \t e.g. 0x20000000\nAddress Range:\t e.g. 0x20000000,1024\nSymbol:       \t e.g. "
             "main\nRegister:     \t e.g. R13\nExpression:   \t e.g. (MyStruct*)0x100"));
      dialog.setTextValue(initial);
      text = dialog.exec() == QDialog::Accepted ? dialog.textValue() : QString();
    }
    // Only text that was asked for is remembered, as the suggestion for a later Go To on an
    // unreadable item; an argument from the action is not.
    if (!text.isEmpty()) m_lastInputText = text;
  }
  if (text.isEmpty()) return;
  AddAddressBoxItem(text);
  // Evaluates the box's current text and not the local string, so the outcome depends on what
  // AddAddressBoxItem leaves selected.
  GoToText(m_addressBox->currentText());
}

void CHexEditor::OnActionGoBackTriggered() {
  if (!IsEnabled()) return;
  if (!m_history.isEmpty()) {
    U64 h = m_history.takeLast();
    // Addresses past the end are folded to one past the last address, the same limit GotoAddress
    // applies.
    if (h > s_maxAddr) h = s_maxAddr + 1;
    HideItemEditor();
    SetCursor(h, 0);
    SetViewStart(h);
    // Needed after takeLast, which may have emptied the history and so has to disable Go Back.
    UpdateActions();
  }
  m_toolBar->update();
}

// ---- periodic refresh --------------------------------------------------------------------------------

int CHexEditor::RefreshIndexForInterval(int ms) {
  // Rounds an interval up to the next listed rate: 300 ms gives index 2, the 500 ms entry. Zero,
  // negative and over-long intervals map to the last entry, no refresh.
  if (ms <= 0 || ms > 5000) return 6;
  for (int i = 0; i < 6; ++i)
    if (ms <= kRefreshMs[i]) return i;
  return 6;
}

void CHexEditor::SetRefreshRateText(const QString& text) {
  if (text.isEmpty()) return;
  const int index = m_refreshBox->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
  // Text that matches no entry selects the last one, which turns refreshing off.
  m_refreshBox->setCurrentIndex(index < 0 ? m_refreshBox->count() - 1 : index);
}

void CHexEditor::ShowRefreshRateBox(bool show) {
  m_refreshLabelAction->setVisible(show);
  m_refreshBoxAction->setVisible(show);
  if (show) return;
  // The interval is cleared as well as the timer stopped, because the refresh dialog preselects
  // its entry from the interval even while the timer is idle.
  m_autoUpdateTimer->setInterval(0);
  m_autoUpdateTimer->stop();
  UpdateTitle();
}

void CHexEditor::OnActionAutoRefreshTriggered() {
  if (!IsEnabled()) return;
  QString text;
  QAction* action = FindFormAction(QStringLiteral("pActionMemoryAutoRefresh"));
  const int given = ActionArgument(action, &text);
  if (given < 0) return;
  if (given == 0) {
    QStringList items;
    for (int i = 0; i < m_refreshBox->count(); ++i) items << m_refreshBox->itemText(i);
    const int current = RefreshIndexForInterval(
        m_autoUpdateTimer->isActive() || m_autoUpdateTimer->interval() ? m_autoUpdateTimer->interval() : 0);
    if (AskRefreshRate) {
      text = AskRefreshRate(items, current);
    } else {
      bool ok = false;
      QInputDialog dialog(this);
      dialog.setWindowIcon(action->icon());
      dialog.setWindowTitle(action->text().remove(QLatin1String("...")).remove(QLatin1Char('&')));
      dialog.setLabelText(tr("Interval"));
      dialog.setComboBoxItems(items);
      dialog.setTextValue(items.value(current));
      ok = dialog.exec() == QDialog::Accepted;
      text = ok ? dialog.textValue() : QString();
    }
  }
  SetRefreshRateText(text);
}

void CHexEditor::OnComboBoxRefreshRateIndexChanged() {
  if (!m_refreshBoxAction || !m_refreshBoxAction->isVisible()) return;
  const int index = m_refreshBox->currentIndex();
  const int r = index >= 0 && index < 7 ? kRefreshMs[index] : 0;
  m_autoUpdateTimer->setInterval(r);
  // While m_running is false a rate is only stored as the interval and the timer is not started.
  if (r > 0 && m_running)
    m_autoUpdateTimer->start();
  else if (r == 0)
    m_autoUpdateTimer->stop();
  UpdateTitle();
  if (r > 0) m_textEditor->setFocus();
}

void CHexEditor::OnAutoUpdateTimerTimeout() {
  // Marks age before the reload, so a change found by the reload does not age within the same
  // tick.
  AgeChangeMarks();
  ReloadPage();
}

void CHexEditor::OnActionShowToolbarTriggered() {
  if (!IsEnabled()) return;
  m_toolBar->setVisible(FindFormAction(QStringLiteral("pActionMemoryShowToolbar"))->isChecked());
  ReloadPage();
}

void CHexEditor::OnToolbarChevronClicked() {
  if (!IsEnabled()) return;
  // A click on the chevron also closes an open menu; without this half-second pause that same
  // click would open it again.
  if (QDateTime::currentMSecsSinceEpoch() - m_menuClosedMs <= 500) return;
  OnContextMenuRequested(0, m_textEditor->viewport()->mapFromGlobal(QCursor::pos()));
}

// ---- context menu ------------------------------------------------------------------------------------

void CHexEditor::AddMemZoneMenu(QMenu* menu) {
  if (!m_host.GetZones) return;
  // Room for every zone the probe may name (16 of up to 127 characters), so that no name is cut.
  char buffer[16 * 128] = {};
  const int n = m_host.GetZones(buffer, int(sizeof buffer));
  if (n == 0) return;
  // The split below reads the buffer as a C string, so the last byte is forced to be a terminator.
  buffer[sizeof buffer - 1] = 0;
  const QStringList parts = QString::fromLatin1(buffer).split(QLatin1Char(','));
  QMenu* zones = menu->addMenu(tr("Memory &Zone"));
  zones->setObjectName(QStringLiteral("pMemZoneMenu"));
  for (int i = 0; i < n; ++i) {
    QAction* a = zones->addAction(QLatin1Char(' ') + parts.value(i));
    a->setCheckable(true);
    // An empty m_zone stands for the default zone, shown by a check on the first entry.
    a->setChecked(m_zone.isEmpty() ? i == 0 : parts.value(i) == m_zone);
  }
  connect(zones, &QMenu::triggered, this, &CHexEditor::OnMemZoneMenuActionTriggered);
}

// The caller owns the returned menu. Deleting it also deletes its sub-menus but not the form
// actions, which are merely listed in it.
QMenu* CHexEditor::CreateContextMenu() {
  UpdateActions();
  auto* menu = new QMenu(this);
  const auto action = [this](const char* name) { return FindFormAction(QString::fromLatin1(name)); };
  U64 v = 0;
  const bool readable = ReadCursorItem(&v);
  QAction* copy = action("pActionMemoryCopy");
  copy->setEnabled(readable);
  menu->addAction(copy);
  QMenu* special = menu->addMenu(tr("Copy &Special"));
  for (const char* name : {"pActionMemoryCopyText", "pActionMemoryCopyHex", "pActionMemoryCopyIntList",
                           "pActionMemoryCopyBinary"})
    special->addAction(action(name));
  special->setEnabled(readable);
  menu->addSeparator();
  if (m_host.ShowSrc) menu->addAction(action("pActionMemoryShowSrc"));
  if (m_host.ShowDasm) menu->addAction(action("pActionMemoryShowDasm"));
  menu->addAction(action("pActionMemoryShowData"));
  menu->addSeparator();
  for (unsigned i = 0; i < 4; ++i)
    menu->addAction(FindFormAction(QStringLiteral("pActionMemoryView%1ByteItems").arg(1u << i)));
  menu->addSeparator();
  for (unsigned i = 0; i < 4; ++i)
    if ((1u << i) <= s_addrSize)
      menu->addAction(FindFormAction(QStringLiteral("pActionMemoryAccess%1ByteItems").arg(1u << i)));
  menu->addAction(action("pActionMemoryAccessWidthAuto"));
  AddMemZoneMenu(menu);
  menu->addSeparator();
  for (const char* name : {"pActionMemoryFill", "pActionMemorySave", "pActionMemoryLoad"})
    menu->addAction(action(name));
  menu->addSeparator();
  if (action("pActionMemoryGoBack")->isEnabled()) menu->addAction(action("pActionMemoryGoBack"));
  menu->addAction(action("pActionMemoryGoto"));
  if (m_options & 1) menu->addAction(action("pActionMemoryAutoRefresh"));
  menu->addSeparator();
  QAction* toolbar = action("pActionMemoryShowToolbar");
  // A child of a hidden window reports itself invisible, so while the editor is hidden the action
  // keeps its earlier check mark.
  toolbar->setChecked(m_toolBar->isVisible() || (!isVisible() && toolbar->isChecked()));
  menu->addAction(toolbar);
  return menu;
}

void CHexEditor::OnContextMenuRequested(int reason, QPoint pos) {
  QMenu* menu = CreateContextMenu();
  if (reason != 0) {
    const HEX_EDITOR_LAYOUT x = GetLayout();
    pos = QPoint(kLeftMargin + m_charWidth * (x.GetColumnOfByte(m_cursor, m_nibble) + 1) - 1,
                 m_lineHeight * (x.GetLineOfAddress(m_cursor) + 3) - 1);
  }
  const QPoint global = m_textEditor->viewport()->mapToGlobal(pos);
  if (RunContextMenu)
    RunContextMenu(menu, global);
  else
    menu->exec(global);
  // Taken after the menu has closed, since exec blocks until then; the chevron handler measures
  // its pause from here.
  m_menuClosedMs = QDateTime::currentMSecsSinceEpoch();
  delete menu;
}
