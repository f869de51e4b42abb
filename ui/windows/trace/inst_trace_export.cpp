/*
 * Lets the user choose a row limit and an output file for the instruction trace, and writes the
 * trace there as CSV. SetSource must run before WriteCsv, which works from the members it sets and
 * not from the dialog's fields. While the dialog is visible a timer keeps checking the path and
 * switches the Ok button; accept closes the dialog but writes nothing. WriteCsv checks its path
 * again, opens a writer, fills a TRACE_CSV_JOB with callbacks for source text and progress, and
 * emits the file name once everything is written.
 */
#include "ui/windows/trace/inst_trace_export.h"

#include <QApplication>
#include <QBuffer>
#include <QDate>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <memory>

#include "foundation/app.h"
#include "foundation/conversions.h"
#include "foundation/file.h"
#include "foundation/file_finder.h"
#include "foundation/file_types.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/path.h"
#include "foundation/text_utils.h"
#include "ui/theme/theme.h"
#include "ui/theme/ui_util.h"
#include "ui/widgets/message_box.h"
#include "ui/widgets/status_bar.h"
#include "ui/windows/source/source_window.h"
#include "ui/windows/trace/inst_trace_csv.h"
#include "ui/windows/trace/inst_trace_text.h"

namespace {

constexpr int kMsgInvalidTracePath = 19;
constexpr int kMsgExportingTrace = 188;

// fromUtf8 copies the text, so the result outlives the stack buffer.
QString CatalogueTitle(int id) {
  char text[512];
  return QString::fromUtf8(Msg_FormatTitle(id, text, sizeof text));
}

// Gives repaints and timers about a millisecond while a long export holds the GUI thread. User
// input stays queued, so no click or key acts on a half-done export.
void LetNonInputEventsThrough() { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 1); }

}  // namespace

CInstTraceExportDialog::CInstTraceExportDialog(QWidget* parent, Qt::WindowFlags flags)
    : CDialog(parent, flags) {
  setObjectName(QStringLiteral("InstTraceExportDialog"));
  resize(328, 198);
  setWindowIcon(Util_GetIcon(QStringLiteral("drive-download.png")));
  setWindowTitle(QStringLiteral("Export Instruction Trace Data"));
  auto* layout = new QVBoxLayout(this);

  auto* countBox = new QGroupBox(QStringLiteral("Maximum Instruction Count"), this);
  countBox->setObjectName(QStringLiteral("groupBoxInstCnt"));
  auto* countLayout = new QVBoxLayout(countBox);
  m_editCount = new QLineEdit(QStringLiteral("1.2M"), countBox);
  m_editCount->setObjectName(QStringLiteral("editBoxInstCnt"));
  countLayout->addWidget(m_editCount);
  auto* hint = new QLabel(QStringLiteral("    e.g:   4M,     2.2G,..."), countBox);
  hint->setObjectName(QStringLiteral("labelInstCnt"));
  countLayout->addWidget(hint);
  layout->addWidget(countBox);

  auto* fileBox = new QGroupBox(QStringLiteral("Output File"), this);
  fileBox->setObjectName(QStringLiteral("groupBox"));
  auto* fileBoxLayout = new QVBoxLayout(fileBox);
  auto* frame = new QFrame(fileBox);
  frame->setObjectName(QStringLiteral("frameFile"));
  frame->setFrameShape(QFrame::StyledPanel);
  auto* frameLayout = new QHBoxLayout(frame);
  frameLayout->setContentsMargins(0, 0, 0, 0);
  frameLayout->setSpacing(0);
  m_editFile = new QLineEdit(frame);
  m_editFile->setObjectName(QStringLiteral("editBoxFile"));
  m_editFile->setFrame(false);
  m_editFile->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  frameLayout->addWidget(m_editFile);
  m_buttonFile = new QToolButton(frame);
  m_buttonFile->setObjectName(QStringLiteral("buttonSelectFile"));
  m_buttonFile->setText(QStringLiteral("..."));
  m_buttonFile->setIcon(Util_GetIcon(QStringLiteral("folder-horizontal-open.png")));
  frameLayout->addWidget(m_buttonFile);
  fileBoxLayout->addWidget(frame);
  layout->addWidget(fileBox);
  // The expanding spacer takes up extra height, which keeps the button row at the bottom.
  layout->addSpacerItem(new QSpacerItem(20, 6, QSizePolicy::Minimum, QSizePolicy::Expanding));

  m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  m_buttons->setObjectName(QStringLiteral("buttonBox"));
  layout->addWidget(m_buttons);
  connect(m_buttons, &QDialogButtonBox::accepted, this, &CInstTraceExportDialog::accept);
  connect(m_buttons, &QDialogButtonBox::rejected, this, &CInstTraceExportDialog::reject);

  // Single shot: the timeout handler starts it again after each check, so the next interval begins
  // only when the check is done.
  m_validateTimer = new QTimer(this);
  m_validateTimer->setInterval(100);
  m_validateTimer->setSingleShot(true);
  connect(m_validateTimer, &QTimer::timeout, this, &CInstTraceExportDialog::OnValidateTimerTimeout);
  connect(m_buttonFile, &QToolButton::clicked, this, &CInstTraceExportDialog::OnButtonSelectFileClicked);
}

