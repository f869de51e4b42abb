// The code profile export's writers: scope, rows, CSV fields and the fixed-width report.
#include "ui/windows/profile/code_profile_export.h"

#include <QFileDevice>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/code_profile.h"
#include "core/core.h"
#include "core/dasm_cache.h"
#include "core/inst_walk.h"
#include "debuginfo/elfw.h"
#include "debuginfo/line_table.h"
#include "debuginfo/symbol_lookup.h"
#include "foundation/conversions.h"
#include "foundation/file.h"
#include "foundation/file_finder.h"
#include "foundation/format.h"
#include "foundation/path.h"
#include "foundation/text_utils.h"
#include "ui/windows/source/source_window.h"

namespace CodeProfileExport {

namespace {

bool IsFunctionKind(U32 kind) { return kind == CPN_FUNCTION || kind == CPN_FUNCTION_NO_RANGE; }

bool IsSelectableKind(U32 kind) {
  return IsFunctionKind(kind) || kind == CPN_SRC_FILE || kind == CPN_UNACCOUNTED || kind == CPN_NO_SOURCE ||
         kind == CPN_NO_FUNCTION;
}

U32 FirstKindBit(U32 options, std::initializer_list<U32> order) {
  for (U32 bit : order)
    if (options & bit) return bit;
  return 0;
}

U64 RowAddress(const CCodeProfileNode& node) {
  if (node.Start == 0 && !node.AddrRanges.isEmpty()) return node.AddrRanges.first().first;
  return node.Start;
}

CSrcLoc NodeLoc(const CCodeProfileNode& node) {
  if (node.Loc.FileNo != 0 || node.Loc.Line != 0) return node.Loc;
  // Instructions shown without their source lines carry no location of their own.
  return ELFW_GetSrcLocAt(RowAddress(node));
}

// A CSV export asks the same few files and functions for every row: their texts are kept for the export,
// and the function of the rows' addresses is asked once per span of addresses with the same answer.
struct ROW_TEXT_CACHE {
  QHash<U64, QString> Files;  // file number, with the full-path flag in bit 32
  QHash<ELF_SYM_HANDLE, QString> Functions;
  QHash<U64, QByteArray> FilesUtf8;
  QHash<ELF_SYM_HANDLE, QByteArray> FunctionsUtf8;
  U64 SpanFirst = 1, SpanLast = 0;  // empty
  ELF_SYM_HANDLE SpanFunction = 0;
  // Rows in address order come in runs of one file and one function: their fields are kept at hand.
  U64 LastFileKey = ~0ull;
  QByteArray LastFile;
  ELF_SYM_HANDLE LastFunction = 0;
  QByteArray LastFunctionName;
  // The core layer's figures the fields need, taken on the thread that owns it.
  int AddrWidth = 0;
  U32 MaxMnemonicLen = 0;
  std::string Arena;  // the AsmCode text of the row at hand
};

// A cache for a writer that starts on the thread that owns the core layer.
void InitRowCache(ROW_TEXT_CACHE& cache) {
  const CORE_STATIC_INFO& info = Core::GetStaticInfo();
  cache.AddrWidth = static_cast<int>(2 * info.AddrSize);
  cache.MaxMnemonicLen = info.MaxMnemonicLen;
}
thread_local ROW_TEXT_CACHE* g_rowCache = nullptr;

QString FileFieldUncached(U32 fileNo, bool fullPath);

QString FileField(U32 fileNo, bool fullPath) {
  if (!g_rowCache) return FileFieldUncached(fileNo, fullPath);
  const U64 key = fileNo | (fullPath ? (1ull << 32) : 0);
  auto it = g_rowCache->Files.constFind(key);
  if (it == g_rowCache->Files.constEnd())
    it = g_rowCache->Files.insert(key, FileFieldUncached(fileNo, fullPath));
  return it.value();
}

QString FileFieldUncached(U32 fileNo, bool fullPath) {
  if (fileNo == 0 || fileNo == 0xFFFFFFFFu) return QString();
  const QString path = ELFW_GetSrcFilePath(fileNo);
  return Util_QuoteCsvField(fullPath ? path : Util_FileNameOfPath(path));
}

QString FunctionNameAt(U64 address) {
  if (!g_rowCache) {
    const ELF_SYM_HANDLE handle = ELFW_GetFunctionAt(address, false);
    return handle ? Util_QuoteCsvField(ELFW_GetSymbolDisplayName(handle)) : QString();
  }
  ROW_TEXT_CACHE& c = *g_rowCache;
  if (address < c.SpanFirst || address > c.SpanLast) {
    c.SpanFirst = address;
    c.SpanFunction = ELFW_GetFunctionAtSpan(address, false, &c.SpanLast);
  }
  if (!c.SpanFunction) return QString();
  auto it = c.Functions.constFind(c.SpanFunction);
  if (it == c.Functions.constEnd())
    it = c.Functions.insert(c.SpanFunction,
                            Util_QuoteCsvField(CCodeProfileNameMemo::FunctionName(c.SpanFunction)));
  return it.value();
}

// Writes a row straight into the end of a block: the block grows by room made ahead, not by one append per
// field, and takes its final size when the writer ends.
class ROW_OUT {
 public:
  explicit ROW_OUT(QByteArray& block) : block_(block), used_(block.size()) {}
  ROW_OUT(const ROW_OUT&) = delete;
  ROW_OUT& operator=(const ROW_OUT&) = delete;
  ~ROW_OUT() { block_.resize(used_); }

  // Room for n more bytes; the pointer is valid until the next call.
  char* Room(qsizetype n) {
    if (used_ + n > block_.size())
      block_.resize(std::max(used_ + n + 4096, block_.size() + block_.size() / 2));
    return block_.data() + used_;
  }
  void Commit(qsizetype n) { used_ += n; }
  void Put(const char* s, qsizetype n) {
    std::memcpy(Room(n), s, static_cast<size_t>(n));
    used_ += n;
  }
  void Put(const QByteArray& b) { Put(b.constData(), b.size()); }
  void Put(char c) {
    *Room(1) = c;
    ++used_;
  }
  void Put(const char* s) { Put(s, static_cast<qsizetype>(std::strlen(s))); }

