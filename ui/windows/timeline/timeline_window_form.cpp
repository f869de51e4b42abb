/*
 * Builds the timeline window's whole widget tree in code and gives the form pointers to its parts.
 * SetupUi creates the actions from the kActions table, then the toolbar row, then three splitter
 * panes (data, power, code), each a painter with a floating legend and its own vertical bar, above
 * one shared horizontal bar. It then has RetranslateUi set the texts and keys, and last connects
 * slots by object name, so the names given here are part of the contract with the window class.
 * TimelineForm_ComboEntries stands apart: it returns the entry list for a combo box, looked up by
 * that same object name.
 */
#include "ui/windows/timeline/timeline_window_form.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QShortcut>
#include <QSlider>
#include <QSpacerItem>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "foundation/sys_var_ids.h"
#include "project/sys_var.h"
#include "ui/theme/theme.h"
#include "ui/widgets/dockable_widget.h"
#include "ui/widgets/scroll_bar64.h"
#include "ui/windows/timeline/plot/graph_painter.h"
#include "ui/windows/timeline/plot/plot_view.h"
#include "ui/windows/timeline/plot/timeline_painter.h"

namespace {

// Bits for ACTION_DEF::Flags, combined with | and read once, in SetupUi.
enum : unsigned {
  F_CHECKABLE = 0x1,
  F_CHECKED = 0x2,
  F_WIDGET_SHORTCUT = 0x4,  // the window and its children only: no clash with the main window's keys
  // Hides the icon in menus only; the action keeps it for tool buttons.
  F_NO_MENU_ICON = 0x8,
};

// One row per QAction. SetupUi uses a row to create the action, and RetranslateUi uses the same
// row to find it again and set its texts. The strings must be empty rather than null when unused,
// because SetupUi reads the first character of Icon without a null check.
struct ACTION_DEF {
  // Pointer to the form's member that receives the action, so one loop can fill members with
  // different names.
  QAction* TimelineWindowForm::*Member;
  // Object name of the action, the key for the by-name slot connection.
  const char* Name;
  const char* Text;
  const char* ToolTip;   // empty: none
  const char* Shortcut;  // empty: none
  const char* Icon;      // file under the icon folder; empty: none
  unsigned Flags;
};

// Expands to both the member pointer and its spelling as a string, so the object name of an action
// cannot drift from its member. Renaming a member therefore also renames the object, and slots
// named after it must follow.
#define A(name) &TimelineWindowForm::name, #name
// Row order matters: SetupUi adds the actions to the window in this order, and the window's
// context menu lists them the same way. Each row with F_CHECKED also has F_CHECKABLE, since a
// checked state is meaningless without it.
const ACTION_DEF kActions[] = {
    {A(actionGraphWindowUniformSampleSpacing), "&Uniform Sample Spacing", "", "", "",
     F_CHECKABLE | F_WIDGET_SHORTCUT},
    {A(actionGraphWindowSetOffsetToCode), "Set &Offset To Code", "", "", "", 0},
    {A(actionGraphWindowSetYAxisRange), "Set &Y-Axis Range...", "", "", "", 0},
    {A(actionGraphWindowOpenSamplingWin), "Open Sampling &Window", "Open Sampling Window", "", "", 0},
    {A(actionGraphWindowFitWidth), "Fit W&idth", "", "Ctrl+I", "", 0},
    {A(actionGraphWindowFitHeight), "Fit &Height", "Fit Height", "Ctrl+E", "", 0},
    {A(actionGraphWindowGoToCursor), "Go To C&ursor", "Go To Cursor", "Ctrl+C", "", F_WIDGET_SHORTCUT},
    {A(actionGraphWindowGoToTime), "Go To &Time...", "Go To Time", "Ctrl+G", "clock-frame.png",
     F_NO_MENU_ICON | F_WIDGET_SHORTCUT},
    {A(actionGraphWindowShowLegend), "&Legend", "Toggle Legend", "", "", F_CHECKABLE | F_CHECKED},
    {A(actionGraphWindowShowToolbar), "&Toolbar", "Toggle Toolbar", "", "", F_CHECKABLE | F_CHECKED},
    {A(actionGraphWindowAutoFitHeight), "&Auto Fit Height", "Auto Fit Height", "Ctrl+A", "",
     F_CHECKABLE | F_CHECKED | F_WIDGET_SHORTCUT},
    {A(actionGraphWindowToggleTimeRef), "Toggle &Reference", "Toggle Reference", "R", "", F_WIDGET_SHORTCUT},
    {A(actionGraphWindowDrawPoints), "Draw Poi&nts", "Draw Points", "", "", F_CHECKABLE},
    {A(actionGraphWindowShowNamesAtCursor), "Show Names at Cursor", "Show Names at Cursor", "", "",
     F_CHECKABLE},
    {A(actionGraphWindowSetColor), "Set &Color...", "Set Graph Color", "", "paint-brush.png",
     F_WIDGET_SHORTCUT},
    {A(actionGraphWindowShowAll), "&Show All", "Show all Graphs", "Shift+L", "", F_WIDGET_SHORTCUT},
    {A(actionGraphWindowHideAll), "&Hide All", "Hide all Graphs", "Shift+L", "", F_WIDGET_SHORTCUT},
    {A(actionGraphWindowResetColors), "&Reset Colors", "Resets the Graph Colors", "Shift+L",
     "colors-reset.png", F_WIDGET_SHORTCUT},
    {A(actionGraphWindowShowGraph), "S&how", "Show Selected Graph Only", "Shift+L", "", F_WIDGET_SHORTCUT},
    {A(actionGraphWindowGotoFuncEnd), "Go To End of",
     "Scrolls to the last instruction of the current function", "Ctrl+Right", "arrow-right-small.png",
     F_WIDGET_SHORTCUT},
    {A(actionGraphWindowGotoFuncStart), "Go To Start of",
     "Scrolls to the first instruction of the current function", "Ctrl+Left", "arrow-left-small.png",
     F_WIDGET_SHORTCUT},
    {A(actionGraphWindowGotoNextFunc), "Go To &Next function on level", "Scrolls to the next function",
     "Ctrl+End", "arrow-right-small.png", F_WIDGET_SHORTCUT},
    {A(actionGraphWindowGotoPrevFunc), "Go To Pre&vious function on level",
     "Scrolls to the previous function", "Ctrl+Home", "arrow-left-small.png", F_WIDGET_SHORTCUT},
    {A(actionGraphWindowGotoNextExec), "Go to &next execution",
     "Scrolls to the next execution of the selected function", "Ctrl+Shift+Right", "arrow-right-small.png",
     F_WIDGET_SHORTCUT},
    {A(actionGraphWindowGotoPrevExec), "Go To Pre&vious execution",
     "Scrolls to the previous execution of the selected function", "Ctrl+Shift+Left", "arrow-left-small.png",
     F_WIDGET_SHORTCUT},
    {A(actionGraphWindowClearTimeRefs), "Clear &All References", "Clear all Time References", "", "",
     F_WIDGET_SHORTCUT},
    {A(actionGraphWindowGotoTimeRef), "&Go To Reference", "Go To Time Reference", "", "", F_WIDGET_SHORTCUT},
    {A(actionGraphWindowAutoScroll), "&Auto Scroll", "Auto scroll while program is running", "", "",
     F_CHECKABLE},
    {A(actionGraphWindowShowData), "&Data", "Show Data Pane", "", "", F_CHECKABLE},
    {A(actionGraphWindowShowPower), "&Power", "Show Power Pane", "", "", F_CHECKABLE},
    {A(actionGraphWindowShowCode), "C&ode", "ShowCode Pane", "", "", F_CHECKABLE},
};
#undef A

// Colours the handles between the panes; with the handle width of 1 set in SetupUi they appear as
// thin grey lines.
const char kSplitterStyleSheet[] = "QSplitter::handle\n{\n    background-color: rgb(100, 100, 100);\n}";

// Makes a toggle button for one pane, initially on. NoFocus keeps a click or the Tab key from
// taking the keyboard focus away from the painters. setCheckable has to come before setChecked, as
// Qt ignores setChecked on a button that isn't checkable.
QToolButton* PaneButton(QWidget* parent, const char* name) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setFocusPolicy(Qt::NoFocus);
  button->setCheckable(true);
  button->setChecked(true);
  button->setToolButtonStyle(Qt::ToolButtonTextOnly);
  button->setAutoRaise(true);
  return button;
}

