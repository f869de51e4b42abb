/*
 * Gives widgets, dialogs and item views their common colours, fonts, pixmaps and placement through
 * free functions. The one piece of shared state is the palette snapshot behind Palette(): base,
 * window, mixed, alternate and text colours come from it and stay fixed, while selection, syntax
 * and change-level colours are looked up on each call. Cell text colour is decided in
 * Util_GetItemForegroundColor, which combines the view's focus, its current row and the item's
 * data roles. The set-up helpers work on the children and actions present at the call, so they
 * belong after the widget has been filled. A null widget or painter makes the set-up and drawing
 * helpers return without effect.
 */
#include "ui/theme/ui_util.h"

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFileDialog>
#include <QFrame>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>
#include <QPushButton>
#include <QScreen>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include "project/sys_var.h"
#include "target/device.h"
#include "ui/theme/item_roles.h"
#include "ui/theme/theme.h"

namespace {

// The palette colours as they were at the first request; a later palette change does not reach them.
struct PaletteColors {
  QColor Base, Window, Mix, Text, DimText, Alternate[3];
};

// Built by the lambda on the first call and kept for the life of the process, so the application's
// palette has to be in place before the first colour is requested.
const PaletteColors& Palette() {
  static const PaletteColors colors = [] {
    const QPalette palette = QGuiApplication::palette();
    PaletteColors c;
    c.Base = palette.color(QPalette::Base);
    c.Window = palette.color(QPalette::Window);
    // The channel-wise average of Base and Window, rounded down and opaque: 255 and 240 give 247.
    c.Mix = QColor((c.Base.red() + c.Window.red()) / 2, (c.Base.green() + c.Window.green()) / 2,
                   (c.Base.blue() + c.Window.blue()) / 2, 255);
    c.Text = palette.color(QPalette::Text);
    c.DimText = Util_ShiftColor(c.Text, 120);
    c.Alternate[0] = Util_ShiftColor(c.Base, 20);
    c.Alternate[1] = Util_ShiftColor(c.Base, 30);
    const QColor shifted = Util_ShiftColor(c.Base, 5);
    // Hue 0.14 is a yellow of about 50 degrees; at 5 percent saturation it is a faint tint, and
    // only the brightness follows the palette's base colour.
    c.Alternate[2] = QColor::fromHsvF(0.14f, 0.05f, shifted.valueF(), 1.0f);
    return c;
  }();
  return colors;
}

// Replaces the widget's whole style sheet, so anything set there earlier is lost. The QWidget
// selector also matches the widget's descendants, and name() yields #rrggbb, which drops the alpha
// channel.
void SetStyleBackground(QWidget* widget, const QColor& color) {
  widget->setStyleSheet(QStringLiteral("QWidget {background:") + color.name() + QStringLiteral("}"));
}

// Runs after the file dialog has closed, whether a file was chosen or not, and hands the path
// through unchanged; it is empty after a cancel.
QString FileDialogResult(QWidget* reactivate, QWidget* parent, const QString& path) {
  // activateWindow replaces QApplication::setActiveWindow, deprecated since Qt 6.4.
  if (reactivate && reactivate != parent) reactivate->activateWindow();
  return path;
}

}  // namespace

// ---- colours ----

QColor Util_GetBaseColor() { return Palette().Base; }
QColor Util_GetWindowColor() { return Palette().Window; }
QColor Util_GetBaseWindowMixColor() { return Palette().Mix; }

// Levels 0 and 1 pick the first two shades; every other value, negative ones included, picks the
// tinted third, so the array index stays in range.
QColor Util_GetAlternateBaseColor(int level) {
  return Palette().Alternate[level == 0 ? 0 : level == 1 ? 1 : 2];
}

QColor Util_GetTextColor(bool normal) { return normal ? Palette().Text : Palette().DimText; }

// The unfocused colour is read from the live palette on each call, not from the snapshot in
// Palette(), and so follows a palette change at run time.
QColor Util_GetSelectionColor(bool focus) {
  return focus ? Util_GetThemeColor(COLOR_SELECTION_HIGHLIGHT)
               : QGuiApplication::palette().color(QPalette::Inactive, QPalette::Highlight);
}

QColor Util_GetSelectionTextColor(bool focus) {
  return focus ? Util_GetThemeColor(COLOR_SELECTION_HIGHLIGHT_TEXT)
               : QGuiApplication::palette().color(QPalette::Inactive, QPalette::HighlightedText);
}

