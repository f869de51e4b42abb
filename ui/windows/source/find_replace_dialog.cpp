/*
 * Searches source documents for a text, either match by match or into a tab of the results window.
 * The control slots copy their state into members, and FindFrom and FindAll work from those
 * members, turning text and options into one regular expression that is run over the rows supplied
 * by the source window. m_docIndex and m_pos are shared by both and hold the place where the
 * single-match search stands. Settings are loaded once the controls exist and are saved on
 * destruction. The dialog's place is kept relative to its parent, so that it follows when the
 * parent moves.
 */
#include "ui/windows/source/find_replace_dialog.h"

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDateTime>
#include <QDockWidget>
#include <QFrame>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringMatcher>
#include <QTabWidget>
#include <QVBoxLayout>

#include "commands/command_console.h"
#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "debuginfo/elfw.h"
#include "foundation/app_data.h"
#include "foundation/app_quit.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/text_utils.h"
#include "foundation/wildcard.h"
#include "ui/theme/theme.h"
#include "ui/theme/ui_util.h"
#include "ui/widgets/small_views.h"
#include "ui/widgets/status_bar.h"
#include "ui/windows/source/find_results_window.h"
#include "ui/windows/source/source_window.h"

namespace {

// The first dialog constructed registers itself here, and its destructor clears the pointer again.
CFindReplaceDialog* g_instance = nullptr;
const QStringList kGroups = {QStringLiteral("AppData"), QStringLiteral("FindReplaceDialog")};
// Limits the drop-down list in three places: the combo box itself, LoadSettings and AddToHistory.
constexpr int kHistoryMax = 20;
constexpr int MSG_NO_OCCURRENCE = 243;
// The source window's find next and previous (F3, Shift+F3).
constexpr int CMD_SRC_FIND_NEXT = 292;
constexpr int CMD_SRC_FIND_PREV = 294;

// The rows are those of the shown text, which may include inline assembly. A row index is
// therefore not always a source line less one, and FindAll asks for the line numbers separately.
QStringList DocRows(const QString& path, bool asm_) {
  return CSourceWindow::GetInstance()->GetDocTextLines(path, asm_);
}

// Anchor points of a rectangle: top-left, top-right, bottom-right, bottom-left, centre.
QPointF AnchorPoint(const QRectF& r, int anchor) {
  // The numbers are stored in the settings as m_anchor, so their meaning must not change. QRectF
  // is used because its right edge is x + width: for a rectangle at 0 that is 100 wide it gives
  // 100, where QRect gives 99.
  switch (anchor) {
    case 1:
      return r.topRight();
    case 2:
      return r.bottomRight();
    case 3:
      return r.bottomLeft();
    case 4:
      return r.center();
    default:
      return r.topLeft();
  }
}

}  // namespace

