// The breakpoint window's operations on the simulated Cortex-M4: the device jobs they queue, read from the
// probe thread's job rings while the probe thread is held, against the cross readelf's decoded line table
// and gdb-multiarch's "info line" answers (tests/ui_breakpoints/info_line.sh); the count of outstanding
// breakpoint jobs through posts, completions, refusals and the project script's wait.
#include <QRegularExpression>

#include <algorithm>
#include <functional>

#include "breakpoints_fixture.h"
#include "foundation/messages.h"
#include "script/zapi.h"
#include "ui/windows/breakpoints/breakpoint_window.h"
#include "ui/windows/breakpoints/breakpoints_data_model.h"
#include "ui/windows/breakpoints/tracepoint_text.h"

namespace {

// One queued job as the probe thread would take it.
struct POSTED {
  // Posts sorts by this id, because it scans ring by ring and slot by slot, which need not be the
  // order of posting.
  U64 Id = 0;
  U32 Type = 0;
  U64 A1 = 0, A2 = 0, A3 = 0;
  // Addrs and Wps are copies taken out of the job's parameter buffer, so they stay readable after
  // the probe thread goes on and the slot is used again. They are filled for list jobs only and
  // are empty for the others.
  QList<U64> Addrs;
  std::vector<WP> Wps;
};

// gdb's first address of a line: "Line 8 of "src/common/main.c" starts at address 0x66 ...", or "is at
// address" for a line without code (the next line's address).
U64 GdbLineAddress(const QString& fileLine) {
  // Both failures, no file and no matching line, give all ones, so a comparison with a real line
  // start fails instead of passing by chance.
  QFile f(QStringLiteral(CORVANE_FIXTURE_DIR "/expected/cm4_o0.info_line.txt"));
  if (!f.open(QIODevice::ReadOnly)) return ~0ull;
  const QStringList parts = fileLine.split(u':');
  const QRegularExpression re(
      QStringLiteral("^Line %1 of \"[^\"]*/%2\" (?:starts at|is at) address (0x[0-9a-f]+)")
          .arg(parts[1], QRegularExpression::escape(parts[0])));
  for (const QByteArray& raw : f.readAll().split('\n')) {
    const QRegularExpressionMatch m = re.match(QString::fromLatin1(raw));
    if (m.hasMatch()) return m.captured(1).toULongLong(nullptr, 16);
  }
  return ~0ull;
}

class BreakpointOperations : public BreakpointWindowSession {
 protected:
  // The breakpoint jobs queued while fn runs, in the order they were posted; the probe thread takes
  // none of them before fn returns.
  std::vector<POSTED> Posts(const std::function<void()>& fn) {
    std::vector<POSTED> out;
    // The pause has to outlive the scan as well as fn: it ends when Posts returns, and by then
    // each job of interest has been copied.
    ProbePause pause;
    fn();
    // Every slot of every ring in use is visited without regard to read or write positions; the
    // pending test below drops slots left over from finished jobs.
    for (U32 ring = 0; ring < DEVICE_JOB_RINGS_USED; ++ring) {
      for (U32 i = 0; i < DEVICE_JOB_RING_SIZE; ++i) {
        const DEVICE_JOB* j = dev->GetJobSlot(ring, i);
        const U32 type = JobAtomicType(j);
        // Reset and vector catch jobs are not counted as outstanding, yet they are collected here
        // so that tests can see them posted while the counter stands still.
        if (!JobIsPending(j) ||
            !(Breakpoints_IsCountedJob(type) || type == JT_RESET_BPS || type == JT_WRITE_VECTOR_CATCH))
          continue;
        POSTED p;
        p.Id = j->id;
        p.Type = type;
        p.A1 = j->input1;
        p.A2 = j->input2;
        p.A3 = j->input3;
        // In the list jobs input1 is the number of elements behind param[0]. In JT_SET_BP it is
        // the address itself, so reading a list there would take an address for a length.
        if ((type == JT_SET_BPS || type == JT_CLEAR_BPS) && j->param[0])
          for (U64 k = 0; k < j->input1; ++k) p.Addrs.append(reinterpret_cast<const U64*>(j->param[0])[k]);
        if ((type == JT_SET_WPS || type == JT_CLEAR_WPS) && j->param[0])
          for (U64 k = 0; k < j->input1; ++k) p.Wps.push_back(reinterpret_cast<const WP*>(j->param[0])[k]);
        out.push_back(p);
      }
    }
    std::sort(out.begin(), out.end(), [](const POSTED& a, const POSTED& b) { return a.Id < b.Id; });
    return out;
  }