// Makes a frameless combo box for the toolbar row. It starts empty; RetranslateUi adds the first
// entries. Like the buttons, it takes no keyboard focus.
QComboBox* ToolCombo(QWidget* parent, const char* name) {
  auto* combo = new QComboBox(parent);
  combo->setObjectName(QString::fromLatin1(name));
  combo->setFocusPolicy(Qt::NoFocus);
  combo->setFrame(false);
  return combo;
}

// Makes an icon button that repeats: while it is held down, Qt emits clicked again and again, so a
// handler must cope with a quick series of calls.
QToolButton* ZoomButton(QWidget* parent, const char* name, const char* icon) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setFocusPolicy(Qt::NoFocus);
  button->setIcon(Util_GetIcon(QString::fromLatin1(icon)));
  // Keeps the file name with the button, because a QIcon built from a file can't be asked for it
  // later. SetupUi does the same for actions.
  button->setProperty("iconName", QString::fromLatin1(icon));
  button->setAutoRepeat(true);
  button->setAutoRaise(true);
  return button;
}

// Sets the object name and returns the same pointer with its full type, so that an object can be
// created, named and assigned to its member in one expression.
template <typename T>
T* Named(T* object, const char* name) {
  object->setObjectName(QString::fromLatin1(name));
  return object;
}