CFindReplaceDialog::CFindReplaceDialog(QWidget* parent)
    : CDialog(parent ? parent : Util_GetMainWindowWidget()) {
  // A second dialog does not take over the role of the shared instance.
  if (!g_instance) g_instance = this;
  setObjectName(QStringLiteral("FindReplaceDialog"));
  setWindowTitle(QStringLiteral("Find In Files"));
  setModal(false);
  resize(322, 417);
  auto* outer = new QVBoxLayout(this);
  auto* tabs = new QTabWidget(this);
  tabs->setObjectName(QStringLiteral("tabWidget"));
  tabs->setDocumentMode(true);
  tabs->setUsesScrollButtons(false);
  tabs->setFocusPolicy(Qt::NoFocus);
  auto* page = new QWidget(tabs);
  page->setObjectName(QStringLiteral("tabFind"));
  auto* form = new QVBoxLayout(page);
  form->addWidget(Util_NewLabel(page, "labelFindWhat", "Find what:"));
  m_comboFindWhat = new QComboBox(page);
  m_comboFindWhat->setObjectName(QStringLiteral("comboBoxFindWhat"));
  m_comboFindWhat->setEditable(true);
  m_comboFindWhat->setMaxCount(kHistoryMax);
  // The combo box must not add entries by itself on Enter, as AddToHistory alone decides what
  // enters the list.
  m_comboFindWhat->setInsertPolicy(QComboBox::NoInsert);
  // By default the completer ignores case and could offer an entry that differs in case from what
  // was typed, which matters when Match Case is on.
  m_comboFindWhat->completer()->setCaseSensitivity(Qt::CaseSensitive);
  form->addWidget(m_comboFindWhat);
  form->addWidget(Util_NewLabel(page, "labelLookIn", "Look in:"));
  m_comboLookIn = new QComboBox(page);
  m_comboLookIn->setObjectName(QStringLiteral("comboBoxLookIn"));
  // The order is significant: the index of the chosen item is stored as m_lookIn, and SearchedDocs
  // compares it with the LOOK_IN_ constants.
  m_comboLookIn->addItems({QStringLiteral("Current Document"), QStringLiteral("All Open Documents"),
                           QStringLiteral("Current Project")});
  form->addWidget(m_comboLookIn);

  // Builds a header row whose arrow is a plain label. A label has no clicked signal, so
  // eventFilter handles the mouse presses on it. The label is handed back through the last
  // parameter.
  auto toggleRow = [page, form](const char* buttonName, const char* labelName, const char* text,
                                QLabel** toggle) {
    auto* row = new QHBoxLayout;
    *toggle = Util_NewLabel(page, buttonName, "");
    (*toggle)->setPixmap(Util_GetPixmap(QStringLiteral("toggle-expand.png")));
    row->addWidget(*toggle);
    row->addWidget(Util_NewLabel(page, labelName, text), 1);
    form->addLayout(row);
  };
  toggleRow("buttonFindOptions", "labelFindOptions", "Find Options", &m_toggleFindOptions);
  m_frameFindOptions = new QFrame(page);
  m_frameFindOptions->setObjectName(QStringLiteral("frameFindOptions"));
  auto* findOptions = new QVBoxLayout(m_frameFindOptions);
  m_checkAsm = Util_NewCheckBox(m_frameFindOptions, "checkBoxSearchAsmCode", "Search Inline Asembly Code");
  m_checkCase = Util_NewCheckBox(m_frameFindOptions, "checkBoxMatchCase", "Match Case");
  m_checkWord = Util_NewCheckBox(m_frameFindOptions, "checkBoxMatchWholeWord", "Match Whole Word");
  m_checkWildcards = Util_NewCheckBox(m_frameFindOptions, "checkBoxUseWildcards", "Use Unix Style Wildcards");
  m_checkRegExp = Util_NewCheckBox(m_frameFindOptions, "checkBoxUseRegexp", "Use Regular Expressions");
  for (QCheckBox* box : {m_checkAsm, m_checkCase, m_checkWord, m_checkWildcards, m_checkRegExp})
    findOptions->addWidget(box);
  form->addWidget(m_frameFindOptions);
  toggleRow("buttonResultOptions", "labelResultOptions", "Result Options", &m_toggleResultOptions);
  m_frameResultOptions = new QFrame(page);
  m_frameResultOptions->setObjectName(QStringLiteral("frameResultOptions"));
  auto* resultOptions = new QVBoxLayout(m_frameResultOptions);
  m_checkPaths = Util_NewCheckBox(m_frameResultOptions, "checkBoxShowFilePaths", "Show Filepaths");
  m_checkPaths->setChecked(true);
  resultOptions->addWidget(m_checkPaths);
  form->addWidget(m_frameResultOptions);
  form->addStretch(1);
  tabs->addTab(page, QStringLiteral("Find"));
  outer->addWidget(tabs, 1);

  auto* buttons = new QFrame(this);
  buttons->setObjectName(QStringLiteral("frameButtons"));
  auto* grid = new QGridLayout(buttons);
  QPushButton* prev = Util_NewButton(buttons, "buttonFindPrev", "Find &Prev");
  QPushButton* next = Util_NewButton(buttons, "buttonFindNext", "Find &Next");
  next->setToolTip(QStringLiteral("Next match (F3)"));
  next->setShortcut(QKeySequence(QStringLiteral("F3")));
  QPushButton* all = Util_NewButton(buttons, "buttonFindAll", "Find &All");
  all->setDefault(true);
  all->setShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+S")));
  QPushButton* close = Util_NewButton(buttons, "buttonClose", "&Close");
  grid->addWidget(prev, 0, 1);
  grid->addWidget(next, 0, 2);
  grid->addWidget(all, 0, 3);
  grid->addWidget(close, 1, 3);
  int width = 0;
  // All four buttons get the width of the widest one.
  for (QPushButton* b : {prev, next, all, close}) width = qMax(width, b->sizeHint().width());
  for (QPushButton* b : {prev, next, all, close}) b->setMinimumWidth(width);
  outer->addWidget(buttons);
  setFocusProxy(m_comboFindWhat);
  // Neighbours in this array become neighbours in the tab order. The loop stops one short of the
  // end because each step uses a pair.
  QWidget* order[] = {m_comboFindWhat, m_comboLookIn, prev,        next,       all,
                      close,           m_checkCase,   m_checkWord, m_checkAsm, m_checkWildcards,
                      m_checkRegExp,   m_checkPaths};
  for (size_t i = 0; i + 1 < std::size(order); ++i) setTabOrder(order[i], order[i + 1]);
  Util_SetFontRecursive(this, Util_GetFont(FONT_APP));
  CmdTable_RegisterActions(this);

  // Choosing an entry and typing are separate signals, and both lead to the slot that updates
  // m_findText.
  connect(m_comboFindWhat, &QComboBox::currentIndexChanged, this,
          &CFindReplaceDialog::OnComboboxFindWhatTextChanged);
  connect(m_comboFindWhat->lineEdit(), &QLineEdit::textChanged, this,
          &CFindReplaceDialog::OnComboboxFindWhatTextChanged);
  connect(m_comboLookIn, &QComboBox::currentIndexChanged, this,
          &CFindReplaceDialog::OnComboboxLookInTextChanged);
  connect(m_checkWord, &QCheckBox::stateChanged, this,
          &CFindReplaceDialog::OnCheckboxMatchWholeWordStateChanged);
  connect(m_checkWildcards, &QCheckBox::stateChanged, this,
          &CFindReplaceDialog::OnCheckboxUseWildcardsStateChanged);
  connect(m_checkRegExp, &QCheckBox::stateChanged, this,
          &CFindReplaceDialog::OnCheckboxUseRegexpStateChanged);
  connect(m_checkCase, &QCheckBox::stateChanged, this, &CFindReplaceDialog::OnCheckboxMatchCaseStateChanged);
  connect(m_checkAsm, &QCheckBox::stateChanged, this,
          &CFindReplaceDialog::OnCheckboxSearchAsmCodeStateChanged);
  connect(m_checkPaths, &QCheckBox::stateChanged, this,
          &CFindReplaceDialog::OnCheckboxShowFilePathsStateChanged);
  connect(prev, &QPushButton::clicked, this, &CFindReplaceDialog::OnButtonFindPrevClicked);
  connect(next, &QPushButton::clicked, this, &CFindReplaceDialog::OnButtonFindNextClicked);
  connect(all, &QPushButton::clicked, this, &CFindReplaceDialog::OnButtonFindAllClicked);
  connect(close, &QPushButton::clicked, this, &CFindReplaceDialog::OnButtonCloseClicked);
  // The dialog only announces a match; this connection makes the source window select it. With
  // this as context object the connection ends together with the dialog.
  connect(this, &CFindReplaceDialog::MatchFound, this, [](U32 FileNo, QPoint Pos, int Length) {
    CSourceWindow::GetInstance()->SelectTextIn(FileNo, Pos, Length);
  });
  // The line edit is watched as well as the combo box, because key presses in an editable combo
  // box go to its line edit.
  for (QObject* watched :
       {static_cast<QObject*>(m_toggleFindOptions), static_cast<QObject*>(m_toggleResultOptions),
        static_cast<QObject*>(m_comboFindWhat), static_cast<QObject*>(m_comboFindWhat->lineEdit())})
    watched->installEventFilter(this);
  // The parent is watched for its moves, so that the dialog can follow it.
  if (parentWidget()) parentWidget()->installEventFilter(this);

  // Loading comes after the controls and connections, since it fills the combo box, and before
  // ApplySettingsToControls, which shows the loaded members.
  LoadSettings();
  // No document is chosen yet. FindNextMatch finds no path for -1 and goes on to document 0.
  m_docIndex = -1;
  m_pos = QPoint(0, 0);
  ApplySettingsToControls();
  UpdateOptionToggles();
}