  // A word-written data breakpoint at an address.
  static WP DataBp(U64 address, BP_STATES state) {
    CWatchpoint wp;
    wp.Addr = address;
    wp.Valid = 1;
    wp.State = state;
    return wp.ToWP();
  }
};

class ManyAddressOperations : public BreakpointOperations {
 protected:
  // The tests below rely on three lines of this program's manybp.c: 13 with 256 start addresses,
  // 17 with 257 and 21 with 3.
  const char* Fixture() const override { return "cm4_manybp"; }
};

TEST_F(BreakpointOperations, SourceBreakpointsPostTheirLineStartsAndCountTheJob) {
  struct CASE {
    const char* Loc;
    // A line with a single start address is set by JT_SET_BP, one with several by JT_SET_BPS;
    // compute.c:57, for example, starts at both 0x172 and 0x1ae.
    U32 SetType;
  } cases[] = {{"main.c:8", JT_SET_BP}, {"compute.c:57", JT_SET_BPS}};
  for (const CASE& c : cases) {
    SCOPED_TRACE(c.Loc);
    const QStringList parts = QString::fromLatin1(c.Loc).split(u':');
    const QList<U64> starts = LineStarts(parts[0], parts[1].toUInt());
    ASSERT_FALSE(starts.isEmpty());
    // Two tools have to agree on the first address before the window's own answer is measured
    // against it.
    EXPECT_EQ(starts.first(), GdbLineAddress(QString::fromLatin1(c.Loc)));

    const std::vector<POSTED> set =
        Posts([&] { win->SetSrcBreakpoint(Loc(c.Loc), BP_STATE_ON, BP_TYPE_ANY); });
    // The count falls when the window handles the completion, not when the probe thread takes the
    // job, so it is still 1 here although the pause is over.
    EXPECT_EQ(OutstandingBreakpointJobs, 1);
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0].Type, c.SetType);
    if (c.SetType == JT_SET_BP) {
      EXPECT_EQ(set[0].A1, starts.first());
    } else {
      // For compute.c:57 input1 is the number of addresses and the addresses follow in the
      // parameter buffer, in line table order.
      EXPECT_EQ(set[0].A1, static_cast<U64>(starts.size()));
      EXPECT_EQ(set[0].Addrs, starts);
    }
    EXPECT_EQ(set[0].A2, static_cast<U64>(BP_STATE_ON));
    EXPECT_TRUE(Settled());
    win->Refresh();
    EXPECT_EQ(win->GetBreakpointAtSrcLoc(Loc(c.Loc)).State, BP_STATE_ON);

    // Clearing uses the list job even for one address: main.c:8 is set by JT_SET_BP but cleared by
    // JT_CLEAR_BPS with a list of one.
    const std::vector<POSTED> clear = Posts([&] { win->ClearSrcBreakpoint(Loc(c.Loc)); });
    ASSERT_EQ(clear.size(), 1u);
    EXPECT_EQ(clear[0].Type, static_cast<U32>(JT_CLEAR_BPS));
    EXPECT_EQ(clear[0].Addrs, starts);
    EXPECT_TRUE(Settled());
    win->Refresh();
    EXPECT_FALSE(CBreakpointWindow::IsSet(win->GetBreakpointAtSrcLoc(Loc(c.Loc))));
    // The probe's own list has to be empty too, which also gives the next case a fresh start.
    EXPECT_EQ(dev->BpListGetCount(), 0u);
  }
}

