// The source window's frame and its documents: the widget tree, the document table, opening, closing,
// saving and reloading, the tab row and the "OpenDocument" lines of the user file.
#include "ui/windows/source/source_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>

#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "foundation/app.h"
#include "foundation/file.h"
#include "foundation/file_finder.h"
#include "foundation/path.h"
#include "foundation/text_utils.h"
#include "project/project.h"
#include "project/user_file.h"
#include "ui/theme/theme.h"
#include "ui/widgets/doc_tab_widget.h"
#include "ui/widgets/input_dialog.h"
#include "ui/widgets/message_box.h"
#include "ui/windows/source/side_bar.h"
#include "ui/windows/source/source_editor.h"
#include "ui/windows/source/source_files_window.h"

namespace {

// Set by the first window constructed and cleared by that window's destructor. The static
// functions reach the open documents through it and must cope with null.
CSourceWindow* g_instance = nullptr;
// Called by UpdateCodeProfile whenever the shown document changes; null means there is nobody to
// tell.
SOURCE_WINDOW_PROFILE_HOOK g_profileHook = nullptr;
// Look-ups that find nothing return a reference to this record, so callers test Path.isEmpty()
// instead of a null pointer.
const CSrcFile g_emptyRecord;

// The position in this list is the EolFormat number used by FindEolFormat and
// PrepareTextForSaving. AskEolFormat returns the combo box index unchanged, so the order must stay
// as it is.
const char* const kEolNames[4] = {"Windows format (CR+LF)", "Unix format (LF)", "Mac format (CR)", "None"};

// The input dialog that asks for one line-end format; -1 for Cancel.
int AskEolFormat() {
  CInputDialog dialog(QApplication::activeWindow());
  dialog.setWindowTitle(QStringLiteral("Corvane - The Quorix Debugger"));
  dialog.GetLabel()->setText(
      QStringLiteral("The document to be saved contains inconsistent line endings.\nPlease specify which "
                     "format is to be used before saving."));
  // The dialog is a general one with several input fields; everything but the label, the combo box
  // and the buttons is hidden.
  dialog.GetLineEdit()->hide();
  dialog.GetFrameMinMax()->hide();
  dialog.GetFrameTextEdit()->hide();
  dialog.GetCheckBox()->hide();
  QComboBox* combo = dialog.GetComboBox();
  combo->clear();
  for (const char* name : kEolNames) combo->addItem(QLatin1String(name));
  combo->setCurrentIndex(0);
  combo->setEditable(false);
  combo->show();
  combo->setFocus();
  dialog.GetButtonBox()->setCenterButtons(true);
  if (dialog.exec() != QDialog::Accepted) return -1;
  return combo->currentIndex();
}

// The line-end format of a text: the first LF found from the second character on sets CR LF or LF, a
// later one of the other kind makes it mixed; at most ten are read. No LF at all is CR.
int FindEolFormat(const QString& text) {
  int format = 2;
  int found = 0;
  // The search starts at 1 because each hit looks at the character before it. Example: in
  // "a\r\nb\nc" the LF at 2 follows a CR and sets format 0, the LF at 4 follows 'b' and is kind 1,
  // so the result is 3, mixed.
  for (qsizetype i = text.indexOf(QLatin1Char('\n'), 1); i >= 0 && found < 10;
       i = text.indexOf(QLatin1Char('\n'), i + 1)) {
    const int kind = text[i - 1] == QLatin1Char('\r') ? 0 : 1;
    if (found++ == 0) {
      format = kind;
    } else if (kind != format) {
      return 3;
    }
  }
  return format;
}

// Paths as the user file holds them: '/' separators, no doubled ones, "." and ".." resolved.
QString CleanUserFilePath(const QString& path) { return Util_CleanPath(path); }

}  // namespace

// ---- construction