// One row of a legend grid: a label, a vertical line, the control.
void LegendRow(QGridLayout* grid, int row, QLabel* label, QWidget* control) {
  grid->addWidget(label, row, 0);
  // The line takes its parent from the label, so the label must already be a child of the legend's
  // contents frame when the row is added.
  auto* line = new QFrame(label->parentWidget());
  line->setFrameShape(QFrame::VLine);
  line->setFrameShadow(QFrame::Sunken);
  grid->addWidget(line, row, 1);
  grid->addWidget(control, row, 2);
}

// A legend floating over its painter: a white frame, a light grey title bar above a grid of rows; the
// objects are named after the pane ("Data": "widgetDataLegend", "frameDataTitle", "labelDataTitle",
// "frameDataContents").
void MakeLegend(QWidget* painter, const char* pane, CDockableWidget** legend, QFrame** title,
                QLabel** titleLabel, QFrame** contents, QGridLayout** grid) {
  const QString p = QString::fromLatin1(pane);
  *legend = new CDockableWidget(painter);
  (*legend)->setObjectName(QStringLiteral("widget%1Legend").arg(p));
  (*legend)->setFocusPolicy(Qt::ClickFocus);
  // Opaque, so that the painter's frames leave it alone (CPlotPainter::UpdatePlot).
  (*legend)->setAutoFillBackground(true);
  auto* outer = new QVBoxLayout(*legend);
  outer->setSpacing(0);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* frame = new QFrame(*legend);
  // A style sheet without a selector also applies to the child widgets, so everything in the
  // legend turns white unless it sets its own background, as the title bar does below.
  frame->setStyleSheet(QStringLiteral("background-color: rgb(255, 255, 255);"));
  frame->setFrameShape(QFrame::Box);
  outer->addWidget(frame);
  auto* frameLayout = new QVBoxLayout(frame);
  frameLayout->setSpacing(0);
  frameLayout->setContentsMargins(0, 0, 0, 0);
  *title = new QFrame(frame);
  (*title)->setObjectName(QStringLiteral("frame%1Title").arg(p));
  (*title)->setStyleSheet(QStringLiteral("background-color: rgb(218, 218, 218);"));
  auto* titleLayout = new QHBoxLayout(*title);
  titleLayout->setContentsMargins(6, 2, 6, 2);
  *titleLabel = new QLabel(*title);
  (*titleLabel)->setObjectName(QStringLiteral("label%1Title").arg(p));
  titleLayout->addWidget(*titleLabel);
  frameLayout->addWidget(*title);
  *contents = new QFrame(frame);
  (*contents)->setObjectName(QStringLiteral("frame%1Contents").arg(p));
  *grid = new QGridLayout(*contents);
  (*grid)->setHorizontalSpacing(4);
  (*grid)->setVerticalSpacing(2);
  (*grid)->setContentsMargins(6, 6, 6, 4);
  // Added after the title, which puts the rows below the title bar.
  frameLayout->addWidget(*contents);
}

