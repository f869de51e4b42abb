/*
 * Shows target memory as lines of address, hexadecimal items and characters, drawn by hand onto
 * the viewport of a read-only text edit. ReloadPage asks the host for the visible page,
 * ApplyMemoryData puts the answer into m_cache, and the lines it changed gather in m_dirtyLines
 * until OnPaint draws and clears them. m_changeMarks holds the age of changed bytes for colouring.
 * Cursor, selection and view start are addresses, and HEX_EDITOR_LAYOUT turns them into rows and
 * columns. Code that alters what a line shows has to mark that line dirty before it asks for a
 * repaint.
 */
#include "ui/windows/memory/hex_editor.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRegion>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSettings>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWheelEvent>
#include <cstring>

#include "foundation/format.h"
#include "ui/windows/memory/edit_overlay.h"

// Static, so the address width is shared by the editors of the process. SetAddressSize sets both
// values together, and the maximum must stay the largest address that fits the size, here 4 bytes.
U32 CHexEditor::s_addrSize = 4;
U64 CHexEditor::s_maxAddr = 0xFFFFFFFFull;

namespace {

// Entry i of both lists stands for items of 1 << i bytes. SetAddressSize, SetItemSize and
// SetAccessWidth rely on this order, which SizeIndex shares.
const char* const kViewActions[] = {"pActionMemoryView1ByteItems", "pActionMemoryView2ByteItems",
                                    "pActionMemoryView4ByteItems", "pActionMemoryView8ByteItems"};
const char* const kAccessActions[] = {"pActionMemoryAccess1ByteItems", "pActionMemoryAccess2ByteItems",
                                      "pActionMemoryAccess4ByteItems", "pActionMemoryAccess8ByteItems"};

// The form's actions: object name, text, tool tip, status tip (null: as the tool tip, or the text when the
// tool tip is null too), shortcut, icon (":/Icons/" + name + ".png"), checkable.
struct ACTION_ROW {
  // Also the key by which the rest of the code finds the action. FindFormAction results are used
  // without a null check, so a name changed here must change in the other name tables, the handler
  // table and the direct lookups too.
  const char* Name;
  const char* Text;
  const char* ToolTip;
  const char* StatusTip;
  const char* Shortcut;
  const char* Icon;
  bool Checkable;
};
const ACTION_ROW kActions[] = {
    {"pActionMemoryView1ByteItems", "Display &1 Byte Items", "Display 1 Byte Items", nullptr, "Ctrl+1",
     "notification-counter", true},
    {"pActionMemoryView2ByteItems", "Display &2 Byte Items", "Display 2 Byte Items", nullptr, "Ctrl+2",
     "notification-counter-02", true},
    {"pActionMemoryView4ByteItems", "Display &4 Byte Items", "Display 4 Byte Items", nullptr, "Ctrl+3",
     "notification-counter-04", true},
    {"pActionMemoryView8ByteItems", "Display &8 Byte Items", "Display 8 Byte Items", nullptr, "Ctrl+4",
     "notification-counter-08", true},
    {"pActionMemoryAccess1ByteItems", "Access 1 Byte Items", nullptr, nullptr, nullptr,
     "notification-counter-blue", true},
    {"pActionMemoryAccess2ByteItems", "Access 2 Byte Items", nullptr, nullptr, nullptr,
     "notification-counter-02-blue", true},
    {"pActionMemoryAccess4ByteItems", "Access 4 Byte Items", nullptr, nullptr, nullptr,
     "notification-counter-04-blue", true},
    {"pActionMemoryAccess8ByteItems", "Access 8 Byte Items", nullptr, nullptr, nullptr,
     "notification-counter-08-blue", true},
    {"pActionMemoryAccessWidthAuto", "Automatic Access Width", nullptr, nullptr, nullptr,
     "notification-counter-0-blue", true},
    {"pActionMemoryFill", "&Fill...", "Fill Memory Area", nullptr, "Ctrl+I", "document--pencil", false},
    {"pActionMemoryLoad", "&Load...", "Load Memory Data from File", nullptr, "Ctrl+L", "drive-upload", false},
    {"pActionMemorySave", "Sav&e...", "Save Memory Data to File", nullptr, "Ctrl+E", "drive-download", false},
    {"pActionMemoryGoto", "&Go To...", "Go To Memory Location", nullptr, "Ctrl+G", "go-to", false},
    {"pActionMemoryAutoRefresh", "Periodic &Refresh...", "Set Auto Refresh Interval", nullptr, "Ctrl+R",
     "clock-select", false},
    {"pActionMemoryShowToolbar", "&Toolbar", "Show/Hide Toolbar", "Toggles the Memory Window Toolbar",
     nullptr, nullptr, true},
    {"pActionMemoryCopy", "&Copy", "Copy", "Copy", "Ctrl+C", nullptr, false},
    {"pActionMemoryPaste", "&Paste", "Paste", "Paste", "Ctrl+V", nullptr, false},
    {"pActionMemoryCopyText", "Copy &Text", "Copy Text", "Copy As Text", nullptr, nullptr, false},
    {"pActionMemoryCopyHex", "Copy &Hex", "Copy Hex", "Copy Hex", nullptr, nullptr, false},
    {"pActionMemoryCopyBinary", "Copy &Binary", "Copy Binary", "Copy Raw Binary Data", nullptr, nullptr,
     false},
    {"pActionMemoryCopyIntList", "Copy Hex As C &Initializer", "Copy Hex as C &Initializer",
     "Copy As C Initializer", nullptr, nullptr, false},
    {"pActionMemoryGoBack", "&Go Back", "Return to previous address", nullptr, "Alt+Left", "go-back", false},
    {"pActionMemoryShowData", "&Show Data", "Show Data", nullptr, "Ctrl+T", "document-binary", false},
    {"pActionMemoryShowDasm", "&Show Disassembly", "Show Disassembly", nullptr, "Ctrl+D", "document-block",
     false},
    {"pActionMemoryShowSrc", "&Show Source", "Show Source", nullptr, "Ctrl+U", "document-attribute-c", false},
};
const char* const kRefreshChoices[] = {" 100 ms", " 200 ms", " 500 ms", " 1 s", " 2 s", " 5 s", " off"};

// LoadSettings and SaveSettings pair keys and values by position, so a new key goes at the end of
// the list and into both methods, the defaults included.
QStringList SettingKeys() {
  return QStringLiteral(
             "Base Address,Bytes Per Item,Access Width,Show Toolbar,Address Box Items,Last Input Text")
      .split(QLatin1Char(','));
}

// Returns -1 for other sizes, including the 0 that means automatic access width; comparing i with
// -1 then unchecks the four width actions.
int SizeIndex(unsigned n) { return n == 1 ? 0 : n == 2 ? 1 : n == 4 ? 2 : n == 8 ? 3 : -1; }

}  // namespace