 private:
  QByteArray& block_;
  qsizetype used_;
};

// Whether a text is plain ASCII "mnemonic<TAB>operands" that AppendPlainAsmField writes as the quoted and
// simplified text of Core::FormatDisasmText would be; false where the general path must answer. A text
// that starts with a letter is never taken for a number, so it is always quoted.
bool IsPlainAsmText(const char* text, size_t n, U32 maxMnemonicLen) {
  const auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (n == 0 || !isLetter(text[0])) return false;
  const void* tab = std::memchr(text, '\t', n);
  // A mnemonic one longer than the column loses its tab without a blank in its place.
  if (tab && static_cast<const char*>(tab) - text == static_cast<qsizetype>(maxMnemonicLen) + 1) return false;
  for (size_t i = 0; i < n; ++i)
    if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
  return true;
}

// The AsmCode field of a text IsPlainAsmText accepted, in one pass over the bytes.
void AppendPlainAsmField(ROW_OUT& out, const char* text, size_t n) {
  if (n > 512) n = 512;
  char* const field = out.Room(static_cast<qsizetype>(2 * n + 2));
  size_t k = 0;
  field[k++] = '"';
  bool blank = false;
  for (size_t i = 0; i < n; ++i) {
    const char c = text[i];
    if (c == ' ' || (c >= '\t' && c <= '\r')) {
      blank = true;
      continue;
    }
    if (blank) field[k++] = ' ';
    blank = false;
    if (c == '"') field[k++] = '"';
    field[k++] = c;
  }
  field[k++] = '"';
  out.Commit(static_cast<qsizetype>(k));
}

// An instruction's decoded record, from its text's own decode where that made one.
struct ROW_DECODE {
  bool Known = false;
  int Result = -1;
  CORE_INST_INFO Info;
};

bool IsConditional(U64 address, U64 size, ROW_DECODE& decode) {
  if (address == ~0ull || (address == 0 && size == 0)) return false;
  if (!decode.Known) {
    decode.Result = Core::GetInstInfo(Core::GetImageModeAt(address), address, &decode.Info);
    decode.Known = true;
  }
  return decode.Result >= 0 && (decode.Info.Flags & CORE_INST_FLAG_CONDITIONAL) != 0;
}

// What an instruction row takes of the core layer, asked on the thread that owns it: the AsmCode text kept
// in an arena (plain text still to be quoted, or the finished field) and the conditional flag. The rest of
// the row is formatted from the symbol store alone, which any thread may ask.
struct ROW_ASM {
  enum : U8 { NONE, PLAIN, FIELD };
  U32 At = 0;
  U32 Length = 0;
  U8 Kind = NONE;
  bool Conditional = false;
};

ROW_ASM DecodeRowAsm(U64 address, U64 size, U32 maxMnemonicLen, std::string& arena) {
  ROW_ASM a;
  a.At = static_cast<U32>(arena.size());
  ROW_DECODE decode;
  const QString cached = Core::GetCachedDisasmText(address);
  if (cached.isEmpty() && address != ~0ull) {
    char text[512];
    text[0] = 0;
    const int r = Core::GetAsmTextAndInfo(address, text, sizeof text, &decode.Info, &decode.Result);
    decode.Known = true;
    if (r >= 1 && text[0] != 0) {
      const size_t n = strnlen(text, sizeof text);
      if (IsPlainAsmText(text, n, maxMnemonicLen)) {
        arena.append(text, n);
        a.Kind = ROW_ASM::PLAIN;
      } else {
        arena += Util_QuoteCsvField(
                     Core::FormatDisasmText(QString::fromUtf8(text, static_cast<qsizetype>(n))).simplified())
                     .toStdString();
        a.Kind = ROW_ASM::FIELD;
      }
    }
  } else {
    arena += Util_QuoteCsvField(cached.simplified()).toStdString();
    a.Kind = ROW_ASM::FIELD;
  }
  a.Length = static_cast<U32>(arena.size() - a.At);
  a.Conditional = IsConditional(address, size, decode);
  return a;
}

void AppendAsmField(ROW_OUT& out, const ROW_ASM& a, const std::string& arena) {
  if (a.Kind == ROW_ASM::PLAIN)
    AppendPlainAsmField(out, arena.data() + a.At, a.Length);
  else if (a.Kind == ROW_ASM::FIELD)
    out.Put(arena.data() + a.At, static_cast<qsizetype>(a.Length));
}

void AppendNumber(ROW_OUT& out, U64 value) {
  char* const digits = out.Room(24);
  out.Commit(std::to_chars(digits, digits + 24, value).ptr - digits);
}

QString SourceLineText(const CSrcLoc& loc) {
  QString text = CSourceWindow::GetFileTextLine(loc);
  if (text.isEmpty()) {
    // A file that no document holds is read from where the file finder finds it, once per file.
    static QHash<QString, QStringList> files;
    const QString path = CFileFinder::Instance()->ResolveFile(ELFW_GetSrcFilePath(loc.FileNo), false);
    if (!path.isEmpty()) {
      auto it = files.find(path);
      if (it == files.end()) it = files.insert(path, ZFile::ReadText(path).split(QLatin1Char('\n')));
      text = it.value().value(static_cast<qsizetype>(loc.Line) - 1);
    }
  }
  text.remove(QLatin1Char('\n'));
  text.remove(QLatin1Char('\r'));
  return text;
}

QString Num(U64 v) { return QString::number(v); }

// An instruction's upper-case address, as its filter text gives it, written without the QString copies.
void AppendAddressField(ROW_OUT& out, U64 a, int width) {
  const char* hex = Util_HexDigits(a, width ? width : Util_HexDigitCount(a), false);
  const qsizetype n = static_cast<qsizetype>(std::strlen(hex));
  char* const to = out.Room(n);
  for (qsizetype i = 0; i < n; ++i)
    to[i] = hex[i] >= 'a' && hex[i] <= 'f' ? static_cast<char>(hex[i] - 'a' + 'A') : hex[i];
  out.Commit(n);
}

// What an instruction row reads of its node; an export without the tree fills it from a row record.
struct INST_ROW_FIELDS {
  U64 Start = 0;
  U64 Size = 0;
  U64 Address = 0;     // the node's address (GetAddress)
  U64 RowAddress = 0;  // the address the row's function and missing location come from
  CSrcLoc Loc;
  U64 FetchCount = 0;
  U64 ExecCount = 0;
  const CCodeProfileNode* OtherKind = nullptr;  // a node of another kind: its filter text is the address
};

// An instruction row, as CsvRow gives it, appended in UTF-8 with the texts of the export's cache and the
// decoded half the core layer gave.
void AppendInstFields(QByteArray& block, const INST_ROW_FIELDS& f, const ROW_ASM& a, const std::string& arena,
                      bool full, ROW_TEXT_CACHE& cache) {
  ROW_OUT out(block);
  const CSrcLoc loc = f.Loc.FileNo != 0 || f.Loc.Line != 0 ? f.Loc : ELFW_GetSrcLocAt(f.RowAddress);
  const U64 fileKey = loc.FileNo | (full ? (1ull << 32) : 0);
  if (fileKey != cache.LastFileKey) {
    auto file = cache.FilesUtf8.constFind(fileKey);
    if (file == cache.FilesUtf8.constEnd())
      file = cache.FilesUtf8.insert(fileKey, FileField(loc.FileNo, full).toUtf8());
    cache.LastFileKey = fileKey;
    cache.LastFile = file.value();
  }
  out.Put(cache.LastFile);
  out.Put(',');
  AppendNumber(out, loc.Line);
  out.Put(',');
  const U64 address = f.RowAddress;
  if (address < cache.SpanFirst || address > cache.SpanLast) {
    cache.SpanFirst = address;
    cache.SpanFunction = ELFW_GetFunctionAtSpan(address, false, &cache.SpanLast);
  }
  if (cache.SpanFunction) {
    if (cache.SpanFunction != cache.LastFunction) {
      auto name = cache.FunctionsUtf8.constFind(cache.SpanFunction);
      if (name == cache.FunctionsUtf8.constEnd())
        name = cache.FunctionsUtf8.insert(cache.SpanFunction, FunctionNameAt(address).toUtf8());
      cache.LastFunction = cache.SpanFunction;
      cache.LastFunctionName = name.value();
    }
    out.Put(cache.LastFunctionName);
  }
  out.Put(',');
  if (f.OtherKind)
    out.Put(const_cast<CCodeProfileNode*>(f.OtherKind)->GetFilterText().toUtf8());
  else
    AppendAddressField(out, f.Address, cache.AddrWidth);
  out.Put(',');
  AppendAsmField(out, a, arena);
  out.Put(',');
  AppendNumber(out, f.FetchCount);
  out.Put(',');
  AppendNumber(out, f.ExecCount);
  out.Put(',');
  AppendNumber(out, f.FetchCount - f.ExecCount);
  out.Put(a.Conditional ? ",1\n" : ",0\n", 3);
}

void AppendInstRow(QByteArray& out, CCodeProfileNode& node, bool full, ROW_TEXT_CACHE& cache) {
  INST_ROW_FIELDS f;
  f.Start = node.Start;
  f.Size = node.Size;
  f.Address = node.GetAddress();
  f.RowAddress = RowAddress(node);
  f.Loc = node.Loc;
  f.FetchCount = node.Stats[1].FetchCount;
  f.ExecCount = node.Stats[1].ExecCount;
  if (node.Kind != CPN_INST) f.OtherKind = &node;
  cache.Arena.clear();
  const ROW_ASM a = DecodeRowAsm(f.Start, f.Size, cache.MaxMnemonicLen, cache.Arena);
  AppendInstFields(out, f, a, cache.Arena, full, cache);
}

QString Blanks(int n) { return n > 0 ? QString(n, QLatin1Char(' ')) : QString(); }
QString RightAligned(const QString& text, int width) { return Blanks(width - text.length()) + text; }

QString FileKey(const CCodeProfileNode& node, bool fullPath) {
  const QString path = ELFW_GetSrcFilePath(node.Loc.FileNo);
  return (fullPath ? path : Util_FileNameOfPath(path)).toLower();
}

void CollectInto(CCodeProfileNode& node, const CODE_PROFILE_EXPORT_JOB& job, QList<CCodeProfileNode*>& rows,
                 int depth) {
  if (depth > 64) return;
  for (int i = 0; i < node.ChildCount(); ++i) {
    CCodeProfileNode& c = node.Child(i);
    if (c.Kind == CPN_PLACEHOLDER || !IsAdmitted(c, job)) continue;
    if ((IsFunctionKind(c.Kind) || c.Kind == CPN_NO_FUNCTION) && (job.Options & EXPORT_CSV_FUNCS) &&
        c.IsValid())
      rows.append(&c);
    else if (c.Kind == CPN_SRC_LINE && (job.Options & EXPORT_CSV_LINES))
      rows.append(&c);
    else if (c.Kind == CPN_INST && (job.Options & EXPORT_CSV_INSTS))
      rows.append(&c);
    CollectInto(c, job, rows, depth + 1);
  }
}

bool WriteText(QIODevice* out, const QString& text) {
  const QByteArray bytes = text.toUtf8();
  return out->write(bytes) == bytes.size();
}

}  // namespace

bool IsAdmitted(CCodeProfileNode& node, const CODE_PROFILE_EXPORT_JOB& job) {
  if (!job.CheckState || (job.Options & EXPORT_WHOLE_APPLICATION)) return true;
  switch (node.Kind) {
    case CPN_ROOT:
    case CPN_SRC_LINE:
    case CPN_INST:
      return true;
    case CPN_NO_LINE:
      return false;
    default:
      return IsSelectableKind(node.Kind) && job.CheckState(node) != 0;
  }
}

QList<CCodeProfileNode*> CollectRows(const CODE_PROFILE_EXPORT_JOB& job) {
  QList<CCodeProfileNode*> rows;
  if (job.Root) CollectInto(*job.Root, job, rows, 0);
  return rows;
}

void SortRows(QList<CCodeProfileNode*>& rows, U32 options) {
  const U32 bit = FirstKindBit(options, {EXPORT_CSV_FUNCS, EXPORT_CSV_INSTS, EXPORT_CSV_LINES});
  if (bit == EXPORT_CSV_FUNCS) {
    // Equal names keep every row, the one met later first.
    std::reverse(rows.begin(), rows.end());
    QList<QPair<QString, CCodeProfileNode*>> keyed;
    keyed.reserve(rows.size());
    for (CCodeProfileNode* n : rows) keyed.append({n->GetDisplayName().toLower(), n});
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return QString::compare(a.first, b.first) < 0; });
    for (qsizetype i = 0; i < keyed.size(); ++i) rows[i] = keyed[i].second;
    return;
  }
  if (bit == EXPORT_CSV_INSTS) {
    // Sorted by address with the address beside the pointer: millions of rows, and a comparison that
    // reads each node would miss the cache on most of them. Of equal addresses the row met last stays.
    std::vector<std::pair<U64, CCodeProfileNode*>> keyed;
    keyed.reserve(static_cast<size_t>(rows.size()));
    for (CCodeProfileNode* n : rows) keyed.emplace_back(n->Start, n);
    std::stable_sort(keyed.begin(), keyed.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    rows.clear();
    for (size_t i = 0; i < keyed.size(); ++i)
      if (i + 1 == keyed.size() || keyed[i + 1].first != keyed[i].first) rows.append(keyed[i].second);
    return;
  }
  if (bit == EXPORT_CSV_LINES) {
    const bool full = options & EXPORT_FILE_PATHS;
    QList<QPair<QString, CCodeProfileNode*>> keyed;
    for (CCodeProfileNode* n : rows) keyed.append({FileKey(*n, full), n});
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
      const int c = QString::compare(a.first, b.first);
      return c != 0 ? c < 0 : a.second->Loc.Line < b.second->Loc.Line;
    });
    rows.clear();
    for (qsizetype i = 0; i < keyed.size(); ++i) {
      const bool last = i + 1 == keyed.size() || keyed[i + 1].first != keyed[i].first ||
                        keyed[i + 1].second->Loc.Line != keyed[i].second->Loc.Line;
      if (last) rows.append(keyed[i].second);
    }
  }
}

