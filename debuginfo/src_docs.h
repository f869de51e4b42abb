#pragma once
// The source view's record of one source document: identity, code statistics from the symbol store,
// document text and tab state, and its "OpenDocument" entry of the user file.

#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "foundation/types.h"

class CSrcFile {
 public:
  CSrcFile() = default;
  explicit CSrcFile(const QString& Path);
  CSrcFile(const CSrcFile&) = default;
  CSrcFile& operator=(const CSrcFile&) = default;
  CSrcFile& operator=(CSrcFile&& Other) noexcept;

  // "OpenDocument" 0, "FilePath" 1, "Line" 2, any other text 3.
  static int UserFileKeyId(const QString& Key);
  // Number of FilePath and Line values taken into Record (none when it is null).
  static int ReadOpenDocumentEntry(CSrcFile* Record, const QString& Line);
  static QString WriteOpenDocumentEntry(const CSrcFile* Record, QString& Out);

  U32 FileNo = 0;
  I32 LineCount = 0;
  I32 EolFormat = 0;  // 0 CR LF, 1 LF, 2 CR, 3 mixed
  U64 LowestCodeAddr = ~0ull;
  U64 CodeEnd = ~0ull;
  U64 CodeSize = 0;
  U64 InstCount = 0;
  U32 SrcLineCount = 0;
  U32 Spare = 0;
  I32 Line = 0;
  I32 TabNo = -1;
  QList<int> LineStarts;   // -1, then the index of every LF of Text
  size_t ContentHash = 0;  // of the file bytes at load
  QPoint CursorPos;
  QString Type;
  QString Extension;
  QString Text;
  QString FileName;
  QString KnownAsName;
  QString Path;
  QString CleanedPath;
  QString ScopeText;
  QString SymbolText;
  QString CodecName;
  bool Exists = false;
  bool HasUnsavedChanges = false;
  bool NoCodeNotHeader = false;

  bool HasCode() const { return LowestCodeAddr < CodeEnd; }

  // The rows of a source-file tooltip: title the file name; "Type", "Status", "Lines" while the file is
  // open with lines, and "Size" and "Instructions" for a file with code.
  void GetTooltipRows(QString* title, QStringList* names, QStringList* values) const;
  // Fills the shared tooltip with those rows through the installed sink; answers an empty value.
  QVariant GetTooltip() const;

  // Where the rows are shown: the system's tooltip, installed at start-up. Without one nothing is shown.
  typedef void (*TOOLTIP_SINK)(const QString& title, const QStringList& names, const QStringList& values);
  static void SetTooltipSink(TOOLTIP_SINK sink);
  static TOOLTIP_SINK GetTooltipSink();
};

// The source view's documents, for the layers below it: its record of a path (null when it keeps none)
// and opening a path without a tab. Installed at start-up; without it no document is known.
struct SRC_DOC_HOOKS {
  const CSrcFile* (*GetFile)(const QString& Path);
  void (*OpenHidden)(const QString& Path);
};
void SrcDocs_SetHooks(const SRC_DOC_HOOKS* Hooks);  // null removes them
const SRC_DOC_HOOKS* SrcDocs_GetHooks();
