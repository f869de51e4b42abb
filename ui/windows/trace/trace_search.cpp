/*
 * Walks the trace rows downwards or upwards and matches a regular expression against the chosen
 * parts of their texts. FindFrom and FindAll drive the walk: Step gives the next row,
 * SearchTraceRow picks the ranges of its text, and SearchTextRange finds the matches in them.
 * Texts and source columns are cached by instruction address, and both searches empty the caches
 * when they start. A position's column is the starting point within its row; a column argument of
 * -1 sets no limit.
 */
#include "ui/windows/trace/trace_search.h"

#include <algorithm>
#include <climits>

namespace {

bool IsRow(const CTraceSearchRows& rows, const TRIPLE& pos) {
  if (pos.FuncBlock < 0 || pos.FuncBlock >= rows.GetFuncBlockCount()) return false;
  return pos.Row >= -1 && pos.Row < rows.GetFuncBlockInstCount(pos.FuncBlock);
}

// A block shows instruction rows only while expanded and not empty.
bool ShowsRows(const CTraceSearchRows& rows, I64 funcBlock) {
  return rows.IsExpanded(funcBlock) && rows.GetFuncBlockInstCount(funcBlock) > 0;
}

}  // namespace

// Row numbers run against the screen order. In an expanded block of 3 rows, forward goes from the
// header (-1) to rows 2, 1 and 0, then to the header of the block numbered one lower. A position
// that is no row ends the walk at once.
TRIPLE CTraceSearch::Step(const TRIPLE& pos, bool backward) const {
  if (!IsRow(m_rows, pos)) return TRIPLE();
  const I64 b = pos.FuncBlock;
  const I64 count = m_rows.GetFuncBlockInstCount(b);
  if (!backward) {
    if (pos.Row == -1 && ShowsRows(m_rows, b)) return TRIPLE{b, count - 1, 0};
    if (pos.Row >= 1) return TRIPLE{b, pos.Row - 1, 0};
    return b < 1 ? TRIPLE() : TRIPLE{b - 1, -1, 0};
  }
  if (pos.Row >= 0) return pos.Row < count - 1 ? TRIPLE{b, pos.Row + 1, INT_MAX} : TRIPLE{b, -1, INT_MAX};
  if (b >= m_rows.GetFuncBlockCount() - 1) return TRIPLE();
  return ShowsRows(m_rows, b + 1) ? TRIPLE{b + 1, 0, INT_MAX} : TRIPLE{b + 1, -1, INT_MAX};
}

// Fills both caches together. GetCachedSourceColumn relies on this when it calls here and then
// reads the column, so an address must not enter one cache alone.
QString CTraceSearch::GetCachedInstLineText(U64 address) {
  auto it = m_textCache.constFind(address);
  if (it != m_textCache.constEnd()) return *it;
  I32 column = 0;
  const QString text = m_rows.GetInstTextWithColumn(address, &column);
  m_columnCache.insert(address, column);
  return *m_textCache.insert(address, text);
}

I32 CTraceSearch::GetCachedSourceColumn(U64 address) {
  auto it = m_columnCache.constFind(address);
  if (it != m_columnCache.constEnd()) return *it;
  GetCachedInstLineText(address);
  return m_columnCache.value(address);
}

void CTraceSearch::ClearCaches() {
  m_textCache.clear();
  m_columnCache.clear();
}

QString CTraceSearch::GetRowText(const TRIPLE& pos, U64* address) {
  if (pos.Row == -1) {
    *address = ~0ull;
    return m_rows.GetHeaderText(pos.FuncBlock);
  }
  *address = m_rows.GetRowAddress(pos.FuncBlock, pos.Row);
  return GetCachedInstLineText(*address);
}