// The first row of a graph legend: the names (colour button and name per graph) and the selection check
// boxes, empty until the window's legend builder fills them.
void GraphLists(QGridLayout* grid, const char* pane, QGridLayout** names, QGridLayout** selection) {
  *names = new QGridLayout();
  (*names)->setObjectName(QStringLiteral("layout%1GraphNames").arg(QLatin1String(pane)));
  *selection = new QGridLayout();
  (*selection)->setObjectName(QStringLiteral("layout%1GraphSelection").arg(QLatin1String(pane)));
  // Columns 0 and 2 match the label and control columns of LegendRow, so names and check boxes
  // line up with the rows below. Both layouts are created without a parent; addLayout hands them
  // to the grid, which then owns them. Row 0 is now taken, so further rows must start at 1.
  grid->addLayout(*names, 0, 0);
  grid->addLayout(*selection, 0, 2);
}

// A pane of the splitter: the painter and its vertical scroll bar side by side.
QWidget* MakePane(QSplitter* splitter, const char* name, QHBoxLayout** layout) {
  auto* pane = Named(new QWidget(splitter), name);
  // The splitter's children can't be collapsed, so this is the least height a pane can be dragged
  // to.
  pane->setMinimumHeight(30);
  *layout = new QHBoxLayout(pane);
  (*layout)->setSpacing(0);
  (*layout)->setContentsMargins(0, 0, 0, 0);
  // Panes stack from top to bottom in the order of the MakePane calls.
  splitter->addWidget(pane);
  return pane;
}

// Makes a pane's vertical bar with its ends swapped: the minimum is at the bottom, so values grow
// upwards as on a plot axis. The caller still has to add it to the pane's layout, after the
// painter, to get it on the right.
CLongRangeScrollBar* VerticalBar(QWidget* pane, const char* name) {
  auto* bar = Named(new CLongRangeScrollBar(Qt::Vertical, pane), name);
  bar->setInvertedAppearance(true);
  return bar;
}

// Lets a painter take the focus by Tab, click or mouse wheel. The focus must be inside the window
// for the shortcuts limited to it and its children to work.
void PainterFocus(QWidget* painter) { painter->setFocusPolicy(Qt::WheelFocus); }

}  // namespace

