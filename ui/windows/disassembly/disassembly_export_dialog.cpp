/*
 * Lets the user choose a format, an entity and an output file, then writes disassembled code as
 * CSV rows or as assembler source. The form's widgets are the shared state: GetSettings takes a
 * snapshot of them, SetSettings puts one back, and GetExportRanges turns the choice into address
 * ranges. ExportCsv walks those ranges instruction by instruction and builds the rows itself, with
 * CsvFieldWriter for quoting and SourceLineField for source text. ExportAsm hands at most one
 * range to CDASM and saves the text it gets back. Both exports return 0 or -1 and let events run
 * on the way, so what is cached across rows has to be renewed after them.
 */
#include "ui/windows/disassembly/disassembly_export_dialog.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDate>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/core.h"
#include "core/dasm_cache.h"
#include "debuginfo/addr_walks.h"
#include "debuginfo/elf.h"
#include "debuginfo/elfw.h"
#include "debuginfo/line_table.h"
#include "debuginfo/symbol_lookup.h"
#include "foundation/app.h"
#include "foundation/app_data.h"
#include "foundation/conversions.h"
#include "foundation/file.h"
#include "foundation/file_finder.h"
#include "foundation/file_save.h"
#include "foundation/file_types.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "foundation/text_utils.h"
#include "project/project.h"
#include "target/device.h"
#include "ui/theme/theme.h"
#include "ui/theme/ui_util.h"
#include "ui/widgets/message_box.h"
#include "ui/widgets/status_bar.h"
#include "ui/windows/disassembly/dasm.h"
#include "ui/windows/disassembly/disassembly_window.h"

namespace {

// Serves both as the object name and as the key the output format is stored under, so changing it
// loses the stored format.
const char* const kFormName = "DisassemblyExportDialog";
const char* const kProgressText = "Exporting disassembly data...";
// Kept one above Qt::UserRole, the role in which addItem stores its data, so both values can sit
// on one item.
constexpr int kFunctionRole = Qt::UserRole + 1;
// Ranges this long or longer are not disassembled ahead.

bool IsCortexMFamily(I32 family) { return family == 1 || family == 3 || family == 6 || family == 14; }

// Reads an address with or without "0x": "0x1F0" and "1f0" both give 496. False for an empty box,
// for a character that is no hexadecimal digit and for a value beyond 64 bits; in the last two
// cases *value is set to 0, while an empty box leaves it as it was.
bool ParseHexBox(const QLineEdit* edit, U64* value) {
  QString text = edit->text().trimmed();
  if (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) text = text.mid(2);
  if (text.isEmpty()) return false;
  bool ok = false;
  *value = text.toULongLong(&ok, 16);
  return ok;
}

// Two digits per address byte: 8 for a size of 4, 16 for a size of 8. A size of 0 counts as 4.
int AddrDigits() {
  const U32 size = Core::GetStaticInfo().AddrSize;
  return 2 * static_cast<int>(size ? size : 4);
}

// Repaints and timers run for about a millisecond, while clicks and keys stay queued, so the user
// cannot start something else in the middle of an export.
void ProcessEventsBriefly() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 1); }

// The rows gather in one buffer written in pieces of this size.
constexpr qsizetype kFlushSize = 1 << 20;
// The status bar's progress and the event loop run once per this many rows (a power of two).
constexpr int kRowsPerEvents = 256;
// Size of the buffer on the stack that ExportCsv hands to the decoder for one instruction.
constexpr U32 kDecodeTextSize = 512;

// Appends a number in decimal, right-aligned in width columns as printf's "%*u" does.
void AppendDecimal(U32 value, int width, QByteArray* out) {
  // Digits come out lowest first and are turned round below. A U32 has at most 10 of them, so 16
  // places are enough, and the do loop gives "0" for a value of 0.
  char digits[16];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  // At most 16 blanks and 10 digits go in, which fits in 32. For 42 in 5 columns, n is 2, so three
  // blanks come before "42".
  char text[32];
  int at = 0;
  for (int i = n; i < width && at < 16; ++i) text[at++] = ' ';
  while (n > 0) text[at++] = digits[--n];
  out->append(text, at);
}

// Blank, tab, line feed, vertical tab, form feed and carriage return: the ASCII characters
// QString::trimmed strips. The byte-wise paths must agree with it to give the same fields as the
// QString ones.
bool IsAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// A character no text that Util_IsNumberText takes can hold, whatever the group separators (blank, comma,
// colon, underscore, apostrophe) and unit suffixes (letters) are.
bool NeverInNumber(char c) {
  // The ASCII punctuation left out is + - . , : _ and the apostrophe, as a number may hold those.
  // A character missing here merely costs the slower test, but one listed wrongly would get a
  // number quoted.
  switch (c) {
    case '<':
    case '>':
    case '[':
    case ']':
    case '(':
    case ')':
    case '{':
    case '}':
    case '#':
    case '!':
    case '"':
    case '$':
    case '%':
    case '&':
    case '*':
    case '/':
    case ';':
    case '=':
    case '?':
    case '@':
    case '\\':
    case '^':
    case '`':
    case '|':
    case '~':
      return true;
    default:
      return false;
  }
}

// True when the UTF-8 text can be no number, known without the conversions of Util_IsNumberText: it holds
// a character no number holds, or it is ASCII without a digit and does not start with '-' (only "-inf" and
// the like read as a number without a digit; other digits than ASCII may be in a text that is not).
bool SurelyNotNumber(const char* text, size_t n) {
  // "ADD" is settled by having no digit, "D0, [R1]" by its bracket. "D0, D1" has digits and no
  // telling character, so it stays open and the answer is false.
  bool ascii = true, digit = false;
  for (size_t i = 0; i < n; ++i) {
    const char c = text[i];
    if (static_cast<unsigned char>(c) >= 0x80)
      ascii = false;
    else if (c >= '0' && c <= '9')
      digit = true;
    else if (NeverInNumber(c))
      return true;
  }
  // The test for n == 0 comes first because text[0] may not be read from an empty text.
  return ascii && !digit && (n == 0 || text[0] != '-');
}

