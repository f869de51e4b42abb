// Source document records and their "OpenDocument" user-file entries.

#include "debuginfo/src_docs.h"

#include "debuginfo/elfw.h"
#include "foundation/conversions.h"
#include "foundation/file_finder.h"
#include "foundation/file_types.h"
#include "foundation/path.h"

namespace {

// Builds the record of a source document from its path and the symbol store's figures, and carries
// its path and line through a one-line text entry. WriteOpenDocumentEntry quotes the strings and
// joins the pairs; ReadOpenDocumentEntry takes them apart with SplitEntry and dispatches on
// UserFileKeyId, so the order of these keys must match its case numbers. Two global pointers, set
// from outside, lead to the tooltip and to the source view's documents. While one is unset, the
// method that needs it shows nothing or returns empty text.
const char* const kKeys[3] = {"OpenDocument", "FilePath", "Line"};

CSrcFile::TOOLTIP_SINK g_tooltipSink = nullptr;
const SRC_DOC_HOOKS* g_docHooks = nullptr;

// A value as the entry writes it: quoted, with a quote inside doubled, so that commas, '=' and quotes
// in paths survive the round trip.
QString QuoteValue(const QString& Text) {
  QString s = Text;
  // The text a"b is written as "a""b", which SplitEntry turns back into a"b.
  s.replace(QLatin1String("\""), QLatin1String("\"\""));
  return QLatin1Char('"') + s + QLatin1Char('"');
}

// Splits "Key=Value, Key=Value" into pairs; a value that starts with a quote runs to its closing
// quote ("" inside stands for one quote), so separators within it do not cut it.
QList<QPair<QString, QString>> SplitEntry(const QString& Line) {
  QList<QPair<QString, QString>> out;
  qsizetype i = 0, n = Line.size();
  while (i < n) {
    qsizetype eq = -1, j = i;
    while (j < n && Line[j] != QLatin1Char(',') && Line[j] != QLatin1Char('=')) ++j;
    QString key = Line.mid(i, j - i).trimmed();
    QString value;
    if (j < n && Line[j] == QLatin1Char('=')) {
      eq = j;
      qsizetype k = eq + 1;
      while (k < n && Line[k] == QLatin1Char(' ')) ++k;
      if (k < n && Line[k] == QLatin1Char('"')) {
        QString text;
        ++k;
        // A doubled quote adds one quote and the scan goes on; a single one ends the value.
        // Without a closing quote the value runs to the end of the line.
        while (k < n) {
          if (Line[k] == QLatin1Char('"')) {
            if (k + 1 < n && Line[k + 1] == QLatin1Char('"')) {
              text += QLatin1Char('"');
              k += 2;
              continue;
            }
            ++k;
            break;
          }
          text += Line[k++];
        }
        value = text;
        while (k < n && Line[k] != QLatin1Char(',')) ++k;
      } else {
        qsizetype start = k;
        while (k < n && Line[k] != QLatin1Char(',')) ++k;
        value = Line.mid(start, k - start).trimmed();
        qsizetype second = value.indexOf(QLatin1Char('='));
        // An unquoted value ends at a second '=': a=b=c gives key a and value b.
        if (second >= 0) value = value.left(second).trimmed();
      }
      j = k;
    } else {
      while (j < n && Line[j] != QLatin1Char(',')) ++j;
    }
    // A word without '=' is kept with an empty value, while blank text between two commas is
    // dropped.
    if (!key.isEmpty() || eq >= 0) out.append({key, value});
    i = j + 1;
  }
  return out;
}

}  // namespace

CSrcFile::CSrcFile(const QString& Path_) {
  // An empty path leaves the defaults, where both code addresses are ~0 and HasCode is therefore
  // false.
  if (Path_.isEmpty()) return;
  Exists = Util_FileExists(Path_);
  Path = Path_;
  CleanedPath = Util_CleanPath(Path_);
  FileNo = ELFW_GetSrcFileNo(Path_);
  FileName = Util_FileNameOfPath(Path_);
  // A document chosen to replace a missing file is known to the program by the missing file's name.
  const QString aliased = CFileFinder::Instance()->GetAliasedPath(Path_);
  KnownAsName = aliased.isEmpty() ? FileName : Util_FileNameOfPath(aliased);
  qsizetype dot = Path_.lastIndexOf(QLatin1Char('.'));
  qsizetype slash = qMax(Path_.lastIndexOf(QLatin1Char('/')), Path_.lastIndexOf(QLatin1Char('\\')));
  // The dot must come after the last separator, so dir.d/file gets no extension. With neither
  // present both indexes are -1 and the extension stays empty too.
  if (dot > slash) Extension = Path_.mid(dot + 1).toLower();
  Type = Util_FileTypeDescription(Extension).toLower();
  ELFW_ADDR_RANGE range = ELFW_GetSrcFileAddrRange(FileNo);
  LowestCodeAddr = range.first;
  // range.second is a size. A sum that wraps past 64 bits is held at ~0, because a wrapped end
  // would lie below the start and make HasCode false.
  CodeEnd = range.first + range.second < range.first ? ~0ull : range.first + range.second;
  CodeSize = ELFW_GetSrcFileCodeSize(FileNo);
  InstCount = ELFW_GetSrcFileInstCount(FileNo);
  SrcLineCount = ELFW_GetSrcFileLineCount(FileNo);
  // HasCode compares LowestCodeAddr with CodeEnd, so both must be set before this.
  NoCodeNotHeader = !HasCode() && !Util_IsHeaderFile(Path_);
}

