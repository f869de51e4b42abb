#include "ui/windows/timeline/data_sampling_window.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>

#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "debuginfo/sym_loc.h"
#include "expr/expr_services.h"
#include "expr/expression.h"
#include "expr/symbol.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/sys_var_ids.h"
#include "project/fifo_buffer.h"
#include "ui/widgets/message_box.h"
#include "ui/widgets/table_widget.h"
#include "ui/windows/timeline/sampling/data_sampling_model.h"

namespace {
CDataSamplingWindow* g_instance = nullptr;

QString Message(I32 id, const QString& expression) {
  char buffer[512];
  const QByteArray text = expression.toUtf8();
  return QString::fromUtf8(Msg_Format(id, buffer, sizeof buffer, text.constData()));
}

}  // namespace

CDataSamplingWindow::CDataSamplingWindow(QWidget* parent)
    : CModelViewWindow(parent, QStringLiteral("Data Sampling")) {
  if (!g_instance) g_instance = this;
  SetFlag(WINDOW_FLAG_MODIFIABLE, true);
  m_tabs = new QTabWidget(this);
  m_tabs->setObjectName(QStringLiteral("tabWidget"));
  m_setupView = new QTableView(m_tabs);
  m_setupView->setObjectName(QStringLiteral("treeViewSetup"));
  m_setup = new CDataSamplingSetupModel(m_setupView);
  m_setupView->setModel(m_setup);
  m_setupView->verticalHeader()->hide();
  m_setupView->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                               QAbstractItemView::AnyKeyPressed);
  m_setup->SetClearQuestion([] { return CMessageBox::AskClearSamplingData() == QDialogButtonBox::Yes; });
  m_setup->SetChecker([](const QString& text) {
    QString reason;
    if (CheckSampleableExpression(text, reason)) return true;
    Log_Warning(reason);
    return false;
  });
  // Every change of the list goes through the command table, so it is echoed and can be scripted.
  m_setup->SetCommandRunner([this](const QString& command, const QString& text) {
    const int id = CmdTable_FindCommandId(command);
    if (id >= 0)
      CmdTable_ExecuteCommand(id, GetName(), text);
    else if (command == QLatin1String("Window.Add"))
      AddItemByText(text);
    else
      RemoveItemByText(text);
  });
  m_samples = new CDataSamplingModel(this);
  m_samples->SetSetupModel(m_setup);
  m_table = new CTableWidget(m_tabs);
  // The table's own export menu entry finds its command by this name.
  m_table->setObjectName(QStringLiteral("Data Sampling Table"));
  m_table->SetModel(m_samples);
  m_tabs->addTab(m_setupView, QStringLiteral("Setup"));
  m_tabs->addTab(m_table, QStringLiteral("Samples"));
  setCentralWidget(m_tabs);
  m_readTimer = new QTimer(this);
  m_readTimer->setSingleShot(true);
  m_readTimer->setInterval(20);
  connect(m_readTimer, &QTimer::timeout, this, &CDataSamplingWindow::OnReadTimerTimeout);
  CDataSamplingSetupModel::RebuildSampleFifo();
}

CDataSamplingWindow::~CDataSamplingWindow() {
  if (g_instance == this) g_instance = nullptr;
}

CDataSamplingWindow* CDataSamplingWindow::GetInstance(QWidget* parent) {
  if (!g_instance) new CDataSamplingWindow(parent);
  return g_instance;
}

bool CDataSamplingWindow::Exists() { return g_instance != nullptr; }

bool CDataSamplingWindow::CheckSampleableExpression(const QString& expression, QString& reason) {
  if (expression.trimmed().isEmpty()) {
    reason = Message(35, expression);
    return false;
  }
  CExpression probe(expression);
  probe.Evaluate(CSrcLoc());
  const CSymbol& result = probe.GetResultSymbol();
  const I32 kind = result.GetTypeKind();
  const bool aggregate = kind == 1 || kind == 2 || kind == 19 || result.GetKind() == 1 ||
                         result.GetKind() == 2 || result.GetKind() == 19;
  if ((result.GetValue().isEmpty() && result.GetType().TypeText.isEmpty()) || result.GetSize() > 8 ||
      aggregate || result.GetKind() == CSYMBOL_KIND_FUNCTION) {
    reason = Message(138, expression);
    return false;
  }
  if (probe.HasRegisterLocal()) {
    reason = Message(139, expression);
    return false;
  }
  if (!probe.HasFixedLocation()) {
    reason = Message(141, expression);
    return false;
  }
  if (!ELF_IsSymLocFrameIndependent(result.EvaluateLocation())) {
    reason = Message(140, expression);
    return false;
  }
  return true;
}