// The CSV fields of the rows as UTF-8, quoted as Util_QuoteCsvField quotes them without a string of
// their own per field: only a text that could read as a number needs its test, and those repeat.
class CsvFieldWriter {
 public:
  // Writes two columns, opcode and operands, with the comma between them even if one is empty, so
  // the columns after them stay in place. "B 0x1000" becomes "B" in quotes, a comma and a bare
  // 0x1000.
  void AppendInstruction(const char* text, QByteArray* out) {
    const size_t n = std::strlen(text);
    // One byte outside ASCII sends the whole text through QString, since the byte-wise trimming
    // below knows no Unicode spaces.
    for (size_t i = 0; i < n; ++i)
      if (static_cast<unsigned char>(text[i]) >= 0x80)
        return AppendInstructionText(QString::fromUtf8(text), out);
    // Util_FirstWord's mnemonic (up to a blank, so it may end in a tab), then what follows it in the
    // trimmed text, trimmed.
    size_t start = 0;
    while (start < n && IsAsciiSpace(text[start])) ++start;
    // Stops at a blank and at no other space, so "MOV\t R0" has the mnemonic "MOV\t".
    size_t end = start;
    while (end < n && text[end] != ' ') ++end;
    // May end up before the end of the mnemonic: for "NOP\t" the mnemonic ends at 4 and stop is 3.
    // The loop and the test below then find no operands.
    size_t stop = n;
    while (stop > start && IsAsciiSpace(text[stop - 1])) --stop;
    size_t rest = end;
    while (rest < stop && IsAsciiSpace(text[rest])) ++rest;
    AppendField(text + start, end - start, out, &m_numberLike);
    *out += ',';
    // An instruction without operands leaves the column empty, without a pair of quotes.
    if (rest < stop) AppendField(text + rest, stop - rest, out, &m_numberLike);
  }

  // Takes the general conversion through QString, which is affordable here: it serves the labels
  // and the rare instruction texts that are not ASCII.
  void AppendText(const QString& text, QByteArray* out) { *out += Util_QuoteCsvField(text).toUtf8(); }

  // Without a cache for texts that could read as numbers, for texts that do not repeat.
  static QByteArray Field(const QByteArray& text) {
    // Needs no writer object, so one field can be made outside an export's row loop. An empty text
    // gives an empty field.
    QByteArray out;
    AppendField(text.constData(), static_cast<size_t>(text.size()), &out, nullptr);
    return out;
  }

 private:
  // Must split as the byte-wise path does. Cutting by the opcode's length relies on the opcode
  // being the start of the trimmed text.
  void AppendInstructionText(const QString& text, QByteArray* out) {
    const QString opcode = Util_FirstWord(text);
    const QString operands = text.trimmed().mid(opcode.size()).trimmed();
    AppendText(opcode, out);
    *out += ',';
    AppendText(operands, out);
  }

  using NumberLikeCache = QHash<QByteArray, QByteArray>;

  // A text that starts as a number may start with a digit other than ASCII too.
  static void AppendField(const char* text, size_t n, QByteArray* out, NumberLikeCache* cache) {
    // Leaves the field empty and protects the reads of text[0] and text[n - 1] below.
    if (n == 0) return;
    const char c = text[0];
    // A cheap first sieve: "R0, R1" skips both number tests at once. Letters a to f pass because
    // hexadecimal digits may stand without a prefix, so "ADD" gets through here and is sorted out
    // by SurelyNotNumber.
    const bool numberStart = (c >= '0' && c <= '9') || c == 'x' || c == 'X' || c == '-' ||
                             (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ||
                             static_cast<unsigned char>(c) >= 0x80;
    if (numberStart && IsPlainNumber(text, n)) {
      out->append(text, static_cast<qsizetype>(n));
      return;
    }
    // What is still open here, such as "D0, D1", is decided by Util_QuoteCsvField, so the
    // shortcuts do not change the result.
    if (numberStart && !SurelyNotNumber(text, n)) {
      // The view shares the caller's bytes and is good for this call alone, so it may be looked up
      // but must not be stored as a key.
      const QByteArray view = QByteArray::fromRawData(text, static_cast<qsizetype>(n));
      if (!cache) {
        *out += Util_QuoteCsvField(QString::fromUtf8(view)).toUtf8();
        return;
      }
      // Looked up without a copy of the text; a new entry keeps its own.
      auto it = cache->constFind(view);
      if (it == cache->cend()) {
        // Bounds the memory of a long export. The clearing comes before the insert, so the
        // iterator used below points into the new contents.
        if (cache->size() > 100000) cache->clear();
        const QByteArray key(text, static_cast<qsizetype>(n));
        it = cache->insert(key, Util_QuoteCsvField(QString::fromUtf8(key)).toUtf8());
      }
      *out += *it;
      return;
    }
    // A text already in quotes is copied as it is. The length test keeps a single quote character
    // from counting as both the opening and the closing one; it goes on to the doubling below and
    // comes out as four quotes.
    if (n >= 2 && c == '"' && text[n - 1] == '"') {
      out->append(text, static_cast<qsizetype>(n));
      return;
    }
    // Copied in stretches up to each quote, which is doubled.
    *out += '"';
    const char* const end = text + n;
    for (const char* p = text; p < end;) {
      // Each stretch takes its quote along and a second one follows: a"b is copied as a" then "
      // then b, which gives "a""b" with the outer pair.
      const char* q = static_cast<const char*>(std::memchr(p, '"', static_cast<size_t>(end - p)));
      const char* stop = q ? q + 1 : end;
      out->append(p, stop - p);
      if (q) *out += '"';
      p = stop;
    }
    *out += '"';
  }

  // Decimal digits or 0x and hexadecimal digits, short enough for a 64-bit number: texts that
  // Util_QuoteCsvField leaves bare (branch targets mostly), known without its conversions.
  static bool IsPlainNumber(const char* text, size_t n) {
    // An empty run of digits counts as no number.
    auto digits = [](const char* p, size_t count, bool hex) {
      for (size_t i = 0; i < count; ++i) {
        const char c = p[i];
        const bool digit = c >= '0' && c <= '9';
        if (!digit && !(hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))) return false;
      }
      return count != 0;
    };
    // 18 characters are "0x" and 16 digits, exactly 64 bits; 18 decimal digits stay below 2^64 as
    // well. Longer texts are left to the general test. A bare "0x" falls through to the decimal
    // test and fails there on the x.
    if (n > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
      return n <= 18 && digits(text + 2, n - 2, true);
    return n <= 18 && digits(text, n, false);
  }

  // From a raw text to its finished field, quoted or bare. It lives as long as the writer, which
  // is one CSV export.
  NumberLikeCache m_numberLike;
};

// The percentage shown last by DasmExport_ProgressCallback.
int s_lastPercent = 0;

}  // namespace

// Opens the writer's quoting rules to code outside the unnamed namespace; SourceLineField makes
// its fields through it.
QByteArray DasmExport_CsvField(const QByteArray& text) { return CsvFieldWriter::Field(text); }

// ExportAsm hands this to CDASM, having set the bar to run from 0 to 100. A repeated percentage
// returns at once, as moving the bar and running events cost far more than the comparison.
void DasmExport_ProgressCallback(int percent) {
  if (percent == s_lastPercent) return;
  CStatusBar::GetInstance()->SetProgressValue(percent);
  ProcessEventsBriefly();
  s_lastPercent = percent;
}

