#include "ui/windows/timeline/timeline_window.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QSlider>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>
#include <cmath>

#include "foundation/conversions.h"
#include "foundation/text_utils.h"
#include "project/fifo_buffer.h"
#include "project/sys_var.h"
#include "ui/theme/theme.h"
#include "ui/widgets/dockable_widget.h"
#include "ui/windows/timeline/data_sampling_window.h"
#include "ui/windows/timeline/plot/graph_painter.h"
#include "ui/windows/timeline/plot/timeline_painter.h"
#include "ui/windows/timeline/power_sampling_window.h"

namespace {

CTimelineWindow* g_instance = nullptr;

}  // namespace

int Timeline_AvgFilterTimeMs(int index) {
  static const int kMs[] = {0, 1, 2, 5, 10, 20, 50, 100, 200, 500, 1000};
  return index >= 0 && index < int(std::size(kMs)) ? kMs[index] : 0;
}

int Timeline_AvgFilterLength(int index) {
  static const int kLen[] = {0, 10, 100, 1000};
  return index >= 0 && index < int(std::size(kLen)) ? kLen[index] : 0;
}

CTimelineWindow::CTimelineWindow(QWidget* parent) : CWindow(parent, QStringLiteral("Timeline")) {
  if (!g_instance) g_instance = this;
  Init();
}

CTimelineWindow::~CTimelineWindow() {
  if (g_instance == this) g_instance = nullptr;
}

CTimelineWindow* CTimelineWindow::GetInstance(QWidget* parent) {
  if (!g_instance) new CTimelineWindow(parent);
  return g_instance;
}

bool CTimelineWindow::Exists() { return g_instance != nullptr; }

void CTimelineWindow::ResetData() {
  CFifoBuffer::DataSamples().Reset();
  CFifoBuffer::PowerSamples().Reset();
  ++m_resets;
}

void CTimelineWindow::Init() {
  ui.SetupUi(this);
  m_toolBar = ui.toolBar;
  ui.toolBar->addWidget(ui.frameToolbar);

  struct {
    QComboBox* Combo;
    const char* Name;
  } combos[] = {{ui.comboBoxTimeScale, "comboBoxTimeScale"},
                {ui.comboBoxPinCursor, "comboBoxPinCursor"},
                {ui.comboBoxTimeStamps, "comboBoxTimeStamps"},
                {ui.comboBoxAvgFilterTime, "comboBoxAvgFilterTime"},
                {ui.comboBoxAvgFilterLen, "comboBoxAvgFilterLen"},
                {ui.comboBoxDataSamplingFreq, "comboBoxDataSamplingFreq"},
                {ui.comboBoxPowerSamplingFreq, "comboBoxPowerSamplingFreq"},
                {ui.comboBoxClearEvent, "comboBoxClearEvent"}};
  for (const auto& c : combos) {
    c.Combo->clear();
    c.Combo->setMinimumWidth(0);
    for (const QString& entry : TimelineForm_ComboEntries(c.Name))
      if (!entry.isEmpty()) c.Combo->addItem(entry);
  }
  ui.comboBoxPinCursor->hide();
  ui.comboBoxAvgFilterTime->hide();
  ui.comboBoxAvgFilterLen->hide();
  ui.sliderTimeScale->hide();
  ui.comboBoxTimeScale->setFrame(false);
  ui.comboBoxClearEvent->setFrame(false);
  ui.comboBoxPinCursor->setFrame(false);

  for (int pane = 0; pane < 3; ++pane) m_views[pane].PixelWidth = 1;
  ui.graphPainterData->SetView(&m_views[TIMELINE_PANE_DATA]);
  ui.graphPainterPower->SetView(&m_views[TIMELINE_PANE_POWER]);
  ui.timelinePainter->SetView(&m_views[TIMELINE_PANE_CODE]);
  setFocusProxy(ui.graphPainterData);

  for (QToolButton* b : {ui.buttonShowData, ui.buttonShowPower, ui.buttonShowCode})
    connect(b, &QToolButton::toggled, this, &CTimelineWindow::OnButtonShowPaneToggled);
  connect(ui.comboBoxAvgFilterTime, &QComboBox::currentIndexChanged, this,
          &CTimelineWindow::OnComboBoxAvgFilterTimeIdxChanged);
  connect(ui.comboBoxAvgFilterLen, &QComboBox::currentIndexChanged, this,
          &CTimelineWindow::OnComboBoxAvgFilterLenIdxChanged);
  for (QCheckBox* b : {ui.checkBoxDrawPointsData, ui.checkBoxDrawPointsPower})
    connect(b, &QCheckBox::toggled, this, &CTimelineWindow::OnCheckBoxDrawPointsToggled);
  for (QAction* a : findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly)) {
    const QString name = a->objectName();
    if (!name.startsWith(QLatin1String("actionGraphWindow")) || name.contains(QLatin1String("GotoFunc")) ||
        name.contains(QLatin1String("GotoPrevFunc")) || name.contains(QLatin1String("GotoNextFunc")) ||
        name.contains(QLatin1String("Exec")))
      continue;
    connect(a, &QAction::triggered, this, &CTimelineWindow::OnMenuActionTriggered);
  }
  RebuildPowerGraphs();
  UpdatePowerAverage();
  OnButtonShowPaneToggled();
  // The window's own context menu, through the main window's routing, instead of the form's action list.
  setContextMenuPolicy(Qt::DefaultContextMenu);
  m_periodicTimer = new QTimer(this);
  m_periodicTimer->setInterval(5);
  connect(m_periodicTimer, &QTimer::timeout, this, &CTimelineWindow::OnPeriodicUpdateTimeout);
  m_periodicTimer->start();
}

TIMELINE_PANE CTimelineWindow::GetMainPane() const {
  if (!ui.widgetCode->isHidden()) return TIMELINE_PANE_CODE;
  if (!ui.widgetData->isHidden()) return TIMELINE_PANE_DATA;
  if (!ui.widgetPower->isHidden()) return TIMELINE_PANE_POWER;
  return TIMELINE_PANE_CODE;
}

void CTimelineWindow::Repaint() {
  ui.graphPainterData->update();
  ui.graphPainterPower->update();
  ui.timelinePainter->update();
}

void CTimelineWindow::OnButtonShowPaneToggled() {
  ui.widgetData->setVisible(ui.buttonShowData->isChecked());
  ui.widgetPower->setVisible(ui.buttonShowPower->isChecked());
  ui.widgetCode->setVisible(ui.buttonShowCode->isChecked());
}

void CTimelineWindow::OnCheckBoxDrawPointsToggled() {
  QCheckBox* box = qobject_cast<QCheckBox*>(sender());
  if (box == ui.checkBoxDrawPointsPower) {
    m_views[TIMELINE_PANE_POWER].DrawPoints = box->isChecked() ? 1 : 0;
    ui.graphPainterPower->SetView(&m_views[TIMELINE_PANE_POWER]);
  } else if (box == ui.checkBoxDrawPointsData) {
    m_views[TIMELINE_PANE_DATA].DrawPoints = box->isChecked() ? 1 : 0;
    ui.graphPainterData->SetView(&m_views[TIMELINE_PANE_DATA]);
  }
}