// Kinds without a case of their own, such as 0 and 5, get the normal text colour.
QColor Util_GetTextTokenColor(int kind) {
  switch (kind) {
    case 1:
      return Util_GetThemeColor(COLOR_SYNTAX_COMMENT);
    case 2:
      return Util_GetThemeColor(COLOR_SYNTAX_STRING);
    case 3:
      return Util_GetThemeColor(COLOR_SYNTAX_KEYWORD);
    case 4:
      return Util_GetThemeColor(COLOR_SYNTAX_DIRECTIVE);
    case 6:
      return Util_GetThemeColor(COLOR_SYNTAX_MNEMONIC);
    case 7:
      return Util_GetThemeColor(COLOR_SYNTAX_LABEL);
    case 8:
      return Util_GetThemeColor(COLOR_SYNTAX_IMMEDIATE);
    case 9:
      return Util_GetThemeColor(COLOR_SYNTAX_REGISTER);
    default:
      return Util_GetTextColor(true);
  }
}

// ---- style sheets and widget set-up ----

void Util_SetBackgroundColor(QWidget* widget, const QColor& color) {
  if (widget) SetStyleBackground(widget, color);
}

// The role is checked before the cast because it arrives as a plain int. The colour is resolved
// now and written into the style sheet as a fixed value, so later palette changes do not alter it.
void Util_SetBackgroundFromPalette(QWidget* widget, int paletteRole) {
  if (!widget || paletteRole < 0 || paletteRole >= QPalette::NColorRoles) return;
  SetStyleBackground(widget, widget->palette().color(QPalette::ColorRole(paletteRole)));
}

// Sets the font on every descendant explicitly, since a child that has a font of its own would not
// take over the parent's. findChildren searches the whole subtree, not just the direct children.
void Util_SetFontRecursive(QWidget* widget, const QFont& font) {
  if (!widget) return;
  widget->setFont(font);
  const QList<QWidget*> children = widget->findChildren<QWidget*>();
  for (QWidget* child : children) child->setFont(font);
}

void Util_ApplyDialogStyle(QWidget* widget) {
  if (!widget) return;
  // CustomizeWindowHint switches off the default title bar hints, leaving the title and the close
  // button. Changing the flags hides a widget that is already visible, so this has to run before
  // it is shown.
  widget->setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::CustomizeWindowHint |
                         Qt::WindowCloseButtonHint);
  Util_SetFontRecursive(widget, Util_GetCurrentFont(FONT_APP));
  // This replaces the widget's style sheet, as does Util_SetBackgroundColor: of the two calls on
  // one widget, only the later keeps its effect.
  widget->setStyleSheet(QStringLiteral("gridline-color:") +
                        Util_GetThemeColor(COLOR_TABLE_GRID_LINES).darker(120).name());
}

// Lets a click on a button whose action has a menu open that menu at once. Actions added after
// this call keep their default popup mode.
void Util_SetupToolBar(QToolBar* toolBar) {
  if (!toolBar) return;
  toolBar->setFixedHeight(26);
  const QList<QAction*> actions = toolBar->actions();
  for (QAction* action : actions) {
    if (!action->menu()) continue;
    if (auto* button = qobject_cast<QToolButton*>(toolBar->widgetForAction(action)))
      button->setPopupMode(QToolButton::InstantPopup);
  }
}

// ---- painting ----

void Util_DrawTreeExpander(const QRect& rect, QPainter* painter, bool expanded) {
  if (!painter) return;
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing, false);
  painter->setPen(QColor(0x99, 0x99, 0x99));
  painter->setBrush(Qt::white);
  painter->drawRect(rect);
  painter->setPen(QColor(0x22, 0x22, 0x22));
  painter->setBrush(Qt::NoBrush);
  // drawRect with a one-pixel pen reaches one pixel past right() and bottom(), so the middle of
  // the box lies one beyond the integer half. For a rectangle at 10,10 of size 8 by 8 the outline
  // runs from 10 to 18, and (10 + 17) / 2 + 1 = 14 is its centre. A rectangle starting at row 0 or
  // above gets no such step for the horizontal line.
  const int y = (rect.top() + rect.bottom()) / 2 + (rect.top() > 0 ? 1 : 0);
  painter->drawLine(rect.left() + 2, y, rect.right() - 1, y);
  // The horizontal stroke alone is the minus of an open node; the vertical one turns it into the
  // plus of a closed node.
  if (!expanded) {
    const int x = (rect.left() + rect.right()) / 2 + 1;
    painter->drawLine(x, rect.top() + 2, x, rect.bottom() - 1);
  }
  painter->restore();
}