// The handlers are connected after Init, so checking the default buttons there does not call them
// on a form half built. LoadSettings may change no button at all, so both handlers are then called
// once by hand to bring visibility, height and the OK button in line.
CDisassemblyExportDialog::CDisassemblyExportDialog(QWidget* parent, Qt::WindowFlags flags)
    : CDialog(parent, flags), m_pValidateTimer(new QTimer) {
  Init();
  // toggled fires for the button going off and for the one coming on, so one change calls the
  // handler twice. It reads the buttons' state instead of an argument, so the repeat does no harm.
  for (QRadioButton* b : {radioButtonAllFunctions, radioButtonFunction, radioButtonAddrRange})
    connect(b, &QRadioButton::toggled, this, &CDisassemblyExportDialog::OnExportEntityChanged);
  connect(buttonSelectFile, &QToolButton::clicked, this,
          &CDisassemblyExportDialog::OnButtonSelectFileClicked);
  // clicked fires for the user but not for setChecked, so code that sets the format calls
  // OnRadioButtonFormatChanged itself, as this constructor and SetSettings do.
  for (QRadioButton* b : {radioButtonCSV, radioButtonText})
    connect(b, &QRadioButton::clicked, this, &CDisassemblyExportDialog::OnRadioButtonFormatChanged);
  LoadSettings();
  OnExportEntityChanged();
  OnRadioButtonFormatChanged();
}

// The format is remembered if the dialog was accepted, not if it was cancelled. The radio buttons
// SaveSettings reads still exist here, since Qt deletes child widgets after this body. The timer
// has no parent and must be deleted by hand.
CDisassemblyExportDialog::~CDisassemblyExportDialog() {
  if (GetResultCode() == QDialog::Accepted) SaveSettings();
  delete m_pValidateTimer;
}

void CDisassemblyExportDialog::Init() {
  setObjectName(QLatin1String(kFormName));
  resize(384, 445);
  setWindowTitle(QStringLiteral("Export Disassembly Data"));
  setWindowIcon(QIcon(QStringLiteral(":/Resources/Icons/drive-download.png")));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 10);

  // Radio buttons exclude each other among the children of one parent. Format and entity therefore
  // need a group box each; under a shared parent, choosing CSV would uncheck the entity.
  groupBox_2 = new QGroupBox(QStringLiteral("Format"), this);
  groupBox_2->setObjectName(QStringLiteral("groupBox_2"));
  auto* formatRow = new QHBoxLayout(groupBox_2);
  radioButtonCSV = new QRadioButton(QStringLiteral("CSV"), groupBox_2);
  radioButtonCSV->setObjectName(QStringLiteral("radioButtonCSV"));
  // Stands unless LoadSettings finds a stored assembler format that can be used.
  radioButtonCSV->setChecked(true);
  radioButtonText = new QRadioButton(QStringLiteral("Assembly Code"), groupBox_2);
  radioButtonText->setObjectName(QStringLiteral("radioButtonText"));
  formatRow->addWidget(radioButtonCSV);
  formatRow->addWidget(radioButtonText);
  layout->addWidget(groupBox_2);

  groupBoxEntity = new QGroupBox(QStringLiteral("Entity"), this);
  groupBoxEntity->setObjectName(QStringLiteral("groupBoxEntity"));
  auto* entityColumn = new QVBoxLayout(groupBoxEntity);
  entityColumn->setContentsMargins(-1, 7, -1, 7);
  radioButtonAllFunctions = new QRadioButton(QStringLiteral("Whole Program"), groupBoxEntity);
  radioButtonAllFunctions->setObjectName(QStringLiteral("radioButtonAllFunctions"));
  radioButtonFunction = new QRadioButton(QStringLiteral("Particular Function"), groupBoxEntity);
  radioButtonFunction->setObjectName(QStringLiteral("radioButtonFunction"));
  radioButtonFunction->setChecked(true);
  radioButtonAddrRange = new QRadioButton(QStringLiteral("Address Range"), groupBoxEntity);
  radioButtonAddrRange->setObjectName(QStringLiteral("radioButtonAddrRange"));
  for (QRadioButton* b : {radioButtonAllFunctions, radioButtonFunction, radioButtonAddrRange})
    entityColumn->addWidget(b);
  layout->addWidget(groupBoxEntity);

  groupBoxSetting = new QGroupBox(QStringLiteral("Function"), this);
  groupBoxSetting->setObjectName(QStringLiteral("groupBoxSetting"));
  auto* settingColumn = new QVBoxLayout(groupBoxSetting);
  frameComboBox = new QFrame(groupBoxSetting);
  frameComboBox->setObjectName(QStringLiteral("frameComboBox"));
  frameComboBox->setFrameShape(QFrame::NoFrame);
  auto* comboRow = new QHBoxLayout(frameComboBox);
  comboRow->setContentsMargins(0, 0, 0, 0);
  comboBoxFunction = new QComboBox(frameComboBox);
  comboBoxFunction->setObjectName(QStringLiteral("comboBoxFunction"));
  // The completer set in InitFunctionList works on the line edit that an editable combo box has.
  comboBoxFunction->setEditable(true);
  comboRow->addWidget(comboBoxFunction);
  frameEditBoxes = new QFrame(groupBoxSetting);
  frameEditBoxes->setObjectName(QStringLiteral("frameEditBoxes"));
  frameEditBoxes->setFrameShape(QFrame::NoFrame);
  auto* editRow = new QHBoxLayout(frameEditBoxes);
  editRow->setContentsMargins(0, 0, 0, 0);
  editRow->setSpacing(8);
  editBoxStartAddr = new QLineEdit(frameEditBoxes);
  editBoxStartAddr->setObjectName(QStringLiteral("editBoxStartAddr"));
  auto* to = new QLabel(QStringLiteral("to"), frameEditBoxes);
  to->setObjectName(QStringLiteral("label"));
  editBoxEndAddr = new QLineEdit(frameEditBoxes);
  editBoxEndAddr->setObjectName(QStringLiteral("editBoxEndAddr"));
  editRow->addWidget(editBoxStartAddr);
  editRow->addWidget(to);
  editRow->addWidget(editBoxEndAddr);
  settingColumn->addWidget(frameComboBox);
  settingColumn->addWidget(frameEditBoxes);
  layout->addWidget(groupBoxSetting);

  groupBox_3 = new QGroupBox(QStringLiteral("Other Options"), this);
  groupBox_3->setObjectName(QStringLiteral("groupBox_3"));
  auto* optionColumn = new QVBoxLayout(groupBox_3);
  checkBoxFilterTrailingNOPs =
      new QCheckBox(QStringLiteral("Remove trailing NOPs at the end of functions"), groupBox_3);
  checkBoxFilterTrailingNOPs->setObjectName(QStringLiteral("checkBoxFilterTrailingNOPs"));
  optionColumn->addWidget(checkBoxFilterTrailingNOPs);
  layout->addWidget(groupBox_3);

  groupBox = new QGroupBox(QStringLiteral("Output File"), this);
  groupBox->setObjectName(QStringLiteral("groupBox"));
  auto* fileColumn = new QVBoxLayout(groupBox);
  fileColumn->setContentsMargins(-1, 10, -1, -1);
  frameFile = new QFrame(groupBox);
  frameFile->setObjectName(QStringLiteral("frameFile"));
  frameFile->setFrameShape(QFrame::StyledPanel);
  frameFile->setFrameShadow(QFrame::Sunken);
  frameFile->setAutoFillBackground(true);
  auto* fileRow = new QHBoxLayout(frameFile);
  fileRow->setContentsMargins(0, 0, 0, 0);
  editBoxFile = new QLineEdit(frameFile);
  editBoxFile->setObjectName(QStringLiteral("editBoxFile"));
  editBoxFile->setFrame(false);
  editBoxFile->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  buttonSelectFile = new QToolButton(frameFile);
  buttonSelectFile->setObjectName(QStringLiteral("buttonSelectFile"));
  buttonSelectFile->setText(QStringLiteral("..."));
  buttonSelectFile->setIcon(QIcon(QStringLiteral(":/Resources/Icons/folder-horizontal-open.png")));
  buttonSelectFile->setToolButtonStyle(Qt::ToolButtonTextOnly);
  fileRow->addWidget(editBoxFile);
  fileRow->addWidget(buttonSelectFile);
  fileColumn->addWidget(frameFile);
  layout->addWidget(groupBox);

  layout->addItem(new QSpacerItem(20, 6, QSizePolicy::Minimum, QSizePolicy::Expanding));
  buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttonBox->setObjectName(QStringLiteral("buttonBox"));
  connect(buttonBox, &QDialogButtonBox::accepted, this, &CDisassemblyExportDialog::accept);
  connect(buttonBox, &QDialogButtonBox::rejected, this, &CDisassemblyExportDialog::reject);
  layout->addWidget(buttonBox);

  // One height for all three rows, from the smallest hint: hints of 22, 24 and 26 give 24.
  // Function row and address row thus match, and switching between them does not move the rest of
  // the form.
  const int height = std::min({frameComboBox->sizeHint().height(), frameEditBoxes->sizeHint().height(),
                               frameFile->sizeHint().height()}) +
                     2;
  for (QFrame* f : {frameComboBox, frameEditBoxes, frameFile}) f->setFixedHeight(height);
  m_pValidateTimer->setInterval(100);
  // OnValidateTimerTimeout starts it again after each check, so the 100 ms count from the end of
  // one check and slow checks cannot pile up.
  m_pValidateTimer->setSingleShot(true);
  connect(m_pValidateTimer, &QTimer::timeout, this, &CDisassemblyExportDialog::OnValidateTimerTimeout);
}