bool CDataSamplingWindow::IsSampleableExpression(const QString& expression) {
  QString reason;
  return !expression.isEmpty() && CheckSampleableExpression(expression, reason);
}

QStringList CDataSamplingWindow::GetExpressions() const {
  return CDataSamplingSetupModel::GetExpressionTexts();
}

void CDataSamplingWindow::AddItemByText(QString text) {
  text = text.trimmed();
  if (CDataSamplingSetupModel::GetExpressionTexts().contains(text)) return;
  QString reason;
  if (!CheckSampleableExpression(text, reason)) {
    Log_Warning(reason);
    return;
  }
  StopSampling();
  m_setup->AddExpression(text);
  ClearSamples();
  StartSampling();
}

void CDataSamplingWindow::RemoveItemByText(QString text) {
  StopSampling();
  if (m_setup->RemoveExpression(text.trimmed())) ClearSamples();
  StartSampling();
}

void CDataSamplingWindow::Clear() {
  StopSampling();
  m_setup->Clear();
  CDataSamplingSetupModel::RebuildSampleFifo();
  ClearSamples();
  emit ContentChanged();
}

void CDataSamplingWindow::ClearSamples() {
  CDataSamplingModel::ClearRing();
  m_samples->Refresh();
  m_setup->Refresh();
}

void CDataSamplingWindow::SetPreference(int id, I64 value) {
  if (id == PREF_DATA_SAMPLING_DATA_LIMIT) {
    CFifoBuffer& ring = CDataSamplingModel::Ring();
    const U64 limit = value < 0 ? 0 : static_cast<U64>(value);
    const U64 bytes = limit ? CDataSamplingModel::RingBytesForLimit(limit, ring.GetRecordSize()) : 0;
    if (limit > FIFO_BUFFER_MAX_SIZE / 1000)
      Log_Warning(QStringLiteral("Data sampling limit reduced to %1 KB").arg(FIFO_BUFFER_MAX_SIZE / 1000));
    if (bytes != ring.GetSize()) ring.Resize(bytes);
    ClearSamples();
    return;
  }
  CModelViewWindow::SetPreference(id, value);
}

void CDataSamplingWindow::Repaint() {
  m_samples->Refresh();
  m_setup->Refresh();
  CWindow::Repaint();
}

void CDataSamplingWindow::SetUniformSampleSpacing(bool uniform) {
  CDataSamplingSetupModel::SetUniformSampleSpacing(uniform);
}

bool CDataSamplingWindow::GetUniformSampleSpacing() const {
  return CDataSamplingSetupModel::GetUniformSampleSpacing();
}

QString CDataSamplingWindow::GetStatusText() {
  const U64 n = CDataSamplingModel::GetSampleCount();
  const I64 spanPs = n ? CDataSamplingSetupModel::GetSampleTimePs(n - 1) : 0;
  I64 maxDeltaUs = 0, atUs = 0;
  for (U64 i = 1; i < n; ++i) {
    const I64 d = CDataSamplingModel::GetSampleTime(i) - CDataSamplingModel::GetSampleTime(i - 1);
    if (d > maxDeltaUs) {
      maxDeltaUs = d;
      atUs = CDataSamplingModel::GetSampleTime(i) - CDataSamplingModel::GetSampleTime(0);
    }
  }
  return QStringLiteral("Data Sampling: %1 samples (%2ms). Max delta: %3 us @ %4 us")
      .arg(n)
      .arg(spanPs / 1000000000)
      .arg(maxDeltaUs)
      .arg(atUs);
}

bool CDataSamplingWindow::ExportTable(const QString& path) {
  m_samples->Refresh();
  return m_table->ExportToFile(path);
}

void CDataSamplingWindow::OnDebugSnapshotLoaded() {
  CModelViewWindow::OnDebugSnapshotLoaded();
  CFifoBuffer& ring = CDataSamplingModel::Ring();
  const U64 recordSize = 8 + 8 * static_cast<U64>(CDataSamplingSetupModel::GetExpressionCount());
  if (ring.GetRecordSize() != recordSize) {
    // Values under the wrong columns would be worse than none.
    if (ring.GetRecordCount())
      Log_Warning(
          QStringLiteral("Data samples of the snapshot do not match its expressions and are discarded"));
    ring.SetRecordLayout(recordSize, 0, 8);
  }
  m_samples->Refresh();
  m_setup->Refresh();
}
