// Helpers every window, view and dialog uses to look the same: colours taken from the platform palette
// and the theme roles, style sheets, dialog and tool-bar set-up, painted pixmaps, the grouped number
// painter, file dialogs, centring, key texts, the screen report and file-type icons. GUI thread only.
#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QRect>
#include <QString>

#include "foundation/types.h"

class QAbstractItemModel;
class QCheckBox;
class QFont;
class QFrame;
class QLabel;
class QPushButton;
class QModelIndex;
class QTreeView;
class QMenu;
class QPainter;
class QToolBar;
class QWidget;

// ---- colours (palette colours are taken once, at the first request) ----
QColor Util_GetBaseColor();
QColor Util_GetWindowColor();
QColor Util_GetBaseWindowMixColor();
QColor Util_GetAlternateBaseColor(int level);
QColor Util_GetTextColor(bool normal);
QColor Util_GetSelectionColor(bool focus);
QColor Util_GetSelectionTextColor(bool focus);
QColor Util_GetTextTokenColor(int kind);

// ---- style sheets and widget set-up ----
void Util_SetBackgroundColor(QWidget* widget, const QColor& color);
void Util_SetBackgroundFromPalette(QWidget* widget, int paletteRole);
void Util_ApplyDialogStyle(QWidget* widget);
void Util_SetFontRecursive(QWidget* widget, const QFont& font);
void Util_SetupToolBar(QToolBar* toolBar);

// ---- painting ----
void Util_DrawTreeExpander(const QRect& rect, QPainter* painter, bool expanded);
QPixmap Util_CreateColorSquarePixmap(const QColor& color);
QPixmap Util_CreateColorTrianglePixmap(const QColor& color);
QPixmap Util_CreateColorSwatchPixmap(const QColor& first, const QColor& second, int width, int height);
void Util_PadImageLeft(QImage& image, const QColor& color);
// Draws value in groups of three digits, lowest group rightmost, ending at the right edge of rect moved
// right by its own width; every group of the 64-bit value is drawn.
void Util_DrawGroupedNumber(U64 value, QPainter* painter, const QRect& rect, int digitWidth, bool bold);

// ---- windows and dialogs ----
QWidget* Util_GetMainWindowWidget();
QWidget* Util_GetParentDialog(QWidget* widget);
void Util_CenterOnParent(QWidget* widget);
void Util_CenterOnWidget(QWidget* widget, QWidget* other);
// Corner k of a rectangle (0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left, 4 the centre by integer
// halves), where the find dialogs and popups anchor themselves to their parent.
QPoint Util_RectAnchorPoint(const QRect& rect, int k);
// Named controls of the dialogs built in code: the object name is what tests and settings find them by.
// Buttons never become the dialog's default (Return belongs to the text field).
QCheckBox* Util_NewCheckBox(QWidget* parent, const char* name, const char* text);
QLabel* Util_NewLabel(QWidget* parent, const char* name, const char* text);
QPushButton* Util_NewButton(QWidget* parent, const char* name, const char* text);
QFrame* Util_NewSeparator(QWidget* parent);
QString Util_GetOpenFileName(QWidget* reactivate, QWidget* parent, const QString& caption,
                             const QString& folder, const QString& filter);
QString Util_GetSaveFileName(QWidget* reactivate, QWidget* parent, const QString& caption,
                             const QString& folder, const QString& filter, bool noOverwritePrompt);

// ---- texts and icons ----
QString Util_GetKeyText(int key, Qt::KeyboardModifiers modifiers);
QString Util_RectToText(const QRect& rect);
QString Util_GetScreenInfoText();
QIcon Util_GetFileTypeIcon(const QString& extension);
// The icon file name Util_GetFileTypeIcon uses for an extension.
QString Util_GetFileTypeIconName(const QString& extension);

// ---- views ----
// True when index lies in the view's current row: the current index itself, or its sibling in the
// index's column.
bool Util_IsInCurrentRow(const QTreeView* view, const QModelIndex& index);
// The colour of a row's change level (1 to 3), text or background variant; fallback for any other level
// and where the theme colour is transparent.
QColor Util_GetChangeLevelColor(const QModelIndex& index, const QColor& fallback, bool text);
// The text colour of a cell: dimmed while inactive, the selection text colour in the current row, the
// change-level colour while connected where the cell asks for it.
QColor Util_GetItemForegroundColor(const QTreeView* view, const QModelIndex& index);

// ---- preferences ----
bool Util_TestSessionSaveFlags(U32 mask);