QList<TRACE_TEXT_RANGE> CTraceSearch::GetLookInRanges(U64 address, const QString& text, U32 lookIn) {
  const I64 n = text.size();
  if ((lookIn & 0x0F) == 0x0F) return {TRACE_TEXT_RANGE{0, n}};
  QList<TRACE_TEXT_RANGE> ranges;
  if ((lookIn & 0x0F) == 0) return ranges;
  const I64 encoding = m_rows.GetEncodingStart();
  const I64 assembly = m_rows.GetAsmStart();
  const I64 source = GetCachedSourceColumn(address);
  const struct {
    U32 bit;
    I64 from, to;
  } parts[] = {{TRACE_LOOK_IN_ADDR, 0, encoding},
               {TRACE_LOOK_IN_ENCODING, encoding, assembly},
               {TRACE_LOOK_IN_ASM, assembly, source},
               {TRACE_LOOK_IN_SOURCE, source, n}};
  // With the encoding at 10, the assembly at 22 and the source at 60, address and encoding merge
  // to 0..22, while address and assembly stay apart as 0..10 and 22..60. A part of no length is
  // dropped, such as the source when its column equals the text length.
  for (const auto& p : parts)
    if ((lookIn & p.bit) && p.to > p.from) ranges.append(TRACE_TEXT_RANGE{p.from, p.to - p.from});
  std::sort(ranges.begin(), ranges.end(),
            [](const TRACE_TEXT_RANGE& a, const TRACE_TEXT_RANGE& b) { return a.Start < b.Start; });
  // Neighbouring parts form one range, so that a match may run across their border.
  QList<TRACE_TEXT_RANGE> merged;
  for (const TRACE_TEXT_RANGE& r : ranges) {
    if (!merged.isEmpty() && r.Start <= merged.last().Start + merged.last().Length) {
      TRACE_TEXT_RANGE& last = merged.last();
      last.Length = std::max(last.Start + last.Length, r.Start + r.Length) - last.Start;
    } else {
      merged.append(r);
    }
  }
  return merged;
}

void CTraceSearch::SearchTextRange(const TRIPLE& pos, const QString& text, const QRegularExpression& pattern,
                                   I64 start, I64 length, I32 column, bool backward, bool firstOnly,
                                   QList<TRACE_MATCH>* out) {
  if (!pattern.isValid()) return;
  const I64 s = std::clamp<I64>(start, 0, text.size());
  const I64 end = std::clamp<I64>(start + length, s, text.size());
  I64 c = column;
  // A column outside the range moves to its nearer end. Going forward, a range left of the column
  // then yields nothing and one right of it is searched whole; going backward it is the other way
  // round.
  if (column != -1) c = std::clamp<I64>(column, s, end);
  // The subject ends with the range but keeps the text before it, so "\b" and look-behinds see the
  // characters left of the range.
  const QStringView subject = QStringView(text).left(end);
  auto record = [&](const QRegularExpressionMatch& m) {
    TRIPLE p = pos;
    p.Column = static_cast<I32>(m.capturedStart());
    out->append(TRACE_MATCH{p, static_cast<int>(m.capturedLength())});
  };
  if (!backward) {
    qsizetype from = column == -1 ? s : std::max(s, c);
    while (from <= end) {
      const QRegularExpressionMatch m = pattern.match(subject, from);
      if (!m.hasMatch()) break;
      if (m.capturedLength() > 0) {
        record(m);
        if (firstOnly) break;
      }
      // Moves on by one character, not past the match, so overlapping matches count: "aa" in
      // "aaaa" is found at 0, 1 and 2. It also gets the loop past an empty match.
      from = m.capturedStart() + 1;
    }
    return;
  }
  // The last match that starts before the column.
  const I64 limit = column == -1 ? end : c;
  QRegularExpressionMatch last;
  qsizetype from = s;
  while (from < limit) {
    const QRegularExpressionMatch m = pattern.match(subject, from);
    if (!m.hasMatch() || m.capturedStart() >= limit) break;
    if (m.capturedLength() > 0) {
      last = m;
      if (!firstOnly) record(m);
    }
    from = m.capturedStart() + 1;
  }
  if (firstOnly && last.hasMatch()) record(last);
}