QPixmap Util_CreateColorSquarePixmap(const QColor& color) {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setPen(QColor::fromRgba(0xFF777777));
  painter.setBrush(color);
  painter.drawRoundedRect(QRect(2, 2, 10, 10), 1, 1);  // the outline covers 2 to 12
  return pixmap;
}

// A triangle pointing right, with its tip at 14,8, in the same grey outline and 16 by 16
// transparent field as the square.
QPixmap Util_CreateColorTrianglePixmap(const QColor& color) {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setPen(QColor::fromRgba(0xFF777777));
  painter.setBrush(color);
  const QPoint points[3] = {QPoint(2, 2), QPoint(14, 8), QPoint(2, 14)};
  painter.drawPolygon(points, 3);
  return pixmap;
}

// Splits the area along the diagonal from top right to bottom left: first fills the upper left
// half, second the lower right. Without a pen no outline is drawn between them. A width or height
// of zero or less gives a null pixmap.
QPixmap Util_CreateColorSwatchPixmap(const QColor& first, const QColor& second, int width, int height) {
  if (width <= 0 || height <= 0) return QPixmap();
  QPixmap pixmap(width, height);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setPen(Qt::NoPen);
  const QPointF upper[3] = {QPointF(0, 0), QPointF(width, 0), QPointF(0, height)};
  const QPointF lower[3] = {QPointF(width, 0), QPointF(width, height), QPointF(0, height)};
  painter.setBrush(first);
  painter.drawPolygon(upper, 3);
  painter.setBrush(second);
  painter.drawPolygon(lower, 3);
  return pixmap;
}

// Adds a strip of 10 pixels in the given colour at the left edge and replaces the caller's image.
// The pixel format is kept, so it has to be one that QPainter can draw on, which indexed formats
// are not.
void Util_PadImageLeft(QImage& image, const QColor& color) {
  if (image.isNull()) return;
  QImage padded(image.width() + 10, image.height(), image.format());
  padded.fill(color);
  {
    QPainter painter(&padded);
    // Source mode copies the pixels together with their alpha; the default mode would blend
    // transparent parts with the fill colour. The enclosing block ends the painter before the
    // result is assigned.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(10, 0, image);
  }
  image = padded;
}

void Util_DrawGroupedNumber(U64 value, QPainter* painter, const QRect& rect, int digitWidth, bool bold) {
  if (!painter) return;
  const QFont oldFont = painter->font();
  const bool switchFont = oldFont.bold() != bold;
  if (switchFont) {
    QFont font = oldFont;
    font.setBold(bold);
    painter->setFont(font);
  }
  // The rectangle starts one width to the right, so its left edge is where the number ends; each
  // group then moves it left by the width of its own digits before drawing. With digitWidth 8,
  // 1234567 is drawn as 567 at 24 pixels left of that edge, 234 at 52 and 1 at 64, the gaps being
  // half a digit. The positions assume digits of equal width.
  QRect r = rect.translated(rect.width(), 0);
  // Counted on the integer itself: all seven groups of a 64-bit value are drawn.
  U64 rest = value;
  // The body runs at least once, so that 0 is drawn as a single digit.
  do {
    const U64 group = rest % 1000;
    rest /= 1000;
    // Only a group with higher groups still to come is padded with zeros: 1005 becomes 005 and
    // then 1.
    const QString text =
        rest ? QStringLiteral("%1").arg(group, 3, 10, QLatin1Char('0')) : QString::number(group);
    r.translate(-digitWidth * int(text.size()), 0);
    painter->drawText(r, Qt::AlignLeft | Qt::AlignVCenter, text);
    r.translate(-(digitWidth / 2), 0);
  } while (rest);
  if (switchFont) painter->setFont(oldFont);
}

// ---- windows and dialogs ----

QWidget* Util_GetMainWindowWidget() {
  const QList<QWidget*> tops = QApplication::topLevelWidgets();
  for (QWidget* w : tops)
    if (w->objectName() == QLatin1String("MainWindow")) return w;
  return nullptr;
}

// The search starts at the widget itself, so a dialog passed in is returned as its own result.
QWidget* Util_GetParentDialog(QWidget* widget) {
  for (QWidget* w = widget; w; w = w->parentWidget())
    if (qobject_cast<QDialog*>(w)) return w;
  return nullptr;
}

