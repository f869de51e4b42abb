// The "GraphWindow" form of the timeline window: its 31 shared actions, the tool-bar frame with the pane
// buttons, combo boxes and zoom controls, the splitter with the data, power and code panes (painter, floating
// legend, vertical scroll bar), the offset hint, the horizontal scroll bar and the tool bar. Built once on
// the window by SetupUi; the record only points at the objects, their Qt parents own them. GUI thread only.
#pragma once

#include <QStringList>

class CDockableWidget;
class CGraphPainter;
class CLongRangeScrollBar;
class CTimelinePainter;
class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QMainWindow;
class QShortcut;
class QSlider;
class QSplitter;
class QToolBar;
class QToolButton;
class QVBoxLayout;
class QWidget;

struct TimelineWindowForm {
  // The actions in creation order.
  QAction *actionGraphWindowUniformSampleSpacing = nullptr, *actionGraphWindowSetOffsetToCode = nullptr,
          *actionGraphWindowSetYAxisRange = nullptr, *actionGraphWindowOpenSamplingWin = nullptr,
          *actionGraphWindowFitWidth = nullptr, *actionGraphWindowFitHeight = nullptr,
          *actionGraphWindowGoToCursor = nullptr, *actionGraphWindowGoToTime = nullptr,
          *actionGraphWindowShowLegend = nullptr, *actionGraphWindowShowToolbar = nullptr,
          *actionGraphWindowAutoFitHeight = nullptr, *actionGraphWindowToggleTimeRef = nullptr,
          *actionGraphWindowDrawPoints = nullptr, *actionGraphWindowShowNamesAtCursor = nullptr,
          *actionGraphWindowSetColor = nullptr, *actionGraphWindowShowAll = nullptr,
          *actionGraphWindowHideAll = nullptr, *actionGraphWindowResetColors = nullptr,
          *actionGraphWindowShowGraph = nullptr, *actionGraphWindowGotoFuncEnd = nullptr,
          *actionGraphWindowGotoFuncStart = nullptr, *actionGraphWindowGotoNextFunc = nullptr,
          *actionGraphWindowGotoPrevFunc = nullptr, *actionGraphWindowGotoNextExec = nullptr,
          *actionGraphWindowGotoPrevExec = nullptr, *actionGraphWindowClearTimeRefs = nullptr,
          *actionGraphWindowGotoTimeRef = nullptr, *actionGraphWindowAutoScroll = nullptr,
          *actionGraphWindowShowData = nullptr, *actionGraphWindowShowPower = nullptr,
          *actionGraphWindowShowCode = nullptr;

  QWidget* centralwidget = nullptr;
  QVBoxLayout* verticalLayout = nullptr;
  QFrame* frameToolbar = nullptr;
  QHBoxLayout* horizontalLayout = nullptr;
  QToolButton *buttonShowData = nullptr, *buttonShowPower = nullptr, *buttonShowCode = nullptr;
  QComboBox *comboBoxClearEvent = nullptr, *comboBoxTimeScale = nullptr, *comboBoxPinCursor = nullptr,
            *comboBoxAvgFilterTime = nullptr, *comboBoxAvgFilterLen = nullptr;
  QToolButton* buttonZoomOut = nullptr;
  QSlider* sliderTimeScale = nullptr;
  QToolButton* buttonZoomIn = nullptr;
  // "-" and "+" click the zoom buttons inside this window only, never in the main window around it.
  QShortcut *shortcutZoomOut = nullptr, *shortcutZoomIn = nullptr;
  QSplitter* splitter = nullptr;

  QWidget* widgetData = nullptr;
  QHBoxLayout* layoutData = nullptr;
  CGraphPainter* graphPainterData = nullptr;
  CDockableWidget* widgetDataLegend = nullptr;
  QFrame *frameDataTitle = nullptr, *frameDataContents = nullptr;
  QLabel* labelDataTitle = nullptr;
  QGridLayout *layoutDataContents = nullptr, *layoutDataGraphNames = nullptr,
              *layoutDataGraphSelection = nullptr;
  QLabel *labelDataSamplingFreq = nullptr, *labelDrawPointsData = nullptr, *labelShowNamesAtCursor = nullptr;
  QComboBox* comboBoxDataSamplingFreq = nullptr;
  QCheckBox *checkBoxDrawPointsData = nullptr, *checkBoxShowNamesAtCursor = nullptr;
  CLongRangeScrollBar* scrollBarDataY = nullptr;

  QWidget* widgetPower = nullptr;
  QHBoxLayout* layoutPower = nullptr;
  CGraphPainter* graphPainterPower = nullptr;
  CDockableWidget* widgetPowerLegend = nullptr;
  QFrame *framePowerTitle = nullptr, *framePowerContents = nullptr;
  QLabel* labelPowerTitle = nullptr;
  QGridLayout *layoutPowerContents = nullptr, *layoutPowerGraphNames = nullptr,
              *layoutPowerGraphSelection = nullptr;
  QLabel *labelAveragePower = nullptr, *labelAveragePowerValue = nullptr, *labePowerSamplingFreq = nullptr,
         *labelDrawPointsPower = nullptr;
  QComboBox* comboBoxPowerSamplingFreq = nullptr;
  QCheckBox* checkBoxDrawPointsPower = nullptr;
  CLongRangeScrollBar* scrollBarPowerY = nullptr;

  QWidget* widgetCode = nullptr;
  QHBoxLayout* layoutCode = nullptr;
  CTimelinePainter* timelinePainter = nullptr;
  CDockableWidget* widgetCodeLegend = nullptr;
  QFrame *frameCodeTitle = nullptr, *frameCodeContents = nullptr;
  QLabel* labelCodeTitle = nullptr;
  QGridLayout* layoutCodeContents = nullptr;
  QLabel *labeTimeStamps = nullptr, *labelFunctionInfoText = nullptr, *labelFunctionInfo = nullptr;
  QComboBox* comboBoxTimeStamps = nullptr;
  CLongRangeScrollBar* scrollBarCodeY = nullptr;

  QLabel* labelSetOffset = nullptr;
  CLongRangeScrollBar* scrollBarX = nullptr;
  QToolBar* toolBar = nullptr;

  void SetupUi(QMainWindow* window);
  void RetranslateUi(QMainWindow* window);
};

// The entries the window puts into the tool-bar combo boxes at start (the menus mirror them); empty for a
// name that is not one of the eight. The two sampling-frequency lists name the system variables' values.
QStringList TimelineForm_ComboEntries(const char* comboName);