CHexEditor::CHexEditor(QWidget* parent, Qt::WindowFlags flags, const QString& objectName,
                       const CHexEditorHostApi& host)
    : QMainWindow(parent, flags), m_host(host) {
  setObjectName(objectName);
  // BuildForm creates the widgets that the later calls use without checks. The window is still
  // hidden here, so GetBytesPerPage is 0 and the ReloadPage calls made on the way read nothing;
  // the Show event of the text editor asks for the page again.
  BuildForm();
  SetFont(QApplication::font());
  SetAccessWidth(0);
  InvalidateCache();
  LoadSettings();
  UpdateTitle();
}

CHexEditor::~CHexEditor() {
  // Typed bytes not yet written still reach the target.
  FlushEdits();
  SaveSettings();
}

void CHexEditor::BuildForm() {
  setObjectName(objectName().isEmpty() ? QStringLiteral("HexEditor") : objectName());
  resize(555, 396);
  auto* central = new QWidget(this);
  central->setObjectName(QStringLiteral("pCentralWidget"));
  auto* layout = new QHBoxLayout(central);
  layout->setObjectName(QStringLiteral("pHLayout"));
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  m_textEditor = new QPlainTextEdit(central);
  m_textEditor->setObjectName(QStringLiteral("pTextEditor"));
  m_textEditor->setReadOnly(true);
  // Text interaction is off because cursor, selection and typing are handled by this class through
  // the event filters installed below, and the viewport's Paint events are answered in
  // eventFilter.
  m_textEditor->setTextInteractionFlags(Qt::NoTextInteraction);
  m_textEditor->setFocusPolicy(Qt::StrongFocus);
  m_textEditor->setContextMenuPolicy(Qt::CustomContextMenu);
  m_textEditor->setFrameShape(QFrame::Box);
  m_textEditor->setFrameShadow(QFrame::Sunken);
  m_textEditor->viewport()->setCursor(Qt::IBeamCursor);
  m_textEditor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_textEditor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  m_textEditor->setMinimumWidth(25 * m_charWidth);
  m_textEditor->setAcceptDrops(true);
  m_textEditor->viewport()->setAcceptDrops(true);
  // Lines not repainted keep their pixels.
  m_textEditor->viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  m_textEditor->document()->setDocumentMargin(2);
  QPalette palette = m_textEditor->palette();
  palette.setColor(QPalette::Disabled, QPalette::Base, palette.color(QPalette::Active, QPalette::Base));
  m_textEditor->setPalette(palette);
  m_scrollBar = new QScrollBar(Qt::Vertical, central);
  m_scrollBar->setObjectName(QStringLiteral("pScrollBar"));
  m_scrollBar->setRange(0, 100);
  layout->addWidget(m_textEditor);
  layout->addWidget(m_scrollBar);
  setCentralWidget(central);
  setFocusProxy(m_textEditor);
  setContextMenuPolicy(Qt::CustomContextMenu);
  m_textEditor->viewport()->installEventFilter(this);
  m_textEditor->installEventFilter(this);

  for (const ACTION_ROW& row : kActions) {
    auto* a = new QAction(this);
    a->setObjectName(QString::fromLatin1(row.Name));
    const QString text = QCoreApplication::translate("HexEditor", row.Text);
    const QString tip = row.ToolTip ? QCoreApplication::translate("HexEditor", row.ToolTip) : text;
    a->setText(text);
    a->setToolTip(tip);
    a->setStatusTip(row.StatusTip ? QCoreApplication::translate("HexEditor", row.StatusTip) : tip);
    if (row.Shortcut) a->setShortcut(QKeySequence(QString::fromLatin1(row.Shortcut)));
    if (row.Icon) a->setIcon(QIcon(QStringLiteral(":/Icons/%1.png").arg(QString::fromLatin1(row.Icon))));
    a->setCheckable(row.Checkable);
    // Limits the shortcut to a focus within this widget, so several editors in one window can
    // carry the same keys. The copy action alone is widened to the whole window below.
    a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(a);
  }
  FindFormAction(QStringLiteral("pActionMemoryCopy"))->setShortcutContext(Qt::WindowShortcut);
  FindFormAction(QStringLiteral("pActionMemoryView1ByteItems"))->setChecked(true);
  FindFormAction(QStringLiteral("pActionMemoryAccess1ByteItems"))->setChecked(true);
  BuildToolBar();

  for (const char* name : kViewActions)
    connect(FindFormAction(QString::fromLatin1(name)), &QAction::triggered, this,
            &CHexEditor::OnActionDisplayFormatTriggered);
  for (const char* name : kAccessActions)
    connect(FindFormAction(QString::fromLatin1(name)), &QAction::triggered, this,
            &CHexEditor::OnActionAccessWidthTriggered);
  const std::pair<const char*, void (CHexEditor::*)()> handlers[] = {
      {"pActionMemoryAccessWidthAuto", &CHexEditor::OnActionAccessWidthTriggered},
      {"pActionMemoryShowData", &CHexEditor::OnActionShowDataTriggered},
      {"pActionMemoryShowDasm", &CHexEditor::OnActionShowDasmTriggered},
      {"pActionMemoryShowSrc", &CHexEditor::OnActionShowSrcTriggered},
      {"pActionMemoryGoto", &CHexEditor::OnActionGotoTriggered},
      {"pActionMemoryGoBack", &CHexEditor::OnActionGoBackTriggered},
      {"pActionMemoryAutoRefresh", &CHexEditor::OnActionAutoRefreshTriggered},
      {"pActionMemoryShowToolbar", &CHexEditor::OnActionShowToolbarTriggered},
      {"pActionMemoryCopy", &CHexEditor::OnActionCopyTriggered},
      {"pActionMemoryCopyHex", &CHexEditor::OnActionCopyHexTriggered},
      {"pActionMemoryCopyText", &CHexEditor::OnActionCopyTextTriggered},
      {"pActionMemoryCopyBinary", &CHexEditor::OnActionCopyBinaryTriggered},
      {"pActionMemoryCopyIntList", &CHexEditor::OnActionCopyIntListTriggered},
      {"pActionMemoryPaste", &CHexEditor::OnActionPasteTriggered},
      {"pActionMemoryFill", &CHexEditor::OnActionFillTriggered},
      {"pActionMemoryLoad", &CHexEditor::OnActionLoadTriggered},
      {"pActionMemorySave", &CHexEditor::OnActionSaveTriggered},
  };
  for (const auto& [name, handler] : handlers)
    connect(FindFormAction(QString::fromLatin1(name)), &QAction::triggered, this, handler);
  connect(m_scrollBar, &QScrollBar::actionTriggered, this, &CHexEditor::OnScrollbarActionTriggered);
  connect(m_scrollBar, &QScrollBar::sliderReleased, this, &CHexEditor::OnScrollbarReleased);
  connect(m_textEditor, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { OnContextMenuRequested(0, pos); });

  m_autoUpdateTimer = new QTimer(this);
  m_autoUpdateTimer->setInterval(0);
  connect(m_autoUpdateTimer, &QTimer::timeout, this, &CHexEditor::OnAutoUpdateTimerTimeout);
  // Single shot, so starting it again while it runs pushes the timeout back, and a series of quick
  // starts ends in one call, 500 ms after the last. The resize timer works the same way.
  m_editUpdateTimer = new QTimer(this);
  m_editUpdateTimer->setSingleShot(true);
  m_editUpdateTimer->setInterval(500);
  connect(m_editUpdateTimer, &QTimer::timeout, this, &CHexEditor::OnEditUpdateTimerTimeout);
  m_autoScrollTimer = new QTimer(this);
  m_autoScrollTimer->setInterval(20);
  connect(m_autoScrollTimer, &QTimer::timeout, this, &CHexEditor::OnAutoScrollSelectionTimerTimeout);
  m_resizeTimer = new QTimer(this);
  m_resizeTimer->setSingleShot(true);
  m_resizeTimer->setInterval(500);
  connect(m_resizeTimer, &QTimer::timeout, this, &CHexEditor::OnResizeTimerTimeout);

  m_overlay = new CEditOverlay(m_textEditor);
  connect(m_overlay, &CEditOverlay::Closed, this, &CHexEditor::OnItemEditingFinished);
}