CSourceWindow::CSourceWindow(QWidget* parent) : CWindow(parent, QStringLiteral("Source")) {
  // GetInstance relies on this line: it drops the result of its own new and returns g_instance.
  if (!g_instance) g_instance = this;
  resize(590, 432);
  setFocusPolicy(Qt::StrongFocus);

  auto* central = new QWidget(this);
  central->setObjectName(QStringLiteral("centralwidget"));
  central->setAutoFillBackground(true);
  auto* grid = new QGridLayout(central);
  grid->setObjectName(QStringLiteral("gridLayout_2"));
  grid->setSpacing(0);
  grid->setContentsMargins(0, 0, 0, 0);

  auto* frameTabBar = new QFrame(central);
  frameTabBar->setObjectName(QStringLiteral("frameTabBar"));
  frameTabBar->setFrameShape(QFrame::NoFrame);
  frameTabBar->setAutoFillBackground(true);
  auto* tabRow = new QHBoxLayout(frameTabBar);
  tabRow->setObjectName(QStringLiteral("horizontalLayout_2"));
  tabRow->setSpacing(0);
  tabRow->setContentsMargins(0, 0, 0, 0);
  auto* spacer = new QWidget(frameTabBar);
  spacer->setObjectName(QStringLiteral("spacerWidget"));
  spacer->setMaximumHeight(0);
  tabRow->addWidget(spacer);
  // The tab widget serves only as a row of tabs. Its pages are empty widgets whose object name is
  // the document's path, while one editor below shows the text of whichever tab is current.
  m_tabWidget = new QTabWidget(frameTabBar);
  m_tabWidget->setObjectName(QStringLiteral("tabWidget"));
  m_tabWidget->setTabPosition(QTabWidget::North);
  m_tabWidget->setTabShape(QTabWidget::Triangular);
  m_tabWidget->setIconSize(QSize(8, 8));
  m_tabWidget->setUsesScrollButtons(true);
  m_tabWidget->setDocumentMode(true);
  m_tabWidget->setTabsClosable(true);
  m_tabWidget->setMovable(true);
  m_tabWidget->setFocusPolicy(Qt::TabFocus);
  m_tabWidget->setFocusProxy(this);
  tabRow->addWidget(m_tabWidget, 1);
  m_dropDownButton = new QToolButton(frameTabBar);
  m_dropDownButton->setObjectName(QStringLiteral("tabBarDropDownButton"));
  m_dropDownButton->setMaximumSize(17, 10);
  m_dropDownButton->setToolButtonStyle(Qt::ToolButtonIconOnly);
  m_dropDownButton->setAutoRaise(true);
  m_dropDownButton->setStyleSheet(
      QStringLiteral("border:-1px; margin-right:-1px; margin-top:0px;background:transparent"));
  QIcon arrow;
  arrow.addFile(QStringLiteral(":/Resources/Icons/arrow-down.png"), QSize(16, 16), QIcon::Active);
  arrow.addFile(QStringLiteral(":/Resources/Icons/arrow-down-disabled.png"), QSize(16, 16), QIcon::Normal);
  m_dropDownButton->setIcon(arrow);
  tabRow->addWidget(m_dropDownButton);
  grid->addWidget(frameTabBar, 0, 0, 1, 3);

  auto* line = new QFrame(central);
  line->setObjectName(QStringLiteral("lineHeaderBarTop"));
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  line->setStyleSheet(QStringLiteral("color:palette(light)"));
  grid->addWidget(line, 1, 0, 1, 3);

  m_frameHeaderBar = new QFrame(central);
  m_frameHeaderBar->setObjectName(QStringLiteral("frameHeaderBar"));
  m_frameHeaderBar->setFrameShape(QFrame::NoFrame);
  m_frameHeaderBar->setAutoFillBackground(true);
  grid->addWidget(m_frameHeaderBar, 2, 0, 1, 3);

  m_sideBar = new CSideBar(central);
  m_sideBar->setObjectName(QStringLiteral("sideBar"));
  m_sideBar->setMinimumWidth(20);
  // The side bar asks for a million rows of height; the layout must not take that as a wish, or the
  // header bar above it is squeezed to nothing.
  m_sideBar->setSizePolicy(m_sideBar->sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
  m_sideBar->setFocusProxy(this);
  m_sideBar->setFocusPolicy(Qt::NoFocus);
  grid->addWidget(m_sideBar, 3, 0);
  m_editor = new CSourceEditor(central);
  m_editor->setObjectName(QStringLiteral("textEditor"));
  m_editor->setFrameShape(QFrame::NoFrame);
  m_editor->setAutoFillBackground(true);
  grid->addWidget(m_editor, 3, 1);
  m_vScrollBar = new QScrollBar(Qt::Vertical, central);
  m_vScrollBar->setObjectName(QStringLiteral("verticalScrollBar"));
  grid->addWidget(m_vScrollBar, 3, 2);
  m_hScrollBar = new QScrollBar(Qt::Horizontal, central);
  m_hScrollBar->setObjectName(QStringLiteral("horizontalScrollBar"));
  grid->addWidget(m_hScrollBar, 4, 0, 1, 2);
  // The editor's row takes the height the tab row and the header bar leave.
  grid->setRowStretch(3, 1);
  setCentralWidget(central);
  setFocusProxy(m_editor);

  // The scroll bars are cells of this grid rather than parts of the editor, so the editor has to
  // be given them and their signals are wired by hand.
  m_editor->SetScrollBars(m_vScrollBar, m_hScrollBar);
  connect(m_hScrollBar, &QScrollBar::valueChanged, m_editor, &CSourceEditor::OnHScrollBarValueChanged);
  connect(m_vScrollBar, &QScrollBar::valueChanged, m_editor, &CSourceEditor::OnVScrollBarValueChanged);
  connect(m_vScrollBar, &QScrollBar::valueChanged, this, &CSourceWindow::OnVerticalScrollbarValueChanged);
  connect(m_vScrollBar, &QScrollBar::rangeChanged, this, [this] { UpdateSidebar(); });

  // The font must be set before the row height is read. The side bar takes over the editor's row
  // height so that its icons and counts line up with the text rows.
  m_editor->OnFontChanged(Util_GetFont(FONT_SRC_CODE));
  m_sideBar->m_rowHeight = qMax(1, m_editor->GetRowHeight());
  m_editor->setMinimumHeight(m_sideBar->m_rowHeight);
  m_sideBar->UpdateIconSizes(m_sideBar->m_rowHeight - 5);
  // Without a count font the execution counts would take no room.
  m_sideBar->SetCountFont(Util_GetCurrentFont(FONT_EXEC_CNT_SRC));
  m_sideBar->Clear();
  m_sideBar->show();

  connect(m_editor, &CSourceEditor::CursorPositionChanged, this, &CSourceWindow::OnCursorPositionChanged);
  connect(m_editor, &CSourceEditor::TextSelectionChanged, this, &CSourceWindow::OnTextSelectionChanged);
  // Slots run in the order they were connected: the window first updates its record and the tab
  // texts, and only then passes the change on, so listeners that ask the window see the new state.
  connect(m_editor, &CSourceEditor::DocumentStateChanged, this, &CSourceWindow::OnDocumentStateChanged);
  connect(m_editor, &CSourceEditor::DocumentStateChanged, this, &CSourceWindow::DocumentStateChanged);
  connect(m_editor, &CSourceEditor::DocumentEdited, this, &CSourceWindow::OnDocumentEdited);
  connect(m_editor, &CSourceEditor::LineExpansionRequested, this, &CSourceWindow::OnLineExpansionRequested);
  connect(m_editor, &CSourceEditor::LineExpansionStateToggled, this,
          &CSourceWindow::OnLineExpansionStateToggled);
  connect(m_tabWidget, &QTabWidget::tabCloseRequested, this, &CSourceWindow::OnTabCloseRequested);
  connect(m_tabWidget, &QTabWidget::currentChanged, this, &CSourceWindow::OnTabIndexChanged);
  connect(m_tabWidget->tabBar(), &QTabBar::tabMoved, this, &CSourceWindow::OnTabMoved);
  m_tabWidget->tabBar()->installEventFilter(this);
  // The three context menus: editor, side bar and tab row.
  m_editor->GetCanvas()->installEventFilter(this);
  m_sideBar->installEventFilter(this);
  connect(m_dropDownButton, &QToolButton::pressed, this, &CSourceWindow::OnTabBarArrowButtonPressed);
  connect(m_sideBar, &CSideBar::MouseClicked, this, &CSourceWindow::OnSidebarClicked);
  connect(CProject::Instance(), &CProject::Saved, this, &CSourceWindow::OnProjectFileSaved);

  CreateActions();
  CreateHeaderBar();
  InstallMouseHandling();
  GetDeactivateTimer()->stop();
  SetFlag(WINDOW_FLAG_CLEAR_ON_HIDE, false);
  SetFlag(WINDOW_FLAG_CLEAR_ON_DISCONNECT, false);
  // Brings the members to their "no document" state, with m_activeFileNo at ~0u. It uses the
  // editor, side bar and tab widget, so it has to come after they are built.
  CloseAll();
}

CSourceWindow::~CSourceWindow() {
  if (g_instance == this) g_instance = nullptr;
}

CSourceWindow* CSourceWindow::GetInstance(QWidget* parent) {
  if (!g_instance) new CSourceWindow(parent);
  return g_instance;
}

bool CSourceWindow::Exists() { return g_instance != nullptr; }

// Files the program names use the program's number; any other path gets a hash of its lower-case
// form. The same function must serve every insertion and look-up in m_docs, or a document would
// not be found again.
U32 CSourceWindow::GetFileNo(const QString& path) {
  const U32 number = ELFW_GetSrcFileNo(path);
  return number != 0xFFFFFFFFu ? number : Util_HashString(path.toLower());
}

QString CSourceWindow::GetStatusText() {
  return m_editor ? GetCursorInfoStr(m_editor->GetCursorInfo()) : QString();
}

// Tries three sources in turn: the text of an open document, the cached lines of the last file
// read, and the file on disk. An unknown file or a line past the end gives an empty string.
QString CSourceWindow::GetFileTextLine(const CSrcLoc& loc) {
  if (!loc.IsValid()) return QString();
  // An open document answers from its text, which may hold edits not yet saved.
  QString path = ELFW_GetSrcFilePath(loc.FileNo);
  // A document outside the program is known by the number of its path.
  if (path.isEmpty() && g_instance) path = g_instance->GetFile(loc.FileNo).Path;
  if (path.isEmpty()) return QString();
  if (g_instance) {
    const CSrcFile& doc = g_instance->GetFile(path);
    if (!doc.Path.isEmpty() && !doc.Text.isEmpty()) {
      const int index = static_cast<int>(loc.Line) - 1;
      if (index + 1 >= doc.LineStarts.size()) {
        if (index + 1 != doc.LineStarts.size()) return QString();
        return doc.Text.mid(doc.LineStarts.last() + 1);
      }
      const int start = doc.LineStarts[index] + 1;
      return doc.Text.mid(start, doc.LineStarts[index + 1] - start);
    }
  }
  // Breakpoint rebuilds ask for many lines of few files: the last file read is kept.
  static QString cachedPath;
  static QDateTime cachedTime;
  static QList<QByteArray> cachedLines;
  const QDateTime time = QFileInfo(path).lastModified();
  // The modification time is part of the key, so a file changed on disk is read again. A file that
  // cannot be opened leaves the list empty and is not tried again until its path or time differs.
  if (path != cachedPath || time != cachedTime) {
    cachedPath = path;
    cachedTime = time;
    cachedLines.clear();
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) cachedLines = file.readAll().split('\n');
  }
  const qsizetype index = static_cast<qsizetype>(loc.Line) - 1;
  if (index >= cachedLines.size()) return QString();
  QByteArray text = cachedLines[index];
  // The split is at LF only, so lines of a CR+LF file still end in CR.
  if (text.endsWith('\r')) text.chop(1);
  return Util_DecodeText(text);
}