// Uses the geometry including the window frame, because move() places the frame's corner for a
// window. Both widgets should be windows: a child's geometry is relative to its parent, and the
// two centres would not be comparable.
void Util_CenterOnWidget(QWidget* widget, QWidget* other) {
  if (!widget || !other) return;
  QRect frame = widget->frameGeometry();
  frame.moveCenter(other->frameGeometry().center());
  widget->move(frame.topLeft());
}

void Util_CenterOnParent(QWidget* widget) {
  if (widget) Util_CenterOnWidget(widget, widget->parentWidget());
}

QString Util_GetOpenFileName(QWidget* reactivate, QWidget* parent, const QString& caption,
                             const QString& folder, const QString& filter) {
  const QString path = QFileDialog::getOpenFileName(parent, caption, folder, filter);
  return FileDialogResult(reactivate, parent, path);
}

QString Util_GetSaveFileName(QWidget* reactivate, QWidget* parent, const QString& caption,
                             const QString& folder, const QString& filter, bool noOverwritePrompt) {
  const QString path = QFileDialog::getSaveFileName(
      parent, caption, folder, filter, nullptr,
      noOverwritePrompt ? QFileDialog::DontConfirmOverwrite : QFileDialog::Options());
  return FileDialogResult(reactivate, parent, path);
}

// ---- texts and icons ----

QString Util_GetKeyText(int key, Qt::KeyboardModifiers modifiers) {
  // The modifiers are prepended in reverse, so the text reads Ctrl, Shift, Alt, key: F5 with
  // Control and Shift gives Ctrl+Shift+F5. Portable text keeps the key name independent of the
  // interface language. The Meta modifier is not shown.
  QString text = QKeySequence(key).toString(QKeySequence::PortableText);
  if (modifiers & Qt::AltModifier) text.prepend(QStringLiteral("Alt+"));
  if (modifiers & Qt::ShiftModifier) text.prepend(QStringLiteral("Shift+"));
  if (modifiers & Qt::ControlModifier) text.prepend(QStringLiteral("Ctrl+"));
  return text;
}

// Writes the inclusive right and bottom edges, not the size: a 1920 by 1080 screen at the origin
// gives 0,0,1919,1079, and an empty QRect() gives 0,0,-1,-1.
QString Util_RectToText(const QRect& rect) {
  return QStringLiteral("%1,%2,%3,%4").arg(rect.left()).arg(rect.top()).arg(rect.right()).arg(rect.bottom());
}

QString Util_GetScreenInfoText() {
  // From the screen list: the desktop widget that once reported this is gone.
  const QList<QScreen*> screens = QGuiApplication::screens();
  QScreen* primary = QGuiApplication::primaryScreen();
  QString text = QStringLiteral("Desktop Screen Info:\n");
  // indexOf gives -1 when there is no primary screen; the report then shows 0.
  text += QStringLiteral("PrimaryScreen:\t\t%1\n").arg(qMax(0, int(screens.indexOf(primary))));
  // The sibling list includes the screen itself, so more than one entry means that the desktop
  // spans several screens. The result is printed as 1 or 0.
  text += QStringLiteral("VirtualDesktop:\t\t%1\n").arg(primary && primary->virtualSiblings().size() > 1);
  const QRect available = primary ? primary->availableGeometry() : QRect();
  const QRect geometry = primary ? primary->geometry() : QRect();
  text += QStringLiteral("AvailableGeometry:\t") + Util_RectToText(available) + QLatin1Char('\n');
  text += QStringLiteral("ScreenGeometry:\t\t") + Util_RectToText(geometry) + QLatin1Char('\n');
  text += QStringLiteral("Screens:\n");
  for (QScreen* screen : screens) {
    text += QStringLiteral("AvailableGeometry:\t") + Util_RectToText(screen->availableGeometry()) +
            QLatin1Char('\n');
    text += QStringLiteral("ScreenGeometry:\t\t") + Util_RectToText(screen->geometry()) + QLatin1Char('\n');
  }
  return text;
}

// Expects the extension without its leading dot, in either case. Since cvproj.user is matched as
// one text, a caller has to pass everything after the first dot for such files.
QString Util_GetFileTypeIconName(const QString& extension) {
  const QString e = extension.toLower();
  if (e == QLatin1String("h") || e == QLatin1String("hpp")) return QStringLiteral("document-attribute-h.png");
  if (e == QLatin1String("c") || e == QLatin1String("cpp")) return QStringLiteral("document-attribute-c.png");
  if (e == QLatin1String("s") || e == QLatin1String("asm")) return QStringLiteral("document-attribute-s.png");
  static const char* const kText[] = {"svd", "xml", "quorix", "js", "cvproj", "cvproj.user"};
  for (const char* t : kText)
    if (e == QLatin1String(t)) return QStringLiteral("document-text.png");
  return QStringLiteral("document-empty.png");
}