TEST_F(BreakpointOperations, LineWithoutCodeKeepsItsBreakpointWithoutJobAndClearsWithAllOnes) {
  const CSrcLoc loc = Loc("compute.c:26");
  ASSERT_TRUE(loc.IsValid());
  EXPECT_TRUE(Posts([&] { win->SetSrcBreakpoint(loc, BP_STATE_ON, BP_TYPE_ANY); }).empty());
  EXPECT_EQ(OutstandingBreakpointJobs, 0);
  // No Refresh comes before this query and no job was posted, so the answer can only come from the
  // window's own record of the line.
  EXPECT_TRUE(CBreakpointWindow::IsSet(win->GetBreakpointAtSrcLoc(loc)));

  const std::vector<POSTED> clear = Posts([&] { win->ClearSrcBreakpoint(loc); });
  ASSERT_EQ(clear.size(), 1u);
  EXPECT_EQ(clear[0].Type, static_cast<U32>(JT_CLEAR_BP));
  // There is no address to clear, so the job carries all ones in 32 bits; the 64-bit ~0ull used
  // elsewhere for "no address" would not compare equal.
  EXPECT_EQ(clear[0].A1, 0xFFFFFFFFull);
  EXPECT_EQ(OutstandingBreakpointJobs, 1);
  EXPECT_TRUE(Settled());
  EXPECT_FALSE(CBreakpointWindow::IsSet(win->GetBreakpointAtSrcLoc(loc)));
}

TEST_F(BreakpointOperations, StatesAboveOnHiddenPostNothing) {
  for (BP_STATES state : {BP_STATE_MIXED, BP_STATE_UNKNOWN}) {
    EXPECT_TRUE(Posts([&] { win->PostSetBreakpoint(0x66, state, BP_TYPE_ANY); }).empty()) << state;
    EXPECT_EQ(OutstandingBreakpointJobs, 0);
  }
  // BP_STATE_OFF is a state that can be posted, unlike the two above, and the requested
  // implementation travels in the third input.
  const std::vector<POSTED> hidden = Posts([&] { win->PostSetBreakpoint(0x66, BP_STATE_OFF, BP_TYPE_HARD); });
  ASSERT_EQ(hidden.size(), 1u);
  EXPECT_EQ(hidden[0].A3, static_cast<U64>(BP_TYPE_HARD));
}

TEST_F(BreakpointOperations, DisabledDataBreakpointsAreEnabledOneJobEach) {
  const U64 base = Sym("history");
  std::vector<WP> records;
  for (int i = 0; i < 4; ++i) {
    // The records lie 4 bytes apart, at base, base + 4, base + 8 and base + 12, so each has an
    // address of its own to be recognised by below.
    records.push_back(DataBp(base + 4 * i, BP_STATE_DISABLED));
  }
  // The size given to MakeJob is in bytes while input1 counts records; the two must describe the
  // same array.
  DEVICE_JOB job = MakeJob(JT_SET_WPS, {static_cast<U32>(records.size() * sizeof(WP))});
  memcpy(job.param[0], records.data(), records.size() * sizeof(WP));
  job.input1 = records.size();
  RunCounted(job);
  win->Refresh();
  ASSERT_EQ(win->BreakpointsModel->GetDataBreakpoints().size(), 4);

  const std::vector<POSTED> posts = Posts([&] { win->EnableAllDataBreakpoints(); });
  ASSERT_EQ(posts.size(), 4u);
  for (size_t i = 0; i < posts.size(); ++i) {
    EXPECT_EQ(posts[i].Type, static_cast<U32>(JT_SET_WPS));
    EXPECT_EQ(posts[i].A1, 1u);
    ASSERT_EQ(posts[i].Wps.size(), 1u);
    // Posts returns the jobs in posting order, so this also checks that the records are enabled in
    // the order of the model.
    EXPECT_EQ(posts[i].Wps[0].Address, base + 4 * i);
    EXPECT_EQ(posts[i].Wps[0].State, BP_STATE_ON);
  }
  EXPECT_EQ(OutstandingBreakpointJobs, 4);
  // The model takes the new states only when it reloads the probe thread's tables.
  for (const CWatchpoint& wp : win->BreakpointsModel->GetDataBreakpoints())
    EXPECT_EQ(wp.State, BP_STATE_DISABLED);
  EXPECT_TRUE(Settled());
}