void CHexEditor::BuildToolBar() {
  m_toolBar = new QToolBar(this);
  m_toolBar->setObjectName(QStringLiteral("pToolBar"));
  m_toolBar->setMovable(false);
  m_toolBar->setMaximumHeight(24);
  m_toolBar->setIconSize(QSize(16, 16));
  m_toolBar->setAutoFillBackground(true);
  addToolBar(Qt::TopToolBarArea, m_toolBar);
  m_toolBar->installEventFilter(this);
  m_toolBar->addWidget(new QLabel(tr(" Go To:  "), m_toolBar));
  m_addressBox = new QComboBox(m_toolBar);
  m_addressBox->setObjectName(QStringLiteral("pAddressBox"));
  m_addressBox->setEditable(true);
  m_addressBox->setFrame(false);
  m_addressBox->setInsertPolicy(QComboBox::NoInsert);
  m_addressBox->setMinimumContentsLength(7);
  m_addressBox->completer()->setCaseSensitivity(Qt::CaseSensitive);
  m_addressBox->lineEdit()->setAcceptDrops(true);
  m_addressBox->lineEdit()->installEventFilter(this);
  m_toolBar->addWidget(m_addressBox);
  m_toolBar->addWidget(new QLabel(QStringLiteral(" "), m_toolBar));
  m_toolBar->addAction(FindFormAction(QStringLiteral("pActionMemoryGoBack")));
  m_toolBar->addSeparator();
  for (const char* const* names : {kViewActions, kAccessActions})
    for (int i = 0; i < 4; ++i) m_toolBar->addAction(FindFormAction(QString::fromLatin1(names[i])));
  for (const char* name :
       {"pActionMemoryAccessWidthAuto", "pActionMemoryFill", "pActionMemoryLoad", "pActionMemorySave"})
    m_toolBar->addAction(FindFormAction(QString::fromLatin1(name)));
  m_refreshLabel = new QLabel(tr(" Periodic Refresh: "), m_toolBar);
  m_refreshLabelAction = m_toolBar->addWidget(m_refreshLabel);
  m_refreshBox = new QComboBox(m_toolBar);
  m_refreshBox->setObjectName(QStringLiteral("pRefreshBox"));
  m_refreshBox->setFrame(false);
  for (const char* choice : kRefreshChoices) m_refreshBox->addItem(QString::fromLatin1(choice));
  // Selected before the signal is connected, so building the tool bar does not run the refresh
  // handler.
  m_refreshBox->setCurrentIndex(6);
  m_refreshBox->installEventFilter(this);
  m_refreshBoxAction = m_toolBar->addWidget(m_refreshBox);
  connect(m_refreshBox, &QComboBox::currentIndexChanged, this,
          &CHexEditor::OnComboBoxRefreshRateIndexChanged);
  connect(m_addressBox->lineEdit(), &QLineEdit::returnPressed, this, &CHexEditor::OnAddrBoxEditingFinished);
  connect(m_addressBox, &QComboBox::activated, this, &CHexEditor::OnAddrBoxEditingFinished);
  if (auto* chevron = m_toolBar->findChild<QToolButton*>(QStringLiteral("qt_toolbar_ext_button")))
    connect(chevron, &QToolButton::clicked, this, &CHexEditor::OnToolbarChevronClicked);
  // Tab order: the address box, the tool buttons in tool-bar order (Tab only), the refresh-rate box.
  QWidget* previous = m_addressBox;
  for (QAction* a : m_toolBar->actions()) {
    auto* button = qobject_cast<QToolButton*>(m_toolBar->widgetForAction(a));
    if (!button) continue;
    button->setFocusPolicy(Qt::TabFocus);
    setTabOrder(previous, button);
    previous = button;
  }
  setTabOrder(previous, m_refreshBox);
}

QAction* CHexEditor::FindFormAction(const QString& name) const {
  return findChild<QAction*>(name, Qt::FindDirectChildrenOnly);
}

// ---- geometry ----------------------------------------------------------------------------------------

void CHexEditor::SetAddressSize(U8 n) {
  if (n != 1 && n != 2 && n != 4 && n != 8) n = 4;
  s_addrSize = n;
  // Shifting a 64-bit value by 64 is undefined, hence the special case for 8 bytes; for 4 the
  // result is (1 << 32) - 1, or 0xFFFFFFFF.
  s_maxAddr = n == 8 ? ~0ull : (1ull << (8 * n)) - 1;
  for (int i = 0; i < 4; ++i) {
    // Items wider than an address are not offered: with 2-byte addresses the 4 and 8 byte actions
    // disappear.
    const bool fits = (1u << i) <= n;
    FindFormAction(QString::fromLatin1(kViewActions[i]))->setVisible(fits);
    FindFormAction(QString::fromLatin1(kAccessActions[i]))->setVisible(fits);
  }
  FindFormAction(QStringLiteral("pActionMemoryAccessWidthAuto"))->setVisible(true);
  ReloadPage();
}

void CHexEditor::SetItemSize(unsigned n) {
  if (SizeIndex(n) < 0) n = 1;
  m_itemSize = static_cast<U8>(n);
  for (int i = 0; i < 4; ++i)
    FindFormAction(QString::fromLatin1(kViewActions[i]))->setChecked(i == SizeIndex(n));
  MarkAllLinesDirty();
  // The item size can change the bytes per line and with it the page size; then the cached page no
  // longer fits and is read again. With an equal page size the cached bytes are just laid out
  // anew.
  if (GetBytesPerPage() != m_cache.GetSize())
    ReloadPage();
  else
    m_textEditor->viewport()->update();
}

void CHexEditor::SetAccessWidth(unsigned n) {
  if (SizeIndex(n) < 0) n = 0;
  // Typed bytes still waiting are to be written with the old width, since MakeRequest puts the
  // current m_accessWidth into the request.
  FlushEdits();
  m_accessWidth = static_cast<U8>(n);
  for (int i = 0; i < 4; ++i)
    FindFormAction(QString::fromLatin1(kAccessActions[i]))->setChecked(i == SizeIndex(n));
  FindFormAction(QStringLiteral("pActionMemoryAccessWidthAuto"))->setChecked(n == 0);
  // The flag is up just for the request that ReloadPage makes, which carries a copy of it; later
  // requests must not report a change.
  m_accessWidthChanged = 1;
  ReloadPage();
  m_accessWidthChanged = 0;
}