// Call once per window, before any member of the form is used; a second call would create a second
// set of objects. Everything created here ends up owned by the window through Qt's parent chain,
// so the form's pointers must not be used after the window is destroyed.
void TimelineWindowForm::SetupUi(QMainWindow* window) {
  // A name the caller has already set is kept.
  if (window->objectName().isEmpty()) window->setObjectName(QStringLiteral("GraphWindow"));
  window->resize(766, 561);
  // Right-clicking shows the window's own action list, which the loop below fills.
  window->setContextMenuPolicy(Qt::ActionsContextMenu);
  window->setDockNestingEnabled(true);

  for (const ACTION_DEF& def : kActions) {
    auto* action = new QAction(window);
    action->setObjectName(QString::fromLatin1(def.Name));
    if (def.Flags & F_CHECKABLE) action->setCheckable(true);
    if (def.Flags & F_CHECKED) action->setChecked(true);
    if (*def.Icon) {
      action->setIcon(Util_GetIcon(QString::fromLatin1(def.Icon)));
      action->setProperty("iconName", QString::fromLatin1(def.Icon));
    }
    if (def.Flags & F_NO_MENU_ICON) action->setIconVisibleInMenu(false);
    // Without this flag Qt's default context applies, in which the key works anywhere in the
    // active top-level window, not just inside this widget.
    if (def.Flags & F_WIDGET_SHORTCUT) action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // Needed for two things: the context menu shows only actions added to the window, and a
    // shortcut limited to a widget and its children works only for widgets that hold the action.
    window->addAction(action);
    this->*def.Member = action;
  }

  centralwidget = Named(new QWidget(window), "centralwidget");
  verticalLayout = Named(new QVBoxLayout(centralwidget), "verticalLayout");
  verticalLayout->setSpacing(0);
  verticalLayout->setContentsMargins(0, 0, 0, 0);

  frameToolbar = Named(new QFrame(centralwidget), "frameToolbar");
  frameToolbar->setFrameShape(QFrame::NoFrame);
  horizontalLayout = Named(new QHBoxLayout(frameToolbar), "horizontalLayout");
  horizontalLayout->setContentsMargins(0, 0, 0, 0);
  // The expanding spacer comes first and takes the spare width, which pushes all the controls to
  // the right edge.
  horizontalLayout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
  buttonShowData = PaneButton(frameToolbar, "buttonShowData");
  buttonShowPower = PaneButton(frameToolbar, "buttonShowPower");
  buttonShowCode = PaneButton(frameToolbar, "buttonShowCode");
  comboBoxClearEvent = ToolCombo(frameToolbar, "comboBoxClearEvent");
  comboBoxTimeScale = ToolCombo(frameToolbar, "comboBoxTimeScale");
  comboBoxPinCursor = ToolCombo(frameToolbar, "comboBoxPinCursor");
  comboBoxAvgFilterTime = ToolCombo(frameToolbar, "comboBoxAvgFilterTime");
  comboBoxAvgFilterLen = ToolCombo(frameToolbar, "comboBoxAvgFilterLen");
  buttonZoomOut = ZoomButton(frameToolbar, "buttonZoomOut", "minus-white.png");
  sliderTimeScale = Named(new QSlider(Qt::Horizontal, frameToolbar), "sliderTimeScale");
  sliderTimeScale->setFocusPolicy(Qt::NoFocus);
  buttonZoomIn = ZoomButton(frameToolbar, "buttonZoomIn", "plus-white.png");
  shortcutZoomOut = Named(new QShortcut(window), "shortcutZoomOut");
  shortcutZoomIn = Named(new QShortcut(window), "shortcutZoomIn");
  for (QShortcut* s : {shortcutZoomOut, shortcutZoomIn}) {
    s->setContext(Qt::WidgetWithChildrenShortcut);
    s->setAutoRepeat(true);
  }
  // The keys go through the buttons: animateClick shows the button pressed and then emits clicked.
  // One handler for clicked thus serves mouse and keyboard, and a disabled button ignores its key
  // too.
  QObject::connect(shortcutZoomOut, &QShortcut::activated, buttonZoomOut, &QToolButton::animateClick);
  QObject::connect(shortcutZoomIn, &QShortcut::activated, buttonZoomIn, &QToolButton::animateClick);
  // The list gives the order from left to right, with the scale slider between the two zoom
  // buttons.
  for (QWidget* w :
       std::initializer_list<QWidget*>{buttonShowData, buttonShowPower, buttonShowCode, comboBoxClearEvent,
                                       comboBoxTimeScale, comboBoxPinCursor, comboBoxAvgFilterTime,
                                       comboBoxAvgFilterLen, buttonZoomOut, sliderTimeScale, buttonZoomIn})
    horizontalLayout->addWidget(w);
  verticalLayout->addWidget(frameToolbar);

  splitter = Named(new QSplitter(Qt::Vertical, centralwidget), "splitter");
  // Qt widens the grab area of such a thin handle over the neighbouring widgets, so it can still
  // be caught with the mouse.
  splitter->setHandleWidth(1);
  splitter->setLineWidth(0);
  splitter->setChildrenCollapsible(false);
  splitter->setStyleSheet(QString::fromLatin1(kSplitterStyleSheet));

  // Data pane.
  widgetData = MakePane(splitter, "widgetData", &layoutData);
  graphPainterData = Named(new CGraphPainter(0, widgetData), "graphPainterData");
  PainterFocus(graphPainterData);
  // Painter first, scroll bar at the end of the block: the horizontal layout places them from left
  // to right in that order. The legend is a child of the painter and is in no layout, so it takes
  // no width from either.
  layoutData->addWidget(graphPainterData);
  MakeLegend(graphPainterData, "Data", &widgetDataLegend, &frameDataTitle, &labelDataTitle,
             &frameDataContents, &layoutDataContents);
  GraphLists(layoutDataContents, "Data", &layoutDataGraphNames, &layoutDataGraphSelection);
  labelDataSamplingFreq = Named(new QLabel(frameDataContents), "labelDataSamplingFreq");
  comboBoxDataSamplingFreq = Named(new QComboBox(frameDataContents), "comboBoxDataSamplingFreq");
  // Rows start at 1 here and in the power pane, because GraphLists has filled row 0.
  LegendRow(layoutDataContents, 1, labelDataSamplingFreq, comboBoxDataSamplingFreq);
  labelDrawPointsData = Named(new QLabel(frameDataContents), "labelDrawPointsData");
  checkBoxDrawPointsData = Named(new QCheckBox(frameDataContents), "checkBoxDrawPointsData");
  LegendRow(layoutDataContents, 2, labelDrawPointsData, checkBoxDrawPointsData);
  labelShowNamesAtCursor = Named(new QLabel(frameDataContents), "labelShowNamesAtCursor");
  checkBoxShowNamesAtCursor = Named(new QCheckBox(frameDataContents), "checkBoxShowNamesAtCursor");
  LegendRow(layoutDataContents, 3, labelShowNamesAtCursor, checkBoxShowNamesAtCursor);
  scrollBarDataY = VerticalBar(widgetData, "scrollBarDataY");
  layoutData->addWidget(scrollBarDataY);

  // Power pane.
  widgetPower = MakePane(splitter, "widgetPower", &layoutPower);
  graphPainterPower = Named(new CGraphPainter(1, widgetPower), "graphPainterPower");
  PainterFocus(graphPainterPower);
  layoutPower->addWidget(graphPainterPower);
  MakeLegend(graphPainterPower, "Power", &widgetPowerLegend, &framePowerTitle, &labelPowerTitle,
             &framePowerContents, &layoutPowerContents);
  GraphLists(layoutPowerContents, "Power", &layoutPowerGraphNames, &layoutPowerGraphSelection);
  labelAveragePower = Named(new QLabel(framePowerContents), "labelAveragePower");
  labelAveragePowerValue = Named(new QLabel(framePowerContents), "labelAveragePowerValue");
  // In a fixed-pitch font all digits are equally wide, so the value doesn't change its width when
  // only its digits change.
  QFont courier(QStringLiteral("Courier New"));
  courier.setPointSize(10);
  labelAveragePowerValue->setFont(courier);
  LegendRow(layoutPowerContents, 1, labelAveragePower, labelAveragePowerValue);
  labePowerSamplingFreq = Named(new QLabel(framePowerContents), "labePowerSamplingFreq");
  comboBoxPowerSamplingFreq = Named(new QComboBox(framePowerContents), "comboBoxPowerSamplingFreq");
  LegendRow(layoutPowerContents, 2, labePowerSamplingFreq, comboBoxPowerSamplingFreq);
  labelDrawPointsPower = Named(new QLabel(framePowerContents), "labelDrawPointsPower");
  checkBoxDrawPointsPower = Named(new QCheckBox(framePowerContents), "checkBoxDrawPointsPower");
  LegendRow(layoutPowerContents, 3, labelDrawPointsPower, checkBoxDrawPointsPower);
  scrollBarPowerY = VerticalBar(widgetPower, "scrollBarPowerY");
  layoutPower->addWidget(scrollBarPowerY);

  // Code pane.
  widgetCode = MakePane(splitter, "widgetCode", &layoutCode);
  timelinePainter = Named(new CTimelinePainter(widgetCode), "timelinePainter");
  PainterFocus(timelinePainter);
  layoutCode->addWidget(timelinePainter);
  MakeLegend(timelinePainter, "Code", &widgetCodeLegend, &frameCodeTitle, &labelCodeTitle, &frameCodeContents,
             &layoutCodeContents);
  labeTimeStamps = Named(new QLabel(frameCodeContents), "labeTimeStamps");
  comboBoxTimeStamps = Named(new QComboBox(frameCodeContents), "comboBoxTimeStamps");
  // This legend has no graph lists, so its rows start at 0.
  LegendRow(layoutCodeContents, 0, labeTimeStamps, comboBoxTimeStamps);
  labelFunctionInfoText = Named(new QLabel(frameCodeContents), "labelFunctionInfoText");
  labelFunctionInfoText->setWordWrap(false);
  labelFunctionInfo = Named(new QLabel(frameCodeContents), "labelFunctionInfo");
  LegendRow(layoutCodeContents, 1, labelFunctionInfoText, labelFunctionInfo);
  scrollBarCodeY = VerticalBar(widgetCode, "scrollBarCodeY");
  layoutCode->addWidget(scrollBarCodeY);
  verticalLayout->addWidget(splitter);

  labelSetOffset = Named(new QLabel(centralwidget), "labelSetOffset");
  labelSetOffset->setStyleSheet(QStringLiteral("background-color: rgb(255, 248, 226);"));
  // Works on a copy of the label's font, so only the size differs from the inherited one.
  QFont small = labelSetOffset->font();
  small.setPointSize(9);
  labelSetOffset->setFont(small);
  // A hidden widget takes no space in the layout, so the hint occupies its row between the panes
  // and the horizontal bar only while it is shown.
  labelSetOffset->setVisible(false);
  verticalLayout->addWidget(labelSetOffset);
  // One horizontal bar lies below the splitter for all three panes, whereas each pane has a
  // vertical bar of its own.
  scrollBarX = Named(new CLongRangeScrollBar(Qt::Horizontal, centralwidget), "scrollBarX");
  verticalLayout->addWidget(scrollBarX);
  window->setCentralWidget(centralwidget);

  // A real main window tool bar, unlike frameToolbar, which is a plain frame inside the central
  // widget. It is fixed at the top, and SetupUi puts no actions on it.
  toolBar = Named(new QToolBar(window), "toolBar");
  toolBar->setMaximumHeight(24);
  toolBar->setMovable(false);
  toolBar->setFloatable(false);
  toolBar->setIconSize(QSize(16, 16));
  toolBar->setStyleSheet(QStringLiteral("QToolBar{spacing:5px;}"));
  window->addToolBar(Qt::TopToolBarArea, toolBar);

  // Must come after all the widgets and actions exist, since it dereferences the form's members
  // without checks.
  RetranslateUi(window);
  // Connects slots of the window named on_<object>_<signal> to the children with those names, so
  // it needs the finished, named tree. Being last also means that signals sent during the set-up,
  // such as index changes while the combos are filled, don't reach those slots.
  QMetaObject::connectSlotsByName(window);
}

