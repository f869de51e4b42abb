// The text search over the instruction trace window's rows: the walk in the order the window shows them
// (newest function block at the bottom, a collapsed block only by its header), the parts of a row to look
// in, and the matching of one row. Widget-free: the rows come through TRACE_SEARCH_ROWS, so that tests and
// benchmarks search canned rows and the find dialog searches the window's model. GUI thread only.
#pragma once

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <functional>

#include "foundation/types.h"
#include "ui/widgets/trace_item_pos.h"

// Row parts of the look-in set.
enum : U32 {
  TRACE_LOOK_IN_ADDR = 0x01,
  TRACE_LOOK_IN_ENCODING = 0x02,
  TRACE_LOOK_IN_ASM = 0x04,
  TRACE_LOOK_IN_SOURCE = 0x08,
  TRACE_LOOK_IN_HEADER = 0x10,
  TRACE_LOOK_IN_ALL = 0x1F,
};

// What a search reads of the trace: the shape of the function blocks and the texts of their rows.
class CTraceSearchRows {
 public:
  virtual ~CTraceSearchRows() = default;
  virtual I64 GetFuncBlockCount() const = 0;
  virtual I64 GetFuncBlockInstCount(I64 funcBlock) const = 0;
  virtual bool IsExpanded(I64 funcBlock) const = 0;
  virtual U64 GetRowAddress(I64 funcBlock, I64 row) const = 0;
  // The whole text of a header row.
  virtual QString GetHeaderText(I64 funcBlock) const = 0;
  // The text of an instruction row by its address (address, encoding, assembly, source) and the column
  // where its source text starts.
  virtual QString GetInstText(U64 address) const = 0;
  virtual I32 GetSourceColumn(U64 address) const = 0;
  // Both at once, the column being the text's length when the row has no source text (there it bounds
  // nothing); the row text alone then costs no look-up of the source line's instructions.
  virtual QString GetInstTextWithColumn(U64 address, I32* sourceColumn) const {
    *sourceColumn = GetSourceColumn(address);
    return GetInstText(address);
  }
  // Where the encoding and the assembly columns start in an instruction row.
  virtual I32 GetEncodingStart() const = 0;
  virtual I32 GetAsmStart() const = 0;
};

struct TRACE_TEXT_RANGE {
  I64 Start = 0;
  I64 Length = 0;
};

struct TRACE_MATCH {
  TRIPLE Pos;
  int Length = 0;
};

class CTraceSearch {
 public:
  explicit CTraceSearch(const CTraceSearchRows& rows) : m_rows(rows) {}

  // One step of the walk from a position (down towards the newest row or up); the end is TRIPLE().
  // Stepping down puts the column at 0, up at the largest int, so the next row is searched whole.
  TRIPLE Step(const TRIPLE& pos, bool backward) const;
  // The ranges of an instruction row text to search, sorted with touching ones merged.
  QList<TRACE_TEXT_RANGE> GetLookInRanges(U64 address, const QString& text, U32 lookIn);
  // Matches of one row: the earliest (forward) or latest (backward) only with firstOnly.
  QList<TRACE_MATCH> SearchTraceRow(const TRIPLE& pos, U64 address, const QString& text,
                                    const QRegularExpression& pattern, I32 column, bool backward,
                                    bool firstOnly, U32 lookIn);
  // The row text, instruction rows through the cache.
  QString GetRowText(const TRIPLE& pos, U64* address);
  QString GetCachedInstLineText(U64 address);
  I32 GetCachedSourceColumn(U64 address);
  void ClearCaches();

  // From a start position, the first match in the direction; false at the end of the walk or when quit
  // answers true.
  bool FindFrom(const TRIPLE& start, const QRegularExpression& pattern, bool backward, U32 lookIn,
                TRACE_MATCH* found, const std::function<bool()>& quit = {});

  // Every match of every row from the top down. A row's matches come with its text and address (all ones
  // for a header row); afterRow runs after each row and stops the walk by returning false.
  using MATCH_SINK = std::function<void(const TRACE_MATCH& match, const QString& text, U64 address)>;
  void FindAll(const QRegularExpression& pattern, U32 lookIn, const MATCH_SINK& sink,
               const std::function<bool()>& afterRow = {});

  // Searches one range of a row text, appending to the list. The pattern sees the text left of the range
  // (so "\b" has its context) but matches only inside it; empty matches are left out.
  static void SearchTextRange(const TRIPLE& pos, const QString& text, const QRegularExpression& pattern,
                              I64 start, I64 length, I32 column, bool backward, bool firstOnly,
                              QList<TRACE_MATCH>* out);

 private:
  const CTraceSearchRows& m_rows;
  QHash<U64, QString> m_textCache;
  QHash<U64, I32> m_columnCache;
};