void CDisassemblyExportDialog::InitFunctionList() {
  // Filled when first needed: an export run by the command on a hidden dialog for the whole program or a
  // range never reads the list, and filling it costs about a tenth of such an export.
  if (m_functionListFilled) return;
  // Later calls return at once, so showEvent and SetSettings may both ask for the list without
  // regard to order.
  m_functionListFilled = true;
  comboBoxFunction->clear();
  comboBoxFunction->setMinimumWidth(30);
  // Sorted by the lower-case name, then a zero character, then the name as written. "Init" and
  // "init" thus stand next to each other as two entries, while functions with the same name share
  // one entry that holds all their handles.
  QMap<QString, QPair<QString, QList<ELF_SYM_HANDLE>>> byLower;
  QList<ELF_SYM_HANDLE> functions;
  {
    // Held while the list is copied; the names are then read from the copy.
    QMutexLocker lock(&ELFW_Lock);
    functions = ELFW_GetFunctions();
  }
  for (ELF_SYM_HANDLE h : functions) {
    const QString name = ELFW_GetSymbolDisplayName(h);
    if (name.isEmpty()) continue;
    auto& entry = byLower[name.toLower() + QChar(0) + name];
    entry.first = name;
    entry.second.append(h);
  }
  QStringList names;
  for (const auto& [name, handles] : byLower) {
    names.append(name);
    for (ELF_SYM_HANDLE h : handles) comboBoxFunction->addItem(name, QVariant::fromValue<qulonglong>(h));
  }
  // The items carry their handle in the role the settings read, the combo's own data role aside.
  for (int i = 0; i < comboBoxFunction->count(); ++i)
    comboBoxFunction->setItemData(i, comboBoxFunction->itemData(i), kFunctionRole);
  // Offers each name once, although the combo box has an item for every handle of that name.
  comboBoxFunction->setCompleter(new QCompleter(names, comboBoxFunction));
}

// Activating the layout makes it take in rows just shown or hidden; otherwise the size hint would
// still be that of the old arrangement. The width the user chose is kept.
void CDisassemblyExportDialog::RefitHeight() {
  const int width = this->width();
  layout()->activate();
  resize(width, minimumSizeHint().height());
}

// One group box serves both the function row and the address row: its title and visible row change
// with the entity, and for the whole program the box is hidden altogether.
void CDisassemblyExportDialog::OnExportEntityChanged() {
  const bool range = radioButtonAddrRange->isChecked();
  frameEditBoxes->setVisible(range);
  frameComboBox->setVisible(!range);
  groupBoxSetting->setVisible(range || radioButtonFunction->isChecked());
  groupBoxSetting->setTitle(range ? QStringLiteral("Address Range") : QStringLiteral("Function"));
  RefitHeight();
  Validate();
}

void CDisassemblyExportDialog::OnRadioButtonFormatChanged() {
  // Both formats export the whole program, a function or a range: only the file's ending follows.
  QString file = editBoxFile->text();
  // Swaps the ending of the other format and leaves others alone: "out.csv" becomes "out.asm", but
  // "out.s" stays when CSV is chosen.
  if (radioButtonText->isChecked()) {
    if (file.endsWith(QLatin1String(".csv"))) editBoxFile->setText(file.left(file.size() - 4) + ".asm");
  } else {
    if (file.endsWith(QLatin1String(".asm"))) editBoxFile->setText(file.left(file.size() - 4) + ".csv");
  }
  groupBoxEntity->setEnabled(true);
  groupBoxSetting->setVisible(!radioButtonAllFunctions->isChecked());
  RefitHeight();
}