CFindReplaceDialog::~CFindReplaceDialog() {
  // Saving reads the combo box, which still exists here: child widgets are deleted later, by the
  // base class destructor.
  SaveSettings();
  if (g_instance == this) g_instance = nullptr;
}

CFindReplaceDialog* CFindReplaceDialog::GetInstance() {
  // The result of new is not kept because the constructor sets g_instance. The main window becomes
  // the parent and with that the owner.
  if (!g_instance) new CFindReplaceDialog;
  return g_instance;
}

// ---- patterns and rows

QRegularExpression CFindReplaceDialog::BuildPattern(const QString& Text, const FIND_OPTIONS& Options) {
  // The first option that is set wins, in the order wildcards, regular expression, whole word.
  // Whole word turns a.b into \b(a\.b)\b, so the dot matches only a dot. A faulty expression is
  // returned as it is, and the search methods test isValid().
  QString pattern;
  if (Options.Wildcards)
    pattern = Util_WildcardUnixToRegExp(Text);
  else if (Options.RegExp)
    pattern = Text;
  else if (Options.WholeWord)
    pattern = QStringLiteral("\\b(") + QRegularExpression::escape(Text) + QStringLiteral(")\\b");
  else
    pattern = QRegularExpression::escape(Text);
  return QRegularExpression(pattern, Options.MatchCase ? QRegularExpression::NoPatternOption
                                                       : QRegularExpression::CaseInsensitiveOption);
}