// Sets every text and key that SetupUi leaves out. It can run again later, but it then clears the
// combos it fills and puts these entries back, which loses the selection and, by that time, does
// signal the change to connected slots.
void TimelineWindowForm::RetranslateUi(QMainWindow* window) {
  window->setWindowTitle(QStringLiteral("GraphWindow"));
  for (const ACTION_DEF& def : kActions) {
    QAction* action = this->*def.Member;
    action->setText(QString::fromUtf8(def.Text));
    action->setToolTip(QString::fromUtf8(def.ToolTip));  // empty: Qt's default from the text
    // An empty string gives an empty key sequence, which leaves the action without a shortcut.
    action->setShortcut(QKeySequence(QString::fromLatin1(def.Shortcut)));
  }
  buttonShowData->setText(QStringLiteral("Data"));
  buttonShowPower->setText(QStringLiteral("Power"));
  buttonShowCode->setText(QStringLiteral("Code"));
  comboBoxClearEvent->clear();
  comboBoxClearEvent->addItems(
      {QStringLiteral("Clear On Reset"), QStringLiteral("Clear On Resume"), QStringLiteral("Clear Never")});
  comboBoxTimeScale->clear();
  // This combo and the next three get a single entry here; TimelineForm_ComboEntries returns the
  // whole list for each of them.
  comboBoxTimeScale->addItem(QStringLiteral("100 us / Div"));
  comboBoxPinCursor->clear();
  comboBoxPinCursor->addItem(QStringLiteral("Cursor at 10 %"));
  comboBoxAvgFilterTime->clear();
  comboBoxAvgFilterTime->addItem(QStringLiteral("10 ms"));
  comboBoxAvgFilterLen->clear();
  comboBoxAvgFilterLen->addItem(QStringLiteral("10 Samples"));
  // The zoom buttons have Qt's default icon-only style, so this text shows only if the icon is
  // empty.
  buttonZoomOut->setText(QStringLiteral("..."));
  // The zoom shortcuts have no key, and so do nothing, until this function has run.
  shortcutZoomOut->setKey(QKeySequence(QStringLiteral("-")));
  buttonZoomIn->setText(QStringLiteral("..."));
  shortcutZoomIn->setKey(QKeySequence(QStringLiteral("+")));
  labelDataTitle->setText(QStringLiteral("Data"));
  labelDataSamplingFreq->setText(QStringLiteral("Sampl. Freq"));
  labelDrawPointsData->setText(QStringLiteral("Draw Points"));
  labelShowNamesAtCursor->setText(QStringLiteral("Names at Cursor"));
  labelPowerTitle->setText(QStringLiteral("Power"));
  labelAveragePower->setText(QStringLiteral("10 ms Average"));
  labelAveragePowerValue->setText(QStringLiteral("10.5 mA"));
  labePowerSamplingFreq->setText(QStringLiteral("Sampl. Freq"));
  labelDrawPointsPower->setText(QStringLiteral("Draw Points"));
  labelCodeTitle->setText(QStringLiteral("Code"));
  labeTimeStamps->setText(QStringLiteral("Timestamps"));
  labelFunctionInfoText->setText(QStringLiteral("Function Info"));
  labelFunctionInfo->setText(QStringLiteral("100 Insts"));
  labelSetOffset->setText(QStringLiteral("Set offset to code and press enter. Press Esc to cancel."));
  toolBar->setWindowTitle(QStringLiteral("toolBar"));
}