QString CsvHeader(U32 options) {
  switch (FirstKindBit(options, {EXPORT_CSV_FUNCS, EXPORT_CSV_LINES, EXPORT_CSV_INSTS})) {
    case EXPORT_CSV_FUNCS:
      return QStringLiteral(
          "File,Line,Function,Executable Source Lines,Executable Source Lines Covered,Instructions,"
          "Instructions Covered,Run Count,Instructions Executed\n");
    case EXPORT_CSV_LINES:
      return QStringLiteral(
          "File,Line,Function,Content,Instructions,Instructions Covered,Instructions Fetched,"
          "Instructions Executed,Instructions Not Executed\n");
    case EXPORT_CSV_INSTS:
      return QStringLiteral(
          "File,Line,Function,Address,AsmCode,Times Fetched,Times Executed,Times Not Executed,"
          "Is Conditional\n");
    default:
      return QString();
  }
}

QString CsvRow(CCodeProfileNode& node, U32 options) {
  const bool full = options & EXPORT_FILE_PATHS;
  const CODE_PROFILE_STATS& s = node.Stats[1];
  QStringList f;
  switch (FirstKindBit(options, {EXPORT_CSV_FUNCS, EXPORT_CSV_LINES, EXPORT_CSV_INSTS})) {
    case EXPORT_CSV_FUNCS: {
      const CSrcLoc loc = NodeLoc(node);
      f << FileField(loc.FileNo, full) << Num(loc.Line) << Util_QuoteCsvField(node.GetDisplayName())
        << Num(s.LineCount) << Num(s.CoveredLineCount) << Num(s.InstCount) << Num(s.CoveredInstCount)
        << Num(s.RunCount) << Num(s.ExecCount);
      break;
    }
    case EXPORT_CSV_LINES:
      f << FileField(node.Loc.FileNo, full) << Num(node.Loc.Line) << FunctionNameAt(RowAddress(node))
        << Util_QuoteCsvField(SourceLineText(node.Loc)) << Num(s.InstCount) << Num(s.CoveredInstCount)
        << Num(s.FetchCount) << Num(s.ExecCount) << Num(s.FetchCount - s.ExecCount);
      break;
    case EXPORT_CSV_INSTS: {
      QByteArray row;
      if (g_rowCache) {
        AppendInstRow(row, node, full, *g_rowCache);
      } else {
        ROW_TEXT_CACHE cache;
        InitRowCache(cache);
        g_rowCache = &cache;
        AppendInstRow(row, node, full, cache);
        g_rowCache = nullptr;
      }
      return QString::fromUtf8(row);
    }
    default:
      return QString();
  }
  return f.join(QLatin1Char(',')) + QLatin1Char('\n');
}

