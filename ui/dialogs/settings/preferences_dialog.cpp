/*
 * Builds the preferences window from one static table whose row number serves as page id, stack
 * index and the number kept in the settings store. The constructor makes the tree and the pages,
 * BuildPages copies the ids each page edits into m_pages, and Init hands them to the page widgets,
 * so BuildPages has to run before Init. RestoreRecentPage only notes an id; showEvent then looks
 * for the tree item with that id and makes it current. A change of the current item leads through
 * GetPageId to the stack index and the header, and the destructor stores the index shown last.
 */
#include "ui/dialogs/settings/preferences_dialog.h"

#include <algorithm>

#include <QDialogButtonBox>
#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "commands/command_registry.h"
#include "foundation/app_data.h"
#include "foundation/sys_var_ids.h"
#include "ui/dialogs/settings/sys_vars_editor.h"
#include "ui/theme/theme.h"
#include "ui/theme/ui_util.h"
#include "ui/widgets/color_box.h"
#include "ui/widgets/font_box.h"

namespace {

// This text is both the group key of the table rows and the title of the group's own page;
// IsGroupPage relies on the two being equal.
constexpr const char* kGeneral = "General";
constexpr const char* kAppearance = "Appearance";
// Default for the settings lookup: it lets an absent key be told from a stored 0, which is a valid
// page id.
constexpr quint32 kMissingPage = 0xFFFFFFFFu;

// One row per page id: the tree place, the stacked page, the widgets on it and what they edit. The page
// records, the tree and the stack are all made from this table.
struct PAGE_ENTRY {
  const char* Group;  // the top-level item the page sits under; the page itself for a group's own page
  const char* Title;  // the record's title, without the group
  const char* Icon;
  const char* PageObject;
  const char* TableObject;  // the preference table, null for none
  // Looked at only when TableObject is null: if set, the page gets a font box and a colour box,
  // and if null too, the page stays blank.
  const char* FontBoxObject;
  // Read only together with FontBoxObject; a row that sets this name alone would get a blank page.
  const char* ColorBoxObject;
  // The three id lists are not used while the widgets are made; they reach them later through
  // BuildPages and Init.
  QList<int> PrefIds;
  QList<int> FontRoles;
  QList<int> ColorRoles;
};

// Built on the first call and kept for the life of the process, so references into it stay valid.
// A row's position is its page id: a row put in anywhere but at the end shifts the ids behind it,
// and with them kTreeOrder, the PAGE_ constants and the page numbers already stored.
const QList<PAGE_ENTRY>& PageTable() {
  static const QList<PAGE_ENTRY> table = {
      {kGeneral, "General", "gear", "pageGeneral", nullptr, nullptr, nullptr, {}, {}, {}},
      {kGeneral,
       "Application",
       "application-frame",
       "pageGeneralApplication",
       "variableBoxGeneralCallstack",
       nullptr,
       nullptr,
       {PREF_START_WITH_MOST_RECENT_PROJ, PREF_SHOW_PROJECT_WARNINGS_DIALOG, PREF_SHOW_PROGBAR_WHILE_RUNNING,
        PREF_DIALOG_SHOW_DNSA, PREF_RESET_DIALOG_DNSA, PREF_SHOW_TOOLTIPS, PREF_SHOW_FUNC_TYPE_SIGNATURES,
        PREF_PREFIX_FUNC_CLASS_NAMES, PREF_AUTO_CREATE_DIR_PATHS, PREF_DISABLE_TARGET_EXCEPTION_DLG,
        PREF_HEX_BLOCK_SEPARATOR, PREF_DEC_BLOCK_SEPARATOR, PREF_BIN_BLOCK_SEPARATOR},
       {},
       {}},
      {kGeneral,
       "Call Graph Window",
       "window-call-graph",
       "pageGeneralCallgraph",
       "variableBoxCallgraph",
       nullptr,
       nullptr,
       {PREF_CG_GROUP_BY_ROOT_FUNCS},
       {},
       {}},
      {kGeneral,
       "Call Stack Window",
       "window-call-stack",
       "pageGeneralCallstack",
       "variableBoxCallstack",
       nullptr,
       nullptr,
       {PREF_CALLSTACK_LAYOUT, PREF_CALLSTACK_DEPTH_LIMIT, PREF_CALLSTACK_SHOW_PARAM_NAMES,
        PREF_CALLSTACK_SHOW_PARAM_VALUES, PREF_CALLSTACK_SHOW_PARAM_TYPES},
       {},
       {}},
      {kGeneral,
       "Code Profile Window",
       "window-code-profile",
       "pageGeneralCodeProfile",
       "variableBoxCodeProfile",
       nullptr,
       nullptr,
       {PREF_CP_HIGHLIGHT_SRC, PREF_CP_HIGHLIGHT_ASM, PREF_CP_SHOW_ENCODINGS, PREF_CP_SHOW_LINE_NUMBERS,
        PREF_CP_SHOW_BP},
       {},
       {}},
      {kGeneral,
       "Console Window",
       "window-console",
       "pageGeneralConsole",
       "variableBoxConsole",
       nullptr,
       nullptr,
       {PREF_SHOW_TIMESTAMPS_CONSOLE},
       {},
       {}},
      {kGeneral,
       "Data Sampling Window",
       "window-symbol-trace",
       "pageGeneralDataGraph",
       "variableBoxDataGraph",
       nullptr,
       nullptr,
       {PREF_DATA_SAMPLING_DATA_LIMIT},
       {},
       {}},
      {kGeneral,
       "Disassembly Window",
       "window-disassembly",
       "pageGeneralDisassembly",
       "variableBoxDisassembly",
       nullptr,
       nullptr,
       {PREF_SHOW_ASM_SOURCE, PREF_SHOW_ASM_LABELS, PREF_SHOW_BP_BAR_ASM, PREF_SHOW_EXEC_COUNTERS_ASM,
        PREF_SHOW_ENCODINGS_ASM, PREF_SHOW_PSEUDO_INSTS, PREF_DASM_REG_NAME_FORMAT,
        PREF_HIDE_MAPPING_SYMBOL_LABELS},
       {},
       {}},
      {kGeneral,
       "Instruction Trace Window",
       "window-instruction-trace",
       "pageGeneralInstTrace",
       "variableBoxInstTrace",
       nullptr,
       nullptr,
       {PREF_SHOW_ENCODINGS_ITRACE, PREF_TIMESTAMP_FORMAT, PREF_TRACE_SYNC_WITH_CODE},
       {},
       {}},
      {kGeneral,
       "Power Sampling Window",
       "window-power-graph",
       "pageGeneralPowerGraphTrace",
       "variableBoxPowerGraph",
       nullptr,
       nullptr,
       {PREF_MAX_POWER_SAMPLES},
       {},
       {}},
      {kGeneral,
       "Source Viewer",
       "window-source-files",
       "pageGeneralSourceViewer",
       "variableBoxSourceViewer",
       nullptr,
       nullptr,
       {PREF_SHOW_BP_BAR_SRC, PREF_SHOW_EXP_INDICATORS, PREF_SHOW_EXEC_COUNTERS_SRC,
        PREF_EXEC_PROFILE_RESPECTS_FILTERS, PREF_SHOW_ENCODINGS_SRC, PREF_DOC_TAB_CYCLE_WIDGET_ENABLED,
        PREF_LOCK_HEADER_BAR, PREF_INDENT_INLINE_ASSEMBLY, PREF_RESTRICT_SRC_EDIT, PREF_LINE_NUMBER_FREQ,
        PREF_TAB_SPACING},
       {},
       {}},
      {kGeneral,
       "Table Windows",
       "layout-header-3",
       "pageGeneralTables",
       "variableBoxTableWindows",
       nullptr,
       nullptr,
       {PREF_SHOW_CHAR_TEXT, PREF_SHOW_SHORT_TEXT, PREF_SHOW_INT_TEXT, PREF_SHOW_CHAR_PTR_TEXT,
        PREF_SHOW_SHORT_PTR_TEXT, PREF_SHOW_INT_PTR_TEXT, PREF_FILTER_BARS_DISABLED,
        PREF_TOTAL_VALUE_BARS_DISABLED, PREF_MAX_SYMBOL_MEMBERS, PREF_MAX_STRING_LEN, PREF_MAX_STRUCT_DEPTH,
        PREF_HIDE_MEMBER_FUNCS, PREF_RESIZE_COL_ON_EXPAND, PREF_RESIZE_COL_ON_COLLAPSE},
       {},
       {}},
      {kGeneral,
       "Terminal Window",
       "terminal",
       "pageGeneralTerminal",
       "variableBoxTerminal",
       nullptr,
       nullptr,
       {PREF_TERMINAL_NO_CONTROL_CHARS, PREF_TERMINAL_CLEAR_ON_RESET, PREF_TERMINAL_DATA_LIMIT,
        PREF_TERMINAL_ZERO_TERM_INPUT, PREF_TERMINAL_ECHO_INPUT, PREF_TERMINAL_EOL_FORMAT},
       {},
       {}},
      {kGeneral,
       "Timeline Window",
       "window-timeline",
       "pageGeneralTimeline",
       "variableBoxTimeline",
       nullptr,
       nullptr,
       {PREF_TIMELINE_CURSOR_LABELS, PREF_TIMELINE_WHEEL_MODE, PREF_TIMELINE_TIME_ORIGIN,
        PREF_TIMELINE_AUTO_SCROLL, PREF_TIMELINE_CLEAR_EVENT},
       {},
       {}},
      {kAppearance, "Appearance", "eye", "pageAppearance", nullptr, nullptr, nullptr, {}, {}, {}},
      {kAppearance,
       "Application",
       "application-frame",
       "pageAppearanceApplication",
       nullptr,
       "fontBoxApplication",
       "colorBoxApplication",
       {},
       {FONT_APP, FONT_APP_MONO},
       {COLOR_SELECTION_HIGHLIGHT, COLOR_SELECTION_HIGHLIGHT_TEXT, COLOR_PC_BACKTRACE, COLOR_LOGGING_ERROR,
        COLOR_LOGGING_WARNING, COLOR_LOGGING_SCRIPT, COLOR_LOGGING_INFO, COLOR_LOGGING_QUORIX,
        COLOR_EXEC_PROFILE_GOOD_INSTR, COLOR_EXEC_PROFILE_BAD_INSTR, COLOR_MATCH_HIGHLIGHT}},
      {kAppearance,
       "Disassembly Window",
       "window-disassembly",
       "pageAppearanceDisassembly",
       nullptr,
       "fontBoxDisassembly",
       "colorBoxDisassembly",
       {},
       {FONT_ASM_CODE, FONT_EXEC_CNT_ASM},
       {COLOR_SYNTAX_IMMEDIATE, COLOR_SYNTAX_LABEL, COLOR_SYNTAX_MNEMONIC, COLOR_SYNTAX_REGISTER,
        COLOR_ASM_BACKG, COLOR_ASM_LABEL_BACKG}},
      {kAppearance,
       "Source Viewer",
       "window-source-files",
       "pageAppearanceSourceViewer",
       nullptr,
       "fontBoxSourceViewer",
       "colorBoxSourceViewer",
       {},
       {FONT_SRC_CODE, FONT_LINE_NUMBERS, FONT_EXEC_CNT_SRC},
       {COLOR_SELECTION_SRC_VIEWER, COLOR_CALL_SITE_ACTIVE, COLOR_CALL_SITE_INACTIVE, COLOR_PC_ACTIVE,
        COLOR_PC_INACTIVE, COLOR_SYNTAX_KEYWORD, COLOR_SYNTAX_DIRECTIVE, COLOR_SYNTAX_STRING,
        COLOR_SYNTAX_COMMENT, COLOR_SYNTAX_TEXT}},
      {kAppearance,
       "Table Windows",
       "layout-header-3",
       "pageAppearanceOthers",
       nullptr,
       "fontBoxOthers",
       "colorBoxOthers",
       {},
       {FONT_ITEM_NAME, FONT_ITEM_VALUE},
       {COLOR_CHANGE_LEVEL_1_BG, COLOR_CHANGE_LEVEL_2_BG, COLOR_CHANGE_LEVEL_3_BG, COLOR_CHANGE_LEVEL_1_FG,
        COLOR_CHANGE_LEVEL_2_FG, COLOR_CHANGE_LEVEL_3_FG, COLOR_TABLE_GRID_LINES, COLOR_PROGRESS_BAR_PROGRESS,
        COLOR_PROGRESS_BAR_REMAINING}},
  };
  return table;
}

// The tree's order, which differs from the page ids in one place: Call Stack before Call Graph.
constexpr int kTreeOrder[] = {0, 1, 3, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18};

// Compares the texts, not the pointers. "General" under "General" is a group page; a child page
// must therefore not carry the title of its group.
bool IsGroupPage(const PAGE_ENTRY& entry) { return qstrcmp(entry.Group, entry.Title) == 0; }

QIcon PageIcon(const PAGE_ENTRY& entry) {
  // The table holds the bare name, so "gear" becomes ":/Resources/Icons/gear.png".
  return QIcon(QStringLiteral(":/Resources/Icons/%1.png").arg(QLatin1String(entry.Icon)));
}

// The dialog's object name is part of the settings path, so it must be set before the first
// lookup, and renaming the dialog leaves the stored page behind.
QStringList SettingsGroup(const QObject* dialog) { return {QStringLiteral("AppData"), dialog->objectName()}; }

}  // namespace