// ---- look-ups

CSrcFile* CSourceWindow::Record(U32 FileNo) {
  // The pointer leads into m_docs. Don't keep it across a call that can open or close documents;
  // look the record up again instead.
  auto it = m_docs.find(FileNo);
  return it == m_docs.end() ? nullptr : &it.value();
}

// The result is a reference into m_docs. Callers that go on to close the document take a copy,
// because Close removes the record.
const CSrcFile& CSourceWindow::GetFile(U32 FileNo) const {
  auto it = m_docs.constFind(FileNo);
  return it == m_docs.cend() ? g_emptyRecord : it.value();
}

// Tries the file number first, then the exact path, and last the bare file name. With a/main.c and
// b/main.c both open, "main.c" gives the empty record.
const CSrcFile& CSourceWindow::GetFile(const QString& FilePathOrName) const {
  if (FilePathOrName.isEmpty()) return g_emptyRecord;
  auto it = m_docs.constFind(GetFileNo(FilePathOrName));
  if (it != m_docs.cend()) return it.value();
  for (const CSrcFile& doc : m_docs)
    if (doc.Path == FilePathOrName) return doc;
  // Text with a folder part that matched no path stops here; only a bare name may be compared with
  // the file names.
  if (Util_FileNameOfPath(FilePathOrName) != FilePathOrName) return g_emptyRecord;
  const CSrcFile* found = nullptr;
  for (const CSrcFile& doc : m_docs) {
    if (doc.FileName != FilePathOrName) continue;
    // Two documents of that name in different folders: the bare name names neither.
    if (found) return g_emptyRecord;
    found = &doc;
  }
  return found ? *found : g_emptyRecord;
}

// The number is worked out from the path in the page's object name, not from TabNo, so it is right
// even while tabs are being moved. An index out of range gives ~0u, the value m_activeFileNo has
// when no document is shown.
U32 CSourceWindow::GetTabFileNo(int TabNo) const {
  if (TabNo < 0 || TabNo >= m_tabWidget->count()) return ~0u;
  return GetFileNo(m_tabWidget->widget(TabNo)->objectName());
}

QString CSourceWindow::GetTabFilePath(int TabNo) const {
  if (TabNo < 0 || TabNo >= m_tabWidget->count()) return QString();
  return m_tabWidget->widget(TabNo)->objectName();
}

// Goes by the tabs from left to right, so documents opened hidden are left out.
QList<CSrcFile> CSourceWindow::GetOpenDocs() const {
  QList<CSrcFile> docs;
  for (int i = 0; i < m_tabWidget->count(); ++i) docs << GetFile(GetTabFileNo(i));
  return docs;
}

QStringList CSourceWindow::GetFilePaths() const {
  QStringList paths;
  for (int i = 0; i < m_tabWidget->count(); ++i) paths << GetTabFilePath(i);
  return paths;
}