QList<QPair<int, int>> CFindReplaceDialog::FindAllInRow(const QRegularExpression& Pattern,
                                                        const QString& Row) {
  QList<QPair<int, int>> out;
  if (!Pattern.isValid()) return out;
  qsizetype from = 0;
  // Searching aa in aaa gives the starts 0 and 1. An empty match is not reported, but the start
  // still advances by one, so the loop ends. The whole row is passed with an offset instead of a
  // cut string, so that \b still sees the character before the offset.
  while (from <= Row.size()) {
    const QRegularExpressionMatch m = Pattern.match(Row, from);
    if (!m.hasMatch()) break;
    if (m.capturedLength() > 0)
      out.append({static_cast<int>(m.capturedStart()), static_cast<int>(m.capturedLength())});
    // Every start column gets its own result, overlapping matches too.
    from = m.capturedStart() + 1;
  }
  return out;
}

int CFindReplaceDialog::FindInRows(const QRegularExpression& Pattern, const QStringList& Rows, QPoint* Pos,
                                   bool Backwards) {
  // Returns the length of the match and sets Pos to its column (x) and row (y). 0 means that
  // nothing was found, an empty match included, and Pos is then unchanged.
  if (!Pattern.isValid() || Rows.isEmpty()) return 0;
  // A row beyond the end, for instance after the document became shorter, is brought back to the
  // last row.
  int row = qBound(0, Pos->y(), static_cast<int>(Rows.size()) - 1);
  const int column = Pos->x();
  if (!Backwards) {
    // Forwards, a match that starts exactly at the given column counts, so a caller that wants the
    // following match must pass a later column. After the first row the search starts at column 0.
    for (int r = row, from = column; r < Rows.size(); ++r, from = 0) {
      if (from > Rows[r].size()) continue;
      const QRegularExpressionMatch m = Pattern.match(Rows[r], qMax(0, from));
      if (!m.hasMatch()) continue;
      if (m.capturedLength() == 0) return 0;
      *Pos = QPoint(static_cast<int>(m.capturedStart()), r);
      return static_cast<int>(m.capturedLength());
    }
    return 0;
  }
  // Backwards, a match must start before the given column. From column 4 of row 2 the starts 0 to
  // 3 of that row are allowed, then all of row 1 and row 0.
  for (int r = row, limit = column - 1; r >= 0; --r, limit = INT_MAX) {
    // The last match that starts at the limit or before it; a start of 0 in the first row finds nothing.
    if (r == row && limit < 0) continue;
    QRegularExpressionMatch last;
    // There is no backward matching, so the matches are walked from the left and the last
    // permitted one is kept. globalMatch yields them by rising start, which makes the break
    // correct.
    for (QRegularExpressionMatchIterator it = Pattern.globalMatch(Rows[r]); it.hasNext();) {
      QRegularExpressionMatch m = it.next();
      if (m.capturedStart() > limit) break;
      last = m;
    }
    if (!last.hasMatch()) continue;
    if (last.capturedLength() == 0) return 0;
    *Pos = QPoint(static_cast<int>(last.capturedStart()), r);
    return static_cast<int>(last.capturedLength());
  }
  return 0;
}

QStringList CFindReplaceDialog::SearchedDocs() const {
  switch (m_lookIn) {
    case LOOK_IN_CURRENT_DOC:
      return m_currentDocs;
    case LOOK_IN_OPEN_DOCS:
      return m_openDocs;
    case LOOK_IN_PROJECT:
      return m_projectDocs;
    // An unknown value, which the settings could supply, searches no documents.
    default:
      return {};
  }
}

// ---- searching

int CFindReplaceDialog::FindNextMatch() {
  const QStringList docs = SearchedDocs();
  const int n = static_cast<int>(docs.size());
  // One pass more than there are documents. Starting in B of A, B, C, a forward search visits B
  // from m_pos, then C, A and again B from its top, which covers the part before the starting
  // point.
  for (int pass = 0; pass <= n; ++pass) {
    if (App_IsQuitting()) break;
    // value() gives an empty string for an index out of range, such as the initial -1, where []
    // would not be allowed.
    const QString path = docs.value(m_docIndex);
    const QStringList rows = path.isEmpty() ? QStringList() : DocRows(path, m_searchAsmCode);
    const int length = FindInRows(BuildPattern(m_findText, m_options), rows, &m_pos, m_backwards);
    if (length > 0) return length;
    // Also keeps the modulo below from dividing by zero.
    if (n == 0) break;
    m_docIndex = (m_docIndex + 1) % n;
    if (!m_backwards) {
      m_pos = QPoint(0, 0);
    } else {
      // A backward search enters a document at its end. With a last row of 10 characters the
      // column is 11, so FindInRows accepts starts up to 10. An empty document gives (0, 0).
      const QStringList next = DocRows(docs.value(m_docIndex), m_searchAsmCode);
      m_pos = QPoint(next.isEmpty() ? 0 : static_cast<int>(next.last().size()) + 1,
                     qMax(0, static_cast<int>(next.size()) - 1));
    }
  }
  return 0;
}