// Makes the widgets only; the editors and boxes stay without ids until BuildPages and Init have
// run.
CPreferencesDialog::CPreferencesDialog(QWidget* parent) : CDialog(parent) { SetupUi(); }

// The stack can still be read here, because Qt deletes child widgets in the base class destructor,
// after this body.
CPreferencesDialog::~CPreferencesDialog() { SaveRecentPage(); }

void CPreferencesDialog::SetupUi() {
  setObjectName(QStringLiteral("PreferencesDialog"));
  setWindowTitle(QStringLiteral("Preferences"));
  setWindowIcon(QIcon(QStringLiteral(":/Resources/Icons/user--pencil.png")));
  setWindowModality(Qt::ApplicationModal);
  resize(749, 427);

  auto* layout = new QVBoxLayout(this);
  m_splitter = new QSplitter(Qt::Horizontal, this);
  m_splitter->setObjectName(QStringLiteral("splitter"));

  m_frameTree = new QFrame(m_splitter);
  m_frameTree->setObjectName(QStringLiteral("frameTree"));
  // Without this the frame would not paint the Window colour that Init gives its palette.
  m_frameTree->setAutoFillBackground(true);
  auto* treeLayout = new QVBoxLayout(m_frameTree);
  treeLayout->setContentsMargins(0, 0, 0, 0);
  m_tree = new QTreeWidget(m_frameTree);
  m_tree->setObjectName(QStringLiteral("treeWidget"));
  m_tree->setHeaderLabel(QStringLiteral("Preferences"));
  m_tree->setHeaderHidden(true);
  m_tree->setMinimumWidth(210);
  m_tree->setIconSize(QSize(24, 24));
  m_tree->setTextElideMode(Qt::ElideRight);
  m_tree->setFrameShape(QFrame::NoFrame);
  treeLayout->addWidget(m_tree);

  auto* frameSettings = new QFrame(m_splitter);
  frameSettings->setObjectName(QStringLiteral("frameSettings"));
  auto* settingsLayout = new QVBoxLayout(frameSettings);
  settingsLayout->setContentsMargins(0, 0, 0, 0);
  auto* frameTitle = new QFrame(frameSettings);
  frameTitle->setObjectName(QStringLiteral("frameTitle"));
  auto* titleLayout = new QHBoxLayout(frameTitle);
  titleLayout->setContentsMargins(25, 15, 11, 18);
  titleLayout->setSpacing(7);
  m_labelPixmap = new QLabel(frameTitle);
  m_labelPixmap->setObjectName(QStringLiteral("labelPixmap"));
  m_labelPixmap->setPixmap(QIcon(QStringLiteral(":/Resources/Icons/gear.png")).pixmap(16, 16));
  // This text and the one of the second title are placeholders until UpdatePageHeader first runs.
  m_labelTitle1 = new QLabel(QStringLiteral("General"), frameTitle);
  m_labelTitle1->setObjectName(QStringLiteral("labelTitle1"));
  m_labelSeparator = new QLabel(QStringLiteral("->"), frameTitle);
  m_labelSeparator->setObjectName(QStringLiteral("labelSeparator"));
  // The text's "Courier": the system's fixed-pitch face.
  m_labelSeparator->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  m_labelTitle2 = new QLabel(QStringLiteral("Source Viewer"), frameTitle);
  m_labelTitle2->setObjectName(QStringLiteral("labelTitle2"));
  titleLayout->addWidget(m_labelPixmap);
  titleLayout->addWidget(m_labelTitle1);
  titleLayout->addWidget(m_labelSeparator);
  titleLayout->addWidget(m_labelTitle2);
  titleLayout->addStretch(1);
  settingsLayout->addWidget(frameTitle);

  m_stack = new QStackedWidget(frameSettings);
  m_stack->setObjectName(QStringLiteral("stackedWidget"));
  // The stretch gives spare height to the pages, while the title strip keeps its own.
  settingsLayout->addWidget(m_stack, 1);
  // Tree first, settings second: the size pair set in showEvent is matched to the panes by this
  // order.
  m_splitter->addWidget(m_frameTree);
  m_splitter->addWidget(frameSettings);
  layout->addWidget(m_splitter, 1);

  m_buttonBox = new QDialogButtonBox(QDialogButtonBox::Close, this);
  m_buttonBox->setObjectName(QStringLiteral("buttonBox"));
  layout->addWidget(m_buttonBox);

  // The tree in its own order, the stack in page-id order.
  const QList<PAGE_ENTRY>& table = PageTable();
  // Parent for the child items that follow. A group page has to come before its children in
  // kTreeOrder, otherwise they would be made with a null parent and not appear in the tree. Ids 0
  // and 14 start the two groups, so 15 to 18 hang under "Appearance".
  QTreeWidgetItem* group = nullptr;
  for (int id : kTreeOrder) {
    const PAGE_ENTRY& entry = table[id];
    auto* item = IsGroupPage(entry) ? new QTreeWidgetItem(m_tree) : new QTreeWidgetItem(group);
    if (IsGroupPage(entry)) group = item;
    // The item's text is also what GetPageId searches by, so it must match the table exactly and
    // be unique within its group.
    item->setText(0, QLatin1String(entry.Title));
    item->setIcon(0, PageIcon(entry));
  }
  // Each row adds exactly one page, a blank one included. Skipping a row would move the stack
  // indices of all later pages away from their ids.
  for (const PAGE_ENTRY& entry : table) {
    auto* page = new QWidget(m_stack);
    page->setObjectName(QLatin1String(entry.PageObject));
    auto* pageLayout = new QVBoxLayout(page);
    if (entry.TableObject) {
      auto* editor = new CSysVarsEditor(page);
      editor->setObjectName(QLatin1String(entry.TableObject));
      pageLayout->addWidget(editor);
    } else if (entry.FontBoxObject) {
      auto* frame = new QFrame(page);
      auto* frameLayout = new QVBoxLayout(frame);
      auto* fonts = new CFontBox(frame);
      fonts->setObjectName(QLatin1String(entry.FontBoxObject));
      fonts->setTitle(QStringLiteral("Fonts"));
      fonts->setFlat(true);
      auto* colors = new CColorBox(frame);
      colors->setObjectName(QLatin1String(entry.ColorBoxObject));
      colors->setTitle(QStringLiteral("Colors"));
      colors->setFlat(true);
      frameLayout->addWidget(fonts);
      frameLayout->addWidget(colors);
      // Keeps both boxes at the top when the page is taller than they are.
      frameLayout->addStretch(1);
      pageLayout->addWidget(frame);
    } else {
      pageLayout->addStretch(1);
    }
    m_stack->addWidget(page);
  }
}