CInstTraceExportDialog::~CInstTraceExportDialog() = default;

// Strips grouping first, then lets the metric table scale the rest: "1,200,000" with a comma
// separator and "1.2M" both give 1200000.
U64 CInstTraceExportDialog::ParseCount(const QString& text) {
  QString t = text.trimmed();
  // Grouped texts carry the separator of the moment, and the half space shows as a plain space; a comma
  // would otherwise read as a decimal point.
  // A point stays the decimal point of "2.2G" whatever the separator.
  if (Util_DecGroupSeparator != u'.') t.remove(QChar(Util_DecGroupSeparator));
  t.remove(QChar(UTIL_HALF_SPACE));
  t.remove(QLatin1Char(' '));
  bool ok = false;
  const double value = Util_TextToDouble(t, UNIT_TABLE_METRIC, &ok);
  // The negated comparison also rejects NaN. The upper bound stays below 2^64 (about 1.845e19),
  // because converting a larger double to U64 is undefined.
  if (!ok || !(value >= 1) || value >= 1.8e19) return 0;
  return static_cast<U64>(value);
}

bool CInstTraceExportDialog::IsValidPath(const QString& path) {
  if (!Util_IsValidFilePath(path)) return false;
  const QFileInfo file(CFileFinder::ExpandPath(path));
  if (file.fileName().isEmpty() || file.isDir()) return false;
  // The nearest existing folder on the way must be a folder.
  for (QFileInfo up(file.absolutePath());; up = QFileInfo(up.absolutePath())) {
    // With only /a present, /a/b/c.csv tries /a/b, then finds /a and passes because it is a
    // folder. If /a were a plain file the path would fail.
    if (up.exists()) return up.isDir();
    // A root is its own parent; without this test a missing drive would keep the loop going
    // forever.
    if (up.absoluteFilePath() == up.absolutePath()) return false;
  }
}

QString CInstTraceExportDialog::GetFilePath() const { return CFileFinder::ExpandPath(m_editFile->text()); }

// The name changes only with the day, so a second export on the same day meets the overwrite
// question in accept.
QString CInstTraceExportDialog::GetDefaultFileName() {
  return QStringLiteral("Corvane_Instruction_Trace_") + Util_FormatDateYYMMDD(QDate::currentDate()) +
         QStringLiteral(".csv");
}

void CInstTraceExportDialog::ValidateInput() {
  QPushButton* ok = m_buttons->button(QDialogButtonBox::Ok);
  if (!ok) return;
  const QString path = GetFilePath();
  // An empty path is allowed because WriteCsv then writes to an in-memory file.
  ok->setEnabled(path.isEmpty() || IsValidPath(path));
}

void CInstTraceExportDialog::OnValidateTimerTimeout() {
  ValidateInput();
  m_validateTimer->start();
}

// Each showing puts the default path back, replacing what was typed before. If the default folder
// does not give a valid path, the bare file name is used.
void CInstTraceExportDialog::showEvent(QShowEvent* event) {
  const QString path = App_GetDefaultDirForFile(QString()) + QLatin1Char('/') + GetDefaultFileName();
  m_editFile->setText(Util_IsValidFilePath(path) ? path : GetDefaultFileName());
  ValidateInput();
  resize(55 * Util_GetTextWidth(FONT_APP, QStringLiteral("0")), minimumSizeHint().height());
  Util_CenterOnParent(this);
  m_validateTimer->start();
  CDialog::showEvent(event);
}

void CInstTraceExportDialog::hideEvent(QHideEvent* event) {
  // The handler keeps restarting the timer, so it has to be stopped here or a hidden dialog would
  // go on checking the path.
  m_validateTimer->stop();
  CDialog::hideEvent(event);
}

void CInstTraceExportDialog::OnButtonSelectFileClicked() {
  // The file dialog does not ask about overwriting, since accept does; otherwise the user would be
  // asked twice.
  const QString chosen = QFileDialog::getSaveFileName(
      Util_GetMainWindowWidget(), QStringLiteral("Export Instruction Trace Data"), GetFilePath(),
      Util_FilterCsvFiles() + QStringLiteral(";;") + Util_FilterAllFiles(), nullptr,
      QFileDialog::DontConfirmOverwrite);
  activateWindow();
  // Cancel returns a null string, which leaves the field as it was.
  if (!chosen.isNull()) m_editFile->setText(chosen);
  ValidateInput();
}

