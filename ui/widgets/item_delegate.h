// The item delegate of every tree and table window: the table grid, no focus frames and no selected-looking
// icons, check boxes at the left or right edge of a cell, C/C++ colouring of cell texts, coloured ranges a
// window registered per cell (the filter proxy marks there what matched a column filter), the member-limit
// line, and line editors whose context menu carries extra actions. GUI thread only; the drawing keeps
// scratch state between paint and drawDisplay, so it is not re-entrant.
#pragma once

#include <QColor>
#include <QItemDelegate>
#include <QList>
#include <QMap>
#include <QModelIndex>
#include <QMultiMap>
#include <QPointer>

#include "foundation/types.h"
#include "ui/widgets/item_delegate_queries.h"

class QAbstractItemView;
class QAction;
class QLineEdit;
class QMenu;

// The matched part of one cell's text and the colour it is painted in.
struct ITEM_MATCH {
  int Pos;
  int Len;
  QRgb Color;
};

class CItemDelegate : public QItemDelegate {
  Q_OBJECT

 public:
  explicit CItemDelegate(QAbstractItemView* view);

  // The match table's key of a cell: row id x 31 + 22103 + column in signed 32-bit arithmetic with
  // wrap-around, widened with sign.
  static I64 MakeMatchKey(U32 rowId, int column);

  // The cell's key from the row id (role 38) of the source item behind a view or source index.
  static I64 CellKey(const QModelIndex& index);

  // The filter's mark of a cell: replaces whatever the cell held.
  void AddMatch(I64 key, int pos, int len, QRgb color) {
    m_matches.remove(key);
    m_matches.insert(key, ITEM_MATCH{pos, len, color});
  }
  // Adds every range under the cell's key; a cell may hold several.
  void SetCellHighlights(const QModelIndex& index, const QList<ITEM_MATCH>& ranges);
  void ClearCellHighlights() { m_matches.clear(); }
  void ClearMatches() { m_matches.clear(); }
  // Every range of the cell, in the order they were added.
  QList<ITEM_MATCH> FindMatches(I64 key) const;
  const QMultiMap<I64, ITEM_MATCH>& GetMatches() const { return m_matches; }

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

  // The horizontal shift that puts a check box at the right edge of a cell (right: true) or a little
  // further left than the base layout would; drawing and click handling use the same one.
  static int CheckBoxShift(const QStyleOptionViewItem& option, bool right);

  static const int kTextMargin = 4;
  static QString MemberLimitText();

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                        const QModelIndex& index) const override;
  void destroyEditor(QWidget* editor, const QModelIndex& index) const override;
  void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

 signals:
  void editorTextChanged(QString text);
  void editorContextMenuRequested(QLineEdit* editor, QPoint pos);

 public slots:
  void OnEditorContextMenuRequested(const QPoint& pos);
  void OnEditorClosed(QWidget* editor);

 protected:
  void drawDisplay(QPainter* painter, const QStyleOptionViewItem& option, const QRect& rect,
                   const QString& text) const override;
  void drawDecoration(QPainter* painter, const QStyleOptionViewItem& option, const QRect& rect,
                      const QPixmap& pixmap) const override;
  void drawFocus(QPainter*, const QStyleOptionViewItem&, const QRect&) const override {}
  void drawCheck(QPainter* painter, const QStyleOptionViewItem& option, const QRect& rect,
                 Qt::CheckState state) const override;

  // Builds a line editor's standard menu with the extra actions; the caller owns it.
  QMenu* CreateEditorContextMenu() const;

 private:
  QAbstractItemView* m_view;
  QColor m_lineColor;
  QList<QAction*> m_menuBefore;
  QList<QAction*> m_menuAfter;
  mutable QPointer<QWidget> m_openEditor;
  mutable bool m_editorOpen = false;
  QMultiMap<I64, ITEM_MATCH> m_matches;
  // The cell being painted, for drawDisplay, which the base painting calls without its index.
  mutable QModelIndex m_paintIndex;
  bool m_horizontalGrid = true;
  bool m_verticalGrid = true;
  bool m_syntaxColoring = false;
};