void CFindReplaceDialog::FindFrom(const QString& Text, const QString& Path, QPoint Start) {
  // An empty Text repeats the search for the previous one.
  if (!Text.isEmpty()) m_findText = Text;
  if (m_findText.isEmpty()) return;
  const QStringList docs = SearchedDocs();
  // A path outside the searched documents leaves m_docIndex as it was.
  if (!Path.isEmpty() && docs.contains(Path)) m_docIndex = static_cast<int>(docs.indexOf(Path));
  m_pos = Start;
  const int length = FindNextMatch();
  if (length < 1) {
    char buffer[512];
    const QString name =
        CSourceWindow::Exists() ? CSourceWindow::GetInstance()->GetName() : QStringLiteral("Source");
    const QString text =
        QString::fromUtf8(Msg_FormatTitle(MSG_NO_OCCURRENCE, buffer, sizeof buffer, name.toUtf8().constData(),
                                          m_findText.toUtf8().constData()));
    Log_Info(text);
    CStatusBar::GetInstance()->showMessage(text);
  } else {
    // FindNextMatch has left m_docIndex and m_pos at the match. The index fits this list because
    // both methods take it from SearchedDocs.
    emit MatchFound(CSourceWindow::GetFileNo(docs.value(m_docIndex)), m_pos, length);
    CStatusBar::GetInstance()->clearMessage();
  }
  // The text is recorded whether or not it was found. The guard keeps the changes to the combo box
  // from altering m_findText.
  AddToHistory(m_findText, true);
}

void CFindReplaceDialog::FindAll() {
  if (m_findText.isEmpty()) return;
  // Collects the active options for the tab title, for example: Find all 'foo', Match Case, Show
  // Filepaths, Current Document.
  QString title = QStringLiteral("Find all '") + m_findText + QLatin1Char('\'');
  const struct {
    bool on;
    const char* text;
  } parts[] = {{m_options.MatchCase, ", Match Case"},
               {m_options.WholeWord, ", Whole Word"},
               {m_searchAsmCode, ", Include Inline Assembly Code"},
               {m_options.Wildcards, ", Use Wildcards"},
               {m_options.RegExp, ", Use Regexp"},
               {m_showFilePaths, ", Show Filepaths"}};
  for (const auto& p : parts)
    if (p.on) title += QLatin1String(p.text);
  title += QStringLiteral(", ") + m_comboLookIn->currentText();

  CFindResultsWindow* results = CFindResultsWindow::GetInstance();
  // The tab has to be opened before the findings are added, and FinishResultTab closes the
  // sequence.
  results->NewResultTab(m_findText, title, true);
  if (QDockWidget* dock = qobject_cast<QDockWidget*>(results->parentWidget())) {
    dock->show();
    dock->raise();
  }
  results->setFocus();

  const QStringList docs = SearchedDocs();
  // A complete search also sends the single-match position back to the start of the first
  // document.
  m_docIndex = docs.isEmpty() ? -1 : 0;
  m_pos = QPoint(0, 0);
  const QRegularExpression pattern = BuildPattern(m_findText, m_options);
  // A plain or whole-word text matches only in rows that hold it: most rows are passed over without the
  // expression engine. Only for ASCII texts, whose letter cases both sides fold alike.
  const bool plain =
      !m_options.Wildcards && !m_options.RegExp && !m_findText.isEmpty() &&
      std::all_of(m_findText.cbegin(), m_findText.cend(), [](QChar c) { return c.unicode() < 128; });
  // Must follow the same case rule as the pattern; a stricter matcher would skip rows that hold
  // matches.
  const QStringMatcher matcher(m_findText, m_options.MatchCase ? Qt::CaseSensitive : Qt::CaseInsensitive);
  for (const QString& path : docs) {
    const U32 fileNo = CSourceWindow::GetFileNo(path);
    const QStringList rows = DocRows(path, m_searchAsmCode);
    const QList<int> lines =
        CSourceWindow::GetInstance()->GetDocSrcLineNumbers(fileNo, static_cast<U32>(rows.size()));
    for (int i = 0; i < rows.size(); ++i) {
      if (plain && matcher.indexIn(rows[i]) < 0) continue;
      for (const auto& [column, length] : FindAllInRow(pattern, rows[i]))
        results->AddSrcFinding(fileNo, lines.value(i, i + 1), column, QPoint(column, i), length, rows[i],
                               m_showFilePaths, path);
      // This leaves only the loop over the rows. The same test below leaves the loop over the
      // documents, and the result tab is still finished.
      if (App_IsQuitting()) break;
    }
    if (App_IsQuitting()) break;
  }
  results->FinishResultTab();
  AddToHistory(m_findText, false);
}

void CFindReplaceDialog::FindAllAndClose() {
  // The override cursors form a stack, so this call needs its restoreOverrideCursor. A return
  // added between the two would leave the busy cursor on.
  QApplication::setOverrideCursor(Qt::BusyCursor);
  FindAll();
  QApplication::restoreOverrideCursor();
  StoreAnchor();
  close();
}