namespace {

// The CSV's rows go out in blocks: one device write per row costs more than the row's text. Every write is
// checked, so a full disk fails the export.
template <class Rows, class AppendRow>
bool WriteCsvBlocks(QIODevice* out, U32 options, const Rows& rows, const std::function<void(int)>& progress,
                    AppendRow appendRow) {
  ROW_TEXT_CACHE cache;
  InitRowCache(cache);
  g_rowCache = &cache;
  constexpr qsizetype kBlock = 1 << 20;
  QByteArray block;
  block.reserve(kBlock + 4096);
  block += CsvHeader(options).toUtf8();
  bool ok = true;
  int written = 0;
  const int count = static_cast<int>(rows.size());
  for (const auto& row : rows) {
    appendRow(block, row, cache);
    if (block.size() >= kBlock) {
      ok = out->write(block) == block.size();
      block.resize(0);  // keeps the room
      if (!ok) break;
    }
    // The progress repaints every 1024 rows: one event pass per row would cost more than the row.
    if (progress && (++written % 1024 == 0 || written == count)) progress(written);
  }
  if (ok && !block.isEmpty()) ok = out->write(block) == block.size();
  g_rowCache = nullptr;
  return ok;
}

}  // namespace

bool WriteCsv(QIODevice* out, const QList<CCodeProfileNode*>& rows, U32 options,
              const std::function<void(int)>& progress) {
  const bool instRows =
      FirstKindBit(options, {EXPORT_CSV_FUNCS, EXPORT_CSV_LINES, EXPORT_CSV_INSTS}) == EXPORT_CSV_INSTS;
  const bool full = options & EXPORT_FILE_PATHS;
  return WriteCsvBlocks(out, options, rows, progress,
                        [&](QByteArray& block, CCodeProfileNode* n, ROW_TEXT_CACHE& cache) {
                          if (instRows)
                            AppendInstRow(block, *n, full, cache);
                          else
                            block += CsvRow(*n, options).toUtf8();
                        });
}

namespace {

// One batch of instruction rows on their way to the file: what the core layer answered for them (asked on
// the calling thread), then their formatted bytes.
struct DECODED_ROW {
  U64 Start = 0;
  CSrcLoc Loc;
  U64 FetchCount = 0;
  U64 ExecCount = 0;
  ROW_ASM Asm;
};
struct ROW_BATCH {
  std::vector<DECODED_ROW> Rows;
  std::string Arena;  // the rows' AsmCode texts
  QByteArray Bytes;
  bool First = false;  // the header goes in front
};

void FormatBatch(ROW_BATCH& b, const QByteArray& header, bool full, ROW_TEXT_CACHE& cache) {
  b.Bytes.resize(0);
  if (b.First) b.Bytes += header;
  for (const DECODED_ROW& r : b.Rows) {
    INST_ROW_FIELDS f;
    f.Start = f.Address = f.RowAddress = r.Start;
    f.Loc = r.Loc;
    f.FetchCount = r.FetchCount;
    f.ExecCount = r.ExecCount;
    AppendInstFields(b.Bytes, f, r.Asm, b.Arena, full, cache);
  }
}

// The instruction rows' formatting on a thread of its own, fed batch by batch: the core layer's queries
// stay on the calling thread, which decodes the next batch while this one formats the last, and writes
// the formatted bytes itself, so that the device is only ever used on its own thread. The symbol store
// answers any thread under its lock. Without the thread (none could be started, or the caller asked for
// none) each batch is formatted in turn on the calling thread; the bytes are the same.
class ROW_FORMATTER {
 public:
  ROW_FORMATTER(QByteArray header, bool full, bool threaded) : header_(std::move(header)), full_(full) {
    InitRowCache(cache_);
    if (!threaded) return;
    try {
      worker_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      // Formatted in turn below.
    }
  }
  ~ROW_FORMATTER() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    if (worker_.joinable()) worker_.join();
  }
  ROW_FORMATTER(const ROW_FORMATTER&) = delete;
  ROW_FORMATTER& operator=(const ROW_FORMATTER&) = delete;

  // An empty batch to fill: a recycled one keeps its room. Waits while too many are on their way, so
  // that a slow device bounds the memory in use.
  std::unique_ptr<ROW_BATCH> Take() {
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait(lock, [this] { return inFlight_ < kMaxInFlight || !done_.empty(); });
    std::unique_ptr<ROW_BATCH> b;
    if (!spare_.empty()) {
      b = std::move(spare_.back());
      spare_.pop_back();
    } else {
      b = std::make_unique<ROW_BATCH>();
    }
    b->Rows.clear();
    b->Arena.clear();
    b->First = false;
    return b;
  }