// Typing in the boxes is noticed by this poll, as no change signal of theirs is connected here. It
// runs from showEvent to hideEvent.
void CDisassemblyExportDialog::OnValidateTimerTimeout() {
  Validate();
  m_pValidateTimer->start();
}

// Enables OK. An empty output path is accepted, and so is a function entity with no function
// selected; GetExportRanges logs that one later. A range needs its end above its start, which also
// rejects boxes that cannot be read, as they give 0 for both.
void CDisassemblyExportDialog::Validate() {
  const CDasmExportSettings s = GetSettings();
  bool ok = s.OutputFile.isEmpty() || Util_IsValidFilePath(s.OutputFile);
  if (s.Entity == DASM_ENTITY_ADDR_RANGE)
    ok = ok && s.End > s.Start;
  else if (s.Entity != DASM_ENTITY_WHOLE_PROGRAM && s.Entity != DASM_ENTITY_FUNCTION)
    ok = false;
  if (QPushButton* b = buttonBox->button(QDialogButtonBox::Ok)) b->setEnabled(ok);
}

void CDisassemblyExportDialog::OnButtonSelectFileClicked() {
  const QString filter =
      (IsCsvChecked() ? Util_FilterCsvFiles() : QStringLiteral("Assembly Code Files (*.s *.asm *.arm)")) +
      ";;" + Util_FilterAllFiles();
  // Does not ask about overwriting because accept() does, and would ask a second time.
  const QString file =
      QFileDialog::getSaveFileName(Util_GetMainWindowWidget(), QStringLiteral("Export Disassembly Data"),
                                   GetOutputFilePath(), filter, nullptr, QFileDialog::DontConfirmOverwrite);
  activateWindow();
  // A null name means the file dialog was cancelled; the path in the box then stays.
  if (!file.isNull()) editBoxFile->setText(file);
  Validate();
}

// Puts the default path into the file box at each showing, replacing one set before. A hidden
// dialog run by a command does not come through here and keeps the path from SetSettings.
void CDisassemblyExportDialog::showEvent(QShowEvent* event) {
  InitFunctionList();
  CDialog::showEvent(event);
  radioButtonText->setEnabled(IsCortexMFamily(CDevice::GetInstance()->GetCoreFamily()));
  QString path = App_GetDefaultDirForFile(QString()) + "/" + GetDefaultFileName();
  // If the default directory does not make a valid path, the bare file name is offered.
  if (!Util_IsValidFilePath(path)) path = GetDefaultFileName();
  editBoxFile->setText(path);
  Validate();
  resize(55 * Util_GetTextWidth(FONT_APP, QStringLiteral("0")), minimumSizeHint().height());
  Util_CenterOnParent(this);
  m_pValidateTimer->start();
}

void CDisassemblyExportDialog::hideEvent(QHideEvent* event) {
  // Stopping the single-shot timer also ends the chain, since its handler is what starts it again.
  m_pValidateTimer->stop();
  CDialog::hideEvent(event);
}

QString CDisassemblyExportDialog::GetDefaultFileName() const {
  return QStringLiteral("Corvane_Disassembly_") + Util_FormatDateYYMMDD(QDate::currentDate()) +
         (IsCsvChecked() ? QStringLiteral(".csv") : QStringLiteral(".asm"));
}

void CDisassemblyExportDialog::accept() {
  // Asking here covers a path typed by hand as well as one picked in the file dialog.
  const QString path = GetOutputFilePath();
  if (!path.isEmpty() && (QFileInfo::exists(path) || ZFile::IsVirtualFile(path))) {
    // Anything but Yes closes the dialog as cancelled rather than back to editing.
    if (CMessageBox::AskOverwriteFile(QFileInfo(path).fileName()) != 1) return reject();
  }
  CDialog::accept();
}

void CDisassemblyExportDialog::LoadSettings() {
  const QVariant stored = AppData_GetValue({QStringLiteral("AppData"), QLatin1String(kFormName)},
                                           QStringLiteral("OutputFormat"), QVariant());
  // Nothing stored yet: the CSV button checked in Init stays.
  if (!stored.isValid()) return;
  // A stored assembler format only holds where the writer can run.
  const bool asmStored = stored.toString() == radioButtonText->text();
  const bool asmPossible = IsCortexMFamily(CDevice::GetInstance()->GetCoreFamily());
  (asmStored && asmPossible ? radioButtonText : radioButtonCSV)->setChecked(true);
}

// The stored value is the button's caption, which LoadSettings compares with the caption of the
// assembler button. If that caption changes, a stored assembler format is read as CSV.
void CDisassemblyExportDialog::SaveSettings() {
  AppData_SetValue({QStringLiteral("AppData"), QLatin1String(kFormName)}, QStringLiteral("OutputFormat"),
                   IsCsvChecked() ? radioButtonCSV->text() : radioButtonText->text());
}

bool CDisassemblyExportDialog::IsCsvChecked() const { return radioButtonCSV->isChecked(); }

QString CDisassemblyExportDialog::GetOutputFilePath() const {
  return CFileFinder::ExpandPath(editBoxFile->text());
}

// Gives start and size, with the end exclusive: 0x100 to 0x180 is {0x100, 0x80}. An end at or
// below the start gives size 0, and a box that cannot be read gives {0, 0}.
DASM_EXPORT_RANGE CDisassemblyExportDialog::GetAddrRange() const {
  U64 start = 0, end = 0;
  if (!ParseHexBox(editBoxStartAddr, &start) || !ParseHexBox(editBoxEndAddr, &end)) return {0, 0};
  return {start, end > start ? end - start : 0};
}