void CFindReplaceDialog::AddToHistory(const QString& Text, bool Guard) {
  // m_history holds the texts searched since the dialog was created, without those loaded from the
  // settings. A loaded entry that is searched again thus enters the combo box a second time, and
  // LoadSettings drops the duplicate at the next start.
  if (m_history.contains(Text)) return;
  m_history.append(Text);
  // The previous guard is put back at the end, so a call made while the guard is already set does
  // not lift it.
  const bool old = m_insertGuard;
  m_insertGuard = Guard;
  // Inserting into an empty combo box selects the new entry and replaces the edited text, so that
  // text is saved and put back.
  const QString edited = m_comboFindWhat->currentText();
  m_comboFindWhat->insertItem(0, Text);
  while (m_comboFindWhat->count() > kHistoryMax) m_comboFindWhat->removeItem(m_comboFindWhat->count() - 1);
  m_comboFindWhat->setEditText(edited);
  m_insertGuard = old;
}

void CFindReplaceDialog::ApplySettingsToControls() {
  // With signals on, the slots would write back into the members being copied here and would clear
  // each other's check boxes.
  const QSignalBlocker b1(m_checkCase), b2(m_checkWord), b3(m_checkWildcards), b4(m_checkRegExp),
      b5(m_checkAsm), b6(m_checkPaths);
  m_checkCase->setChecked(m_options.MatchCase);
  m_checkWord->setChecked(m_options.WholeWord);
  m_checkWildcards->setChecked(m_options.Wildcards);
  m_checkRegExp->setChecked(m_options.RegExp);
  m_checkAsm->setChecked(m_searchAsmCode);
  m_checkPaths->setChecked(m_showFilePaths);
  // The line edit is not blocked; the guard makes the slot leave m_findText alone instead.
  m_insertGuard = true;
  m_comboFindWhat->lineEdit()->setText(m_findText);
  m_insertGuard = false;
  const QSignalBlocker b7(m_comboLookIn);
  m_comboLookIn->setCurrentIndex(m_lookIn);
}

void CFindReplaceDialog::UpdateOptionToggles() {
  m_frameFindOptions->setVisible(m_findOptionsShown);
  m_frameResultOptions->setVisible(m_resultOptionsShown);
  m_toggleFindOptions->setPixmap(Util_GetPixmap(m_findOptionsShown ? QStringLiteral("toggle.png")
                                                                   : QStringLiteral("toggle-expand.png")));
  m_toggleResultOptions->setPixmap(Util_GetPixmap(
      m_resultOptionsShown ? QStringLiteral("toggle.png") : QStringLiteral("toggle-expand.png")));
}

// ---- slots

void CFindReplaceDialog::OnComboboxFindWhatTextChanged() {
  // The guard is set while code, not the user, changes the text.
  if (!m_insertGuard) m_findText = m_comboFindWhat->currentText();
}

void CFindReplaceDialog::OnComboboxLookInTextChanged() { m_lookIn = m_comboLookIn->currentIndex(); }

void CFindReplaceDialog::OnCheckboxMatchWholeWordStateChanged() {
  // Whole word, wildcards and regular expression exclude each other. Checking this box unchecks
  // the other two, whose slots then clear their own options. They see an unchecked box and change
  // nothing further, so the chain ends there.
  m_options.WholeWord = m_checkWord->isChecked();
  if (m_options.WholeWord) {
    m_checkWildcards->setChecked(false);
    m_checkRegExp->setChecked(false);
  }
}

void CFindReplaceDialog::OnCheckboxUseWildcardsStateChanged() {
  m_options.Wildcards = m_checkWildcards->isChecked();
  if (m_options.Wildcards) {
    m_checkWord->setChecked(false);
    m_checkRegExp->setChecked(false);
  }
}

void CFindReplaceDialog::OnCheckboxUseRegexpStateChanged() {
  m_options.RegExp = m_checkRegExp->isChecked();
  if (m_options.RegExp) {
    m_checkWord->setChecked(false);
    m_checkWildcards->setChecked(false);
  }
}

void CFindReplaceDialog::OnCheckboxMatchCaseStateChanged() { m_options.MatchCase = m_checkCase->isChecked(); }
void CFindReplaceDialog::OnCheckboxSearchAsmCodeStateChanged() { m_searchAsmCode = m_checkAsm->isChecked(); }
void CFindReplaceDialog::OnCheckboxShowFilePathsStateChanged() {
  m_showFilePaths = m_checkPaths->isChecked();
}

