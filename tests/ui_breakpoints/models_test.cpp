// The breakpoints model and the vector-catch model over the probe thread's real tables, filled by jobs on
// the simulated Cortex-M4 running cm4_o0: source rows and their derived children against the cross
// objdump's decoded line table, the partial box and the mixed type, hidden breakpoints, row order across
// rebuilds, function names against nm, data rows the probe keeps apart, the commands a check box runs,
// and the item-model contract (QAbstractItemModelTester) through rebuilds and vector-catch count changes.
#include <QAbstractItemModelTester>
#include <QAction>
#include <QFile>
#include <QSignalSpy>

#include <set>

#include "../target/device_lists.h"
#include "breakpoints_fixture.h"
#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "ui/framework/tree_view.h"
#include "ui/windows/breakpoints/breakpoints_data_model.h"
#include "ui/windows/breakpoints/tracepoint_text.h"
#include "ui/windows/breakpoints/vector_catch_data_model.h"

namespace {

class BreakpointModels : public BreakpointsSession {
 protected:
  void SetUp() override {
    BreakpointsSession::SetUp();
    view = std::make_unique<CTreeView>(nullptr, true);
    model = new CBreakpointsDataModel(view.get());
    view->setModel(model);
    tester = std::make_unique<QAbstractItemModelTester>(
        model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  }
  void TearDown() override {
    tester.reset();
    view.reset();
    for (auto& a : actions) CmdTable_BindAction(a.first, nullptr);
    actions.clear();
    // The session clears the code breakpoints; data breakpoints and tracepoints are this suite's.
    for (U32 type : {JT_CLEAR_ALL_WPS, JT_CLEAR_ALL_TPS}) {
      DEVICE_JOB clear = MakeJob(type);
      Run(clear);
    }
    BreakpointsSession::TearDown();
  }

  int SetBp(U64 address, BP_STATES state, BP_TYPES type) {
    DEVICE_JOB job = MakeJob(JT_SET_BP);
    job.input1 = address;
    job.input2 = static_cast<U64>(state);
    job.input3 = static_cast<U64>(type);
    Run(job);
    return BpSlotOf(dev, address) >= 0 ? 0 : -1;
  }
  void SetWps(const std::vector<CWatchpoint>& list) {
    DEVICE_JOB job = MakeJob(JT_SET_WPS, {static_cast<U32>(list.size() * sizeof(WP))});
    for (size_t i = 0; i < list.size(); ++i) {
      const WP wp = list[i].ToWP();
      memcpy(job.param[0] + i * sizeof(WP), &wp, sizeof wp);
    }
    job.input1 = list.size();
    Run(job);
  }
  void SetTps(const std::vector<TP>& list) {
    DEVICE_JOB job = MakeJob(JT_SET_TPS, {static_cast<U32>(list.size() * sizeof(TP))});
    memcpy(job.param[0], list.data(), list.size() * sizeof(TP));
    job.input1 = list.size();
    Run(job);
  }
  CSrcLoc Loc(const char* text) { return CSrcLoc::FromText(QString::fromLatin1(text), false); }

  // Top-level rows as kind and location path text.
  QStringList Rows() const {
    QStringList out;
    for (int r = 0; r < model->rowCount(); ++r)
      out << model->index(r, 1).data().toString() + u' ' +
                 model->index(r, 2).data(ROLE_EXPORT_TEXT).toString();
    return out;
  }
  int Check(const QModelIndex& index) const {
    return model->index(index.row(), 0, index.parent()).data(Qt::CheckStateRole).toInt();
  }

  // A bound action for a command that records the arguments it was triggered with.
  QAction* Bind(const char* name) {
    const int id = CmdTable_FindCommandId(QString::fromLatin1(name));
    EXPECT_GE(id, 0) << name;
    auto* action = new QAction(QString::fromLatin1(name), view.get());
    CmdTable_BindAction(id, action);
    QObject::connect(action, &QAction::triggered, action, [this, id, name] {
      triggered << QString::fromLatin1(name) + u' ' + CmdTable_GetActionArgs(id).join(u'|');
    });
    actions.append({id, action});
    return action;
  }

  std::unique_ptr<CTreeView> view;
  CBreakpointsDataModel* model = nullptr;
  std::unique_ptr<QAbstractItemModelTester> tester;
  QList<QPair<int, QAction*>> actions;
  QStringList triggered;
};

TEST_F(BreakpointModels, SourceRowsHoldTheirLineStartsPartialBoxAndMixedType) {
  const QList<U64> starts = LineStarts(QStringLiteral("compute.c"), 57);
  ASSERT_EQ(starts.size(), 2) << "compute.c:57 begins twice (a loop condition)";
  const CSrcLoc loc = Loc("compute.c:57");
  ASSERT_TRUE(loc.IsValid());
  for (U64 a : starts) ASSERT_EQ(SetBp(a, BP_STATE_ON, BP_TYPE_HARD), 0);
  model->SetSourceBreakpoint(loc, BP_STATE_ON, BP_TYPE_HARD);
  model->Rebuild();
  ASSERT_EQ(model->rowCount(), 1) << Rows().join(u'\n').toStdString();
  const QModelIndex source = model->index(0, 0);
  EXPECT_EQ(source.data(ROLE_ROW_ID), model->index(0, 3).data(ROLE_ROW_ID));
  EXPECT_EQ(model->index(0, 1).data().toString(), QStringLiteral("Code"));
  ASSERT_EQ(model->rowCount(source), starts.size());
  for (int i = 0; i < starts.size(); ++i) {
    const QModelIndex child = model->index(i, 2, source);
    EXPECT_EQ(child.parent(), source);
    EXPECT_EQ(child.data(ROLE_EXPORT_TEXT).toString(), Breakpoints_PathHex(starts[i]));
    EXPECT_EQ(model->GetBreakpointAt(child).Address, starts[i]);
    EXPECT_EQ(model->GetBreakpointAt(child).Derived, 1);
  }
  EXPECT_EQ(Check(source), Qt::Checked);
  EXPECT_EQ(model->GetBreakpointAt(source).SrcLoc.Line, 57u);
  EXPECT_TRUE(model->FilterAddressOnly(model->GetAllBreakpoints()).size() == 1)
      << "derived ones are left out";

  // One child disabled: the source row's box is partial.
  ASSERT_EQ(SetBp(starts[1], BP_STATE_DISABLED, BP_TYPE_HARD), 0);
  model->Rebuild();
  EXPECT_EQ(Check(model->index(0, 0)), Qt::PartiallyChecked);
  EXPECT_EQ(model->GetBreakpointAt(model->index(0, 0)).State, BP_STATE_MIXED);
  EXPECT_EQ(Check(model->index(1, 0, model->index(0, 0))), Qt::Unchecked);

  // The board's six comparators: five taken elsewhere, so the line's first address gets the last one and
  // the second a flash breakpoint; their states agree, so the source breakpoint's type becomes "Mixed".
  for (U64 a : starts) dev->ClearBreakpoint(a);
  for (const char* f : {"main", "factorial", "fibonacci", "fw_mix", "compute_run"})
    ASSERT_EQ(SetBp(Sym(f), BP_STATE_ON, BP_TYPE_HARD), 0) << f;
  for (U64 a : starts) ASSERT_EQ(SetBp(a, BP_STATE_ON, BP_TYPE_ANY), 0);
  ASSERT_NE(dev->BpListGetByAddr(starts[0]).ActualType, dev->BpListGetByAddr(starts[1]).ActualType);
  model->Rebuild();
  const QModelIndex mixed = model->index(0, 0);
  EXPECT_EQ(model->GetBreakpointAt(mixed).PermittedType, BP_TYPE_MIXED);
  EXPECT_EQ(model->GetBreakpointAt(mixed).State, BP_STATE_ON);
  EXPECT_EQ(Breakpoint_TypeDisplayText(model->GetBreakpointAt(mixed).PermittedType), QStringLiteral("Mixed"));
  EXPECT_EQ(model->rowCount(), 6) << "the source row and five address rows";
}

TEST_F(BreakpointModels, HiddenBreakpointsHaveNoRowAndNewRowsJoinTheirGroupsEnd) {
  ASSERT_EQ(SetBp(Sym("factorial"), BP_STATE_ON, BP_TYPE_HARD), 0);
  ASSERT_EQ(SetBp(Sym("fibonacci"), BP_STATE_ON_HIDDEN, BP_TYPE_HARD), 0);
  SetWps({CWatchpoint::FromSymbolExpr(QStringLiteral("filter_state"), BP_STATE_ON, AT_WRITE_ONLY, AW_ANY, 0,
                                      ~0ull)});
  TP start = TP_FromLocationText(TP_OP_START_TRACE, QStringLiteral("compute.c:41"));
  start.State = BP_STATE_ON;
  SetTps({start});
  model->Rebuild();
  const QString fact = QStringLiteral("Code ") + Breakpoints_PathHex(Sym("factorial"));
  const QString data = QStringLiteral("Data filter_state");
  const QString trace = QStringLiteral("Trace Start ") + TP_GetLocationPathText(start);
  EXPECT_EQ(Rows(), QStringList({fact, data, trace}));
  EXPECT_EQ(model->GetAllBreakpoints().size(), 1) << "the hidden one is in no map";

  // main lies below factorial, and a second data breakpoint on the same variable differs only in its
  // access type: the probe keeps both, so do the rows; both new rows go to their group's end.
  ASSERT_EQ(SetBp(Sym("main"), BP_STATE_ON, BP_TYPE_HARD), 0);
  SetWps({CWatchpoint::FromSymbolExpr(QStringLiteral("filter_state"), BP_STATE_ON, AT_READ_ONLY, AW_ANY, 0,
                                      ~0ull)});
  ASSERT_EQ(dev->WpListGetCount(), 2u);
  model->Rebuild();
  const QString main = QStringLiteral("Code ") + Breakpoints_PathHex(Sym("main"));
  EXPECT_EQ(Rows(), QStringList({fact, main, data, data, trace}));
  const CWatchpoint first = model->GetDataBreakpointAt(model->index(2, 0));
  const CWatchpoint second = model->GetDataBreakpointAt(model->index(3, 0));
  EXPECT_EQ(first.AccessType, AT_WRITE_ONLY);
  EXPECT_EQ(second.AccessType, AT_READ_ONLY);
  EXPECT_NE(model->index(2, 0).data(ROLE_ROW_ID), model->index(3, 0).data(ROLE_ROW_ID));
  EXPECT_EQ(model->index(2, 3).data().toString(), QStringLiteral("Write, Automatic"));
  // Look-ups by row never answer another kind's record.
  EXPECT_EQ(model->GetBreakpointAt(model->index(2, 0)).Address, ~0ull);
  EXPECT_EQ(model->GetTracepointAt(model->index(0, 0)).Address, ~0ull);
  EXPECT_EQ(model->GetTracepointAt(model->index(4, 0)).SrcLine, 41u);
  EXPECT_EQ(model->FindMatchingDataBreakpoints({QStringLiteral("filter_state")}).size(), 2);
  EXPECT_EQ(
      model->FindMatchingDataBreakpoints({QStringLiteral("filter_state"), QStringLiteral("Read")}).size(), 1);

  // A removed breakpoint's row goes without reordering the rest.
  dev->ClearBreakpoint(Sym("factorial"));
  model->Rebuild();
  EXPECT_EQ(Rows(), QStringList({main, data, data, trace}));
  // The export text of "Extras" holds no comma; the sort value keeps the model's order.
  for (int r = 0; r < model->rowCount(); ++r) {
    EXPECT_FALSE(model->index(r, 3).data(ROLE_EXPORT_TEXT).toString().contains(u','));
    EXPECT_EQ(model->index(r, 1).data(ROLE_SORT_VALUE).toInt(), r);
  }
  model->Clear();
  EXPECT_EQ(model->rowCount(), 0);
  EXPECT_TRUE(model->hasChildren());
}

TEST_F(BreakpointModels, FunctionNameLocationsEqualNm) {
  // Each function's first line: the line whose first code address is the function's address in nm.
  const std::vector<LINE_ROW> rows = DecodedLines();
  int checked = 0;
  for (const char* f : {"main", "factorial", "fibonacci", "fw_mix", "compute_run", "clamp", "sort_history"}) {
    const U64 address = Sym(f);
    const auto it = std::find_if(rows.begin(), rows.end(),
                                 [&](const LINE_ROW& r) { return r.Addr == address && r.Line; });
    ASSERT_NE(it, rows.end()) << f;
    const CSrcLoc loc = Loc(qPrintable(it->File + u':' + QString::number(it->Line)));
    model->SetSourceBreakpoint(loc, BP_STATE_ON, BP_TYPE_ANY);
    // The next line of the same function shows its file and line instead.
    model->SetSourceBreakpoint(Loc(qPrintable(it->File + u':' + QString::number(it->Line + 1))), BP_STATE_ON,
                               BP_TYPE_ANY);
    ++checked;
  }
  model->Rebuild();
  QStringList names;
  for (int r = 0; r < model->rowCount(); ++r)
    names << model->index(r, 2).data().toString().section(u'(', 0, 0);
  for (const char* f : {"main", "factorial", "fibonacci", "fw_mix", "compute_run", "clamp", "sort_history"})
    EXPECT_TRUE(names.contains(QString::fromLatin1(f))) << f << ": " << names.join(u' ').toStdString();
  EXPECT_EQ(model->rowCount(), 2 * checked);
  int lineTexts = 0;
  for (const QString& n : names) lineTexts += n.contains(QStringLiteral(".c")) ? 1 : 0;
  EXPECT_EQ(lineTexts, checked);
}

// Two lines of different files whose file number and line would mix to one number each stay apart.
TEST_F(BreakpointModels, SourceBreakpointsOfDifferentFilesStayApart) {
  const CSrcLoc a = Loc("compute.c:1"), b = Loc("mem.c:1");
  ASSERT_TRUE(a.IsValid() && b.IsValid());
  ASSERT_NE(a.FileNo, b.FileNo);
  CSrcLoc low = a.FileNo < b.FileNo ? a : b, high = a.FileNo < b.FileNo ? b : a;
  low.Line = 1 + 31 * (high.FileNo - low.FileNo);  // 31 x file + line agree
  model->SetSourceBreakpoint(low, BP_STATE_ON, BP_TYPE_ANY);
  model->SetSourceBreakpoint(high, BP_STATE_DISABLED, BP_TYPE_ANY);
  model->Rebuild();
  ASSERT_EQ(model->rowCount(), 2);
  EXPECT_EQ(model->GetBreakpointAt(model->index(0, 0)).SrcLoc.FileNo, low.FileNo);
  EXPECT_EQ(model->GetBreakpointAt(model->index(1, 0)).SrcLoc.FileNo, high.FileNo);
  model->RemoveSourceBreakpoint(high);
  model->Rebuild();
  EXPECT_EQ(Rows(), QStringList({QStringLiteral("Code ") + low.ToPathString()}));
}

TEST_F(BreakpointModels, CheckBoxesRunTheirRowsCommands) {
  for (const char* c : {"Break.EnableOnSrc", "Break.DisableOnSrc", "Break.Enable", "Break.Disable",
                        "Break.EnableOnData", "Break.DisableOnData", "Break.EnableOnSymbol",
                        "Break.DisableOnSymbol", "Trace.EnablePoint", "Trace.DisablePoint"})
    Bind(c);
  const QList<U64> starts = LineStarts(QStringLiteral("compute.c"), 57);
  for (U64 a : starts) ASSERT_EQ(SetBp(a, BP_STATE_DISABLED, BP_TYPE_HARD), 0);
  ASSERT_EQ(SetBp(Sym("factorial"), BP_STATE_ON, BP_TYPE_HARD), 0);
  const CSrcLoc loc = Loc("compute.c:57");
  model->SetSourceBreakpoint(loc, BP_STATE_DISABLED, BP_TYPE_HARD);
  CWatchpoint byAddress;
  ASSERT_EQ(CWatchpoint::FromArgList(
                {QStringLiteral("0x20000104"), QStringLiteral("3"), QStringLiteral("Read")}, &byAddress),
            0);
  byAddress.State = BP_STATE_ON;
  SetWps({CWatchpoint::FromSymbolExpr(QStringLiteral("filter_state"), BP_STATE_ON, AT_WRITE_ONLY, AW_WORD, 0,
                                      ~0ull),
          byAddress});
  TP stop = TP_FromLocationText(TP_OP_STOP_TRACE, QStringLiteral("0x") + QString::number(Sym("fw_mix"), 16));
  stop.State = BP_STATE_ON;
  SetTps({stop});
  model->Rebuild();
  ASSERT_EQ(model->rowCount(), 5) << Rows().join(u'\n').toStdString();

  const QString src = loc.ToPathString();
  const struct {
    QModelIndex index;
    bool enable;
    QString command;
  } cases[] = {
      {model->index(0, 0), true, QStringLiteral("Break.EnableOnSrc ") + src},
      // A derived child is an address breakpoint of its own.
      {model->index(0, 0, model->index(0, 0)), false,
       QStringLiteral("Break.Disable ") + Breakpoints_PathHex(starts[0])},
      {model->index(1, 0), false, QStringLiteral("Break.Disable ") + Breakpoints_PathHex(Sym("factorial"))},
      {model->index(2, 0), false,
       QStringLiteral("Break.DisableOnSymbol filter_state|AT_WRITE_ONLY|AW_WORD|0x0|0xFFFFFFFFFFFFFFFF")},
      {model->index(3, 0), true,
       QStringLiteral("Break.EnableOnData 0x20000104|0x3|AT_READ_ONLY|AW_ANY|0x0|0xFFFFFFFFFFFFFFFF")},
      {model->index(4, 0), false, QStringLiteral("Trace.DisablePoint ") + Breakpoints_PathHex(Sym("fw_mix"))},
  };
  for (const auto& c : cases) {
    triggered.clear();
    ASSERT_TRUE(c.index.isValid()) << c.command.toStdString();
    EXPECT_TRUE(model->setData(c.index, c.enable ? Qt::Checked : Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_EQ(triggered.join(u'\n').toStdString(), c.command.toStdString());
  }
  // The model itself did not change: the commands do that, and a rebuild shows it.
  EXPECT_EQ(Check(model->index(0, 0)), Qt::Unchecked);
  // Other columns go to the table model and run nothing.
  triggered.clear();
  EXPECT_FALSE(model->setData(model->index(1, 2), QStringLiteral("x"), Qt::CheckStateRole));
  EXPECT_TRUE(triggered.isEmpty()) << triggered.join(u'\n').toStdString();
}

// ---- vector catch ----

class VectorCatchModel : public BreakpointsSession {
 protected:
  void TearDown() override {
    if (bound >= 0) CmdTable_BindAction(bound, nullptr);
    BreakpointsSession::TearDown();
  }
  U32 ProbeMask() {
    ProbePause pause;
    U32 mask = 0;
    return QUORIXARM_ReadVectorCatch(&mask) == 0 ? mask : ~0u;
  }
  int bound = -1;
};

TEST_F(VectorCatchModel, ArmPluginEntriesBitsAndClicks) {
  CVectorCatchDataModel model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  EXPECT_EQ(model.rowCount(), 0) << "no rows before the first write or refresh";
  // The catch register's bits by the Arm architecture (DEMCR VC_ bits).
  const struct {
    const char* name;
    U32 bit;
  } entries[] = {{"Reset", QUORIX_VC_CORERESET},       {"MemManage", QUORIX_VC_MMERR},
                 {"NoCoprocessor", QUORIX_VC_NOCPERR}, {"CheckError", QUORIX_VC_CHKERR},
                 {"StateError", QUORIX_VC_STATERR},    {"BusError", QUORIX_VC_BUSERR},
                 {"InterruptError", QUORIX_VC_INTERR}, {"HardFault", QUORIX_VC_HARDERR}};
  QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
  for (int i = 0; i < 8; ++i) {
    model.WriteVectorCatch(1u << i);
    DrainAll();
    ASSERT_EQ(model.rowCount(), 8);
    EXPECT_EQ(model.index(i, 1).data().toString(), QLatin1String(entries[i].name));
    EXPECT_FALSE(model.index(i, 2).data().toString().isEmpty());
    EXPECT_EQ(ProbeMask(), entries[i].bit) << entries[i].name;
    for (int r = 0; r < 8; ++r)
      EXPECT_EQ(model.index(r, 0).data(Qt::CheckStateRole).toInt(), r == i ? Qt::Checked : Qt::Unchecked);
  }
  EXPECT_EQ(resets.size(), 1) << "the count changed once, from 0 to 8";
  EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QStringLiteral("Vector Catch"));
  EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), QStringLiteral("Description"));