CDasmExportSettings CDisassemblyExportDialog::GetSettings() const {
  CDasmExportSettings s;
  // The demangling flag comes from the property SetSettings leaves on the dialog; without it
  // toBool() is false and names stay as they are.
  s.Options = (checkBoxFilterTrailingNOPs->isChecked() ? U32(DASM_EXPORT_REMOVE_TRAILING_NOPS) : 0u) |
              (IsCsvChecked() ? U32(DASM_EXPORT_AS_CSV) : 0u) |
              (property("demangle").toBool() ? U32(DASM_EXPORT_DEMANGLED_NAMES) : 0u);
  s.Entity = radioButtonFunction->isChecked()    ? DASM_ENTITY_FUNCTION
             : radioButtonAddrRange->isChecked() ? DASM_ENTITY_ADDR_RANGE
                                                 : DASM_ENTITY_WHOLE_PROGRAM;
  s.OutputFile = GetOutputFilePath();
  if (comboBoxFunction->currentIndex() >= 0)
    s.Function = comboBoxFunction->itemData(comboBoxFunction->currentIndex(), kFunctionRole).toULongLong();
  // With both boxes readable, End is Start plus the size, so an end at or below the start comes
  // out as End == Start. With one unreadable, both are 0. A test for End > Start thus catches
  // either case.
  U64 a = 0, b = 0;
  const DASM_EXPORT_RANGE range = GetAddrRange();
  s.Start = range.first;
  s.End =
      ParseHexBox(editBoxStartAddr, &a) && ParseHexBox(editBoxEndAddr, &b) ? range.first + range.second : 0;
  // SetSettings reads this text back to find the entity, so the wording for the whole program must
  // be the same there, and the range must stay in a form Util_ParseAddrRange takes.
  switch (s.Entity) {
    case DASM_ENTITY_WHOLE_PROGRAM:
      s.EntityText = QStringLiteral("whole program");
      break;
    case DASM_ENTITY_FUNCTION:
      s.EntityText = s.Function ? ELFW_GetQualifiedSymbolName(s.Function, false) : QString();
      break;
    case DASM_ENTITY_ADDR_RANGE:
      s.EntityText = Util_FormatHex(s.Start, AddrDigits(), true, false, false) + "-" +
                     Util_FormatHex(s.End, AddrDigits(), true, false, false);
      break;
  }
  return s;
}

// The entity is decided by EntityText, not by settings.Entity: empty or "whole program", else an
// address range, else a function's name. Order matters, because any text that is not one of the
// first two is looked up as a name.
void CDisassemblyExportDialog::SetSettings(const CDasmExportSettings& settings) {
  const QString text = settings.EntityText.trimmed();
  int entity = DASM_ENTITY_FUNCTION;
  U64 function = settings.Function, start = settings.Start, end = settings.End;
  if (text.isEmpty() || text == QLatin1String("whole program")) {
    entity = DASM_ENTITY_WHOLE_PROGRAM;
  } else if (Util_ParseAddrRange(text, &start, &end)) {
    entity = DASM_ENTITY_ADDR_RANGE;
  } else {
    // A function named by the text; anything else (a variable, an unknown name) selects none.
    InitFunctionList();
    // Drops the handle from the settings, so the text alone decides. The first item that matches
    // by handle, display name or qualified name wins.
    function = 0;
    const QList<ELF_SYM_HANDLE> found = ELFW_FindSymbolsByName(text, true, true, false, false, true);
    for (int i = 0; i < comboBoxFunction->count() && !function; ++i) {
      const ELF_SYM_HANDLE h = comboBoxFunction->itemData(i, kFunctionRole).toULongLong();
      if (found.contains(h) || ELFW_GetSymbolDisplayName(h) == text ||
          ELFW_GetQualifiedSymbolName(h, false) == text)
        function = h;
    }
  }
  editBoxFile->setText(settings.OutputFile);
  if (function) InitFunctionList();
  // Stays -1 if no function was found, which clears the combo box's selection. GetSettings then
  // sets no function from the list.
  int current = -1;
  for (int i = 0; function && i < comboBoxFunction->count() && current < 0; ++i)
    if (comboBoxFunction->itemData(i, kFunctionRole).toULongLong() == function) current = i;
  comboBoxFunction->setCurrentIndex(current);
  editBoxStartAddr->setText(Util_FormatHex(start, 0, true, false, false));
  editBoxEndAddr->setText(Util_FormatHex(end, 0, true, false, false));
  checkBoxFilterTrailingNOPs->setChecked(settings.Options & DASM_EXPORT_REMOVE_TRAILING_NOPS);
  // The writer has a demangling flag of its own; the form has no box for it, so it rides along.
  setProperty("demangle", (settings.Options & DASM_EXPORT_DEMANGLED_NAMES) != 0);
  (settings.Options & DASM_EXPORT_AS_CSV ? radioButtonCSV : radioButtonText)->setChecked(true);
  (entity == DASM_ENTITY_WHOLE_PROGRAM ? radioButtonAllFunctions
   : entity == DASM_ENTITY_ADDR_RANGE  ? radioButtonAddrRange
                                       : radioButtonFunction)
      ->setChecked(true);
  // Called by hand because setChecked fires no clicked signal for the format, and no toggled
  // signal if the entity's button was already checked.
  OnRadioButtonFormatChanged();
  OnExportEntityChanged();
}

// Gives pairs of first address and size, by rising address. Ranges that overlap or repeat are not
// merged. An empty list means there is nothing to export, and both exports stop on it.
QList<DASM_EXPORT_RANGE> CDisassemblyExportDialog::GetExportRanges() const {
  const CDasmExportSettings s = GetSettings();
  QList<DASM_EXPORT_RANGE> ranges;
  if (s.Entity == DASM_ENTITY_WHOLE_PROGRAM) {
    QMutexLocker lock(&ELFW_Lock);
    // Functions without an address are taken in too; ExportCsv passes over them.
    for (ELF_SYM_HANDLE h : ELFW_GetFunctions()) ranges.append(ELFW_GetSymbolAddrRange(h));
  } else if (s.Entity == DASM_ENTITY_FUNCTION) {
    DASM_EXPORT_RANGE r{~0ull, 0};
    if (s.Function) {
      r = ELFW_GetSymbolAddrRange(s.Function);
      // A function without code of its own, for instance one inlined wherever it is called, has no
      // usable range; the first of its inline expansions is exported in its place.
      if (r.first == ~0ull || (r.first == 0 && r.second == 0)) {
        const QList<ELF_SYM_HANDLE> inlined = ELFW_GetInlineExpansions(s.Function);
        r = inlined.isEmpty() ? DASM_EXPORT_RANGE{~0ull, 0} : ELFW_GetSymbolAddrRange(inlined.first());
      }
    }
    if (r.first != ~0ull && r.second != 0)
      ranges.append(r);
    else
      Log_Error(
          QStringLiteral("Cannot export disassembly data: address range could not be determined for symbol"));
  } else if (s.Entity == DASM_ENTITY_ADDR_RANGE) {
    if (s.Start != ~0ull && s.End > s.Start) ranges.append({s.Start, s.End - s.Start});
  }
  // Stable, so ranges with the same start keep the order they were added in.
  std::stable_sort(ranges.begin(), ranges.end(),
                   [](const DASM_EXPORT_RANGE& a, const DASM_EXPORT_RANGE& b) { return a.first < b.first; });
  return ranges;
}