// The console records what the user searched: the find-in-files command with the searched text (not the
// text the dialog opened with), once per text, so that a recorded script opens the dialog on it again.
void CFindReplaceDialog::EchoSearch() {
  if (m_findText.isEmpty() || m_findText == m_echoedText) return;
  m_echoedText = m_findText;
  // The command id is looked up only once, at the first echo.
  static const int id = CmdTable_FindCommandId(QStringLiteral("Find.TextInFiles"));
  CCommandConsole::GetInstance()->PrintCallEcho(id, {m_findText});
}

void CFindReplaceDialog::OnButtonFindNextClicked() {
  // The echo comes first, so the console shows the search before anything the command itself
  // prints.
  EchoSearch();
  CmdTable_ExecuteCommand(CMD_SRC_FIND_NEXT);
}

void CFindReplaceDialog::OnButtonFindPrevClicked() {
  EchoSearch();
  CmdTable_ExecuteCommand(CMD_SRC_FIND_PREV);
}

void CFindReplaceDialog::OnButtonFindAllClicked() {
  EchoSearch();
  FindAllAndClose();
}

void CFindReplaceDialog::OnButtonCloseClicked() {
  // The place is measured before the dialog closes, while its frame is still on screen.
  StoreAnchor();
  close();
}

void CFindReplaceDialog::reject() {
  // F3 after a close goes on with the last text searched, not with an unconfirmed edit.
  if (!m_history.isEmpty()) m_findText = m_history.last();
  CDialog::reject();
}

// ---- placement

int CFindReplaceDialog::ComputeAnchor(const QRect& Dialog, const QRect& Parent) {
  // Compares each point of the dialog with the same point of the parent by horizontal plus
  // vertical distance. For a 300 x 400 dialog at (680, 20) in a 1000 x 800 parent, top-left gives
  // 700 and top-right 20 + 20 = 40, so the result is 1.
  int best = 0;
  qreal bestDistance = -1;
  for (int anchor = 0; anchor < 5; ++anchor) {
    const QPointF d = AnchorPoint(Dialog, anchor) - AnchorPoint(Parent, anchor);
    const qreal distance = qAbs(d.x()) + qAbs(d.y());
    // Ties keep the earlier corner.
    if (bestDistance < 0 || distance < bestDistance) {
      best = anchor;
      bestDistance = distance;
    }
  }
  return best;
}

void CFindReplaceDialog::StoreAnchor() {
  QWidget* parent = parentWidget();
  // A parent without extent would lead to a division by zero below.
  if (!parent || parent->width() <= 0 || parent->height() <= 0) return;
  // Both rectangles are in the coordinates of the parent, so the result does not depend on where
  // the parent is on the screen.
  const QRect parentRect(QPoint(0, 0), parent->frameGeometry().size());
  const QRect own(parent->mapFromGlobal(frameGeometry().topLeft()), frameGeometry().size());
  m_anchor = ComputeAnchor(own, parentRect);
  const QPointF d = AnchorPoint(own, m_anchor) - AnchorPoint(parentRect, m_anchor);
  // Stored as a fraction of the parent's size so that it scales with it. An offset of (-20, 20) in
  // a 1000 x 800 parent becomes (-0.02, 0.025).
  m_anchorOffset = QPointF(d.x() / parent->width(), d.y() / parent->height());
}

QPoint CFindReplaceDialog::GetAnchoredPos() const {
  QWidget* parent = parentWidget();
  if (!parent) return pos();
  // Reverses StoreAnchor and must use the same sizes. Leaving window frames aside, the offset
  // (-0.02, 0.025) at top-right puts a 300 wide dialog in a 2000 x 800 parent at x = 2000 - 40 -
  // 300 = 1660 and y = 20. The result is in parent coordinates, and callers map it to the screen.
  const QRectF parentRect(QPointF(0, 0), QSizeF(parent->frameGeometry().size()));
  const QRectF own(QPointF(0, 0), QSizeF(frameGeometry().size()));
  const QPointF p = AnchorPoint(parentRect, m_anchor) +
                    QPointF(m_anchorOffset.x() * parent->width(), m_anchorOffset.y() * parent->height()) -
                    AnchorPoint(own, m_anchor);
  return p.toPoint();
}

void CFindReplaceDialog::showEvent(QShowEvent* event) {
  CDialog::showEvent(event);
  // A null offset is also the default for missing settings, so a dialog that was never placed is
  // centred.
  if (m_anchorOffset.isNull())
    Util_CenterOnParent(this);
  else if (parentWidget())
    move(parentWidget()->mapToGlobal(GetAnchoredPos()));
  // The whole text is selected, so that typing replaces it.
  m_comboFindWhat->lineEdit()->selectAll();
  m_comboFindWhat->setFocus();
}

void CFindReplaceDialog::moveEvent(QMoveEvent* event) {
  CDialog::moveEvent(event);
  // The placement right after showing is the dialog's own; a user's move a second later sets the anchor.
  if (isVisible() && m_showTime != 0 && QDateTime::currentMSecsSinceEpoch() - m_showTime > 1000)
    StoreAnchor();
}