// True for a document written by Save as well as for one with pending edits: in both cases its
// text may no longer be what the program was built from.
bool CSourceWindow::IsDocumentModified(U32 FileNo) const {
  return m_savedDocs.value(FileNo, false) || GetFile(FileNo).HasUnsavedChanges;
}

bool CSourceWindow::HasDocumentWithUnsavedChanges(bool LimitToSrcDocs) const {
  for (const CSrcFile& doc : m_docs) {
    if (!doc.HasUnsavedChanges) continue;
    if (!LimitToSrcDocs || CFileFinder::Instance()->IsProgramSourcePath(doc.Path)) return true;
  }
  return false;
}

bool CSourceWindow::HasModifiedDocument(bool LimitToSrcDocs) const {
  // Only saved documents count here, not pending edits. Without the limit, saved documents that
  // have since been closed count too, because Close leaves m_savedDocs alone; with it, only
  // records still in m_docs are looked at.
  if (!LimitToSrcDocs) return !m_savedDocs.isEmpty();
  for (const CSrcFile& doc : m_docs)
    if (m_savedDocs.contains(doc.FileNo) && CFileFinder::Instance()->IsProgramSourcePath(doc.Path))
      return true;
  return false;
}

QStringList CSourceWindow::GetDocsWithUnsavedChangesFileNames() const {
  QStringList names;
  for (const CSrcFile& doc : m_docs)
    if (doc.HasUnsavedChanges) names << doc.FileName;
  return names;
}

QString CSourceWindow::GetDocText(const QString& FilePathOrName, bool RequireDocOpen) const {
  const CSrcFile& doc = GetFile(FilePathOrName);
  if (m_editor && !doc.Path.isEmpty()) {
    // The edit buffer comes first because it holds the newest text. The test is for null, not
    // empty, so a document whose whole text was deleted still answers with its empty buffer
    // instead of the old text.
    const QString edited = m_editor->GetEditBufferText(doc.FileNo);
    if (!edited.isNull()) return edited;
  }
  if (!doc.Text.isEmpty()) return doc.Text;
  if (RequireDocOpen) return QString();
  return ZFile::ReadText(doc.Path.isEmpty() ? FilePathOrName : doc.Path);
}

// ---- opening

void CSourceWindow::Open(const QString& FilePath, DOC_OPEN_MODES Mode, int SliderPos, QPoint CursorPos) {
  if (FilePath.isEmpty()) return;
  // Open documents are searched first, then the Source Files list, whose record may carry the path
  // at which a program file was really found. Both are copied because m_docs changes below.
  CSrcFile found = GetFile(FilePath);
  if (found.Path.isEmpty() && CSourceFilesWindow::Exists())
    found = CSourceFilesWindow::GetInstance()->GetDataModel()->FindFile(ELFW_GetSrcFileNo(FilePath));
  U32 fileNo;
  QString path;
  if (found.Exists && !found.Path.isEmpty()) {
    // A record may carry no usable number, 0 or ~0u; the number is then derived from its path.
    fileNo = found.FileNo != 0 && found.FileNo != ~0u ? found.FileNo : GetFileNo(found.Path);
    path = found.Path;
  } else {
    // A file that does not exist still gets a record and a tab, so that ShowActiveDocument can
    // show the "File not found" notice.
    found = CSrcFile(FilePath);
    fileNo = GetFileNo(FilePath);
    path = FilePath;
  }
  const CSrcFile* existing = Record(fileNo);
  // A record with TabNo -1 is a document opened hidden. It keeps its text and only gets a tab
  // here; the file is not read again.
  if (!existing || existing->TabNo == -1) {
    if (!existing) {
      found.FileNo = fileNo;
      found.TabNo = -1;
      // -1 and QPoint() mean "not given". The positions are used only for a new record; a document
      // already in the table keeps its own.
      if (SliderPos != -1) found.Line = SliderPos;
      if (CursorPos != QPoint()) found.CursorPos = CursorPos;
      m_docs.insert(fileNo, found);
      // The record is fetched after the insertion because found is only a copy; the text must go
      // into the table's entry.
      LoadText(Record(fileNo));
    }
    if (Mode == DOC_OPEN_MODE_HIDDEN) return;
    // The page stays empty. Its object name is what GetTabFileNo and GetTabFilePath read later, so
    // it must be set before the tab is added.
    auto* page = new QWidget();
    page->setObjectName(path);
    const QString label = Record(fileNo)->FileName;
    emit ContentChanged();
    CreateDocTabWidget();
    emit DocumentOpened(path);
    // The tab widget's signal must not show the new document before it is in place.
    m_tabWidget->blockSignals(true);
    if (Mode == DOC_OPEN_MODE_APPEND)
      m_tabWidget->addTab(page, label);
    else
      m_tabWidget->insertTab(0, page, label);
    m_tabWidget->blockSignals(false);
    // Limits the widget to the height of its tabs, so the empty pages take no room.
    m_tabWidget->setFixedHeight(qMax(1, m_tabWidget->tabBar()->tabRect(0).height()));
    // A tab inserted at the front moves all others by one, so every stored TabNo is stale until
    // this call.
    RenumberTabs();
    if (Mode == DOC_OPEN_MODE_ACTIVATE) {
      m_tabWidget->setCurrentIndex(0);
      // setCurrentIndex sends no signal when tab 0 is already current, as after the first
      // insertion made with signals blocked. Where the signal did come, this second call returns
      // at once because the document is already active.
      OnTabIndexChanged(0);
    } else if (m_tabWidget->count() == 1) {
      // The first tab becomes current by itself while signals are blocked, so it is shown here
      // even in append mode.
      OnTabIndexChanged(0);
    }
    return;
  }
  // The document already has a tab: it stays where it is, and the other modes do nothing.
  if (Mode == DOC_OPEN_MODE_ACTIVATE) {
    if (m_tabWidget->currentIndex() != existing->TabNo)
      m_tabWidget->setCurrentIndex(existing->TabNo);
    else if (m_activeFileNo != fileNo)
      OnTabIndexChanged(existing->TabNo);
    UpdateSidebar();
  }
}