TEST_F(BreakpointOperations, OnlyCountedJobsMoveTheCounterAndFailuresCountDown) {
  DEVICE_JOB reset = MakeJob(JT_RESET_BPS);
  Run(reset);
  EXPECT_EQ(OutstandingBreakpointJobs, 0);
  const std::vector<POSTED> vc = Posts([&] { win->RewriteVectorCatch(); });
  ASSERT_EQ(vc.size(), 1u);
  EXPECT_EQ(vc[0].Type, static_cast<U32>(JT_WRITE_VECTOR_CATCH));
  EXPECT_EQ(OutstandingBreakpointJobs, 0);
  // Once the vector catch job has completed the counter must still be 0; counting down for a job
  // that was never counted up would leave -1.
  DrainAll();
  EXPECT_EQ(OutstandingBreakpointJobs, 0);

  // A failed completion counts down like a successful one.
  ++OutstandingBreakpointJobs;
  // This job never enters a ring. It goes straight to the completion handler, and the increment
  // above takes the place of the count that posting would have added.
  DEVICE_JOB failed = MakeJob(JT_SET_WPS);
  failed.status = JOB_STATUS_FAILED;
  win->OnDeviceJobProcessed(&failed);
  EXPECT_EQ(OutstandingBreakpointJobs, 0);
}

TEST_F(BreakpointOperations, ScriptWaitReturnsOnceThePostsCompleteAndAfterARefusal) {
  // With nothing outstanding the script's wait has to succeed at once.
  EXPECT_FALSE(win->IsUpdating());
  EXPECT_TRUE(_WaitForBpWinUpdateComplete());

  // The posts alternate On, Off, On, Off, On, so five jobs for one address are in flight when the
  // wait begins.
  for (int i = 0; i < 5; ++i) win->PostSetBreakpoint(0x66, i % 2 ? BP_STATE_OFF : BP_STATE_ON, BP_TYPE_ANY);
  EXPECT_TRUE(win->IsUpdating());
  EXPECT_TRUE(_WaitForBpWinUpdateComplete());
  EXPECT_EQ(OutstandingBreakpointJobs, 0);

  // A full ring refuses the next job: its count is taken back, so the wait still ends.
  {
    // Without the pause the probe thread would free slots while the loop fills them, and the ring
    // might never be full.
    ProbePause pause;
    int queued = 0;
    // Each accepted post raises the count together with queued. The first refusal leaves the count
    // one behind and ends the loop; otherwise the ring size ends it.
    while (queued < static_cast<int>(DEVICE_JOB_RING_SIZE) && OutstandingBreakpointJobs == queued) {
      win->PostSetBreakpoint(0x66, BP_STATE_OFF, BP_TYPE_ANY);
      ++queued;
    }
    const I32 before = OutstandingBreakpointJobs;
    win->PostSetBreakpoint(0x66, BP_STATE_OFF, BP_TYPE_ANY);
    EXPECT_EQ(OutstandingBreakpointJobs, before);
    EXPECT_TRUE(Logged(QStringLiteral("was not scheduled")));
  }
  // Either wait may be the one that sees the full ring through; the next line then requires the
  // settled state in both cases.
  EXPECT_TRUE(_WaitForBpWinUpdateComplete() || Settled());
  EXPECT_TRUE(Settled());
}

TEST_F(BreakpointOperations, RefusedDataEventIsReportedAtEveryRefresh) {
  const U64 base = Sym("history");
  std::vector<WP> records;
  for (int i = 0; i < 8; ++i) {
    records.push_back(DataBp(base + 4 * i, BP_STATE_ON));
  }
  DEVICE_JOB job = MakeJob(JT_SET_WPS, {static_cast<U32>(records.size() * sizeof(WP))});
  memcpy(job.param[0], records.data(), records.size() * sizeof(WP));
  job.input1 = records.size();
  RunCounted(job);
  U64 refused = ~0ull;
  // A nonzero Result on a record in use marks the refusal. The first such address is kept, since
  // the message checked below names a single address.
  for (const WP& wp : dev->WpListCopy())
    if (wp.InUse && wp.Result != 0 && refused == ~0ull) refused = wp.Address;
  // With enough comparators for all eight nothing would be refused, and the rest of the test would
  // have no message to look for.
  ASSERT_NE(refused, ~0ull) << "the board has a comparator for each of 8 data breakpoints";
  const QString text = QStringLiteral("Error setting data breakpoint @ 0x") +
                       QString::number(refused, 16).toUpper() +
                       QStringLiteral(": no more address comparison units");
  // Clearing the warnings before each round makes the second one prove that the message is
  // repeated and not logged just once.
  for (int refresh = 0; refresh < 2; ++refresh) {
    ClearWarnings();
    win->Refresh();
    EXPECT_TRUE(Logged(text)) << refresh << " " << text.toStdString();
  }
}

