// The item delegate of every tree view. The window framework relies on its grid and colouring switches
// and on its match table, through which the filter proxy marks the part of a cell text that matched a
// column filter. GUI thread only.
#pragma once

#include <QColor>
#include <QMap>
#include <QStyledItemDelegate>

#include "foundation/types.h"

class QAbstractItemView;

// The matched part of one cell's text and the colour it is painted in.
struct ITEM_MATCH {
  int Pos;
  int Len;
  QRgb Color;
};

class CItemDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  explicit CItemDelegate(QAbstractItemView* view);

  // The match table's key of a cell: row id x 31 + 22103 + column in signed 32-bit arithmetic with
  // wrap-around, widened with sign.
  static I64 MakeMatchKey(U32 rowId, int column);

  void AddMatch(I64 key, int pos, int len, QRgb color) { m_matches.insert(key, ITEM_MATCH{pos, len, color}); }
  void ClearMatches() { m_matches.clear(); }
  // False, leaving *match untouched, when the cell has no entry.
  bool FindMatch(I64 key, ITEM_MATCH* match) const;
  const QMap<I64, ITEM_MATCH>& GetMatches() const { return m_matches; }

  void SetHorizontalGridLines(bool on) { m_horizontalGrid = on; }
  bool HasHorizontalGridLines() const { return m_horizontalGrid; }
  void SetVerticalGridLine(bool on) { m_verticalGrid = on; }
  bool HasVerticalGridLine() const { return m_verticalGrid; }
  void SetSyntaxColoring(bool on) { m_syntaxColoring = on; }
  bool HasSyntaxColoring() const { return m_syntaxColoring; }

 private:
  QMap<I64, ITEM_MATCH> m_matches;
  bool m_horizontalGrid = true;
  bool m_verticalGrid = true;
  bool m_syntaxColoring = false;
};