U32 CHexEditor::GetBytesPerLine() const {
  return HEX_EDITOR_LAYOUT::BytesPerLineForWidth(m_textEditor->width(), m_charWidth, s_addrSize, m_itemSize);
}

I32 CHexEditor::GetVisibleLines() const {
  if (!isVisible() || m_lineHeight <= 0) return 0;
  // The extra line is the one cut off at the bottom: a height of 300 with lines of 16 gives 18 + 1
  // = 19. A hidden window has no lines, which makes the page size 0 and turns ReloadPage into a
  // mere repaint request.
  return (m_textEditor->height() % 65536) / m_lineHeight + 1;
}

U32 CHexEditor::GetBytesPerPage() const {
  const I32 lines = GetVisibleLines();
  return lines > 0 ? GetBytesPerLine() * static_cast<U32>(lines) : 0;
}

HEX_EDITOR_LAYOUT CHexEditor::GetLayout() const {
  HEX_EDITOR_LAYOUT l;
  l.AddrSize = s_addrSize;
  l.MaxAddr = s_maxAddr;
  l.ItemSize = m_itemSize;
  l.BytesPerLine = GetBytesPerLine();
  l.BigEndian = m_bigEndian;
  l.ViewStart = m_cache.GetViewStart();
  return l;
}

void CHexEditor::SetFont(const QFont& font) {
  QMainWindow::setFont(font);
  // Qt 6 has no integer-metrics strategy: full hinting gives whole-pixel advances for the fixed fonts.
  QFont integral = font;
  integral.setHintingPreference(QFont::PreferFullHinting);
  const QFontMetrics metrics(integral);
  m_lineHeight = metrics.height();
  // The width of one character cell: CellRect multiplies columns by it and PaintLine sets glyphs
  // on their cells, so the layout assumes a fixed-pitch font.
  m_charWidth = metrics.horizontalAdvance(QLatin1Char('0'));
  m_textEditor->setFont(integral);
  m_toolBar->setFixedHeight(QFontMetrics(QMainWindow::font()).height() + 11);
  MarkAllLinesDirty();
  m_textEditor->viewport()->update();
}

// ---- memory ------------------------------------------------------------------------------------------

HEX_MEM_REQUEST CHexEditor::MakeRequest(U64 address, U64 length) const {
  HEX_MEM_REQUEST r;
  r.Address = address;
  r.Length = length;
  r.BytesPerLine = GetBytesPerLine();
  r.AccessWidth = m_accessWidth;
  r.AccessWidthChanged = m_accessWidthChanged;
  // The zone goes out as UTF-8 cut to 63 bytes, and memcpy brings no terminator; the end of the
  // string rests on how HEX_MEM_REQUEST initialises acZone.
  const QByteArray zone = m_zone.toUtf8().left(63);
  std::memcpy(r.acZone, zone.constData(), static_cast<size_t>(zone.size()));
  return r;
}

void CHexEditor::ReloadPage() {
  U64 n = GetBytesPerPage();
  const U64 start = m_cache.GetViewStart();
  // Cuts the page at the highest address. With 4-byte addresses, start 0xFFFFFF00 and n 0x200,
  // s_maxAddr - n is 0xFFFFFDFF, so n becomes 0x100. A start beyond the highest address, which
  // LoadSettings can set, leaves nothing to read.
  if (n > 0 && (start > s_maxAddr || start > s_maxAddr - n))
    n = start > s_maxAddr ? 0 : s_maxAddr - start + 1;
  if (n == 0) {
    MarkAllLinesDirty();
    m_textEditor->viewport()->update();
    return;
  }
  if (m_host.ReadMemAsync) {
    m_host.ReadMemAsync(this, MakeRequest(start, n));
    return;
  }
  // Statuses begin as HEX_BYTE_NO_DATA, so bytes that the host leaves untouched, or a host without
  // ReadMem, still give a page that can be applied. The result of ReadMemory is not needed for
  // that.
  std::vector<U8> data(n, 0), status(n, HEX_BYTE_NO_DATA);
  ReadMemory(start, n, data.data(), status.data());
  ApplyMemoryData(start, n, data.data(), status.data());
}

// The geometry is taken when the data arrives and not when it was requested, so the cache gets the
// answer together with the view as it is now. Apply is handed m_dirtyLines and m_changeMarks to
// update; when it ignores or drops the data, nothing is repainted.
void CHexEditor::ApplyMemoryData(U64 address, U64 length, const U8* data, const U8* status) {
  HEX_PAGE_GEOMETRY g;
  g.BytesPerLine = GetBytesPerLine();
  g.VisibleLines = GetVisibleLines();
  g.MaxAddr = s_maxAddr;
  const CHexPageCache::APPLY_RESULT r =
      m_cache.Apply(g, address, length, data, status, m_dirtyLines, m_changeMarks);
  if (r == CHexPageCache::APPLY_IGNORED || r == CHexPageCache::APPLY_DROPPED) return;
  if (r == CHexPageCache::APPLY_INVALIDATED) InvalidateCache();
  // Only the lines whose bytes changed: a refresh that changes nothing paints nothing.
  UpdateDirtyLines();
  UpdateScrollBar();
}

void CHexEditor::UpdateScrollBar() {
  const int position = CHexPageCache::ScrollBarPosition(m_cache.GetViewStart(), s_maxAddr, GetBytesPerPage(),
                                                        GetBytesPerLine());
  if (m_scrollBar->value() != position) m_scrollBar->setValue(position);
}

int CHexEditor::ReadMemory(U64 address, U64 length, U8* data, U8* status) {
  if (!m_host.ReadMem || length == 0 || !data) return 0;
  return m_host.ReadMem(MakeRequest(address, length), data, status);
}

int CHexEditor::WriteMemory(U64 address, U64 length, const U8* data) {
  return WriteRequest(MakeRequest(address, length), data);
}

int CHexEditor::WriteRequest(const HEX_MEM_REQUEST& request, const U8* data) {
  // A missing writer, a length of 0 and null data count as a failed write and are logged like one.
  // A declined write is told apart by its own code and is not logged here.
  const int r = m_host.WriteMem && request.Length != 0 && data ? m_host.WriteMem(request, data) : -1;
  if (r == HEX_WRITE_DECLINED) {
    // Not written: the edit gives way to what memory holds.
    InvalidateCache();
    return r;
  }
  if (r < 0 && m_host.Log) m_host.Log(QStringLiteral("failed to write target memory"), 2);
  return r;
}

// The cached bytes stay and no read is started: the change marks go, and the visible lines are
// painted again from what m_cache holds.
void CHexEditor::InvalidateCache() {
  m_changeMarks.clear();
  MarkAllLinesDirty();
  m_textEditor->viewport()->update();
}

void CHexEditor::MarkAllLinesDirty() {
  // A hidden window has no lines, so nothing is added then; OnPaint treats an empty set as an
  // expose and paints the lines that the region covers.
  const I32 lines = GetVisibleLines();
  for (I32 i = 0; i < lines; ++i) m_dirtyLines.insert(i);
}