bool CFindReplaceDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress &&
      (watched == m_toggleFindOptions || watched == m_toggleResultOptions)) {
    // A reference to the member lets the same lines flip either section. The mouse press is not
    // consumed and goes on to the base class.
    bool& shown = watched == m_toggleFindOptions ? m_findOptionsShown : m_resultOptionsShown;
    shown = !shown;
    UpdateOptionToggles();
  } else if (watched == parentWidget() && event->type() == QEvent::Move && isVisible()) {
    QWidget* parent = parentWidget();
    const QRect placed(parent->mapToGlobal(GetAnchoredPos()), frameGeometry().size());
    // The dialog follows only if its new place would still overlap the parent's frame.
    if (placed.intersects(parent->frameGeometry())) {
      // With m_showTime at 0, moveEvent does not store an anchor. The old value is put back after
      // the move, so later moves by the user count again.
      const qint64 shown = m_showTime;
      m_showTime = 0;  // a move that follows the parent keeps the anchor
      move(placed.topLeft());
      m_showTime = shown;
    }
  } else if (watched != parentWidget() && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      // Enter starts the full search, and true consumes the key so that the default button, which
      // is also Find All, does not start it a second time.
      OnButtonFindAllClicked();
      return true;
    }
  }
  return CDialog::eventFilter(watched, event);
}

// ---- settings

void CFindReplaceDialog::LoadSettings() {
  auto flag = [](const char* key, bool def) {
    return AppData_GetValue(kGroups, QString::fromLatin1(key), def).toBool();
  };
  QStringList history;
  // Duplicates are dropped at their later position, so the most recent entry stays in front.
  for (const QString& t : AppData_GetValue(kGroups, QStringLiteral("SearchHistory")).toStringList())
    if (!history.contains(t)) history << t;
  // Filling the empty combo box selects its first entry, and the connected slot may copy that into
  // m_findText. The saved text therefore has to be loaded after this line.
  m_comboFindWhat->addItems(history.mid(0, kHistoryMax));
  m_findOptionsShown = flag("FindOptionsVisible", false);
  m_resultOptionsShown = flag("ResultOptionsVisible", false);
  m_options.WholeWord = flag("MatchWholeWordChecked", false);
  m_searchAsmCode = flag("SearchInlineAsmCode", false);
  m_options.MatchCase = flag("MatchCaseChecked", false);
  m_options.Wildcards = flag("UseWildcardsChecked", false);
  m_options.RegExp = flag("UseRegexpChecked", false);
  m_showFilePaths = flag("ShowFilePaths", true);
  m_findText = AppData_GetValue(kGroups, QStringLiteral("FindWhatText"), QString()).toString();
  m_anchorOffset = AppData_GetValue(kGroups, QStringLiteral("AnchorOffset"), QPointF()).toPointF();
  // Limited to the five points that AnchorPoint knows.
  m_anchor = qBound(0, AppData_GetValue(kGroups, QStringLiteral("Anchor"), 0).toInt(), 4);
  m_lookIn = AppData_GetValue(kGroups, QStringLiteral("LookInText"), 0).toInt();
}

void CFindReplaceDialog::SaveSettings() {
  // The list is taken from the combo box, not from m_history, so that texts of earlier sessions
  // are kept too. The keys here must match those in LoadSettings.
  AppData_SetValue(kGroups, QStringLiteral("SearchHistory"), Util_ComboBoxItemTexts(m_comboFindWhat));
  AppData_SetValue(kGroups, QStringLiteral("FindOptionsVisible"), m_findOptionsShown);
  AppData_SetValue(kGroups, QStringLiteral("ResultOptionsVisible"), m_resultOptionsShown);
  AppData_SetValue(kGroups, QStringLiteral("MatchWholeWordChecked"), m_options.WholeWord);
  AppData_SetValue(kGroups, QStringLiteral("SearchInlineAsmCode"), m_searchAsmCode);
  AppData_SetValue(kGroups, QStringLiteral("MatchCaseChecked"), m_options.MatchCase);
  AppData_SetValue(kGroups, QStringLiteral("UseWildcardsChecked"), m_options.Wildcards);
  AppData_SetValue(kGroups, QStringLiteral("UseRegexpChecked"), m_options.RegExp);
  AppData_SetValue(kGroups, QStringLiteral("ShowFilePaths"), m_showFilePaths);
  AppData_SetValue(kGroups, QStringLiteral("FindWhatText"), m_findText);
  // The offset has a meaning only together with the anchor saved next to it, so the two must be
  // written as a pair.
  AppData_SetValue(kGroups, QStringLiteral("AnchorOffset"), m_anchorOffset);
  AppData_SetValue(kGroups, QStringLiteral("Anchor"), m_anchor);
  AppData_SetValue(kGroups, QStringLiteral("LookInText"), m_lookIn);
}