  void Put(std::unique_ptr<ROW_BATCH> b) {
    if (!worker_.joinable()) {
      FormatBatch(*b, header_, full_, cache_);
      std::lock_guard<std::mutex> lock(mutex_);
      done_.push_back(std::move(b));
      ++inFlight_;
      return;
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      todo_.push_back(std::move(b));
      ++inFlight_;
    }
    wake_.notify_all();
  }

  // Writes the batches formatted so far, in order; with wait until every batch put is written. False on
  // the first write that fails.
  bool Write(QIODevice* out, bool wait) {
    for (;;) {
      std::unique_ptr<ROW_BATCH> b;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        if (wait) wake_.wait(lock, [this] { return !done_.empty() || inFlight_ == 0; });
        if (done_.empty()) return true;
        b = std::move(done_.front());
        done_.pop_front();
      }
      const bool ok = out->write(b->Bytes) == b->Bytes.size();
      std::lock_guard<std::mutex> lock(mutex_);
      --inFlight_;
      spare_.push_back(std::move(b));
      if (!ok) return false;
    }
  }

 private:
  static constexpr int kMaxInFlight = 4;

  void Run() {
    // The worker's own caches: the texts it asks the symbol store for stay on this thread.
    ROW_TEXT_CACHE cache = cache_;
    g_rowCache = &cache;
    const CCodeProfileNameMemo names;
    for (;;) {
      std::unique_ptr<ROW_BATCH> b;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return stop_ || !todo_.empty(); });
        if (stop_) break;
        b = std::move(todo_.front());
        todo_.pop_front();
      }
      FormatBatch(*b, header_, full_, cache);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        done_.push_back(std::move(b));
      }
      wake_.notify_all();
    }
    g_rowCache = nullptr;
  }

  const QByteArray header_;
  const bool full_;
  ROW_TEXT_CACHE cache_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::unique_ptr<ROW_BATCH>> todo_, done_;
  std::vector<std::unique_ptr<ROW_BATCH>> spare_;
  int inFlight_ = 0;  // put and not yet written
  bool stop_ = false;
  std::thread worker_;
};

// The filtered counts of an instruction row: its own unless its id is excluded from load.
struct ROW_COUNTER {
  bool Counted = false;
  const CODE_PROFILE_FILTER_SET* Load = nullptr;

  void Fill(const CODE_PROFILE_INST_ROW& r, U64* fetched, U64* executed) const {
    *fetched = *executed = 0;
    if (!Counted) return;
    if (!Load->ExcludedIds.isEmpty() && Load->ExcludedIds.contains(CodeProfile_RangeId(r.Start, r.Size)))
      return;
    *fetched = CodeProfile_GetFetchCount(r.Start);
    const U64 notTaken = CodeProfile_GetAltExecCount(r.Start);
    *executed = notTaken > *fetched ? 0 : *fetched - notTaken;
  }
};

// A batch of the pool: rows [First, End) and their finished bytes; with a feed, the rows of tasks
// [TaskFirst, TaskEnd), collected into Rows by the worker.
struct POOL_BATCH {
  size_t First = 0;
  size_t End = 0;
  size_t TaskFirst = 0;
  size_t TaskEnd = 0;
  std::vector<CODE_PROFILE_INST_ROW> Rows;
  QByteArray Bytes;
  bool Header = false;
  bool Done = false;
  bool Missed = false;  // a row needed what only the calling thread may read
};

// One row counted, decoded and formatted onto a batch's bytes.
void AppendPoolRow(POOL_BATCH& b, const CODE_PROFILE_INST_ROW& r, const ROW_COUNTER& counter, bool full,
                   ROW_TEXT_CACHE& cache) {
  cache.Arena.clear();
  const ROW_ASM a = DecodeRowAsm(r.Start, r.Size, cache.MaxMnemonicLen, cache.Arena);
  INST_ROW_FIELDS f;
  f.Start = f.Address = f.RowAddress = r.Start;
  f.Size = r.Size;
  f.Loc = r.Loc;
  counter.Fill(r, &f.FetchCount, &f.ExecCount);
  AppendInstFields(b.Bytes, f, a, cache.Arena, full, cache);
}

// The instruction rows decoded and formatted on a pool of worker threads, a batch each, while the calling
// thread writes the finished batches in order. A bounded number of batches is on its way at a time. The
// calling thread only runs events (the progress) while every worker waits between rows, so that the code
// queries the workers make read state that holds still. A batch whose row needed what a worker may not
// read (target memory, the memory cache, a source file) is done again on the calling thread. With a feed,
// the workers also collect the rows, a run of the feed's functions a batch: the symbol store and the code
// queries answer them without changing, and the calling thread adopts each batch's rows in order.
class ROW_POOL {
 public:
  enum RESULT { WRITTEN, FAILED, HANDED_BACK };

  ROW_POOL(const std::vector<CODE_PROFILE_INST_ROW>& rows, INST_ROW_FEED* feed, const ROW_COUNTER& counter,
           QByteArray header, bool full)
      : rows_(rows), feed_(feed), counter_(counter), header_(std::move(header)), full_(full) {
    InitRowCache(cache_);
  }
  ~ROW_POOL() { Stop(); }
  ROW_POOL(const ROW_POOL&) = delete;
  ROW_POOL& operator=(const ROW_POOL&) = delete;

  // HANDED_BACK with *resumeAt: the rows from there are left to the caller's own path (no worker could be
  // started, or what the code queries answer changed while the progress ran events); with a feed, the
  // rows of its tasks from NextTask on are still to be collected.
  RESULT Run(QIODevice* out, int threads, const std::function<void(int)>& progress,
             Core::CodeQueryBatch& queries, size_t* resumeAt) {
    *resumeAt = 0;
    const size_t tasks = feed_ ? feed_->TaskCount() : 0;
    // Without rows the header alone is written in turn.
    if (feed_ ? feed_->NextTask() >= tasks : rows_.empty()) return HANDED_BACK;
    Core::CODE_QUERY_STATE state = Core::CodeQueryBatch::State();
    state_ = state;
    for (int i = 0; i < threads; ++i) {
      try {
        workers_.emplace_back([this] { Work(); });
      } catch (const std::system_error&) {
        break;
      }
    }
    if (workers_.empty()) return HANDED_BACK;
    const size_t maxInFlight = 4 * workers_.size();
    size_t queued = feed_ ? feed_->NextTask() : 0;  // rows, or with a feed tasks, handed to the pool
    const size_t total = feed_ ? tasks : rows_.size();
    size_t written = 0;
    QFileDevice* const file = qobject_cast<QFileDevice*>(out);
    qsizetype unsynced = 0;
    for (;;) {
      while (queued < total && InFlight() < maxInFlight) queued = Queue(queued);
      std::unique_ptr<POOL_BATCH> b = NextDone();
      if (!b) return WRITTEN;
      if (b->Missed) Redo(*b);
      if (feed_) {
        feed_->Adopt(b->TaskEnd, b->Rows);
        b->End = rows_.size();
      }
      if (out->write(b->Bytes) != b->Bytes.size()) {
        Stop();
        return FAILED;
      }
      // Hundreds of megabytes: the disk writes behind the export rather than all of it at the close.
      unsynced += b->Bytes.size();
      if (file && unsynced >= kWritebackBytes) {
        unsynced = 0;
        if (!ZFile::StartWriteback(file)) {
          Stop();
          return FAILED;
        }
      }
      const size_t before = written;
      written = b->End;
      Recycle(std::move(b));
      const bool last = queued >= total && InFlight() == 0;
      if (progress && (written / kProgressRows != before / kProgressRows || last)) {
        Pause();
        progress(static_cast<int>(written));
        queries.Refresh();
        const bool changed = !(Core::CodeQueryBatch::State() == state);
        Resume();
        // Everything written, nothing is left to hand back.
        if (changed && !last) {
          Stop();
          *resumeAt = written;
          return HANDED_BACK;
        }
      }
    }
  }