void CSourceWindow::LoadText(CSrcFile* Doc) {
  if (!Doc || !Util_FileExists(Doc->Path)) return;
  const QByteArray bytes = ZFile::ReadData(Doc->Path);
  // The hash is taken from the raw bytes, before decoding and line-end changes, so that it can be
  // compared with the file on disk later.
  Doc->ContentHash = qHash(bytes);
  QString codec;
  QString text = Util_DecodeText(bytes, &codec);
  Doc->CodecName = codec;
  Doc->EolFormat = FindEolFormat(text);
  // The format was read above, before the line ends are unified. CR+LF must be replaced before a
  // lone CR, or each pair would become two line ends.
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  Doc->Text = text;
  Doc->LineStarts.clear();
  // Starts with -1 so that every line begins at its entry plus 1. "ab\ncd\n" gives {-1, 2, 5}:
  // three lines, the last one empty.
  Doc->LineStarts << -1;
  for (qsizetype i = text.indexOf(QLatin1Char('\n')); i >= 0; i = text.indexOf(QLatin1Char('\n'), i + 1))
    Doc->LineStarts << static_cast<int>(i);
}

void CSourceWindow::RenumberTabs() {
  // All records are reset first, so hidden documents and those whose tab is gone end up with -1.
  for (CSrcFile& doc : m_docs) doc.TabNo = -1;
  for (int i = 0; i < m_tabWidget->count(); ++i) {
    if (CSrcFile* doc = Record(GetTabFileNo(i))) doc->TabNo = i;
    m_tabWidget->setTabToolTip(i, GetTabFilePath(i));
  }
}

void CSourceWindow::OnTabIndexChanged(int Index) {
  // Updates of the tab widget are switched off further down while a document is being changed.
  // This test therefore also stops a nested call caused by tab signals during the switch.
  if (!m_tabWidget->updatesEnabled()) return;
  const U32 fileNo = GetTabFileNo(Index);
  if (fileNo == m_activeFileNo) return;
  m_editor->setUpdatesEnabled(false);
  m_sideBar->setUpdatesEnabled(false);
  m_tabWidget->setUpdatesEnabled(false);
  // The scroll position and cursor live in the editor while a document is shown; they must be
  // stored before m_activeFileNo moves on. After a close there is no such record and nothing is
  // stored.
  if (CSrcFile* previous = Record(m_activeFileNo)) {
    previous->Line = m_vScrollBar->value();
    previous->CursorPos = m_editor->GetCursorPos();
  }
  m_activeFileNo = fileNo;
  UpdateDocTabBar();
  ShowActiveDocument();
  UpdateSidebar();
  UpdateCodeProfile();
  RenumberTabs();
  m_editor->setUpdatesEnabled(true);
  m_sideBar->setUpdatesEnabled(true);
  m_tabWidget->setUpdatesEnabled(true);
  // Sent last, when the editor, tabs and records agree and updates are on again, so a receiver may
  // safely call back into the window.
  const QString path = GetActiveFile().Path;
  if (!path.isEmpty()) emit ActiveDocumentChanged(path);
}

void CSourceWindow::ShowActiveDocument() {
  CSrcFile* doc = Record(m_activeFileNo);
  if (!doc) return;
  // The notice for a missing file is plain text and gets no syntax colours.
  m_editor->SetSyntaxColoring(!doc->Text.isEmpty());
  if (!doc->Text.isEmpty()) {
    m_editor->SetDocument(doc->Text, doc->Path);
  } else {
    // The editor keys everything by the number of the path it takes: an empty one keeps the missing
    // file's number free of the notice text.
    m_editor->SetDocument(QStringLiteral("File not found:\n\n") + doc->Path +
                              QStringLiteral("\n\nPlease use the source files window to locate the file "
                                             "manually"),
                          QString());
    ScrollToTop();
  }
  doc->LineCount = m_editor->GetRowCount();
  m_editor->SetPcAddr(m_pcAddr);
  m_editor->SetPcSrcLoc(m_pcLoc);
  InitHeaderBar(m_activeFileNo);
  ClearHighlights();
  const bool pcHere = m_pcLoc.IsValid() && m_pcLoc.FileNo == m_activeFileNo;
  if (m_scrollToPcOnShow) {
    // The request holds for one showing only and is dropped even when the PC is in another file.
    m_scrollToPcOnShow = false;
    if (pcHere) {
      // Starts from the remembered position, lets ScrollToPc move it, and stores the result;
      // otherwise the setValue near the end would undo the scroll.
      m_vScrollBar->setValue(doc->Line);
      ScrollToPc(true);
      doc->Line = m_vScrollBar->value();
    }
  }
  if (m_cursorToPcOnShow) {
    m_cursorToPcOnShow = false;
    if (pcHere) {
      const QPoint pos = GetPcTextPos();
      doc->CursorPos = QPoint(0, pos.y());
    }
  }
  // The slider is set after the cursor, so the remembered scroll position has the last word.
  SetCursorTextPos(doc->CursorPos);
  m_vScrollBar->setValue(doc->Line);
  if (!IsTargetRunning()) {
    HighlightCallSites();
    HighlightPcLine();
  }
}

// ---- closing

void CSourceWindow::Close(const QString& FilePathOrName) {
  // A copy, because the record is removed from m_docs below while its path and number are still
  // needed.
  const CSrcFile doc = GetFile(FilePathOrName);
  if (doc.Path.isEmpty()) return;
  if (doc.FileNo == m_activeFileNo) {
    m_editor->DiscardEditBuffer(doc.FileNo);
    m_editor->Reset();
  } else {
    m_editor->DiscardEditBuffer(doc.FileNo);
  }
  if (doc.TabNo != -1) {
    QWidget* page = m_tabWidget->widget(doc.TabNo);
    const bool wasActive = doc.FileNo == m_activeFileNo;
    // Must be cleared before the next tab is shown; OnTabIndexChanged would otherwise store the
    // emptied editor's position for the document being closed.
    if (wasActive) m_activeFileNo = ~0u;
    // With signals blocked, removing the current tab does not show its neighbour while the closed
    // document is still in the table. The neighbour is shown by hand after RenumberTabs.
    m_tabWidget->blockSignals(true);
    m_tabWidget->removeTab(doc.TabNo);
    m_tabWidget->blockSignals(false);
    // removeTab only takes the page out of the widget; it does not delete it.
    delete page;
    m_docs.remove(doc.FileNo);
    RenumberTabs();
    emit DocumentClosed(doc.Path);
    if (wasActive && m_tabWidget->count() > 0) OnTabIndexChanged(m_tabWidget->currentIndex());
  } else {
    m_docs.remove(doc.FileNo);
  }
  // Closing the last tab also drops the documents that were opened hidden.
  if (m_tabWidget->count() == 0) CloseAll();
  emit ContentChanged();
}

