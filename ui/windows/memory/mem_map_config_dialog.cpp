/*
 * Shows named address ranges in an editable table and turns them into script commands for the
 * project file. The ranges live in m_regions and their names in m_names at the same index, and the
 * table is only a picture of both: edits, imports and loaded defaults change the lists first, then
 * UpdateTable rebuilds the rows. Shortcuts, context menu and push buttons all end in
 * OnActionTriggered. Showing the dialog takes a copy of both lists, and rejecting it puts that
 * copy back. Closing with Save or Ok only records the choice; SaveToProject is a separate call.
 */
#include "ui/windows/memory/mem_map_config_dialog.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QSpacerItem>
#include <QTableWidget>
#include <QVBoxLayout>

#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "core/core.h"
#include "core/memory_map.h"
#include "debuginfo/elf.h"
#include "foundation/address_range.h"
#include "foundation/app.h"
#include "foundation/conversions.h"
#include "foundation/file.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/sys_var_ids.h"
#include "foundation/xml_reader.h"
#include "project/project.h"
#include "target/device.h"
#include "ui/theme/theme.h"
#include "ui/theme/ui_util.h"
#include "ui/widgets/context_menu.h"
#include "ui/windows/memory/generic_memory_dialog.h"

namespace {

// The id of the command that describes one region in the project file. SaveToProject uses it to
// set the arguments, to get the call text and to get the command name, so the three must refer to
// the same command.
constexpr int kAddMemorySegmentId = 241;
// ELF section types and flag: PROGBITS has its bytes in the file, NOBITS takes memory without file
// bytes, and ALLOC marks a section that occupies memory at run time.
constexpr U32 kSHT_PROGBITS = 1, kSHT_NOBITS = 8, kSHF_ALLOC = 0x2;

// The size kept for a region: 0 when it is 0 or the region would pass the end of the address space.
U64 KeptSize(U64 start, U64 size) { return size != 0 && size - 1 <= ~0ull - start ? size : 0; }

// Gives the bare digits; callers that need the 0x prefix put it in front themselves.
QString UpperHex(U64 value) { return Util_FormatHex(value, 0, false, false, false); }

QString MessageText(int id) { return QString::fromUtf8(Msg_Format(id, nullptr, 0)); }

// simplified() turns a line break in the refused name into a space, so the warning stays on one
// log line.
void WarnBadName(const QString& name) {
  Log_Warning(QStringLiteral("Region name ") + name.simplified() +
              QStringLiteral(" refused: a region name may not hold a double quote or a line break."));
}

}  // namespace

// The order matters: ConnectSignals dereferences widgets and actions that InitDialog creates. The
// first table fill also happens before cellChanged is connected.
CMemMapConfigDialog::CMemMapConfigDialog(QWidget* parent, Qt::WindowFlags flags) : CDialog(parent, flags) {
  InitDialog();
  ConnectSignals();
}

CMemMapConfigDialog::~CMemMapConfigDialog() = default;

// The rule for names that end up inside a quoted script argument. An empty name passes.
// AppendRegion does not apply it, so callers with text from a user or a file check first, and
// SaveToProject checks every name again before writing.
bool CMemMapConfigDialog::IsValidRegionName(const QString& name) {
  for (const QChar c : name)
    if (c == QLatin1Char('"') || c == QLatin1Char('\n') || c == QLatin1Char('\r')) return false;
  return true;
}