// Returns the entries in display order for the combo with the given object name. The comparison is
// exact and case-sensitive, and an unknown name gives an empty list rather than an error, so a
// renamed combo would silently lose its entries. The caller adds them to the combo itself.
QStringList TimelineForm_ComboEntries(const char* comboName) {
  const QLatin1String name(comboName);
  QStringList list;
  if (name == QLatin1String("comboBoxTimeScale")) {
    // One text per time scale index, so the position in the combo equals the index passed to
    // Plot_TimeScaleText.
    for (int i = 0; i < PLOT_TIME_SCALE_COUNT; ++i) list << Plot_TimeScaleText(i);
  } else if (name == QLatin1String("comboBoxPinCursor")) {
    list << QStringLiteral("Cursor Movable") << QStringLiteral("Cursor Left");
    // The two fixed entries take positions 0 and 1, so the percentages start at 2: position i
    // stands for (i - 1) * 10 percent. Position 2 is 10 %, position 6 is 50 %, worded as the
    // centre, and position 10 is 90 %. The lone percent sign in the format is no place marker, so
    // arg leaves it in the text.
    for (int p = 10; p <= 90; p += 10)
      list << (p == 50 ? QStringLiteral("Cursor at center") : QStringLiteral("Cursor at %1 %").arg(p));
  } else if (name == QLatin1String("comboBoxTimeStamps")) {
    list << QStringLiteral("Time") << QStringLiteral("Cycles");
  } else if (name == QLatin1String("comboBoxAvgFilterTime")) {
    // "Off" is at position 0, "1 ms" at 1 and "1 s" at 10. Inserting a value shifts the position
    // of all those after it, which matters to code that works with the index.
    for (const char* t :
         {"Off", "1 ms", "2 ms", "5 ms", "10 ms", "20 ms", "50 ms", "100 ms", "200 ms", "500 ms", "1 s"})
      list << QString::fromLatin1(t);
  } else if (name == QLatin1String("comboBoxAvgFilterLen")) {
    for (const char* t : {"Off", "10 Samples", "100 Samples", "1000 Samples"}) list << QString::fromLatin1(t);
  } else if (name == QLatin1String("comboBoxDataSamplingFreq")) {
    // Nine entries, from "Off" at position 0 to "max" at 8; the rates between them rise in steps
    // of 1, 2, 5.
    for (const char* t : {"Off", "100 Hz", "200 Hz", "500 Hz", "1 kHz", "2 kHz", "5 kHz", "10 kHz", "max"})
      list << QString::fromLatin1(t);
  } else if (name == QLatin1String("comboBoxPowerSamplingFreq")) {
    // The names come from the system variable's own description, so the list follows its
    // definition and needs no change here when a value is added.
    list = SysVar_GetValueNames(SysVar_GetInfo(VAR_POWER_SAMPLING_SPEED));
  } else if (name == QLatin1String("comboBoxClearEvent")) {
    // Also taken from the variable's description, while RetranslateUi fills the same combo with
    // three texts of its own.
    list = SysVar_GetValueNames(SysVar_GetInfo(PREF_TIMELINE_CLEAR_EVENT));
  }
  return list;
}