// Drops all edits without asking; NotifyUserCloseAll is the way in that asks first. Signals are
// blocked while the tabs go, so no remaining document is shown in between.
void CSourceWindow::CloseAll() {
  m_editor->DiscardAllEditBuffers();
  m_editor->Reset();
  m_editor->SetPcAddr(~0ull);
  m_tabWidget->blockSignals(true);
  while (m_tabWidget->count() > 0) {
    QWidget* page = m_tabWidget->widget(0);
    m_tabWidget->removeTab(0);
    delete page;
  }
  m_tabWidget->blockSignals(false);
  m_sideBar->Clear();
  m_activeFileNo = ~0u;
  m_docs.clear();
  if (m_docTabWidget) m_docTabWidget->GetListWidget()->clear();
  emit ContentChanged();
}

// The window's Clear (Clear action, Window.Clear, another program) asks before edits are dropped.
void CSourceWindow::Clear() { NotifyUserCloseAll(); }

void CSourceWindow::CloseAllButThis() {
  const QString name = GetActiveFile().FileName;
  // The paths are collected first because each Close renumbers the tabs.
  QStringList paths;
  for (int i = 0; i < m_tabWidget->count(); ++i)
    if (GetFile(GetTabFileNo(i)).FileName != name) paths << GetTabFilePath(i);
  for (const QString& path : paths) Close(path);
}

void CSourceWindow::CloseAllUneditedDocuments() {
  QStringList paths;
  for (int i = 0; i < m_tabWidget->count(); ++i)
    if (!GetFile(GetTabFileNo(i)).HasUnsavedChanges) paths << GetTabFilePath(i);
  for (const QString& path : paths) Close(path);
}

// Returns 0 when closed without saving, 1 when saved first or when no such document is open, and 2
// when the document stays open after Cancel or a failed save.
int CSourceWindow::NotifyUserClose(const QString& FilePathOrName) {
  const CSrcFile doc = GetFile(FilePathOrName);
  if (doc.Path.isEmpty()) return 1;
  int result = 0;
  if (doc.HasUnsavedChanges) {
    const int answer = CMessageBox::AskSaveDocument(doc.FileName);
    if (answer == 2) return 2;
    if (answer == 1) {
      // A failed save keeps the document and its edits open.
      if (Save(GetFile(doc.Path).FileNo) != 0) {
        CMessageBox::ShowInfo(QStringLiteral("Save Document Changes?"),
                              QStringLiteral("%1 could not be saved.").arg(doc.Path));
        return 2;
      }
      result = 1;
    }
  }
  Close(doc.Path);
  return result;
}

// Uses the same results as NotifyUserClose. One question covers all edited documents, hidden ones
// included.
int CSourceWindow::NotifyUserCloseAll() {
  const QStringList names = GetDocsWithUnsavedChangesFileNames();
  if (names.isEmpty()) {
    CloseAll();
    return 0;
  }
  const int answer = CMessageBox::AskSaveModifiedDocuments(names);
  if (answer == 2) return 2;
  const bool yes = answer == 1;
  // SaveAll goes on after a failure, so some documents may already be on disk when this keeps all
  // of them open.
  if (yes && !SaveAll()) {
    CMessageBox::ShowInfo(QStringLiteral("Save Document Changes?"),
                          QStringLiteral("Not every document could be saved; the documents stay open."));
    return 2;
  }
  CloseAll();
  return yes ? 1 : 0;
}

int CSourceWindow::NotifyUserCloseAllButThis() {
  const QString active = GetActiveFile().FileName;
  QStringList names = GetDocsWithUnsavedChangesFileNames();
  names.removeAll(active);
  if (names.isEmpty()) {
    CloseAllButThis();
    return 0;
  }
  const int answer = CMessageBox::AskSaveModifiedDocuments(names);
  if (answer == 2) return 2;
  const bool yes = answer == 1;
  if (yes) {
    bool ok = true;
    // Runs over a copy of the records, because Save changes the table's own entries.
    for (const CSrcFile& doc : QList<CSrcFile>(m_docs.values()))
      if (doc.HasUnsavedChanges && doc.FileName != active && Save(doc.FileNo) != 0) ok = false;
    if (!ok) {
      CMessageBox::ShowInfo(QStringLiteral("Save Document Changes?"),
                            QStringLiteral("Not every document could be saved; the documents stay open."));
      return 2;
    }
  }
  CloseAllButThis();
  return yes ? 1 : 0;
}

// ---- saving

QString CSourceWindow::PrepareTextForSaving(const QString& Text, int EolFormat) {
  int format = EolFormat;
  if (format == 3) {
    format = AskEolFormat();
    // Cancel keeps the text's own line ends, which are LF in the window.
    if (format < 0) return Text;
  }
  QString text = Text;
  // Pairs are reduced to LF first, or format 0 would turn CR+LF into CR+CR+LF. "a\nb" then becomes
  // "a\r\nb" for 0, stays for 1 and becomes "a\rb" for 2.
  text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  switch (format) {
    case 0:
      text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
      return text;
    case 1:
      return text;
    case 2:
      text.replace(QLatin1Char('\n'), QLatin1Char('\r'));
      return text;
    // Reached when "None", entry 3, is picked in the dialog: the text goes out unchanged.
    default:
      return Text;
  }
}

int CSourceWindow::WriteDocument(U32 FileNo, const QString& Path) {
  const CSrcFile* doc = Record(FileNo);
  if (!m_editor || !doc || Path.isEmpty()) return -1;
  // A file that was missing has no text of its own: writing would make an empty file of it.
  if (!doc->Exists && doc->Text.isEmpty() && !m_editor->HasEditBuffer(FileNo)) return -1;
  // RequireDocOpen is true so that the text comes from the edit buffer or the record and is never
  // read back from disk.
  const QString text = PrepareTextForSaving(GetDocText(doc->Path, true), doc->EolFormat);
  // Kept in a variable because the pointer handed to WriteText must stay valid during the call.
  // Without a recorded codec, null is passed.
  const QByteArray codec = doc->CodecName.toLatin1();
  return ZFile::WriteText(Path, text, codec.isEmpty() ? nullptr : codec.constData(), false);
}