  static constexpr size_t kBatchRows = 1024;
  // The progress runs events, for which every worker stops: it is called less often than writing in turn
  // calls it.
  static constexpr size_t kProgressRows = 16 * kBatchRows;
  static constexpr qsizetype kWritebackBytes = 32 << 20;

 private:
  // Rows a worker queries before it looks whether the calling thread waits to run events.
  static constexpr size_t kStepRows = 32;

  size_t InFlight() {
    std::lock_guard<std::mutex> lock(mutex_);
    return pending_.size();
  }

  // A batch from first on (a row, or with a feed a task) handed to the workers; the answer is where the next
  // batch starts.
  size_t Queue(size_t first) {
    std::unique_ptr<POOL_BATCH> b;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!spare_.empty()) {
        b = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    if (!b) b = std::make_unique<POOL_BATCH>();
    b->Done = b->Missed = false;
    b->Bytes.resize(0);
    b->Rows.clear();
    b->Header = first == 0;
    size_t end;
    if (feed_) {
      // Tasks until their most rows fill a batch: a worker then has about a batch of rows to format.
      b->TaskFirst = first;
      U64 most = 0;
      for (end = first; end < feed_->TaskCount() && (end == first || most < kBatchRows); ++end)
        most += feed_->MostRows(end);
      b->TaskEnd = end;
    } else {
      b->First = first;
      b->End = end = std::min(rows_.size(), first + kBatchRows);
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      pending_.push_back(std::move(b));
    }
    work_.notify_all();
    return end;
  }

  // The oldest batch once it is done; null when none is on its way.
  std::unique_ptr<POOL_BATCH> NextDone() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (pending_.empty()) return nullptr;
    done_.wait(lock, [this] { return pending_.front()->Done; });
    std::unique_ptr<POOL_BATCH> b = std::move(pending_.front());
    pending_.pop_front();
    --taken_;
    return b;
  }

  void Recycle(std::unique_ptr<POOL_BATCH> b) {
    std::lock_guard<std::mutex> lock(mutex_);
    spare_.push_back(std::move(b));
  }

  // The batch collected, decoded and formatted again on the calling thread, whose queries may read
  // everything.
  void Redo(POOL_BATCH& b) {
    b.Bytes.resize(0);
    if (b.Header) b.Bytes += header_;
    ROW_TEXT_CACHE* const outer = g_rowCache;
    g_rowCache = &cache_;
    if (feed_) {
      b.Rows.clear();
      feed_->Collect(b.TaskFirst, b.TaskEnd, b.Rows, true);
      for (const CODE_PROFILE_INST_ROW& r : b.Rows) AppendPoolRow(b, r, counter_, full_, cache_);
    } else {
      for (size_t i = b.First; i < b.End; ++i) AppendPoolRow(b, rows_[i], counter_, full_, cache_);
    }
    g_rowCache = outer;
  }

  void Pause() {
    std::unique_lock<std::mutex> lock(mutex_);
    pause_ = true;
    done_.wait(lock, [this] { return active_ == 0; });
  }

  void Resume() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      pause_ = false;
    }
    work_.notify_all();
  }

  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    work_.notify_all();
    for (std::thread& t : workers_)
      if (t.joinable()) t.join();
    workers_.clear();
  }

  // Waits until the calling thread lets workers query; false when the pool stops.
  bool Enter() {
    std::unique_lock<std::mutex> lock(mutex_);
    work_.wait(lock, [this] { return stop_ || !pause_; });
    if (stop_) return false;
    ++active_;
    return true;
  }

  void Leave() {
    bool last;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      last = --active_ == 0 && pause_;
    }
    if (last) done_.notify_all();
  }

  // The rows the batch formats: its own with a feed, collected first (false where that missed).
  bool CollectBatch(POOL_BATCH& b) {
    if (!feed_) return true;
    if (!Enter()) return false;
    const bool collected = feed_->Collect(b.TaskFirst, b.TaskEnd, b.Rows, false);
    const bool missed = Core::CodeQueryWorker::TakeMissed();
    Leave();
    return collected && !missed;
  }

  void Work() {
    const Core::CodeQueryWorker worker(state_);
    // The worker's own caches: the texts it asks the symbol store for stay on this thread.
    ROW_TEXT_CACHE cache;
    InitRowCache(cache);
    g_rowCache = &cache;
    const CCodeProfileNameMemo names;
    for (;;) {
      POOL_BATCH* b = nullptr;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        work_.wait(lock, [this] { return stop_ || taken_ < pending_.size(); });
        if (stop_) break;
        b = pending_[taken_++].get();
      }
      if (b->Header) b->Bytes += header_;
      bool missed = !CollectBatch(*b);
      const std::vector<CODE_PROFILE_INST_ROW>& rows = feed_ ? b->Rows : rows_;
      const size_t first = feed_ ? 0 : b->First;
      const size_t end = feed_ ? b->Rows.size() : b->End;
      for (size_t at = first; at < end && !missed;) {
        if (!Enter()) break;
        const size_t step = std::min(end, at + kStepRows);
        for (; at < step; ++at) AppendPoolRow(*b, rows[at], counter_, full_, cache);
        missed = Core::CodeQueryWorker::TakeMissed();
        Leave();
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        b->Missed = missed;
        b->Done = true;
      }
      done_.notify_all();
    }
    g_rowCache = nullptr;
  }

  const std::vector<CODE_PROFILE_INST_ROW>& rows_;
  INST_ROW_FEED* const feed_;
  const ROW_COUNTER counter_;
  const QByteArray header_;
  const bool full_;
  ROW_TEXT_CACHE cache_;  // the calling thread's
  Core::CODE_QUERY_STATE state_;
  std::mutex mutex_;
  std::condition_variable work_;  // workers wait: a batch, the end of a pause, the stop
  std::condition_variable done_;  // the calling thread waits: a batch done, every worker paused
  std::deque<std::unique_ptr<POOL_BATCH>> pending_;  // in row order; the first taken_ are with workers
  size_t taken_ = 0;
  std::vector<std::unique_ptr<POOL_BATCH>> spare_;
  int active_ = 0;  // workers querying now
  bool pause_ = false;
  bool stop_ = false;
  std::vector<std::thread> workers_;
};