void CPreferencesDialog::BuildPages() {
  m_pages.clear();
  // The record takes colour roles before font roles, the reverse of the table's order. Both are
  // lists of int, so the compiler would not notice a swap.
  for (const PAGE_ENTRY& entry : PageTable())
    m_pages.append({QLatin1String(entry.Title), entry.PrefIds, entry.ColorRoles, entry.FontRoles});
}

// Needs the page list from BuildPages; with an empty list the widgets would be given no ids at
// all.
void CPreferencesDialog::Init() {
  CmdTable_RegisterActions(this);
  // The frame takes the tree's own background colour, so no differently coloured area shows around
  // the tree.
  QPalette palette = m_frameTree->palette();
  palette.setColor(QPalette::Window, m_tree->palette().color(QPalette::Base));
  m_frameTree->setPalette(palette);

  for (int i = 0; i < m_stack->count(); ++i) {
    // A stack page without a record gets an empty one, which avoids reading past the end of
    // m_pages.
    const PREFERENCE_PAGE page = i < m_pages.size() ? m_pages[i] : PREFERENCE_PAGE();
    QWidget* widget = m_stack->widget(i);
    // The search is recursive, which matters for the font and colour boxes below: they sit in an
    // inner frame and not directly on the page.
    for (CSysVarsEditor* table : widget->findChildren<CSysVarsEditor*>()) {
      table->setColumnHidden(CSysVarsEditor::COL_DISPLAY_NAME, true);
      // Hidden but still filled: the editor finds the variable of a row by the text in this
      // column, so it must not be removed.
      table->setColumnHidden(CSysVarsEditor::COL_NAME, true);
      table->setColumnHidden(CSysVarsEditor::COL_DESCRIPTION, false);
      table->horizontalHeader()->setSectionResizeMode(CSysVarsEditor::COL_VALUE, QHeaderView::Stretch);
      table->SetVariables(page.PrefIds);
    }
    for (CFontBox* box : widget->findChildren<CFontBox*>()) box->SetFontRoles(page.FontRoles);
    for (CColorBox* box : widget->findChildren<CColorBox*>()) box->SetColorRoles(page.ColorRoles);
  }
  // Focus given to the dialog itself goes to the buttons; showEvent puts it on the tree
  // afterwards.
  setFocusProxy(m_buttonBox);
}