int CSourceWindow::Save(U32 FileNo) {
  const CSrcFile* doc = Record(FileNo);
  if (!doc) return -1;
  const QString path = doc->Path;
  if (WriteDocument(FileNo, path) != 0) return -1;
  m_savedDocs.insert(FileNo, true);
  // Looked up again because writing may have run the line-end dialog, whose event loop can change
  // the table.
  if (CSrcFile* saved = Record(FileNo)) {
    // The saved text is what a later reload compares against.
    saved->ContentHash = qHash(ZFile::ReadData(path));
  }
  // With an edit buffer the editor must note which state is the saved one; without one there is
  // nothing to note, and the flag is cleared directly.
  if (m_editor->HasEditBuffer(FileNo))
    m_editor->RecordSavedState(FileNo);
  else
    OnDocumentStateChanged(FileNo, false);
  emit DocumentSaved(path);
  return 0;
}

int CSourceWindow::SaveAs(U32 FileNo, const QString& FilePathNew) {
  const CSrcFile* doc = Record(FileNo);
  if (!doc) return -1;
  // Paths differ by case on this system's file systems: only the very same path is a plain save.
  if (FilePathNew == doc->Path) return Save(FileNo);
  if (WriteDocument(FileNo, FilePathNew) != 0) return -1;
  const QString old = doc->Path;
  // The edits are in the new file by now. The old document closes with its own file untouched and
  // the new path opens in its place; a failed write returns earlier and leaves document and edits
  // as they were.
  m_editor->DiscardEditBuffer(FileNo);
  Close(old);
  Open(FilePathNew);
  return 0;
}

// Only writes the file: the document keeps its path, its edits and its unsaved mark.
int CSourceWindow::SaveCopyAs(U32 FileNo, const QString& FilePath) { return WriteDocument(FileNo, FilePath); }

bool CSourceWindow::SaveAll() {
  bool ok = true;
  // keys() is a separate list, so Save may touch the table during the loop.
  for (U32 fileNo : m_docs.keys())
    if (GetFile(fileNo).HasUnsavedChanges && Save(fileNo) != 0) ok = false;
  return ok;
}

void CSourceWindow::OnDocumentStateChanged(U32 FileNo, bool HasUnsavedChanges) {
  CSrcFile* doc = Record(FileNo);
  if (!doc) return;
  // The flag must be set first: UpdateDocTabBar reads it to add or remove the '*' of the tab.
  doc->HasUnsavedChanges = HasUnsavedChanges;
  UpdateSidebar();
  UpdateDocTabBar();
  emit StatusTextChanged();
}

// ---- reloading

void CSourceWindow::ReopenDocument(const QString& FilePathOrName, bool ConfirmIfModified) {
  const CSrcFile doc = GetFile(FilePathOrName);
  if (doc.Path.isEmpty() || doc.TabNo == -1) return;
  const int tab = doc.TabNo;
  if (ConfirmIfModified && doc.HasUnsavedChanges) {
    // Tells the question whether the file on disk differs from what was last loaded or saved here,
    // that is, whether something else has written it.
    const bool external = qHash(ZFile::ReadData(doc.Path)) != doc.ContentHash;
    if (CMessageBox::AskReloadDocument(doc.Path, external) != 1) return;
  }
  int slider = doc.Line;
  QPoint cursor = doc.CursorPos;
  // The record's position is stored only when another tab is chosen, so for the shown document the
  // live values are taken.
  if (doc.FileNo == m_activeFileNo) {
    slider = m_vScrollBar->value();
    cursor = m_editor->GetCursorPos();
  }
  const QString path = doc.Path;
  m_editor->DiscardEditBuffer(doc.FileNo);
  Close(path);
  Open(path, DOC_OPEN_MODE_ACTIVATE, slider, cursor);
  const int now = GetFile(path).TabNo;
  // Open puts the document at the front, so it is moved back. With four tabs, one reopened from
  // place 2 comes up at 0 and goes to 2 again; the limit covers a row that has become shorter.
  if (now != -1 && now != tab) {
    m_tabWidget->tabBar()->moveTab(now, qMin(tab, m_tabWidget->count() - 1));
    RenumberTabs();
  }
}

void CSourceWindow::ReopenAllDocs() {
  // Each reopened document becomes the current one. As ReopenDocument returns tabs to their
  // places, the index noted here still finds the former tab.
  const int active = GetActiveFile().TabNo;
  const QStringList paths = GetFilePaths();
  for (const QString& path : paths) ReopenDocument(path, true);
  if (active >= 0) SetCurrentTab(active);
}

void CSourceWindow::ReopenResolvedDocuments() {
  // Collected first, since Close and Open change m_docs and would upset a loop over it.
  QStringList missing;
  for (const CSrcFile& doc : m_docs)
    if (!doc.Exists) missing << doc.Path;
  for (const QString& path : missing) {
    const QString resolved = CFileFinder::Instance()->ResolveFile(path, false);
    if (resolved.isEmpty() || !Util_FileExists(resolved)) continue;
    Close(path);
    Open(resolved, DOC_OPEN_MODE_ACTIVATE);
  }
}

void CSourceWindow::OnProjectFileSaved(const QString& FilePath) {
  const CSrcFile doc = GetFile(FilePath);
  if (doc.Path.isEmpty() || doc.TabNo == -1) return;
  // Reopening from disk would drop edits of the project file made here.
  if (doc.HasUnsavedChanges && CMessageBox::AskReloadDocument(doc.Path, true) != 1) return;
  // Reopening brings the project file to the front, so the path shown before is remembered and
  // activated again afterwards.
  const QString active = GetActiveFile().Path;
  m_editor->DiscardEditBuffer(doc.FileNo);
  Close(doc.Path);
  Open(doc.Path, DOC_OPEN_MODE_ACTIVATE);
  if (!active.isEmpty()) Open(active, DOC_OPEN_MODE_ACTIVATE);
}