QIcon Util_GetFileTypeIcon(const QString& extension) {
  return Util_GetIcon(Util_GetFileTypeIconName(extension));
}

// ---- views ----

bool Util_IsInCurrentRow(const QTreeView* view, const QModelIndex& index) {
  // An invalid index would equal the current index's sibling in column -1.
  if (!view || !index.isValid()) return false;
  const QModelIndex current = view->currentIndex();
  if (current.column() == index.column()) return current == index;
  // The sibling shares row and parent with the current index, so an item with the same row number
  // under another parent does not match. Without a current index the sibling is invalid and the
  // result is false.
  return current.siblingAtColumn(index.column()) == index;
}

// Adds level - 1 to the first role, so the three text roles and the three background roles must
// each stay consecutive in the role list: level 3 is the first role plus 2. Missing item data
// reads as level 0. Outside 1 to 3 the background variant turns transparent and yields fallback,
// while the text variant gives the normal text colour. Only fully transparent black counts as
// transparent here.
QColor Util_GetChangeLevelColor(const QModelIndex& index, const QColor& fallback, bool text) {
  const int level = index.data(ROLE_CHANGE_LEVEL).toInt();
  QColor color;
  if (level >= 1 && level <= 3)
    color = Util_GetThemeColor((text ? COLOR_CHANGE_LEVEL_1_FG : COLOR_CHANGE_LEVEL_1_BG) + level - 1);
  else
    color = text ? Util_GetTextColor(true) : QColor(Qt::transparent);
  return color == QColor(Qt::transparent) ? fallback : color;
}

// The order of the tests sets the priority. Without focus an inactive item is dimmed even in the
// current row; with focus the selection colour wins there, and the second inactive test dims the
// other rows. Change colours come last, so they never override either. A null view counts as
// unfocused and without a current row.
QColor Util_GetItemForegroundColor(const QTreeView* view, const QModelIndex& index) {
  if (!index.isValid()) return Util_GetTextColor(true);
  const bool inactive = index.data(ROLE_INACTIVE).toInt() != 0;
  const bool focus = view && view->hasFocus();
  if (inactive && !focus) return Util_GetTextColor(false);
  if (Util_IsInCurrentRow(view, index)) return Util_GetSelectionTextColor(focus);
  if (inactive) return Util_GetTextColor(false);
  if (CDevice::GetInstance()->IsConnected() && index.data(ROLE_CHANGE_HIGHLIGHT).toInt() != 0)
    return Util_GetChangeLevelColor(index, Util_GetTextColor(true), true);
  return Util_GetTextColor(true);
}

// ---- preferences ----

bool Util_TestSessionSaveFlags(U32 mask) {
  I64 value = 0;
  if (!SysVar_GetIntValue(PREF_SESSION_SAVE_FLAGS, &value)) return true;
  const U32 flags = U32(value);
  return flags == 0xFFFFFFFFu || (flags & mask) != 0;
}

// ---- controls of dialogs built in code ----

QPoint Util_RectAnchorPoint(const QRect& rect, int k) {
  switch (k) {
    case 1:
      return rect.topRight();
    case 2:
      return rect.bottomRight();
    case 3:
      return rect.bottomLeft();
    case 4:
      return QPoint((rect.left() + rect.right()) / 2, (rect.top() + rect.bottom()) / 2);
    default:
      return rect.topLeft();
  }
}

// Like the other factories here, it leaves ownership to the parent; with a null parent the caller
// has to delete the control. Name and text are read as Latin-1.
QCheckBox* Util_NewCheckBox(QWidget* parent, const char* name, const char* text) {
  auto* box = new QCheckBox(QString::fromLatin1(text), parent);
  box->setObjectName(QString::fromLatin1(name));
  return box;
}

QLabel* Util_NewLabel(QWidget* parent, const char* name, const char* text) {
  auto* label = new QLabel(QString::fromLatin1(text), parent);
  label->setObjectName(QString::fromLatin1(name));
  return label;
}

QPushButton* Util_NewButton(QWidget* parent, const char* name, const char* text) {
  auto* button = new QPushButton(QString::fromLatin1(text), parent);
  button->setObjectName(QString::fromLatin1(name));
  // Qt makes push buttons inside a QDialog auto-default, so this has to be switched off
  // explicitly.
  button->setAutoDefault(false);
  return button;
}

QFrame* Util_NewSeparator(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  return line;
}