// Sets the number only and leaves tree and stack alone, so it has to run before the dialog is
// shown. A missing key gives 1, a text such as "abc" gives 0 and a stored 7 gives 7. There is no
// range check: an id no item has finds no match in showEvent and selects nothing.
void CPreferencesDialog::RestoreRecentPage() {
  const QVariant stored = AppData_GetValue(SettingsGroup(this), QStringLiteral("RecentPageID"), kMissingPage);
  bool ok = false;
  const quint32 id = stored.toUInt(&ok);
  // A value that is no number reads as 0, the empty "General" page.
  m_recentPageId = !ok ? 0 : id == kMissingPage ? PAGE_GENERAL_APPLICATION : id;
}

void CPreferencesDialog::SaveRecentPage() {
  // The stack index can be stored as page id because the stack is filled in table order. An empty
  // stack would give -1, stored as 0xFFFFFFFF, which reads back like a missing key.
  AppData_SetValue(SettingsGroup(this), QStringLiteral("RecentPageID"),
                   static_cast<quint32>(m_stack->currentIndex()));
}

// Needs the group as well as the title, since some titles occur in both groups: "Source Viewer" is
// page 10 under "General" and page 17 under "Appearance".
int CPreferencesDialog::GetPageId(const QTreeWidgetItem* item) {
  if (!item) return -1;
  const QString group = item->parent() ? item->parent()->text(0) : item->text(0);
  // A top-level item gets an empty name, and the loop below gives group pages an empty title to
  // match. "Appearance" without a parent thus finds page 14 and not one of its children.
  const QString name = item->parent() ? item->text(0) : QString();
  const QList<PAGE_ENTRY>& table = PageTable();
  for (int id = 0; id < table.size(); ++id) {
    const PAGE_ENTRY& entry = table[id];
    if (group != QLatin1String(entry.Group)) continue;
    const QString title = IsGroupPage(entry) ? QString() : QString::fromLatin1(entry.Title);
    if (name == title) return id;
  }
  return -1;
}