void CHexEditor::SetViewStart(U64 address) {
  m_cache.SetViewStart(address);
  m_cache.Reset();
  ReloadPage();
  UpdateTitle();
}

// ---- settings, address box, title --------------------------------------------------------------------

void CHexEditor::LoadSettings() {
  const QStringList keys = SettingKeys();
  QVariantList values;
  if (m_host.LoadSettings) {
    m_host.LoadSettings(objectName(), keys, values);
  } else {
    QSettings settings;
    settings.beginGroup(QStringLiteral("AppData"));
    settings.beginGroup(objectName());
    const QVariant defaults[] = {qulonglong(0), 1u, 0u, true, QStringList(), QStringLiteral("0")};
    for (int i = 0; i < keys.size(); ++i) values << settings.value(keys[i], defaults[i]);
  }
  while (values.size() < keys.size()) values << QVariant();
  // After the padding above, indexes 0 to 5 exist even when the host returned fewer values. An
  // invalid QVariant reads as 0, which SetItemSize turns into 1 byte and SetAccessWidth takes as
  // automatic.
  U64 base = values[0].toULongLong();
  // An address beyond the range is parked one past the highest, where ReloadPage finds nothing to
  // read. With 8-byte addresses the test cannot be true, so the addition does not wrap.
  if (base > s_maxAddr) base = s_maxAddr + 1;
  m_cursor = base;
  SetViewStart(base);
  SetItemSize(values[1].toUInt());
  SetAccessWidth(values[2].toUInt());
  const bool toolbar = values[3].toBool();
  FindFormAction(QStringLiteral("pActionMemoryShowToolbar"))->setChecked(toolbar);
  m_toolBar->setVisible(toolbar);
  ReloadPage();
  SetAddressBoxItems(values[4].toStringList());
  // A store without the key keeps the first text, "0".
  if (!values[5].toString().isEmpty()) m_lastInputText = values[5].toString();
}

void CHexEditor::SaveSettings() {
  const QStringList keys = SettingKeys();
  const QVariantList values = {qulonglong(m_cache.GetViewStart()),
                               unsigned(m_itemSize),
                               unsigned(m_accessWidth),
                               FindFormAction(QStringLiteral("pActionMemoryShowToolbar"))->isChecked(),
                               GetAddressBoxItems(),
                               m_lastInputText};
  if (m_host.SaveSettings) {
    m_host.SaveSettings(objectName(), keys, values);
    return;
  }
  QSettings settings;
  settings.beginGroup(QStringLiteral("AppData"));
  settings.beginGroup(objectName());
  for (int i = 0; i < keys.size(); ++i) settings.setValue(keys[i], values[i]);
}

// Digits go to upper case but a 0x prefix stays: 0x20ab becomes 0x20AB. Text that is not a
// hexadecimal number, such as main, is returned unchanged, since case can matter in a name. A name
// made of hexadecimal digits, such as add, reads as a number and becomes ADD.
QString CHexEditor::NormalizeHexText(const QString& text) {
  bool ok = false;
  text.toULongLong(&ok, 16);
  if (!ok) return text;
  if (text.startsWith(QStringLiteral("0x"))) return QStringLiteral("0x") + text.mid(2).toUpper();
  return text.toUpper();
}

void CHexEditor::AddAddressBoxItem(const QString& raw) {
  const QString text = NormalizeHexText(raw);
  m_addressBox->lineEdit()->setText(text);
  QStringList items = GetAddressBoxItems();
  // The newest text stands first: a repeated one moves to the front, and with ten entries a new
  // one pushes out the last before it is prepended.
  if (items.contains(text))
    items.removeAll(text);
  else if (items.size() > 9)
    items.removeLast();
  items.prepend(text);
  SetAddressBoxItems(items);
  m_addressBox->lineEdit()->setText(text);
}

void CHexEditor::SetAddressBoxItems(const QStringList& items) {
  if (!m_addressBox) return;
  m_addressBoxReady = false;
  m_addressBox->clear();
  for (const QString& t : items) m_addressBox->addItem(NormalizeHexText(t));
  m_addressBoxReady = true;
}

QStringList CHexEditor::GetAddressBoxItems() const {
  QStringList items;
  for (int i = 0; i < m_addressBox->count(); ++i) items << m_addressBox->itemText(i);
  return items;
}

void CHexEditor::SetZoneName(const QString& zone) {
  // Pending bytes belong to the old zone, and MakeRequest reads m_zone when a write is made, so
  // they have to go out before the name changes.
  FlushEdits();
  m_zone = zone.left(127);
  UpdateTitle();
}

void CHexEditor::UpdateTitle() {
  QString title =
      objectName() + QStringLiteral(" @ ") +
      QStringLiteral("%1").arg(m_cache.GetViewStart(), int(2 * s_addrSize), 16, QLatin1Char('0')).toUpper();
  if (m_autoUpdateTimer && m_autoUpdateTimer->isActive())
    title += QStringLiteral(", ") + m_refreshBox->currentText().trimmed() + QStringLiteral(" refresh");
  if (!m_zone.isEmpty()) title += QStringLiteral(", Zone: ") + m_zone;
  if (title == windowTitle()) return;
  setWindowTitle(title);
  if (parentWidget() && parentWidget()->parentWidget()) parentWidget()->parentWidget()->setWindowTitle(title);
}

void CHexEditor::LogInfo(const QString& text) {
  if (m_host.Log) m_host.Log(text, 1);
}

void CHexEditor::LogWarning(const QString& text) {
  if (m_host.Log) m_host.Log(text, 2);
}

// ---- painting ----------------------------------------------------------------------------------------

namespace {

constexpr int kLeftMargin = 2;
constexpr QRgb kCursorInSelection = 0xFF778899;
// Indexed by age - 1: the most recent changes are brightest, and from age 4 on there is no colour.
const QRgb kAgeColors[] = {0xFFFF0000, 0xFFAA0000, 0xFF770000};

}  // namespace

// A mark starts at age 1 and AgeChangeMarks raises it; marking a byte again sets it back to 1.
void CHexEditor::MarkChanged(U64 start, U64 length) {
  if (length == 0) return;
  const U64 end = start > s_maxAddr - length ? s_maxAddr : start + length;
  for (U64 a = start; a < end; ++a) m_changeMarks.insert(a, 1);
}

// Ages rise from 1 to 5 and stop there. Colours belong to ages 1 to 3, but a visible byte that has
// just reached 4 still marks its line, because its colour has to be painted away once; at 5 it
// needs nothing more.
void CHexEditor::AgeChangeMarks() {
  for (auto it = m_changeMarks.begin(); it != m_changeMarks.end(); ++it)
    if (it.value() <= 4) ++it.value();
  const U32 l = GetBytesPerLine();
  const U64 size = m_cache.GetSize();
  if (l == 0 || size == 0) return;
  const U64 start = m_cache.GetViewStart();
  const U64 last = start > s_maxAddr - (size - 1) ? s_maxAddr : start + size - 1;
  for (auto it = m_changeMarks.lowerBound(start); it != m_changeMarks.end() && it.key() <= last; ++it)
    if (it.value() >= 1 && it.value() <= 4) m_dirtyLines.insert(static_cast<I32>((it.key() - start) / l));
  m_textEditor->viewport()->update();
}