  // Clicks run Break.SetVectorCatch with the toggled mask in decimal, whatever value the edit carries.
  const int id = CmdTable_FindCommandId(QStringLiteral("Break.SetVectorCatch"));
  ASSERT_GE(id, 0);
  QAction action;
  CmdTable_BindAction(id, &action);
  bound = id;
  QStringList sent;
  QObject::connect(&action, &QAction::triggered, [&] { sent << CmdTable_GetActionArgs(id).join(u'|'); });
  QSignalSpy spy(&action, &QAction::triggered);
  model.WriteVectorCatch(7);
  DrainAll();
  EXPECT_TRUE(model.setData(model.index(1, 0), Qt::Unchecked, Qt::CheckStateRole));
  EXPECT_TRUE(model.setData(model.index(0, 0), Qt::Checked, Qt::CheckStateRole));    // checked row: cleared
  EXPECT_TRUE(model.setData(model.index(3, 0), Qt::Unchecked, Qt::CheckStateRole));  // unchecked row: set
  EXPECT_EQ(spy.size(), 3);
  EXPECT_EQ(sent, QStringList({QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("15")}));
  EXPECT_EQ(model.index(0, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked) << "the mask is the plug-in's";
  model.WriteVectorCatch(0);
  DrainAll();
  EXPECT_EQ(ProbeMask(), 0u);

  // The plug-in goes: the count drops to 0 through a reset, not a data change.
  resets.clear();
  CorePlugin_Deinit();
  model.RefreshRowCount();
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_EQ(resets.size(), 1);
}

// The plug-in's initial mask arms the hard fault; cm4_excmodel's first fault that escalates to a hard
// fault then halts at the fault handler's first instruction with the probe's vector-catch reason.
TEST_F(VectorCatchModel, HardFaultCatchHaltsTheExceptionModelProgram) {
  TearDown();
  Open("cm4_excmodel");
  CVectorCatchDataModel model;
  CORE_VECTOR_CATCH_INFO info;
  ASSERT_TRUE(CVectorCatchDataModel::QueryEntry(0, &info));
  model.WriteVectorCatch(info.InitialMask);
  DrainAll();
  ASSERT_EQ(ProbeMask(), QUORIX_VC_HARDERR);
  listener.Clear();
  DEVICE_JOB go = MakeJob(JT_CONTINUE);
  go.input1 = GO_USER;
  ASSERT_EQ(dev->ScheduleJob(&go, 3), 0);
  // Semihosting halts (the program's output) are served and resume the target; the catch halts it for good.
  ASSERT_TRUE(DrainUntil(
      [&] {
        for (const std::string& c : listener.calls)
          if (c.rfind("HaltDone", 0) == 0 && c != "HaltDone " + std::to_string(HR_SEMIHOSTING)) return true;
        return false;
      },
      120000));
  CProgramImage image;
  ASSERT_EQ(image.load(path("cm4_excmodel").c_str()), 0);
  EXPECT_EQ(listener.lastPc, image.symbolValue("Fault_Handler") & ~1ull);
  ProbePause pause;
  QUORIXARM_MOE_INFO moe;
  ASSERT_EQ(QUORIXARM_GetMOEs(&moe, 1), 1);
  EXPECT_EQ(moe.HaltReason, static_cast<uint32_t>(QUORIX_HALT_REASON_VECTOR_CATCH));
  EXPECT_EQ(moe.Index, 3u) << "the hard fault";
}

TEST_F(VectorCatchModel, NoRowsOnRv32) {
  TearDown();
  Open("rv32imac", "CVSIM-RV32", 0x13000001);
  struct Jobs : CDeviceEventListener {
    std::vector<U32> Statuses;
    void OnDeviceJobProcessed(DEVICE_JOB* job) override {
      if (job->type == JT_WRITE_VECTOR_CATCH) Statuses.push_back(job->status);
    }
  } jobs;
  CVectorCatchDataModel model;
  // Clearing the catches of a core without any asks nothing of it (it would only log a failure); a catch
  // asked for is refused.
  model.WriteVectorCatch(0);
  DrainAll();
  EXPECT_TRUE(jobs.Statuses.empty());
  model.WriteVectorCatch(1);
  DrainAll();
  EXPECT_EQ(jobs.Statuses, std::vector<U32>{JOB_STATUS_FAILED});
  EXPECT_EQ(model.rowCount(), 0);
  EXPECT_EQ(CVectorCatchDataModel::QueryCount(), 0);
}

}  // namespace