// The result is the width of the tree pane and the base of the dialog's width in showEvent. Before
// BuildPages the titles are empty and just the width of the twelve zeros is left.
int CPreferencesDialog::GetPageTitleWidth() const {
  int width = 0;
  for (int i = 0; i < m_stack->count(); ++i) {
    const QString title = i < m_pages.size() ? m_pages[i].Title : QString();
    width = std::max(width, Util_GetTextWidth(FONT_APP, title + QStringLiteral("000000000000")));
  }
  return width;
}

// A child item reads as "Appearance -> Source Viewer"; a group item shows its own name alone,
// without the separator.
void CPreferencesDialog::UpdatePageHeader(const QTreeWidgetItem* item) {
  if (!item) return;
  if (item->parent()) {
    m_labelTitle1->setText(item->parent()->text(0));
    m_labelTitle2->setText(item->text(0));
    m_labelSeparator->show();
  } else {
    m_labelTitle1->setText(item->text(0));
    m_labelTitle2->setText(QString());
    m_labelSeparator->hide();
  }
  // The header shows text only; the picture is kept for a later look.
  m_labelPixmap->setPixmap(item->icon(0).pixmap(16, 16));
  m_labelPixmap->hide();
}

void CPreferencesDialog::OnCurrentTreeItemChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous) {
  Q_UNUSED(previous);
  const int id = GetPageId(current);
  // A null item, as when the tree has no current one, or an unknown item gives -1; page and header
  // then stay as they are.
  if (id < 0 || id >= m_stack->count()) return;
  // This index is also what SaveRecentPage stores later.
  m_stack->setCurrentIndex(id);
  UpdatePageHeader(current);
}