void CHexEditor::SetCursor(U64 address, U8 nibble) {
  const HEX_EDITOR_LAYOUT layout = GetLayout();
  // Read before m_cursor changes: the old line must be repainted too, or its cursor cells would
  // stay on the screen.
  const I32 before = layout.GetLineOfAddress(m_cursor);
  m_cursor = address;
  m_nibble = nibble ? 1 : 0;
  const I32 after = layout.GetLineOfAddress(m_cursor);
  // The old and the new cursor line are repainted; lines already waiting for their paint (a read that
  // changed them) keep waiting, else they would keep stale pixels.
  const bool shown = m_textEditor->isVisible();
  const I32 limit = m_lineHeight > 0 ? m_textEditor->height() / m_lineHeight + 1 : 0;
  for (I32 line : {before, after})
    if (line >= 0 && shown && line < limit) m_dirtyLines.insert(line);
  m_textEditor->viewport()->update();
  UpdateActions();
  if (m_host.OnChanged) m_host.OnChanged();
}

// A length of 0 is ignored and leaves the present selection as it is; ClearSelection removes it.
// Both ends are inclusive, so 0x100 with length 0x10 ends at 0x10F. An end past the highest
// address is clamped, while m_selLength keeps the length asked for.
void CHexEditor::SetSelection(U64 start, U64 length) {
  if (length == 0) return;
  m_selAnchor = start;
  m_selEnd = length - 1 > s_maxAddr - start ? s_maxAddr : start + length - 1;
  m_selLength = length;
  m_dragging = false;
  MarkAllLinesDirty();
  m_textEditor->viewport()->update();
  if (m_host.OnChanged) m_host.OnChanged();
}

void CHexEditor::ClearSelection() {
  // A length of 0 is what means no selection; anchor and end at 0 would by themselves describe the
  // byte at address 0.
  m_selAnchor = m_selEnd = m_selLength = 0;
  m_selFirstLineStart = m_selLastLineEnd = 0;
  m_dragging = false;
  m_pressPoint = QPoint(0, 0);
  MarkAllLinesDirty();
  m_textEditor->viewport()->update();
  if (m_host.OnChanged) m_host.OnChanged();
}

// Both columns are inclusive: with cells 8 wide, columns 10 to 11 start at 2 + 80 = 82 and are 16
// wide.
QRect CHexEditor::CellRect(I32 line, I32 firstColumn, I32 lastColumn) const {
  return QRect(kLeftMargin + firstColumn * m_charWidth, line * m_lineHeight,
               (lastColumn - firstColumn + 1) * m_charWidth, m_lineHeight);
}

// Gives the highlighted part of row r among the items, or an empty rectangle. The anchor may be
// the higher of the two addresses, hence min and max.
QRect CHexEditor::GetItemSelectionRect(I32 r) const {
  const HEX_EDITOR_LAYOUT x = GetLayout();
  const U64 lo = std::min(m_selAnchor, m_selEnd), hi = std::max(m_selAnchor, m_selEnd);
  // When hi has no line in the view it sets no limit for the rows, as the selection may run on
  // below. If it ends above the view instead, the loop further down finds no byte and the result
  // is empty.
  if (m_selLength == 0 || x.BytesPerLine == 0 || r < x.GetLineOfAddress(lo) ||
      (x.GetLineOfAddress(hi) >= 0 && r > x.GetLineOfAddress(hi)))
    return QRect();
  const U64 lineStart = x.ViewStart + U64(r) * x.BytesPerLine, lineEnd = lineStart + x.BytesPerLine - 1;
  const I32 s = static_cast<I32>(x.AddrSize);
  if (lo <= lineStart && hi >= lineEnd)
    return CellRect(r, 2 * s + 2, 2 * s + 1 + static_cast<I32>(x.ItemPartWidth()));
  I32 first = INT32_MAX, last = -1;
  // On a line selected in part the columns of both digits of the selected bytes are searched,
  // because the byte order inside an item can place a higher address further left. The break at
  // the top address stops a from wrapping to 0.
  for (U64 a = std::max(lo, lineStart); a <= std::min(hi, lineEnd); ++a) {
    first = std::min({first, x.GetColumnOfByte(a, 0), x.GetColumnOfByte(a, 1)});
    last = std::max({last, x.GetColumnOfByte(a, 0), x.GetColumnOfByte(a, 1)});
    if (a == ~0ull) break;
  }
  return last < 0 ? QRect() : CellRect(r, first, last);
}

QRect CHexEditor::GetCharSelectionRect(I32 r) const {
  // Lines outside the selection must be sorted out first: the defaults below would give them the
  // full character part.
  if (GetItemSelectionRect(r).isEmpty()) return QRect();
  const HEX_EDITOR_LAYOUT x = GetLayout();
  const U64 lo = std::min(m_selAnchor, m_selEnd), hi = std::max(m_selAnchor, m_selEnd);
  const U64 lineStart = x.ViewStart + U64(r) * x.BytesPerLine, lineEnd = lineStart + x.BytesPerLine - 1;
  const I32 t = static_cast<I32>(x.CharPartStart()), l = static_cast<I32>(x.BytesPerLine);
  // With 16 bytes per line and bytes 3 to 5 selected, first is t + 3 and last is t + 15 - 10 = t +
  // 5. Where the selection begins or ends on another line, the rectangle reaches the edge on that
  // side.
  const I32 first = lo >= lineStart && lo <= lineEnd ? t + static_cast<I32>(lo - lineStart) : t;
  const I32 last = hi >= lineStart && hi <= lineEnd ? t + l - 1 - static_cast<I32>(lineEnd - hi) : t + l - 1;
  return CellRect(r, first, last);
}