QList<TRACE_MATCH> CTraceSearch::SearchTraceRow(const TRIPLE& pos, U64 address, const QString& text,
                                                const QRegularExpression& pattern, I32 column, bool backward,
                                                bool firstOnly, U32 lookIn) {
  QList<TRACE_MATCH> out;
  QList<TRACE_TEXT_RANGE> ranges;
  if (pos.Row == -1) {
    if (lookIn & TRACE_LOOK_IN_HEADER) ranges.append(TRACE_TEXT_RANGE{0, text.size()});
  } else {
    ranges = GetLookInRanges(address, text, lookIn);
  }
  // Going backward the rightmost range comes first, so that with firstOnly the loop may stop at
  // the first range that yields a match.
  if (backward) std::reverse(ranges.begin(), ranges.end());
  for (const TRACE_TEXT_RANGE& r : ranges) {
    SearchTextRange(pos, text, pattern, r.Start, r.Length, column, backward, firstOnly, &out);
    if (firstOnly && !out.isEmpty()) break;
  }
  return out;
}

// Going forward, a match right at the start column counts, so a caller that wants the next one has
// to move the column on first. *found is written only when the answer is true.
bool CTraceSearch::FindFrom(const TRIPLE& start, const QRegularExpression& pattern, bool backward, U32 lookIn,
                            TRACE_MATCH* found, const std::function<bool()>& quit) {
  ClearCaches();
  if (!pattern.isValid()) return false;
  TRIPLE pos = start;
  while (IsRow(m_rows, pos)) {
    if (quit && quit()) return false;
    U64 address = 0;
    const QString text = GetRowText(pos, &address);
    const QList<TRACE_MATCH> matches =
        SearchTraceRow(pos, address, text, pattern, pos.Column, backward, true, lookIn);
    if (!matches.isEmpty()) {
      *found = matches.first();
      return true;
    }
    pos = Step(pos, backward);
  }
  return false;
}

void CTraceSearch::FindAll(const QRegularExpression& pattern, U32 lookIn, const MATCH_SINK& sink,
                           const std::function<bool()>& afterRow) {
  ClearCaches();
  const I64 n = m_rows.GetFuncBlockCount();
  if (n < 1) return;
  // Rows repeat their instructions (loops): an instruction row's matches are its address's, searched once.
  QHash<U64, QList<TRACE_MATCH>> matchesAt;
  TRIPLE pos{n - 1, -1, 0};
  while (IsRow(m_rows, pos)) {
    // An invalid pattern yields no matches, yet the walk continues and afterRow is still called
    // for the rows.
    if (pattern.isValid() && pos.Row == -1) {
      U64 address = 0;
      const QString text = GetRowText(pos, &address);
      for (const TRACE_MATCH& m : SearchTraceRow(pos, address, text, pattern, -1, false, false, lookIn))
        sink(m, text, address);
    } else if (pattern.isValid()) {
      const U64 address = m_rows.GetRowAddress(pos.FuncBlock, pos.Row);
      auto at = matchesAt.constFind(address);
      // For a loop of 4 instructions run 1000 times the pattern is matched against 4 texts, not
      // 4000. The rows then get their own block and row in a copy of the stored matches.
      if (at == matchesAt.constEnd()) {
        const QString text = GetCachedInstLineText(address);
        at = matchesAt.insert(address, SearchTraceRow(pos, address, text, pattern, -1, false, false, lookIn));
      }
      if (!at->isEmpty()) {
        const QList<TRACE_MATCH> matches = *at;
        const QString text = GetCachedInstLineText(address);
        for (TRACE_MATCH m : matches) {
          m.Pos.FuncBlock = pos.FuncBlock;
          m.Pos.Row = pos.Row;
          sink(m, text, address);
        }
      }
    }
    if (afterRow && !afterRow()) return;
    pos = Step(pos, false);
  }
}
