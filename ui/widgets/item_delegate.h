// The item delegate of every tree view. The window framework relies on its grid and colouring switches
// and on its match table, through which the filter proxy marks the part of a cell text that matched a
// column filter. GUI thread only.
#pragma once

#include <QColor>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QStyledItemDelegate>

#include "foundation/types.h"

class QAbstractItemView;
class QAction;
class QMenu;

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

  // The filter header's bars draw their lines in a colour of their own; invalid means the grid colour.
  void SetLineColor(const QColor& color) { m_lineColor = color; }
  QColor GetLineColor() const { return m_lineColor; }
  // Actions placed before, respectively after, the entries of a line editor's own context menu.
  void SetEditorMenuActions(const QList<QAction*>& before, const QList<QAction*>& after) {
    m_menuBefore = before;
    m_menuAfter = after;
  }
  const QList<QAction*>& GetEditorMenuActionsBefore() const { return m_menuBefore; }
  const QList<QAction*>& GetEditorMenuActionsAfter() const { return m_menuAfter; }
  // The editor open at present; none while no cell is edited.
  QWidget* GetOpenEditor() const { return m_openEditor; }
  bool IsEditorOpen() const { return m_editorOpen; }
  // Shows the open line editor's context menu, with the extra actions, at a position in its coordinates;
  // false when no line editor is open.
  virtual bool ShowEditorContextMenu(const QPoint& pos);

  // The row whose number equals the member-display limit under a valid parent, in a model that limits
  // the members it shows.
  bool IsMemberLimitRow(const QModelIndex& index) const;

  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;
  void destroyEditor(QWidget* editor, const QModelIndex& index) const override;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 signals:
  void editorTextChanged(QString text);

 protected:
  // Builds a line editor's standard menu with the extra actions; the caller owns it.
  QMenu* CreateEditorContextMenu() const;

 private:
  QAbstractItemView* m_view;
  QColor m_lineColor;
  QList<QAction*> m_menuBefore;
  QList<QAction*> m_menuAfter;
  mutable QPointer<QWidget> m_openEditor;
  mutable bool m_editorOpen = false;
  QMap<I64, ITEM_MATCH> m_matches;
  bool m_horizontalGrid = true;
  bool m_verticalGrid = true;
  bool m_syntaxColoring = false;
};