void CPreferencesDialog::OnButtonCloseClicked() {
  SetResultCode(1);
  setResult(1);
  close();
}

// The pane widths measured in showEvent rest on the former font; closing lets the next show
// measure them again.
void CPreferencesDialog::OnApplicationFontChanged() { close(); }

// Acts on events of the dialog itself and returns false in each case, so the event still reaches
// its receiver.
bool CPreferencesDialog::eventFilter(QObject* watched, QEvent* event) {
  if (watched == this && event->type() == QEvent::ApplicationFontChange) OnApplicationFontChanged();
  return false;
}

// Runs at each show. m_recentPageId does not follow the user's page changes, so showing the same
// object again goes back to the restored page unless RestoreRecentPage is called in between.
void CPreferencesDialog::showEvent(QShowEvent* event) {
  CDialog::showEvent(event);
  // itemBelow walks the rows as displayed and passes over the children of a collapsed group, so a
  // remembered child page is found only if its group is expanded by now.
  for (QTreeWidgetItem* item = m_tree->topLevelItemCount() ? m_tree->topLevelItem(0) : nullptr; item;
       item = m_tree->itemBelow(item)) {
    // The sign is tested before the cast, since -1 would otherwise turn into 0xFFFFFFFF.
    if (GetPageId(item) >= 0 && static_cast<quint32>(GetPageId(item)) == m_recentPageId) {
      // Only the tree is changed here; page and header follow from the change of the current item,
      // by way of OnCurrentTreeItemChanged.
      m_tree->setCurrentItem(item);
      break;
    }
  }
  m_tree->setFocus();
  const int w = GetPageTitleWidth();
  const int pageSide = static_cast<int>(w * 2.2);
  // With a title width of 200 the page side is 440 and the dialog 740 wide, the extra 100 being
  // room beyond the two panes. A line height of 16 gives a height of 450.
  resize(pageSide + w + 100, 20 * Util_GetFontLineHeight(FONT_APP) + 130);
  m_splitter->setSizes({w, pageSide});
  // Comes last because the centred position depends on the final size.
  Util_CenterOnParent(this);
}