bool CHexEditor::eventFilter(QObject* watched, QEvent* event) {
  QWidget* viewport = m_textEditor->viewport();
  QObject* addressEdit = m_addressBox ? m_addressBox->lineEdit() : nullptr;
  switch (event->type()) {
    case QEvent::Paint:
      if (watched != viewport) break;
      OnPaint(viewport, static_cast<QPaintEvent*>(event)->region());
      // Consumed, so that the text edit does not paint its own document over the lines.
      return true;
    case QEvent::MouseButtonPress:
      if (watched == viewport) OnMouseButtonPressed(static_cast<QMouseEvent*>(event));
      break;
    case QEvent::MouseButtonRelease:
      if (watched == viewport) OnMouseButtonReleased(static_cast<QMouseEvent*>(event));
      break;
    case QEvent::MouseMove:
      if (watched == viewport) OnMouseMoved(static_cast<QMouseEvent*>(event));
      break;
    case QEvent::KeyPress:
      if (watched == m_textEditor || watched == m_toolBar)
        return OnKeyPressed(static_cast<QKeyEvent*>(event));
      break;
    case QEvent::KeyRelease:
      if (watched == m_textEditor) OnKeyReleased(static_cast<QKeyEvent*>(event));
      break;
    case QEvent::Resize:
      if (watched == m_textEditor) {
        const QSize size = static_cast<QResizeEvent*>(event)->size();
        OnSizeChanged(size.width(), size.height());
      }
      break;
    case QEvent::Show:
      // The page can be read once the window is visible; until then GetVisibleLines returns 0.
      if (watched == m_textEditor) ReloadPage();
      break;
    case QEvent::Wheel:
      if (watched == viewport) OnMouseWheelScrolled(static_cast<QWheelEvent*>(event));
      break;
    case QEvent::ContextMenu:
      if (watched == viewport) {
        auto* e = static_cast<QContextMenuEvent*>(event);
        OnContextMenuRequested(e->reason() == QContextMenuEvent::Mouse ? 0 : 1, e->pos());
        return true;
      }
      break;
    case QEvent::FocusIn:
    case QEvent::FocusOut:
      if (watched == m_refreshBox || watched == m_textEditor) {
        // PaintLine picks its text and highlight colours by the focus of the text edit, so a
        // change of focus concerns the visible lines as a whole.
        MarkAllLinesDirty();
        viewport->update();
      }
      break;
    case QEvent::DragEnter:
      if (watched == addressEdit || watched == m_textEditor || watched == viewport)
        OnDragEnter(static_cast<QDragEnterEvent*>(event));
      return true;
    case QEvent::Drop:
      if (watched == addressEdit) {
        // The field is emptied and the event then goes on to the line edit, so what the line edit
        // inserts does not mix with the old text.
        m_addressBox->lineEdit()->clear();
        OnDragDrop(static_cast<QDropEvent*>(event));
        break;
      }
      if (watched == m_textEditor || watched == viewport) {
        OnDragDrop(static_cast<QDropEvent*>(event));
        return true;
      }
      break;
    default:
      break;
  }
  return QMainWindow::eventFilter(watched, event);
}

// Builds the coloured cells of one line from m_changeMarks. It reads m_lineStatus, so PaintLine
// must have filled that for the same line. In the item part the youngest change in an item colours
// the whole of it: ages 3 and 1 in a 2-byte item give age 1. The character part is coloured byte
// by byte.
void CHexEditor::CollectColorMarks(const HEX_EDITOR_LAYOUT& x, U64 lineStart, U32 n, bool hasData) {
  m_colorMarks.clear();
  if (m_changeMarks.isEmpty() || !hasData) return;
  const QRgb base = QApplication::palette().color(QPalette::Base).rgba();
  const auto ageAt = [this](U64 a) { return m_changeMarks.value(a, 0); };
  for (U32 i = 0; i + x.ItemSize <= n && m_colorMarks.size() < 256; i += x.ItemSize) {
    U8 age = 4;
    for (U32 k = 0; k < x.ItemSize; ++k) {
      const U8 g = ageAt(lineStart + i + k);
      if (g != 0 && g < age) age = g;
    }
    // The column of the item's first byte, less two columns for each step of its digit order,
    // gives the start of the item; a digit order of 3 means 6 columns back.
    if (age >= 1 && age <= 3 && m_lineStatus[i] != HEX_BYTE_NO_DATA && m_lineStatus[i] != HEX_BYTE_UNREADABLE)
      m_colorMarks.push_back(
          {x.GetColumnOfByte(lineStart + i, 0) - static_cast<I32>(2 * x.GetDigitOrderOfByte(lineStart + i)),
           static_cast<I32>(2 * x.ItemSize), kAgeColors[age - 1], base});
  }
  for (U32 i = 0; i < n && m_colorMarks.size() < 256; ++i) {
    const U8 g = ageAt(lineStart + i);
    if (g >= 1 && g <= 3)
      m_colorMarks.push_back({x.GetCharColumnOfByte(lineStart + i), 1, kAgeColors[g - 1], base});
  }
}

QRegion CHexEditor::DirtyBands() const {
  QRegion bands;
  const int width = m_textEditor->viewport()->width();
  for (I32 r : m_dirtyLines) bands += QRect(0, r * m_lineHeight, width, m_lineHeight);
  return bands;
}

void CHexEditor::UpdateDirtyLines() {
  const QRegion bands = DirtyBands();
  if (!bands.isEmpty()) m_textEditor->viewport()->update(bands);
}

// Scrolls by moving pixels already on the screen and repainting just the rest. The cache must
// already hold the new view start, while oldStart and oldCursorLine describe the state before. A
// move that is not a whole number of lines, or that covers a page or more, falls back to a full
// repaint.
void CHexEditor::MoveLinePixels(U64 oldStart, I32 oldCursorLine) {
  const U64 newStart = m_cache.GetViewStart();
  const U32 l = GetBytesPerLine();
  const I32 lines = GetVisibleLines();
  const U64 moved = newStart > oldStart ? newStart - oldStart : oldStart - newStart;
  QWidget* viewport = m_textEditor->viewport();
  if (l == 0 || m_lineHeight <= 0 || moved % l != 0 || moved / l >= U64(lines)) {
    MarkAllLinesDirty();
    viewport->update();
    return;
  }
  // k: the lines the content moves down (up when negative).
  const I32 k = static_cast<I32>(moved / l) * (newStart < oldStart ? 1 : -1);
  QSet<I32> dirty;
  const auto add = [&](I32 r) {
    if (r >= 0 && r < lines) dirty.insert(r);
  };
  for (I32 r : std::as_const(m_dirtyLines))
    if (r >= 0 && r < lines) add(r + k);
  if (k > 0) {
    for (I32 r = 0; r < k; ++r) add(r);
  } else if (k < 0) {
    // From the line under the first row that comes into view (the line cut at the bottom moves up into it).
    for (I32 r = std::max(0, (viewport->height() + k * m_lineHeight) / m_lineHeight); r < lines; ++r) add(r);
  }
  if (oldCursorLine >= 0 && oldCursorLine < lines) add(oldCursorLine + k);
  add(GetLayout().GetLineOfAddress(m_cursor));
  m_dirtyLines = dirty;
  if (k != 0) {
    viewport->scroll(0, k * m_lineHeight, viewport->rect());
    m_pixelsMoved = true;
  }
  UpdateDirtyLines();
}