void CInstTraceExportDialog::accept() {
  const QString path = GetFilePath();
  // Any answer but Yes returns without closing, so the user can pick another name.
  if (!path.isEmpty() && Util_FileExists(path) &&
      CMessageBox::AskOverwriteFile(Util_FileNameOfPath(path)) != QDialogButtonBox::Yes)
    return;
  CDialog::accept();
}

// Only the pointer to the model is kept, so the model must live until WriteCsv has returned. The
// count field merely shows maxRows in grouped form.
void CInstTraceExportDialog::SetSource(const CInstTraceModel* model, U64 currentPC, U64 maxRows) {
  m_model = model;
  m_currentPC = currentPC;
  m_maxRows = maxRows;
  m_editCount->setText(Util_FormatUInt64Grouped(maxRows, true, false));
}

int CInstTraceExportDialog::WriteCsv(const QString& path) {
  if (!path.isEmpty() && !IsValidPath(path)) {
    Log_Error(CatalogueTitle(kMsgInvalidTracePath));
    return -1;
  }
  // A path gets a writer that replaces the file only once every byte is on the disk; an empty path an
  // in-memory file.
  const std::unique_ptr<QFileDevice> file = ZFile::NewWriter(path);
  // Failing here is still free of cleanup: the cursor and the progress display are changed only
  // after the file is open.
  if (!ZFile::Open(QIODevice::WriteOnly | QIODevice::Text, file.get())) return -1;

  // Override cursors stack, so this needs exactly one restore; no path returns between here and
  // the restoreOverrideCursor below.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  CStatusBar* status = CStatusBar::GetInstance();
  status->SetProgressMessage(CatalogueTitle(kMsgExportingTrace));
  status->StartProgress(0, 100, false);
  status->SetProgressValue(1);
  LetNonInputEventsThrough();

  // Trace rows repeat their source lines: each line is read once.
  QHash<U64, QString> lines;
  TRACE_CSV_JOB job;
  job.Model = m_model;
  job.CurrentPC = m_currentPC;
  job.TimestampFormat = CInstTraceText::GetTimestampFormat();
  job.MaxRows = m_maxRows;
  // An open document answers with its text; any other file is read once from where the file finder
  // finds it (the program names its sources relative to its build folder).
  QHash<U32, QStringList> files;
  // The lambda holds references to the two local caches, so the job must not be used after this
  // function returns.
  job.SourceLine = [&lines, &files](const CSrcLoc& loc) {
    const U64 key = (static_cast<U64>(loc.FileNo) << 32) | loc.Line;
    auto it = lines.constFind(key);
    if (it != lines.constEnd()) return it.value();
    QString text = CSourceWindow::GetFileTextLine(loc);
    // Blank text may mean that no document is open, so the file itself is tried. A line that
    // really is blank takes this way too.
    if (text.trimmed().isEmpty()) {
      auto file = files.constFind(loc.FileNo);
      if (file == files.constEnd()) {
        const QString path = CFileFinder::Instance()->ResolveFile(ELFW_GetSrcFilePath(loc.FileNo), false);
        // An unresolved path is stored as an empty list, so the search for a missing file is not
        // repeated for each of its lines.
        file = files.insert(loc.FileNo,
                            path.isEmpty() ? QStringList() : ZFile::ReadText(path).split(QLatin1Char('\n')));
      }
      text = file.value().value(static_cast<qsizetype>(loc.Line) - 1);
    }
    // Empty results are cached as well.
    return lines.insert(key, text).value();
  };
  job.Progress = [status](int value) {
    status->SetProgressValue(value);
    LetNonInputEventsThrough();
  };
  const QString name = file->fileName();
  bool written = false;
  if (ZFile::IsVirtualFile(name)) {
    // An in-memory file takes its bytes through the file layer.
    QByteArray bytes;
    // The whole CSV is built in memory first; if that fails, nothing is passed to the file layer.
    // A short write counts as a failure too.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    written = ITraceCsv_Write(&buffer, job) &&
              ZFile::WriteData(bytes.constData(), static_cast<U32>(bytes.size()), file.get()) == bytes.size();
  } else {
    written = ITraceCsv_Write(file.get(), job);
  }
  // Only a completed close puts the file in place; an in-memory file is left open for its readers.
  if (written && !ZFile::IsVirtualFile(name)) written = ZFile::Close(file.get());

  // Runs on success and failure alike, before the result is examined.
  status->EndProgress();
  QApplication::restoreOverrideCursor();
  if (!written) {
    Log_Error(QStringLiteral("Could not write all of \"%1\"").arg(name));
    return -1;
  }
  // Comes after the close, so a file on disk is complete when receivers learn its name.
  emit FileExported(name);
  return 0;
}