// Strings and the line list are moved while plain values are copied, so Other keeps its numbers
// and flags. A new field has to be added here by hand, or a move assignment silently leaves the
// old value in place.
CSrcFile& CSrcFile::operator=(CSrcFile&& Other) noexcept {
  if (this == &Other) return *this;
  FileNo = Other.FileNo;
  LineCount = Other.LineCount;
  EolFormat = Other.EolFormat;
  LowestCodeAddr = Other.LowestCodeAddr;
  CodeEnd = Other.CodeEnd;
  CodeSize = Other.CodeSize;
  InstCount = Other.InstCount;
  SrcLineCount = Other.SrcLineCount;
  Spare = Other.Spare;
  Line = Other.Line;
  TabNo = Other.TabNo;
  LineStarts = std::move(Other.LineStarts);
  ContentHash = Other.ContentHash;
  CursorPos = Other.CursorPos;
  Type = std::move(Other.Type);
  Extension = std::move(Other.Extension);
  Text = std::move(Other.Text);
  FileName = std::move(Other.FileName);
  KnownAsName = std::move(Other.KnownAsName);
  Path = std::move(Other.Path);
  CleanedPath = std::move(Other.CleanedPath);
  ScopeText = std::move(Other.ScopeText);
  SymbolText = std::move(Other.SymbolText);
  CodecName = std::move(Other.CodecName);
  Exists = Other.Exists;
  HasUnsavedChanges = Other.HasUnsavedChanges;
  NoCodeNotHeader = Other.NoCodeNotHeader;
  return *this;
}

int CSrcFile::UserFileKeyId(const QString& Key) {
  for (int i = 0; i < 3; ++i)
    if (Key == QLatin1String(kKeys[i])) return i;
  return 3;
}

// Only the path, its existence and the line are taken over; the name stored under OpenDocument is
// passed by, so FileName keeps its former value.
int CSrcFile::ReadOpenDocumentEntry(CSrcFile* Record, const QString& Line) {
  if (!Line.startsWith(QLatin1String("OpenDocument"))) return 0;
  int taken = 0;
  for (const auto& [key, value] : SplitEntry(Line)) {
    if (!Record) continue;
    switch (UserFileKeyId(key)) {
      case 1:
        Record->Path = Util_CleanPath(value);
        Record->Exists = Util_FileExists(Record->Path);
        ++taken;
        break;
      case 2: {
        bool ok = false;
        int line = value.toInt(&ok, 10);
        Record->Line = ok ? line : 0;
        ++taken;
        break;
      }
      default:
        break;
    }
  }
  return taken;
}

QString CSrcFile::WriteOpenDocumentEntry(const CSrcFile* Record, QString& Out) {
  Out.clear();
  if (!Record) return Out;
  const QString values[3] = {QuoteValue(Record->FileName), QuoteValue(Util_CleanPath(Record->Path)),
                             QString::number(Record->Line)};
  for (int i = 0; i < 3; ++i) {
    if (!Out.isEmpty()) Out += QLatin1String(", ");
    Out += QLatin1String(kKeys[i]) + QLatin1Char('=') + values[i];
  }
  return Out;
}

void CSrcFile::SetTooltipSink(TOOLTIP_SINK sink) { g_tooltipSink = sink; }

CSrcFile::TOOLTIP_SINK CSrcFile::GetTooltipSink() { return g_tooltipSink; }

void CSrcFile::GetTooltipRows(QString* title, QStringList* names, QStringList* values) const {
  *title = FileName;
  // Names and values are extended in step from here on, so equal indexes form one row.
  names->clear();
  values->clear();
  *names << QStringLiteral("Type") << QStringLiteral("Status");
  *values << Util_FileTypeDescription(Extension);
  if (!Exists)
    *values << QStringLiteral("missing");
  else
    *values << (HasCode() ? QStringLiteral("compiled") : QStringLiteral("included"));
  if (LineCount > 0) {
    *names << QStringLiteral("Lines");
    *values << QString::number(LineCount);
  }
  // A CodeSize of 26 is shown as 0x1A (26).
  if (HasCode()) {
    *names << QStringLiteral("Size") << QStringLiteral("Instructions");
    *values << QStringLiteral("0x%1 (%2)").arg(QString::number(CodeSize, 16).toUpper()).arg(CodeSize)
            << Util_FormatUInt64Grouped(InstCount, true, false);
  }
}

QVariant CSrcFile::GetTooltip() const {
  if (g_tooltipSink) {
    QString title;
    QStringList names, values;
    GetTooltipRows(&title, &names, &values);
    g_tooltipSink(title, names, values);
  }
  return QVariant();
}

// Only the pointer is kept, so the table must live as long as it is installed.
void SrcDocs_SetHooks(const SRC_DOC_HOOKS* Hooks) { g_docHooks = Hooks; }
const SRC_DOC_HOOKS* SrcDocs_GetHooks() { return g_docHooks; }

QString CSrcLoc::EnsureDocOpen(bool Open) const {
  if (!g_docHooks || !g_docHooks->GetFile) return QString();
  const QString path = ELFW_GetSrcFilePath(FileNo);
  if (path.isEmpty()) return QString();
  // A file that is not on disk is never opened, but a record already held for it still supplies
  // its text below.
  if (Open && ELFW_SrcFileExists(FileNo)) {
    const CSrcFile* record = g_docHooks->GetFile(path);
    if ((!record || record->TabNo == -1) && g_docHooks->OpenHidden) g_docHooks->OpenHidden(path);
  }
  // Looked up afresh, since OpenHidden may have created or changed the record.
  const CSrcFile* record = g_docHooks->GetFile(path);
  return record ? record->Text : QString();
}