TEST_F(ManyAddressOperations, LimitOf256AddressesPerSourceLine) {
  const QList<U64> starts256 = LineStarts(QStringLiteral("manybp.c"), 13, "cm4_manybp");
  const QList<U64> starts257 = LineStarts(QStringLiteral("manybp.c"), 17, "cm4_manybp");
  ASSERT_EQ(starts256.size(), 256);
  ASSERT_EQ(starts257.size(), 257);
  EXPECT_EQ(CBreakpointWindow::GetSrcLocBreakableAddrs(Loc("manybp.c:13")), starts256);

  const std::vector<POSTED> set =
      Posts([&] { win->SetSrcBreakpoint(Loc("manybp.c:13"), BP_STATE_ON, BP_TYPE_ANY); });
  ASSERT_EQ(set.size(), 1u);
  EXPECT_EQ(set[0].Type, static_cast<U32>(JT_SET_BPS));
  EXPECT_EQ(set[0].Addrs, starts256);
  EXPECT_TRUE(Settled());

  ClearWarnings();
  // One address too many refuses the whole line: no job, no record in the window, and nothing to
  // post when it is cleared, unlike a line without code, whose clear does post a job.
  EXPECT_TRUE(Posts([&] { win->SetSrcBreakpoint(Loc("manybp.c:17"), BP_STATE_ON, BP_TYPE_ANY); }).empty());
  EXPECT_TRUE(Logged(QStringLiteral("Cannot set source breakpoint: too many derived breakpoints")));
  EXPECT_FALSE(CBreakpointWindow::IsSet(win->GetBreakpointAtSrcLoc(Loc("manybp.c:17"))));
  EXPECT_TRUE(Posts([&] { win->ClearSrcBreakpoint(Loc("manybp.c:17")); }).empty());
  EXPECT_EQ(OutstandingBreakpointJobs, 0);
}

TEST_F(ManyAddressOperations, EnableAllPostsSetJobsForDisabledUserBreakpoints) {
  const QList<U64> three = LineStarts(QStringLiteral("manybp.c"), 21, "cm4_manybp");
  ASSERT_EQ(three.size(), 3);
  const U64 main = Sym("main");
  const U64 many = Sym("many256");
  const U64 other = Sym("many257");
  win->SetSrcBreakpoint(Loc("manybp.c:21"), BP_STATE_DISABLED, BP_TYPE_ANY);
  EXPECT_TRUE(Settled());
  SetBp(many, BP_STATE_DISABLED);
  SetBp(other, BP_STATE_DISABLED);
  // This one is already on, so it must not appear among the posts.
  SetBp(main, BP_STATE_ON);
  win->Refresh();

  const I32 before = OutstandingBreakpointJobs;
  const std::vector<POSTED> posts = Posts([&] { win->EnableAllBreakpoints(); });
  // One job for the source breakpoint with its three addresses and one for each of the two
  // disabled address breakpoints.
  ASSERT_EQ(posts.size(), 3u);
  EXPECT_EQ(posts[0].Type, static_cast<U32>(JT_SET_BPS));
  EXPECT_EQ(posts[0].Addrs, three);
  QList<U64> single;
  for (const POSTED& p : posts) {
    EXPECT_EQ(p.A2, static_cast<U64>(BP_STATE_ON));
    if (p.Type == JT_SET_BP) single.append(p.A1);
  }
  // The order of the two address breakpoints is left open, so both lists are sorted before they
  // are compared.
  std::sort(single.begin(), single.end());
  QList<U64> expected = {many, other};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(single, expected);
  EXPECT_EQ(OutstandingBreakpointJobs, before + 3);
  EXPECT_TRUE(Settled());
  EXPECT_EQ(OutstandingBreakpointJobs, before);
}

}  // namespace