void CHexEditor::OnPaint(QWidget* widget, const QRegion& region) {
  if (widget != m_textEditor->viewport()) return;
  QPainter p(widget);
  p.setFont(m_textEditor->font());
  // Without a cached page there is nothing to draw but the background; waiting lines stay in
  // m_dirtyLines for a later paint.
  if (!isVisible() || GetBytesPerPage() == 0 || m_cache.GetSize() == 0) {
    p.fillRect(widget->rect(), palette().color(QPalette::Base));
    m_pixelsMoved = false;
    return;
  }
  // Without lines waiting this is an expose: the lines it covers. After a move by pixels, whatever the paint
  // covers beyond the waiting lines was not moved (the toolkit could not, or something covered it).
  const I32 lines = GetVisibleLines();
  const auto addLinesIn = [&](const QRegion& area) {
    for (const QRect& rect : area)
      for (I32 r = std::max(0, rect.top() / m_lineHeight); r <= rect.bottom() / m_lineHeight && r < lines;
           ++r)
        m_dirtyLines.insert(r);
  };
  if (m_dirtyLines.isEmpty())
    addLinesIn(region);
  else if (m_pixelsMoved)
    addLinesIn(region - DirtyBands());
  m_pixelsMoved = false;
  // The editor's font: the painter's compares unequal to it on some devices.
  if (!m_rawFont.isValid() || m_glyphFont != m_textEditor->font()) {
    m_glyphFont = m_textEditor->font();
    m_rawFont = QRawFont::fromFont(m_glyphFont);
    m_glyphAscent = m_rawFont.ascent();
    for (int c = 0; c < 256; ++c) {
      const QList<quint32> glyphs = m_rawFont.glyphIndexesForString(QString(QChar::fromLatin1(char(c))));
      m_glyphOf[c] = glyphs.size() == 1 ? glyphs[0] : 0;
    }
  }
  // One layout serves the whole paint, so the lines agree with each other. The scroll bar's state
  // stands for the editor's: while it is disabled, selection, change colours and cursor are left
  // out.
  const HEX_EDITOR_LAYOUT layout = GetLayout();
  const bool enabled = m_scrollBar->isEnabled(), focused = m_textEditor->hasFocus();
  for (I32 r : std::as_const(m_dirtyLines)) PaintLine(p, r, layout, enabled, focused);
  m_dirtyLines.clear();
  m_scrollBar->setMaximum(100);
}

void CHexEditor::PaintLine(QPainter& p, I32 r, const HEX_EDITOR_LAYOUT& x, bool enabled, bool focused) {
  ++m_paintedBands;
  QWidget* viewport = m_textEditor->viewport();
  const QRect band(0, r * m_lineHeight, viewport->width(), m_lineHeight);
  p.fillRect(band, viewport->palette().color(viewport->backgroundRole()));
  const U64 lineStart = x.ViewStart + U64(r) * x.BytesPerLine;
  // The second test catches an address that wrapped past 64 bits; such rows keep the plain
  // background.
  if (lineStart >= s_maxAddr || lineStart < x.ViewStart) return;
  const U32 l = x.BytesPerLine;
  m_lineData.resize(l);
  m_lineStatus.resize(l);
  m_cache.CopyOut(lineStart, l, s_maxAddr, m_lineData.data(), m_lineStatus.data());
  // True when the whole line lies within the address range. At 0xFFFFFFF0 with 4-byte addresses 15
  // more bytes follow, enough for 16 bytes per line but not for 32.
  const bool hasData = !(lineStart > s_maxAddr || s_maxAddr - lineStart < U64(l) - 1);
  m_lineText = x.LineText(lineStart, l, m_lineData.data(), m_lineStatus.data());
  CollectColorMarks(x, lineStart, l, hasData);
  const QPalette::ColorGroup group = focused ? QPalette::Active : QPalette::Inactive;
  const QPalette app = QApplication::palette();
  const QColor text = m_textEditor->palette().color(group, QPalette::Text);
  const QColor highlight = app.color(group, QPalette::Highlight);
  const QColor highlighted = app.color(group, QPalette::HighlightedText);
  const QRect items = enabled ? GetItemSelectionRect(r) : QRect();
  const QRect chars = enabled ? GetCharSelectionRect(r) : QRect();
  if (!items.isEmpty()) {
    p.fillRect(items, highlight);
    p.fillRect(chars, highlight);
  }
  // One run of the line text, clipped to a region: each character's glyph on its cell, a character the font
  // has no glyph for drawn as text (it may come from another font).
  const auto drawText = [&](I32 first, I32 count, const QColor& color, const QRegion& clip) {
    count = std::min<I32>(count, static_cast<I32>(m_lineText.size()) - first);
    if (count <= 0) return;
    p.setPen(color);
    if (!clip.isEmpty()) p.setClipRegion(clip);
    m_runGlyphs.clear();
    m_runPositions.clear();
    const qreal baseline = r * m_lineHeight + m_glyphAscent;
    for (I32 c = first; c < first + count; ++c) {
      const U8 ch = static_cast<U8>(m_lineText.at(c));
      if (ch == ' ' || ch == '\n') continue;
      if (m_glyphOf[ch] != 0) {
        m_runGlyphs.push_back(m_glyphOf[ch]);
        m_runPositions.emplace_back(kLeftMargin + c * m_charWidth, baseline);
      } else {
        p.drawText(CellRect(r, c, c), Qt::AlignLeft | Qt::AlignTop, QString(QChar::fromLatin1(char(ch))));
      }
    }
    if (!m_runGlyphs.empty()) {
      QGlyphRun run;
      run.setRawFont(m_rawFont);
      // setRawData does not copy, so both vectors must stay unchanged until drawGlyphRun returns;
      // the next call clears and refills them.
      run.setRawData(m_runGlyphs.data(), m_runPositions.data(), static_cast<int>(m_runGlyphs.size()));
      p.drawGlyphRun(QPointF(0, 0), run);
    }
    if (!clip.isEmpty()) p.setClipping(false);
  };
  const I32 length = static_cast<I32>(m_lineText.size());
  if (items.isEmpty()) {
    drawText(0, length, text, QRegion());
  } else {
    // The text is drawn twice with opposite clips, so characters in the selection take the
    // highlighted colour and the others the normal one.
    const QRegion selected = QRegion(items) | QRegion(chars);
    drawText(0, length, highlighted, selected);
    drawText(0, length, text, QRegion(band) - selected);
  }
  if (!enabled) return;
  const QColor base = palette().color(QPalette::Base);
  for (const COLOR_MARK& m : m_colorMarks) {
    if (m.Column < 0 || m.Column + m.Length >= 2000) continue;
    const QRect rect = CellRect(r, m.Column, m.Column + m.Length - 1);
    // Filling a mark with the plain background would leave a hole in the selection highlight, so
    // its parts inside the selection are filled again.
    if ((m.Background & 0xFFFFFF) == (base.rgba() & 0xFFFFFF)) {
      p.fillRect(rect, viewport->palette().color(viewport->backgroundRole()));
      p.fillRect(rect & items, highlight);
      p.fillRect(rect & chars, highlight);
    } else {
      p.fillRect(rect, QColor::fromRgba(m.Background));
    }
    drawText(m.Column, m.Length, QColor::fromRgba(m.Text), QRegion());
  }
  // The cursor comes last, over marks and selection, so that it stays visible in both parts of the
  // line: on the digit chosen by m_nibble and on the byte's character.
  if (x.GetLineOfAddress(m_cursor) != r) return;
  const I32 columns[] = {x.GetColumnOfByte(m_cursor, m_nibble), x.GetCharColumnOfByte(m_cursor)};
  const QRect parts[] = {items, chars};
  for (int i = 0; i < 2; ++i) {
    const I32 c = columns[i];
    if (c < 0 || c >= 2000) continue;
    const QRect cell = CellRect(r, c, c);
    // Inside the selection of a focused editor the cursor would have the same colour as the
    // highlight and vanish, hence the separate colour.
    p.fillRect(cell, parts[i].intersects(cell) && focused ? QColor::fromRgba(kCursorInSelection) : highlight);
    drawText(c, 1, highlighted, QRegion());
  }
}