// Builds actions before buttons, because each button takes its icon from its action, and finishes
// with the button box, whose buttons must exist before ConnectSignals looks them up.
void CMemMapConfigDialog::InitDialog() {
  setObjectName(QStringLiteral("MemMapConfigDialog"));
  resize(502, 366);
  setWindowTitle(QStringLiteral("Edit Memory Regions"));
  // One row per action; Target is the member that receives the new QAction, and a null Shortcut or
  // Tip leaves that property unset. OnActionTriggered recognises an action by words in its Text,
  // so rewording an entry here can change or disable what it does.
  struct ACTION {
    QAction** Target;
    const char* Name;
    const char* Text;
    const char* Shortcut;
    const char* Tip;
    const char* Icon;
  } const actions[] = {
      {&ui.actionAdd, "actionAdd", "&Add", "+", "Add", "table-insert-row.png"},
      {&ui.actionRemove, "actionRemove", "&Remove", "Del", nullptr, "table-delete-row.png"},
      {&ui.actionRemoveAll, "actionRemoveAll", "R&emove All", "Alt+Del", nullptr, "broom.png"},
      {&ui.actionImport, "actionImport", "&Import...", nullptr, nullptr, "folder-open-table.png"},
      {&ui.actionLoadDefault, "actionLoadDefault", "&Load Default Regions", nullptr, "Load defaults regions",
       "reset-program.png"},
  };
  for (const ACTION& a : actions) {
    auto* action = new QAction(QIcon(QStringLiteral(":/Resources/Icons/") + QLatin1String(a.Icon)),
                               QString::fromLatin1(a.Text), this);
    action->setObjectName(QString::fromLatin1(a.Name));
    if (a.Shortcut) action->setShortcut(QKeySequence(QString::fromLatin1(a.Shortcut)));
    if (a.Tip) action->setToolTip(QString::fromLatin1(a.Tip));
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    *a.Target = action;
  }

  ui.verticalLayout_2 = new QVBoxLayout(this);
  ui.verticalLayout_2->setObjectName(QStringLiteral("verticalLayout_2"));
  ui.verticalLayout_2->setSpacing(2);
  ui.verticalLayout_2->setContentsMargins(8, 8, 8, 8);
  ui.frame = new QFrame(this);
  ui.frame->setObjectName(QStringLiteral("frame"));
  ui.frame->setFrameShape(QFrame::NoFrame);
  ui.horizontalLayout = new QHBoxLayout(ui.frame);
  ui.horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
  ui.horizontalLayout->setContentsMargins(3, 0, 3, 3);
  ui.tableWidget = new QTableWidget(ui.frame);
  ui.tableWidget->setObjectName(QStringLiteral("tableWidget"));
  ui.tableWidget->setFocusPolicy(Qt::StrongFocus);
  ui.tableWidget->setContextMenuPolicy(Qt::CustomContextMenu);
  // Tab moves on to the buttons instead of stepping through the cells.
  ui.tableWidget->setTabKeyNavigation(false);
  // One whole row at a time, which fits the Remove action: it works on the current row alone.
  ui.tableWidget->setSelectionMode(QAbstractItemView::SingleSelection);
  ui.tableWidget->setSelectionBehavior(QAbstractItemView::SelectRows);
  ui.tableWidget->horizontalHeader()->setDefaultSectionSize(60);
  ui.tableWidget->horizontalHeader()->setHighlightSections(false);
  ui.tableWidget->horizontalHeader()->setSortIndicatorShown(true);
  ui.tableWidget->horizontalHeader()->setStretchLastSection(true);
  ui.horizontalLayout->addWidget(ui.tableWidget);
  ui.verticalLayout_2->addWidget(ui.frame);

  ui.frameToolButtons = new QFrame(this);
  ui.frameToolButtons->setObjectName(QStringLiteral("frameToolButtons"));
  ui.frameToolButtons->setFrameShape(QFrame::NoFrame);
  ui.horizontalLayout_2 = new QHBoxLayout(ui.frameToolButtons);
  ui.horizontalLayout_2->setObjectName(QStringLiteral("horizontalLayout_2"));
  ui.horizontalLayout_2->setContentsMargins(0, 0, 0, 0);
  // The button gets only the icon of the action, not the action itself; the link between the two
  // is the table of pairs in OnActionButtonPressed, so a new button needs an entry there as well.
  const auto button = [this](const char* name, const char* text, QAction* action) {
    auto* b = new QPushButton(action->icon(), QString::fromLatin1(text), ui.frameToolButtons);
    b->setObjectName(QString::fromLatin1(name));
    ui.horizontalLayout_2->addWidget(b);
    return b;
  };
  ui.buttonAdd = button("buttonAdd", " &Add ", ui.actionAdd);
  ui.buttonRemove = button("buttonRemove", " &Remove ", ui.actionRemove);
  ui.buttonRemoveAll = button("buttonRemoveAll", "R&emove All", ui.actionRemoveAll);
  ui.buttonImport = button("buttonImport", "&Import...", ui.actionImport);
  ui.buttonLoadDefault = button("buttonLoadDefault", "  Load Default Regions  ", ui.actionLoadDefault);
  ui.horizontalLayout_2->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
  ui.verticalLayout_2->addWidget(ui.frameToolButtons);

  ui.line = new QFrame(this);
  ui.line->setObjectName(QStringLiteral("line"));
  ui.line->setFrameShape(QFrame::HLine);
  ui.line->setFrameShadow(QFrame::Sunken);
  ui.verticalLayout_2->addWidget(ui.line);

  ui.frameButtons = new QFrame(this);
  ui.frameButtons->setObjectName(QStringLiteral("frameButtons"));
  ui.horizontalLayout_3 = new QHBoxLayout(ui.frameButtons);
  ui.horizontalLayout_3->setObjectName(QStringLiteral("horizontalLayout_3"));
  ui.horizontalLayout_3->setContentsMargins(0, 9, 0, 0);
  ui.buttonBox = new QDialogButtonBox(Qt::Horizontal, ui.frameButtons);
  ui.buttonBox->setObjectName(QStringLiteral("buttonBox"));
  ui.buttonBox->setCenterButtons(false);
  ui.horizontalLayout_3->addWidget(ui.buttonBox);
  ui.verticalLayout_2->addWidget(ui.frameButtons);

  Util_ApplyDialogStyle(this);
  // A shortcut with the WidgetWithChildren context fires only when its action belongs to a widget,
  // so the actions are added to the dialog; they then work while the table has the focus.
  // OnContextMenuRequested builds its menu from this same list, in this order.
  for (QAction* a :
       {ui.actionAdd, ui.actionRemove, ui.actionRemoveAll, ui.actionImport, ui.actionLoadDefault})
    addAction(a);
  // Columns come before rows: UpdateTable places items in columns 0 to 2, which exist only after
  // InitTable has set the column count.
  InitTable();
  UpdateTable();

  // Replacing the standard buttons creates new button objects, so texts, tool tips and connections
  // have to be applied after this point.
  ui.buttonBox->clear();
  ui.buttonBox->setStandardButtons(QDialogButtonBox::Save | QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  QPushButton* save = ui.buttonBox->button(QDialogButtonBox::Save);
  save->setText(QStringLiteral("  Save to Project  "));
  save->setToolTip(QStringLiteral("Save configuration to project file"));
  QPushButton* ok = ui.buttonBox->button(QDialogButtonBox::Ok);
  ok->setToolTip(QStringLiteral("Accept configuration and close dialog"));
  // Enter accepts the dialog through Ok rather than through Save to Project.
  ok->setDefault(true);
  ui.buttonBox->button(QDialogButtonBox::Cancel)->setToolTip(QStringLiteral("Reject configuration"));
  ui.buttonImport->setToolTip(QStringLiteral("Import Forgeline Memory Map"));
}

void CMemMapConfigDialog::ConnectSignals() {
  // Each button is connected on its own because Save and Ok both have the accept role, and the
  // box's accepted signal would not tell which of them was pressed.
  connect(ui.buttonBox->button(QDialogButtonBox::Save), &QPushButton::clicked, this,
          &CMemMapConfigDialog::OnButtonSaveToProjectClicked);
  connect(ui.buttonBox->button(QDialogButtonBox::Ok), &QPushButton::clicked, this,
          &CMemMapConfigDialog::OnButtonOkClicked);
  connect(ui.buttonBox->button(QDialogButtonBox::Cancel), &QPushButton::clicked, this,
          &CMemMapConfigDialog::OnButtonCancelClicked);
  connect(ui.tableWidget, &QTableWidget::customContextMenuRequested, this,
          &CMemMapConfigDialog::OnContextMenuRequested);
  connect(ui.tableWidget, &QTableWidget::cellChanged, this, &CMemMapConfigDialog::OnTableCellEditingDone);
  for (QAction* a :
       {ui.actionAdd, ui.actionRemove, ui.actionRemoveAll, ui.actionImport, ui.actionLoadDefault})
    connect(a, &QAction::triggered, this, &CMemMapConfigDialog::OnActionTriggered);
  for (QPushButton* b :
       {ui.buttonAdd, ui.buttonRemove, ui.buttonRemoveAll, ui.buttonImport, ui.buttonLoadDefault})
    connect(b, &QPushButton::pressed, this, &CMemMapConfigDialog::OnActionButtonPressed);
}

// Sets colours, columns and sizes once; the rows are left to UpdateTable.
void CMemMapConfigDialog::InitTable() {
  QTableWidget* t = ui.tableWidget;
  QPalette pal = t->palette();
  pal.setColor(QPalette::Highlight, Util_GetThemeColor(COLOR_SELECTION_HIGHLIGHT));
  pal.setColor(QPalette::HighlightedText, Util_GetThemeColor(COLOR_SELECTION_HIGHLIGHT_TEXT));
  t->setPalette(pal);
  // clear() drops the header labels too, so the labels are set further down, after the column
  // count.
  t->clear();
  t->setColumnCount(3);
  t->verticalHeader()->hide();
  // The taller of the two cell fonts sets the row height, since names and values use different
  // fonts: line heights of 14 and 16 give rows of 19.
  t->verticalHeader()->setDefaultSectionSize(
      std::max(Util_GetFontLineHeight(FONT_ITEM_NAME), Util_GetFontLineHeight(FONT_ITEM_VALUE)) + 3);
  t->horizontalHeader()->setFixedHeight(Util_GetFontLineHeight(FONT_ITEM_NAME) + 7);
  t->setHorizontalHeaderLabels(
      {QStringLiteral("Region Name"), QStringLiteral("Base Address"), QStringLiteral("Size")});
  // A first estimate only; FitColumns replaces it when the dialog is shown.
  for (int c = 0; c < 3; ++c) t->setColumnWidth(c, std::max(0, (t->width() - 20) / 3));
  // Table row i must stay entry i of m_regions and m_names. Sorting the view would make edits and
  // Remove hit the wrong region.
  t->setSortingEnabled(false);
}

// Rebuilds all rows from the lists and keeps the current row where possible. It may be called at
// any time after InitTable.
void CMemMapConfigDialog::UpdateTable() {
  // False means that changes of cells are the program's own: setItem emits cellChanged, and
  // OnTableCellEditingDone would otherwise take each new cell for a user's edit and start another
  // rebuild.
  m_updateGuard = false;
  QTableWidget* t = ui.tableWidget;
  int row = t->currentRow();
  t->clearContents();
  t->setRowCount(static_cast<int>(m_regions.size()));
  // Keeps the selection near its old place when rows have gone: with row 4 current and 4 rows
  // left, row 3 is chosen. For an empty table this gives 0, and the check before selectRow then
  // selects nothing.
  row = std::max(0, std::min(row, t->rowCount() - 1));
  // Base addresses are asked for with two digits per address byte, so an AddrSize of 4 gives 8
  // digits.
  const U32 addrSize = Core::GetStaticInfo().AddrSize;
  const bool group = App_GetSysVarValue(PREF_HEX_BLOCK_SEPARATOR, 0) != 0;
  const QFont nameFont = Util_GetFont(FONT_ITEM_NAME), valueFont = Util_GetFont(FONT_ITEM_VALUE);
  for (int i = 0; i < m_regions.size(); ++i) {
    auto* name = new QTableWidgetItem;
    auto* base = new QTableWidgetItem;
    auto* size = new QTableWidgetItem;
    name->setFont(nameFont);
    base->setFont(valueFont);
    size->setFont(valueFont);
    const ADDR_RANGE& r = m_regions[i];
    // A region of size 0 keeps its row, with three empty cells, so that the row numbers still
    // match the list indexes. Its start and name remain stored.
    if (r.Size != 0) {
      // value() gives an empty string past the end, so a name list shorter than the region list
      // does no harm here.
      name->setText(m_names.value(i));
      base->setText(Util_FormatHex(r.Start, static_cast<int>(2 * addrSize), false, group, false));
      size->setText(QStringLiteral("0x") + UpperHex(r.Size));
    }
    t->setItem(i, 0, name);
    t->setItem(i, 1, base);
    t->setItem(i, 2, size);
  }
  if (row < t->rowCount()) t->selectRow(row);
  // From here on a changed cell is the user's edit again.
  m_updateGuard = true;
}

// Adds one region at the end of both lists. With update false the caller must call UpdateTable
// itself once it has added its last region.
void CMemMapConfigDialog::AppendRegion(U64 start, U64 size, const QString& name, bool update) {
  // A region may end exactly at the top of the address space: start 0xFFFFFFFFFFFFF000 with size
  // 0x1000 is kept, while size 0x1001 is stored as 0.
  m_regions.append({start, KeptSize(start, size)});
  while (m_names.size() < m_regions.size() - 1) m_names.append(QString());
  // The padding before this line brings m_names to one less than m_regions, so the name lands at
  // the index of its region. With 3 regions and 1 name before the call, two empty names are
  // inserted and the new one gets index 3.
  m_names.append(name);
  if (update) UpdateTable();
}

// Appends to what is already listed; the Load Default action empties both lists beforehand.
void CMemMapConfigDialog::LoadDefaultRegions() {
  // The memory map's own regions where it has any; a map nobody defined has none, and then the defaults
  // are those of the device and the program, which the map is built on, rather than an empty list.
  if (qobject_cast<QMainWindow*>(parentWidget()) && MemMap_GetRegionCount(REGION_TYPE_SEGMENT) > 0) {
    LoadMemoryMapRegions();
  } else {
    LoadDeviceRegions();
    LoadProgramFileRegions();
  }
}

void CMemMapConfigDialog::LoadMemoryMapRegions() {
  const U32 n = MemMap_GetRegionCount(REGION_TYPE_SEGMENT);
  for (U32 i = 0; i < n; ++i) {
    MEMMAP_REGION r{};
    // An entry that cannot be read is left out and the rest still load, so the list may be shorter
    // than the reported count.
    if (MemMap_GetRegion(REGION_TYPE_SEGMENT, i, &r) != 0) continue;
    // The name is looked up by the region's SourceIndex, which need not equal the loop index i.
    const char* name = MemMap_GetSegmentName(r.SourceIndex);
    AppendRegion(r.Start, r.Size, name ? QString::fromUtf8(name) : QString());
  }
}

void CMemMapConfigDialog::LoadDeviceRegions() {
  const CDevice* device = CDevice::GetInstance();
  // The second limit keeps the index below DEVICE_MAX_MEM_AREAS even if the device reports a
  // higher count. The same holds for the RAM loop.
  for (U32 i = 0; i < device->GetNumFlashAreas() && i < DEVICE_MAX_MEM_AREAS; ++i)
    AppendRegion(device->GetFlashAreas()[i].start, device->GetFlashAreas()[i].size,
                 QStringLiteral("FLASH%1 (auto)").arg(i));
  for (U32 i = 0; i < device->GetNumRamAreas() && i < DEVICE_MAX_MEM_AREAS; ++i)
    AppendRegion(device->GetRamAreas()[i].start, device->GetRamAreas()[i].size,
                 QStringLiteral("RAM%1 (auto)").arg(i));
}

// Collects the sections that occupy memory, merges their ranges and lists the result. Without a
// current ELF file it adds nothing.
void CMemMapConfigDialog::LoadProgramFileRegions() {
  const ELF_FILE* file = ELF_GetCurrentFile();
  if (!file) return;
  const bool relocate = ELF_GetRelocRangeCount() > 0;
  QList<ADDR_RANGE> ranges;
  for (U32 i = 0, n = ELF_GetSectionCount(file); i < n; ++i) {
    const U32 type = ELF_GetSectionType(file, i);
    if ((type != kSHT_PROGBITS && type != kSHT_NOBITS) || !(ELF_GetSectionFlags(file, i) & kSHF_ALLOC))
      continue;
    const U64 address = ELF_GetSectionAddr(file, i);
    // Cuts the size so that address + size cannot wrap round: address 0xFFFFFFFFFFFFFF00 with size
    // 0x200 leaves 0xFF.
    const U64 size = std::min<U64>(ELF_GetSectionSize(file, i), ~0ull - address);
    if (size == 0 || size > 0xFFFFFFFEull) continue;
    const U64 start = relocate ? ELF_RelocateAddr(address, 1, 0) : address;
    // The size is checked against the final start, because relocation can move a section closer to
    // the top than its own address was.
    ranges.append({start, KeptSize(start, size)});
  }
  // Merging comes before naming, so the number in a region's name is its position in the merged
  // list and not a section index.
  Util_MergeAddrRanges(ranges, 0);
  for (int j = 0; j < ranges.size(); ++j)
    AppendRegion(ranges[j].Start, ranges[j].Size, QStringLiteral("Region%1 (ELF)").arg(j));
}

QString CMemMapConfigDialog::GetImportFileName() {
  const QString filter = QStringLiteral("Xml Files") + QLatin1Char(' ') + QStringLiteral("(*.xml)") +
                         QStringLiteral(";;All Files (*)");
  return Util_GetOpenFileName(this, Util_GetMainWindowWidget(), QStringLiteral("Import Forgeline Memory Map"),
                              App_GetDefaultDirForFile(QString()), filter);
}

// Reads one segment element into the three outputs. It returns false silently for an element of
// another kind and with a warning for a missing attribute; by then some outputs may already be
// set, so the caller must discard them.
bool CMemMapConfigDialog::ParseMemorySegment(const XML_NODE* element, U64* start, U64* size, QString* name) {
  // Reader texts come as pointer and length, so the name is copied by its length, capped at
  // XML_READER_MAX_TEXT. A null name becomes an empty tag and fails the test below.
  const QByteArray tag(element->pName ? element->pName : "",
                       element->pName ? std::min(element->NameLen, XML_READER_MAX_TEXT) : 0);
  if (!tag.contains("MemorySegment")) return false;
  // Finds an attribute by name regardless of case, so Start and start are the same; null if the
  // element has none.
  const auto attribute = [element](const char* wanted) -> const XML_ATTR* {
    for (const XML_ATTR* a = element->pFirstAttr; a; a = a->pNext)
      if (a->pName && QByteArray(a->pName, a->NameLen).compare(wanted, Qt::CaseInsensitive) == 0) return a;
    return nullptr;
  };
  const auto value = [](const XML_ATTR* a) {
    return a->pValue ? QByteArray(a->pValue, std::min(a->ValueLen, XML_READER_MAX_TEXT)) : QByteArray();
  };
  const char* const keys[] = {"start", "size"};
  U64* const targets[] = {start, size};
  for (int k = 0; k < 2; ++k) {
    const XML_ATTR* a = attribute(keys[k]);
    if (!a) {
      Log_Warning(QStringLiteral("Cannot parse segment description. '%1' attribute expected but missing.")
                      .arg(QLatin1String(keys[k])));
      return false;
    }
    // The copy ends with a zero byte, which the parser can run up to, and it has to live as long
    // as cursor points into it. A value that does not parse is stored as 0 and does not reject the
    // segment.
    const QByteArray text = value(a);
    const char* cursor = text.constData();
    I64 v = 0;
    *targets[k] = Util_ParseHex64(&cursor, &v) == 0 ? static_cast<U64>(v) : 0;
  }
  const XML_ATTR* a = attribute("name");
  if (!a) {
    Log_Warning(QStringLiteral("Cannot parse segment description. 'name' attribute expected but missing."));
    return false;
  }
  *name = QString::fromUtf8(value(a));
  return true;
}

// Appends the segments of a file to the present list and returns how many it read, 0 if the file
// did not load or has no root, or -1 if an element could not be parsed. With -1, the segments
// before that element stay in the list.
int CMemMapConfigDialog::ImportMemoryMap(const QString& path) {
  XML_READER* reader = XmlReader_LoadFile(path.toUtf8().constData());
  if (!reader) return 0;
  if (!reader->pRoot) {
    Util_FreeMem(reader);
    return 0;
  }
  int count = 0;
  for (const XML_NODE* e = reader->pRoot->pFirstChild; e; e = e->pNextSibling) {
    U64 start = 0, size = 0;
    QString name;
    if (!ParseMemorySegment(e, &start, &size, &name)) {
      count = -1;
      break;
    }
    // Counted before the name check, so refused names are included: three segments of which one
    // has a quote in its name return 3 but add two rows.
    ++count;
    // A name that would break the project file is refused; the other segments are still taken.
    if (!IsValidRegionName(name)) {
      WarnBadName(name);
      continue;
    }
    AppendRegion(start, size, name, false);
  }
  // One rebuild for the whole file: a table rebuilt per segment makes a large import quadratic.
  UpdateTable();
  // The tree hangs on the reader, so it is freed while the reader still holds its root.
  XmlReader_FreeTree(reader->pRoot);
  Util_FreeMem(reader);
  return count;
}

// Writes one command line per region, including those of size 0. Returns 0 on success, -1 for a
// bad name, otherwise the result of SaveSettings. All names are checked before the file is
// touched, so a bad one leaves it as it was.
int CMemMapConfigDialog::SaveToProject() {
  CProject* project = CProject::Instance();
  const QString path = project->GetFilePath();
  QStringList lines;
  for (int i = 0; i < m_regions.size(); ++i) {
    const QString name = m_names.value(i);
    // Such a name would end the script string early and leave a project file that no longer loads.
    if (!IsValidRegionName(name)) {
      WarnBadName(name);
      Log_Error(QStringLiteral("Target memory map settings were not written to the project file ") + path);
      return -1;
    }
    // The arguments are stored in the command table and GetCommandCallText reads them back from
    // there, so the two calls must stay paired within each turn of the loop.
    CmdTable_SetActionArgVariants(kAddMemorySegmentId, name,
                                  QStringLiteral("0x") + UpperHex(m_regions[i].Start),
                                  QStringLiteral("0x") + UpperHex(m_regions[i].Size));
    lines.append(CmdTable_GetCommandCallText(kAddMemorySegmentId));
  }
  const int result =
      project->SaveSettings(path, true, lines, {CmdTable_GetCommandName(kAddMemorySegmentId)}, false);
  if (result != PROJECT_SAVE_OK) {
    // The memory usage window has already replaced the map: the user must learn the file kept the old one.
    Log_Error(QStringLiteral("Target memory map settings could not be written to the project file ") + path);
    return result;
  }
  Log_Info(MessageText(232));
  // Sent only after a successful write; both failure paths return earlier.
  emit project->Saved(path);
  return 0;
}

void CMemMapConfigDialog::AddRegion() {
  // exec() runs its own event loop, in which this window, and the child dialog with it, may be
  // destroyed. The QPointer then turns null, and the method returns without touching any member.
  QPointer<CGenericMemoryDialog> dialog = new (std::nothrow) CGenericMemoryDialog(this);
  if (!dialog) {
    Log_Error(MessageText(43));
    return;
  }
  dialog->m_mode = MDM_ADD_REGION;
  dialog->SetGenericValue(QString());
  dialog->exec();
  if (!dialog) return;
  if (dialog->GetResultCode() == 1) {
    const QString name = dialog->m_value;
    bool ok = false;
    const U64 start = dialog->Form().editBoxAddress->text().toULongLong(&ok, 16);
    // Both fields are read as hexadecimal. A size that does not convert is stored as 0, which
    // gives a row with empty cells.
    const U64 size = dialog->Form().editBoxSize->text().toULongLong(&ok, 16);
    if (!IsValidRegionName(name))
      WarnBadName(name);
    else
      AppendRegion(start, ok ? size : 0, name);
  }
  // The dialog is a child of this window and would otherwise stay alive until the window goes.
  delete dialog;
}

// Takes one edited cell into the lists. The guard drops the signals that come from UpdateTable
// itself.
void CMemMapConfigDialog::OnTableCellEditingDone(int row, int column) {
  if (!m_updateGuard || row < 0 || row >= m_regions.size()) return;
  const QTableWidgetItem* item = ui.tableWidget->item(row, column);
  const QString text = item ? item->text() : QString();
  bool ok = false;
  if (column == 0) {
    if (IsValidRegionName(text)) {
      while (m_names.size() <= row) m_names.append(QString());
      // The name list may be shorter than the region list, so it is padded up to this row before
      // the assignment.
      m_names[row] = text;
    } else {
      WarnBadName(text);
    }
  } else if (column == 1) {
    const I64 v = Util_TextToInt(text, 16, &ok);
    if (ok) m_regions[row].Start = static_cast<U64>(v);
  } else if (column == 2) {
    const I64 v = Util_TextToInt(text, 0, &ok);
    if (ok) m_regions[row].Size = static_cast<U64>(v);
  }
  // A text that did not convert shows the stored value again.
  UpdateTable();
}

// Finds the command by a word in the action's text. Mnemonic marks count as characters: "R&emove
// All" does not contain "Remove" and is found by "All", whereas "&Remove" does contain it.
void CMemMapConfigDialog::OnActionTriggered() {
  auto* action = qobject_cast<QAction*>(sender());
  if (!action) return;
  const QString text = action->text();
  if (text.contains(QLatin1String("Add"))) {
    AddRegion();
  } else if (text.contains(QLatin1String("All"))) {
    m_regions.clear();
    m_names.clear();
    UpdateTable();
  } else if (text.contains(QLatin1String("Remove"))) {
    const int row = ui.tableWidget->currentRow();
    if (row >= 0 && row < m_regions.size()) {
      // The name goes with its region; leaving it behind would shift all later names by one row.
      m_regions.removeAt(row);
      if (row < m_names.size()) m_names.removeAt(row);
    }
    UpdateTable();
  } else if (text.contains(QLatin1String("Default"))) {
    m_regions.clear();
    m_names.clear();
    // Empties the table first, so that no old rows remain if no default region is found.
    UpdateTable();
    LoadDefaultRegions();
    FitColumns();
  } else if (text.contains(QLatin1String("Import"))) {
    const QString path = GetImportFileName();
    // An empty path means that there is nothing to import.
    if (!path.isEmpty()) ImportMemoryMap(path);
  }
}

// Passes a pressed button on to its action, so that OnActionTriggered sees the action as the
// sender, just as with a shortcut or the menu. It acts on pressed, that is when the mouse button
// goes down.
void CMemMapConfigDialog::OnActionButtonPressed() {
  const QObject* from = sender();
  const std::pair<QPushButton*, QAction*> pairs[] = {{ui.buttonAdd, ui.actionAdd},
                                                     {ui.buttonRemove, ui.actionRemove},
                                                     {ui.buttonRemoveAll, ui.actionRemoveAll},
                                                     {ui.buttonImport, ui.actionImport},
                                                     {ui.buttonLoadDefault, ui.actionLoadDefault}};
  for (const auto& p : pairs)
    if (from == p.first) p.second->trigger();
}

void CMemMapConfigDialog::OnContextMenuRequested(const QPoint& pos) {
  CPopupMenu menu(this);
  for (QAction* a : actions()) menu.addAction(a);
  // For a scrolling widget such as the table, the signal gives the position relative to the
  // viewport, so that is the widget to map from; mapping from the table would be off by the header
  // height.
  CPopupMenu::ExecAt(&menu, ui.tableWidget->viewport()->mapToGlobal(pos));
}

void CMemMapConfigDialog::showEvent(QShowEvent* event) {
  CDialog::showEvent(event);
  // The state that Cancel returns to. Regions added before the dialog is shown are part of it, and
  // later changes are not.
  m_regionBackup = m_regions;
  m_nameBackup = m_names;
  UpdateTable();
  FitColumns();
  if (ui.tableWidget->rowCount() > 0) ui.tableWidget->setCurrentCell(0, 0);
}

void CMemMapConfigDialog::FitColumns() {
  // A third of the laid-out table each, or what the header and the texts need when that is more: the
  // widths taken at construction came from a table not laid out yet.
  QTableWidget* t = ui.tableWidget;
  // Must run first, as it sets each column to the width its contents need, which the loop below
  // then compares with a third. With a viewport of 600, a column needing 260 keeps 260 and one
  // needing 90 becomes 200.
  t->resizeColumnsToContents();
  const int third = std::max(0, t->viewport()->width() / 3);
  for (int c = 0; c < t->columnCount(); ++c) t->setColumnWidth(c, std::max(t->columnWidth(c), third));
}

// Writes nothing itself: the result code is 1 as for Ok, and m_pressedButton is what tells the two
// apart.
void CMemMapConfigDialog::OnButtonSaveToProjectClicked() {
  m_pressedButton = QDialogButtonBox::Save;
  SetResultCode(1);
  accept();
}

void CMemMapConfigDialog::OnButtonOkClicked() {
  m_pressedButton = QDialogButtonBox::Ok;
  SetResultCode(1);
  accept();
}

// The lists are restored in the overridden reject().
void CMemMapConfigDialog::OnButtonCancelClicked() {
  m_pressedButton = QDialogButtonBox::Cancel;
  reject();
}

// Escape and the window's close button also come through here in Qt, so they undo the edits just
// as Cancel does, though without setting m_pressedButton. Both lists go back together to keep
// their indexes matched.
void CMemMapConfigDialog::reject() {
  m_regions = m_regionBackup;
  m_names = m_nameBackup;
  CDialog::reject();
}