// The pool's size where the caller leaves it to the machine: every core but the writer's, at least two.
int AutoThreads() {
  const unsigned cores = std::thread::hardware_concurrency();
  if (cores <= 1) return 0;
  return static_cast<int>(std::clamp(cores - 1, 2u, 8u));
}

}  // namespace

bool WriteInstCsv(QIODevice* out, const std::vector<CODE_PROFILE_INST_ROW>& rows, U32 options,
                  const CODE_PROFILE_FILTER_SET& load, const std::function<void(int)>& progress, int threads,
                  INST_ROW_FEED* feed) {
  const bool full = options & EXPORT_FILE_PATHS;
  ROW_COUNTER counter;
  counter.Counted = CodeProfile_GetTotalCount() != 0;
  counter.Load = &load;
  Core::CodeQueryBatch queries;
  if (threads < 0) threads = AutoThreads();
  size_t at = 0;
  // A script answers on this thread only, and a plug-in that decodes one call at a time keeps the decode
  // here as well.
  if (threads >= 2 && !Core::CodeQueryBatch::State().ScriptsMayAnswer && Core::PluginDecodesConcurrently()) {
    ROW_POOL pool(rows, feed, counter, CsvHeader(options).toUtf8(), full);
    switch (pool.Run(out, threads, progress, queries, &at)) {
      case ROW_POOL::WRITTEN:
        return true;
      case ROW_POOL::FAILED:
        return false;
      case ROW_POOL::HANDED_BACK:
        break;
    }
  }
  // The rest is written in turn, from every row.
  if (feed)
    while (feed->More()) {
    }
  ROW_FORMATTER formatter(CsvHeader(options).toUtf8(), full, threads != 0);
  // About a megabyte of text a batch, as one device write.
  constexpr size_t kBatchRows = 16384;
  const int count = static_cast<int>(rows.size());
  const U32 maxMnemonicLen = Core::GetStaticInfo().MaxMnemonicLen;
  int decoded = static_cast<int>(at);
  bool ok = true;
  do {
    std::unique_ptr<ROW_BATCH> b = formatter.Take();
    b->First = at == 0;
    const size_t first = at;
    const size_t end = std::min(rows.size(), at + kBatchRows);
    b->Rows.resize(end - at);
    for (; at < end; ++at) {
      const CODE_PROFILE_INST_ROW& r = rows[at];
      DECODED_ROW& d = b->Rows[at - first];
      d.Start = r.Start;
      d.Loc = r.Loc;
      counter.Fill(r, &d.FetchCount, &d.ExecCount);
      d.Asm = DecodeRowAsm(r.Start, r.Size, maxMnemonicLen, b->Arena);
      // The progress repaints every 1024 rows: one event pass per row would cost more than the row. It
      // may run events: the queries ask again after each.
      if (++decoded % 1024 == 0 || decoded == count) {
        if (progress) progress(decoded);
        queries.Refresh();
      }
    }
    formatter.Put(std::move(b));
    ok = formatter.Write(out, false);
  } while (ok && at < rows.size());
  return ok && formatter.Write(out, true);
}

// ---- the report ---------------------------------------------------------------------------------------

namespace {

// The kinds that the name width and the report's rows look at live above the source lines; the walks do
// not descend below functions.
template <typename Visit>
void WalkReportNodes(CCodeProfileNode& node, const CODE_PROFILE_EXPORT_JOB& job, int depth, Visit&& visit) {
  if (depth > 64) return;
  for (int i = 0; i < node.ChildCount(); ++i) {
    CCodeProfileNode& c = node.Child(i);
    if (c.Kind == CPN_PLACEHOLDER || c.Kind == CPN_SRC_LINE || c.Kind == CPN_INST || c.Kind == CPN_NO_LINE ||
        !IsAdmitted(c, job))
      continue;
    visit(c, depth + 1);
    if (!IsFunctionKind(c.Kind)) WalkReportNodes(c, job, depth + 1, visit);
  }
}

bool IsSectionKind(U32 kind) {
  return kind == CPN_SRC_FILE || kind == CPN_UNACCOUNTED || kind == CPN_NO_SOURCE;
}
bool IsDataKind(U32 kind) {
  return IsFunctionKind(kind) || kind == CPN_UNACCOUNTED || kind == CPN_NO_FUNCTION;
}

QString CoverageCell(int w, U64 covered, U64 total) {
  const int t = (w - 6) / 3;
  return RightAligned(FormatCount(covered) + QStringLiteral(" /"), t + 2) +
         RightAligned(FormatCount(total), t) + RightAligned(FormatPercent(covered, total), w - 2 * t - 4);
}

}  // namespace

int NameWidth(const CODE_PROFILE_EXPORT_JOB& job) {
  int width = 0;
  if (!job.Root) return 0;
  WalkReportNodes(*job.Root, job, 0, [&width](CCodeProfileNode& n, int) {
    if (IsSelectableKind(n.Kind)) width = std::max(width, static_cast<int>(n.GetDisplayName().length()));
  });
  return width;
}

QString FormatCount(U64 value) { return Util_FormatUInt64Grouped(value, true, false, ' '); }

QString FormatPercent(U64 covered, U64 total) {
  const float p = total == 0 ? 0.0f : static_cast<float>(covered) * 100.0f / static_cast<float>(total);
  return QString::number(p, 'f', 1) + QLatin1Char('%');
}

QString TableRow(const QStringList& cells, int w1, int w2, int w3) {
  const int widths[3] = {w1, w2, w3};
  QString row;
  for (int i = 0; i < cells.size() && i < 3; ++i) {
    const QString& text = cells[i];
    if (text.length() > widths[i]) {
      row += text;
      break;
    }
    if (i == 0) {
      row += text + Blanks(widths[i] - text.length());
    } else {
      const int free = widths[i] - text.length();
      row += Blanks(free / 2) + text + Blanks(free - free / 2);
    }
    if (i + 1 < cells.size() && i < 2) row += QLatin1Char('|');
  }
  return row + QLatin1Char('\n');
}

QString SeparatorLine(int w1, int w2, int w3) {
  // Cached per length for the life of the process.
  static QHash<int, QString> dashes;
  const auto run = [](int n) -> const QString& {
    auto it = dashes.find(n);
    if (it == dashes.end()) it = dashes.insert(n, n > 0 ? QString(n, QLatin1Char('-')) : QString());
    return it.value();
  };
  return run(w1) + QLatin1Char('+') + run(w2) + QLatin1Char('+') + run(w3) + QLatin1Char('\n');
}