// ---- the tab row

void CSourceWindow::SetCurrentTab(int Index) {
  if (Index >= 0 && Index < m_tabWidget->count()) m_tabWidget->setCurrentIndex(Index);
}

void CSourceWindow::OnTabMoved() { RenumberTabs(); }

void CSourceWindow::OnTabCloseRequested(int Index) {
  // A page without a record still has its path in the object name, so its tab can be closed too.
  QString path = GetFile(GetTabFileNo(Index)).Path;
  if (path.isEmpty()) path = GetTabFilePath(Index);
  if (path.isEmpty()) return;
  // File.Close (entry 6), so that closing a tab is echoed and scriptable like the menu command.
  CmdTable_ExecuteCommand(6, path);
}

void CSourceWindow::OnTabBarArrowButtonPressed() {
  QMenu menu;
  // The tab index travels as the action's data, since two tabs may have the same text.
  for (int i = 0; i < m_tabWidget->count(); ++i) menu.addAction(m_tabWidget->tabText(i))->setData(i);
  // Lines up the right edges of menu and button: with a button 17 wide and a menu 120 wide, x is
  // -103.
  const QPoint pos =
      m_dropDownButton->mapToGlobal(QPoint(m_dropDownButton->width() - menu.sizeHint().width(), 1));
  if (QAction* chosen = menu.exec(pos)) SetCurrentTab(chosen->data().toInt());
}

void CSourceWindow::UpdateDocTabBar() {
  const int count = m_tabWidget->count();
  if (count == 0) return;
  // Comes first because it may reorder the tabs, and the two calls after it go by tab index.
  KeepCurrentTabVisible();
  UpdateDocTabBarHighlights();
  UpdateDocTabBarTexts();
}

void CSourceWindow::KeepCurrentTabVisible() {
  const int current = m_tabWidget->currentIndex();
  if (current < 0) return;
  QTabBar* bar = m_tabWidget->tabBar();
  // A current tab cut off at the right changes places with the first one rather than moving to the front.
  // Measured from the first tab, as if the bar were not scrolled: the bar scrolls a current tab into view.
  const int right = bar->tabRect(current).right() - bar->tabRect(0).left();
  if (current > 0 && right > m_tabWidget->width() - m_dropDownButton->width() - 5) {
    m_tabWidget->blockSignals(true);
    // The two moves swap the tabs: for A B C D with D current, the first gives D A B C and the
    // second D B C A. The document shown stays the same, so no signal is needed, but the stored
    // TabNo values are.
    bar->moveTab(current, 0);
    bar->moveTab(1, current);
    m_tabWidget->setCurrentIndex(0);
    m_tabWidget->blockSignals(false);
    RenumberTabs();
  }
}

void CSourceWindow::OnSizeChanged(int w, int h) {
  CWindow::OnSizeChanged(w, h);
  // A narrower window can cut off the current tab without any tab change.
  KeepCurrentTabVisible();
}

void CSourceWindow::OnTextSelectionChanged() { UpdateActions(); }

void SourceWindow_SetCodeProfileHook(SOURCE_WINDOW_PROFILE_HOOK Hook) { g_profileHook = Hook; }

SOURCE_WINDOW_PROFILE_HOOK SourceWindow_GetCodeProfileHook() { return g_profileHook; }

void CSourceWindow::UpdateCodeProfile() {
  if (!g_profileHook) return;
  // Both 0 and ~0u stand for no document; the hook is then called with an empty list, so it can
  // clear what it showed.
  const bool shown = m_activeFileNo != 0 && m_activeFileNo != ~0u;
  g_profileHook(this, shown ? ELFW_GetSrcFileAddrRanges(m_activeFileNo) : QList<ELFW_ADDR_RANGE>());
}

void CSourceWindow::UpdateDocTabBarTexts() {
  for (int i = 0; i < m_tabWidget->count(); ++i) {
    const CSrcFile& doc = GetFile(GetTabFileNo(i));
    const QString label = m_tabWidget->tabText(i);
    // The text is set only when the '*' and the flag disagree, which spares the tab row needless
    // layout work.
    if (label.contains(QLatin1Char('*')) == doc.HasUnsavedChanges) continue;
    QString text = label;
    text.remove(QLatin1Char('*'));
    if (doc.HasUnsavedChanges) text += QLatin1Char('*');
    m_tabWidget->setTabText(i, text);
  }
}

// ---- the user file

QString CSourceWindow::GetUserConfigStr(CUserFile File) {
  QStringList lines;
  const I64 flags = App_GetSysVarValue(PREF_SESSION_SAVE_FLAGS, -1);
  // An unset preference (-1) or bit 0x4 keeps the lines already in the user file. A value of 3,
  // for example, has that bit clear, so the lines are written anew from the open tabs.
  if (flags < 0 || (flags & 0x4)) {
    lines = File.FindLines(QStringLiteral("OpenDocument"));
  } else {
    for (int i = 0; i < m_tabWidget->count(); ++i) {
      // A copy, so that cleaning the path for the file does not alter the open document's record.
      CSrcFile doc = GetFile(GetTabFileNo(i));
      doc.Path = CleanUserFilePath(doc.Path);
      QString line;
      CSrcFile::WriteOpenDocumentEntry(&doc, line);
      lines << line;
    }
  }
  const QString own = CWindow::GetUserConfigStr(File);
  if (!own.isEmpty()) lines << own;
  return lines.join(QLatin1Char('\n'));
}

void CSourceWindow::ConfigureUser(CUserFile File) {
  for (const QString& line : File.GetLines()) {
    if (!line.startsWith(QLatin1String("OpenDocument"))) continue;
    CSrcFile entry;
    // A result of 0 means the line could not be read; it is skipped, as are files that no longer
    // exist or are already open.
    if (CSrcFile::ReadOpenDocumentEntry(&entry, line) == 0) continue;
    if (!Util_FileExists(entry.Path) || IsOpen(entry.Path)) continue;
    // Appending keeps the tabs in the order of the lines. The first one opened into an empty
    // window is shown, and the stored line becomes its scroll position.
    Open(entry.Path, DOC_OPEN_MODE_APPEND, entry.Line);
  }
  CWindow::ConfigureUser(File);
}