// Gives the trimmed source line as a finished CSV field, or an empty one for a line the file does
// not have. The result refers into the cache and a later call may add to that cache, so use it at
// once, as ExportCsv does.
const QByteArray& CDisassemblyExportDialog::SourceLineField(U32 fileNo, U32 line) {
  static const QByteArray none;
  auto it = m_sourceLines.find(fileNo);
  // Each file is read once. One that cannot be found or opened is stored too, with no lines, so
  // later rows do not search for it again.
  if (it == m_sourceLines.end()) {
    SOURCE_LINES lines;
    // A relative or moved path is found as the source window finds it: below the project's root paths,
    // through the path substitutes and file aliases (the store counts a path the source window found
    // elsewhere as existing, so its own path may not open). Every export form reads the same file.
    QString path = ELFW_GetSrcFilePath(fileNo);
    if (!path.isEmpty() && !Util_FileExists(path)) path = CFileFinder::Instance()->ResolveFile(path, false);
    if (!path.isEmpty() && Util_FileExists(path)) {
      QFile f(path);
      if (f.open(QIODevice::ReadOnly)) {
        QByteArray bytes = f.readAll();
        // For pure ASCII the raw bytes and the line offsets are kept, which saves the conversion
        // to QString; other files are decoded and split.
        const bool ascii = std::all_of(bytes.cbegin(), bytes.cend(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        if (ascii) {
          // Starts[i] is the offset of line i + 1: "ab\ncd" gives 0 and 3.
          lines.Starts.push_back(0);
          for (qsizetype i = bytes.indexOf('\n'); i >= 0; i = bytes.indexOf('\n', i + 1))
            lines.Starts.push_back(i + 1);
          lines.Ascii = std::move(bytes);
        } else {
          lines.Text = QString::fromUtf8(bytes).split(QLatin1Char('\n'));
        }
      }
    }
    // One slot per line, filled on demand. Starts is empty for a decoded file and for an
    // unreadable one, and the latter gets no slots.
    lines.Fields.resize(lines.Starts.empty() ? static_cast<size_t>(lines.Text.size()) : lines.Starts.size());
    it = m_sourceLines.insert(fileNo, std::move(lines));
  }
  const size_t count = it->Fields.size();
  // Line numbers count from 1. A source file shorter than the line table expects gives an empty
  // field instead of a read past its end.
  if (line < 1 || line > count) return none;
  std::optional<QByteArray>& field = it->Fields[line - 1];
  if (field) return *field;
  if (it->Starts.empty()) {
    field = DasmExport_CsvField(it->Text.at(line - 1).trimmed().toUtf8());
  } else {
    // Trimmed of what QString::trimmed takes off an ASCII text.
    const char* text = it->Ascii.constData();
    qsizetype begin = it->Starts[line - 1];
    qsizetype end = line < count ? it->Starts[line] - 1 : it->Ascii.size();
    while (begin < end && IsAsciiSpace(text[begin])) ++begin;
    while (end > begin && IsAsciiSpace(text[end - 1])) --end;
    field = DasmExport_CsvField(QByteArray::fromRawData(text + begin, end - begin));
  }
  return *field;
}

// Returns 0 once the file is committed, else -1. The checks that can fail early come before the
// wait cursor and the progress bar, so those returns have nothing to undo.
int CDisassemblyExportDialog::ExportCsv() {
  const QString path = GetOutputFilePath();
  const QList<DASM_EXPORT_RANGE> ranges = GetExportRanges();
  if (ranges.isEmpty()) return -1;
  if (!path.isEmpty() && !Util_IsValidFilePath(path)) {
    Log_Error(QStringLiteral("Cannot export disassembly data: invalid file path"));
    return -1;
  }
  CFileSave file(path, true);
  if (!file.IsOpen()) return -1;

  QApplication::setOverrideCursor(Qt::WaitCursor);
  CStatusBar* bar = CStatusBar::GetInstance();
  bar->SetProgressMessage(QLatin1String(kProgressText));
  U64 total = 0;
  for (const DASM_EXPORT_RANGE& r : ranges) total += r.second;
  // Progress counts bytes of code, held at the largest int because the bar takes no more.
  bar->StartProgress(0, static_cast<int>(std::min<U64>(total, 0x7FFFFFFF)));
  bar->SetProgressValue(1);

  const int digits = AddrDigits();
  // The row code below appends its fields in exactly this order, so a new column has to be added
  // in both places.
  QByteArray out("Instruction,Address,Encoding,Length,Type,Opcode,Operands,Label,Source\n");
  // The size is checked after a whole row, so the buffer can run past kFlushSize by one row; the
  // extra 4096 bytes give room for it.
  out.reserve(kFlushSize + 4096);
  bool ok = true;
  auto flush = [&]() {
    if (out.isEmpty()) return;
    // After a failed write the later pieces are dropped and Commit is not reached.
    ok = ok && file.Write(out);
    out.resize(0);  // keeps the buffer: clear() would give it back and the next rows grow a new one
  };
  CsvFieldWriter fields;
  // The code queries ask the target's state once, the line table and the symbols are walked beside the
  // rows, the mapping symbol's text is made once per stretch; all start again after events.
  Core::CodeQueryBatch queries;
  CSrcLocWalk lines;
  // 0 stands for not yet looked up: it lies below the row's address and so forces a lookup.
  U64 nextSymbolAddr = 0;
  // A value apart from the real indexes, so the next row fetches the text.
  I64 mappingIndex = -2;
  QByteArray mappingText;
  // The symbol a row found and what it names: consecutive rows mostly find the same one.
  ELF_SYM_HANDLE foundSymbol = 0, namedSymbol = 0;
  QString namedText;
  ELF_SYM_HANDLE lastSymbol = 0;
  U32 lastFile = 0, lastLine = 0;
  U64 stepped = 0;
  bool first = true;
  char text[kDecodeTextSize];
  char encoding[CDisassemblyWindow::kEncodingTextSize];
  for (const DASM_EXPORT_RANGE& r : ranges) {
    // Functions without an address. The test comes before the blank line is written, so a skipped
    // range leaves no gap in the output.
    if (r.first == ~0ull || (r.first == 0 && r.second == 0)) continue;
    if (!first) out += '\n';
    first = false;
    // The last address, inclusive, so that a range up to the top of the address space can be held:
    // 0xFFFFFFFFFFFFFF00 with size 0x100 wraps to 0 and gets ~0 as its last address.
    const U64 last = r.first + r.second < r.first ? ~0ull : r.first + r.second - 1;
    U64 p = r.first;
    // Ranges can overlap, so this one may start below the symbol remembered from the one before.
    nextSymbolAddr = 0;
    for (int row = 1; row <= kMaxRowsPerRange; ++row) {
      const U32 itemSize = Core::DecodeInst(p, text, sizeof(text));
      const int encodingSize = CDisassemblyWindow::FormatEncoding(p, itemSize, encoding);
      const U32 size = Core::GetInstSize(p);

      // The first row is named by the function there. Other rows, or a first row without a
      // function, take an ELF symbol that lies exactly at the address.
      ELF_SYM_HANDLE symbol = row == 1 ? ELFW_GetFunctionAt(p, true) : 0;
      if (!symbol) {
        // Asked again once the rows have passed the symbol found last, not for every row. The
        // comparison below relies on the lookup returning p itself if a symbol lies there.
        if (nextSymbolAddr < p) nextSymbolAddr = ELFW_GetNextElfSymbolAddr(p);
        if (nextSymbolAddr == p) symbol = ELFW_GetElfSymbolAt(p);
      }
      if (symbol != foundSymbol) {
        foundSymbol = symbol;
        namedText = ELFW_GetSymbolDisplayName(symbol);
        // Mapping symbols mark the kind of code, not a place: they name no row.
        namedSymbol = symbol && namedText.startsWith(QLatin1Char('$')) ? 0 : symbol;
      }
      symbol = namedSymbol;
      // A name is written where the symbol changes. Rows without one set lastSymbol back to 0.
      const bool labelled = symbol != lastSymbol;
      lastSymbol = symbol;
      const CSrcLoc loc = lines.At(p);
      // Source text is written where file or line changes, so the further instructions of one
      // source line have an empty last column.
      const bool newLine = loc.FileNo != lastFile || loc.Line != lastLine;
      lastFile = loc.FileNo;
      lastLine = loc.Line;
      const I64 mapping = Core::GetMappingSymbolIndex(p);
      if (mapping != mappingIndex) {
        mappingIndex = mapping;
        mappingText = ELFW_GetMappingSymbolAt(p, false).toUtf8();
      }

      // Row numbers start again at 1 for every range.
      AppendDecimal(static_cast<U32>(row), 5, &out);
      out += ',';
      out.append(Util_HexDigits(p, digits, false));
      out += ',';
      out.append(encoding, encodingSize);
      out += ',';
      AppendDecimal(size, 0, &out);
      out += ',';
      out += mappingText;
      out += ',';
      // With no text from the decoder the cached one is used; its temporary UTF-8 copy lives until
      // the call returns.
      if (text[0])
        fields.AppendInstruction(text, &out);
      else
        fields.AppendInstruction(Core::GetCachedDisasmText(p).toUtf8().constData(), &out);
      out += ',';
      if (labelled && symbol) fields.AppendText(namedText, &out);
      out += ',';
      if (newLine && loc.IsValid()) out += SourceLineField(loc.FileNo, loc.Line);
      out += '\n';
      if (out.size() >= kFlushSize) flush();

      // A size of 0 still moves on by 2, so the walk cannot stay in place, while the Length column
      // shows the 0.
      const U64 step = size ? size : 2;
      stepped += step;
      // The progress and the events every few rows: each costs more than a row.
      if ((row & (kRowsPerEvents - 1)) == 0) {
        bar->SetProgressValue(static_cast<int>(std::min<U64>(stepped, 0x7FFFFFFF)));
        ProcessEventsBriefly();
        queries.Refresh();
        lines.Restart();
        nextSymbolAddr = 0;
        mappingIndex = -2;
      }
      // Compares the distance left, as p + step could wrap at the top of the address space. With
      // last 0x10F and a step of 4, 0x108 has 7 left and goes on, and 0x10C has 3 left and ends
      // the range.
      if (last - p < step) break;
      p += step;
    }
  }
  bar->SetProgressValue(static_cast<int>(std::min<U64>(stepped, 0x7FFFFFFF)));
  flush();
  const QString name = file.FileName();
  // A write that failed anywhere keeps the file from being committed.
  ok = ok && file.Commit();
  bar->EndProgress();
  QApplication::restoreOverrideCursor();
  if (!ok) return -1;
  // Sent after the bar and cursor are back to normal, so whoever receives it finds the window in
  // its usual state.
  emit FileExported(name);
  return 0;
}

// CDASM builds the whole text in memory and it is saved in one piece afterwards. The result stays
// -1 until the file is committed.
int CDisassemblyExportDialog::ExportAsm() {
  const QString path = GetOutputFilePath();
  // A function or a range is written on its own; its symbols outside it are declared at their addresses.
  U64 rangeStart = 0, rangeEnd = 0;
  // For a function or an address range GetExportRanges gives at most one range, so the first is
  // all of it. The whole program leaves both bounds at 0.
  if (!radioButtonAllFunctions->isChecked()) {
    const QList<DASM_EXPORT_RANGE> ranges = GetExportRanges();
    if (ranges.isEmpty()) return -1;
    rangeStart = ranges.first().first;
    // The end is exclusive here, the start plus the size.
    rangeEnd = rangeStart + ranges.first().second;
  }
  QApplication::setOverrideCursor(Qt::WaitCursor);
  CStatusBar* bar = CStatusBar::GetInstance();
  bar->SetProgressMessage(QLatin1String(kProgressText));
  bar->StartProgress(0, 100);
  bar->SetProgressValue(0);
  const U32 flags = (checkBoxFilterTrailingNOPs->isChecked() ? U32(REMOVE_TRAILING_NOPS) : 0u) |
                    (property("demangle").toBool() ? U32(DEMANGLED_SYMBOL_NAMES) : 0u);
  // Filled by position, so the values must follow the order of the members of CDASM_OPTIONS.
  const CDASM_OPTIONS options{flags, 4, static_cast<I32>(App_GetVersionNumber()), rangeStart, rangeEnd};
  const QString project = CProject::Instance()->GetFilePath();
  // The file name of the project without its directory. The array is declared out here so that its
  // bytes outlive the context created with them.
  const QByteArray source = project.isEmpty() ? QByteArray() : Util_FileNameOfPath(project).toUtf8();
  int result = -1;
  CDASM* context = nullptr;
  ELF_FILE* elf = Core::GetProgramFile();
  if (elf && CDASM::Create(elf, source.constData(), &options, &context) >= 0) {
    // Both callbacks are set before Export runs, since they are not among its arguments.
    CDASM::pfnLog = Log_Callback;
    CDASM::pfnProgress = DasmExport_ProgressCallback;
    const char* text = nullptr;
    const QByteArray pathUtf8 = path.toUtf8();
    if (CDASM::Export(context, pathUtf8.constData(), &text) == 0 && text) {
      // Opened once there is text to write, so a failed export does not get as far as the output
      // file.
      CFileSave file(path);
      if (file.IsOpen()) {
        const QString name = file.FileName();
        if (file.Write(text, static_cast<qsizetype>(strlen(text))) && file.Commit()) {
          emit FileExported(name);
          result = 0;
        }
      }
    }
    // Comes after the text is written, because the text was handed out by this context. It is
    // reached whether or not the export or the saving worked.
    CDASM::Destroy(context);
  }
  bar->EndProgress();
  QApplication::restoreOverrideCursor();
  return result;
}