QString CoverageDataRow(const QString& name, int w1, int w2, int w3, const CODE_PROFILE_REPORT_TOTALS& t) {
  return QStringLiteral("  ") + name + Blanks(w1 - 2 - name.length()) + QLatin1Char('|') +
         CoverageCell(w2, t.CoveredLineCount, t.LineCount) + QStringLiteral("  ") + QLatin1Char('|') +
         CoverageCell(w3, t.CoveredInstCount, t.InstCount) + QLatin1Char('\n');
}

QString ProfileDataRow(const QString& name, int w1, int w2, int w3, const CODE_PROFILE_REPORT_TOTALS& t) {
  return QStringLiteral("  ") + name + Blanks(w1 - 2 - name.length()) + QLatin1Char('|') +
         RightAligned(FormatCount(t.RunCount), w2 - 2) + QStringLiteral("  ") + QLatin1Char('|') +
         RightAligned(FormatCount(t.FetchCount), w3 - 2) + QStringLiteral("  ") + QLatin1Char('\n');
}

bool WriteReport(QIODevice* out, const CODE_PROFILE_EXPORT_JOB& job) {
  const int L = NameWidth(job);
  const auto pad = [](const char* label) {
    return QString::fromLatin1(label).leftJustified(15, QLatin1Char(' '));
  };
  QString text = QStringLiteral("Corvane Code Profile Report\n\n");
  text += pad("Project:") + job.ProjectPath + QLatin1Char('\n');
  text += pad("Application:") + job.ProgramPath + QLatin1Char('\n');
  text += pad("Date:") + job.Date + QStringLiteral("\n\n\n");
  bool ok = WriteText(out, text);

  for (int table = 0; table < 2 && ok; ++table) {
    const bool coverage = table == 0;
    const int w1 = L + 4, w2 = coverage ? 45 : 30, w3 = coverage ? 45 : 30;
    text = coverage ? QStringLiteral("Code Coverage Summary\n\n")
                    : QStringLiteral("\n\nCode Profile Summary\n\n");
    text += coverage ? TableRow({QStringLiteral("Module/Function"), QStringLiteral("Source Lines"),
                                 QStringLiteral("Instructions")},
                                w1, w2, w3)
                     : TableRow({QStringLiteral("Module/Function"), QStringLiteral("Run Count"),
                                 QStringLiteral("Fetch Count")},
                                w1, w2, w3);
    text += SeparatorLine(w1, w2, w3);
    CODE_PROFILE_REPORT_TOTALS totals;
    if (job.Root) {
      WalkReportNodes(*job.Root, job, 0, [&](CCodeProfileNode& n, int depth) {
        if (job.Progress) job.Progress(depth + 1);
        const QString name = n.GetDisplayName();
        if (IsSectionKind(n.Kind)) text += TableRow({name, QString(), QString()}, w1, w2, w3);
        if (!IsDataKind(n.Kind)) return;
        const CODE_PROFILE_STATS& s = n.Stats[1];
        CODE_PROFILE_REPORT_TOTALS row;
        row.InstCount = s.InstCount;
        row.LineCount = s.LineCount;
        row.CoveredInstCount = s.CoveredInstCount;
        row.CoveredLineCount = s.CoveredLineCount;
        row.RunCount = s.RunCount;
        row.FetchCount = s.FetchCount;
        row.ExecCount = s.ExecCount;
        text += coverage ? CoverageDataRow(name, w1, w2, w3, row) : ProfileDataRow(name, w1, w2, w3, row);
        totals.InstCount += row.InstCount;
        totals.LineCount += row.LineCount;
        totals.CoveredInstCount += row.CoveredInstCount;
        totals.CoveredLineCount += row.CoveredLineCount;
        totals.RunCount += row.RunCount;
        totals.FetchCount += row.FetchCount;
        totals.ExecCount += row.ExecCount;
      });
    }
    text += SeparatorLine(w1, w2, w3);
    const QString total = QStringLiteral("Total");
    text += coverage ? CoverageDataRow(total, w1, w2, w3, totals) : ProfileDataRow(total, w1, w2, w3, totals);
    ok = WriteText(out, text);
  }
  return ok;
}

// ---- item names ---------------------------------------------------------------------------------------

QString JoinItemNames(const QStringList& names) {
  QStringList parts;
  for (QString name : names) {
    // The command drops double quotes and blanks from its arguments; a backslash keeps them in a name.
    name.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    name.replace(QLatin1Char(','), QStringLiteral("\\,"));
    name.replace(QLatin1Char(' '), QStringLiteral("\\ "));
    parts << name;
  }
  return parts.join(QLatin1Char(','));
}

QStringList SplitItemNames(const QString& text) {
  QStringList items;
  QString current;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == QLatin1Char('\\') && i + 1 < text.size()) {
      current += text[++i];
    } else if (c == QLatin1Char(',')) {
      if (!current.isEmpty()) items << current;
      current.clear();
    } else if (!c.isSpace()) {
      current += c;
    }
  }
  if (!current.isEmpty()) items << current;
  return items;
}

bool NameSelects(CCodeProfileNode& node, const QString& item) {
  if (item.isEmpty()) return false;
  const QString display = node.GetDisplayName();
  if (display == item) return true;
  const auto tailMatches = [&item](const QString& text) {
    if (!text.endsWith(item)) return false;
    const QString front = text.left(text.length() - item.length());
    return front.isEmpty() || front.endsWith(QLatin1String("::"));
  };
  if (tailMatches(node.GetFilterText())) return true;
  // The filter text is qualified only when the short name is ambiguous; a qualified item still selects.
  if (IsFunctionKind(node.Kind) && node.SymHandle && item.contains(QLatin1String("::")) &&
      tailMatches(ELFW_GetQualifiedSymbolName(node.SymHandle, true)))
    return true;
  if (node.Kind == CPN_SRC_FILE || node.Kind == CPN_UNACCOUNTED || node.Kind == CPN_NO_SOURCE)
    return Util_FileNameOfPath(display) == item;
  return false;
}

bool IsValidOutputPath(const QString& path) {
  if (!Util_IsValidFilePath(path)) return false;
  const QFileInfo file(CFileFinder::ExpandPath(path));
  if (file.fileName().isEmpty() || file.isDir()) return false;
  // The nearest existing folder on the way must be a folder, or the missing folders cannot be created.
  for (QFileInfo up(file.absolutePath());; up = QFileInfo(up.absolutePath())) {
    if (up.exists()) return up.isDir();
    if (up.absoluteFilePath() == up.absolutePath()) return false;
  }
}

QString ReplaceExtension(const QString& path, bool csv) {
  const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
  const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
  const QString stem = dot > slash ? path.left(dot) : path;
  return stem + (csv ? QStringLiteral(".csv") : QStringLiteral(".txt"));
}

}  // namespace CodeProfileExport
