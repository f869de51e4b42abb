// The device data manager against the simulated Cortex-M4 board with the Arm core support plug-in: reads
// from many requesters coalesced into few probe reads (counted at the simulated probe), answers from the
// caches, invalidation by halts, steps, resets and writes, per-byte statuses of unmapped memory, requests
// that end however their reads end, registers and symbol values.
#include "data_manager_fixture.h"
#include "target/device_session.h"

namespace {

using namespace dmtest;

TEST_F(DataManager, OverlappingReadsOfManyRequestersCostOneProbeReadPerUnknownStretch) {
  Fill(RamBase + 0x100, 0x300, 0x11);
  Requester a, b, c;
  const uint64_t reads = ProbeReadsOf([&] {
    ProbePause pause;  // every request is made before the first read runs
    EXPECT_EQ(dm->ReadMemDataAsync(&a, RamBase + 0x100, 0x100, nullptr, 0, 0, 0, 3), DATA_STATUS_REQUESTED);
    EXPECT_EQ(dm->ReadMemDataAsync(&b, RamBase + 0x180, 0x100, nullptr, 0, 0, 0, 3), DATA_STATUS_REQUESTED);
    EXPECT_EQ(dm->ReadMemDataAsync(&c, RamBase + 0x100, 0x200, nullptr, 0, 0, 0, 3), DATA_STATUS_REQUESTED);
    // the same request again: already pending, nothing more is read
    EXPECT_EQ(dm->ReadMemDataAsync(&a, RamBase + 0x100, 0x100, nullptr, 0, 0, 0, 3), DATA_STATUS_REQUESTED);
    EXPECT_EQ(dm->GetPendingCount(), 3);
    const std::vector<std::pair<U64, U64>> expected = {
        {RamBase + 0x100, 0x100}, {RamBase + 0x200, 0x80}, {RamBase + 0x280, 0x80}};
    EXPECT_EQ(QueuedReads(), expected);
  });
  EXPECT_EQ(reads, 3u);
  EXPECT_EQ(dm->GetPendingCount(), 0);
  for (auto* r : {&a, &b, &c}) {
    ASSERT_EQ(r->mem.size(), 1u) << "each requester is answered once";
    const auto& m = r->mem[0];
    EXPECT_EQ(m.data, Raw(m.address, static_cast<U32>(m.data.size())));
    EXPECT_EQ(m.statuses, std::vector<U8>(m.data.size(), 0));
  }
  // Asked again while halted: answered at once from the cache, without a probe read.
  Requester d;
  EXPECT_EQ(ProbeReadsOf([&] {
              EXPECT_EQ(dm->ReadMemDataAsync(&d, RamBase + 0x140, 0x1C0, nullptr, 0, 0, 0, 3),
                        DATA_STATUS_VALID);
            }),
            0u);
  ASSERT_EQ(d.mem.size(), 1u);
  EXPECT_EQ(d.mem[0].data, Raw(RamBase + 0x140, 0x1C0));
  std::vector<U8> sync(0x40), st(0x40);
  EXPECT_EQ(ProbeReadsOf([&] {
              EXPECT_EQ(dm->ReadMemData(RamBase + 0x200, nullptr, 0x40, 0, 0, 0, sync.data(), st.data()),
                        0x40u);
            }),
            0u);
  EXPECT_EQ(sync, Raw(RamBase + 0x200, 0x40));
}

// How the unknown stretches of a range become read jobs, with the cache's statuses set up beforehand.
TEST_F(DataManager, UnknownStretchesBecomeAtMostFiveReadsAndOneOfTheWholeRange) {
  struct Case {
    const char* what;
    std::vector<std::pair<U32, U32>> known;  // {offset, size} cached valid before the read
    U32 offset, size;
    std::vector<std::pair<U64, U64>> reads;  // {offset, size}
  };
  const Case cases[] = {
      {"all unknown", {}, 0x10, 0x40, {{0x10, 0x40}}},
      {"a hole in the middle", {{0x10, 0x10}, {0x30, 0x20}}, 0x10, 0x40, {{0x20, 0x10}}},
      {"a 2-byte stretch at an odd address is read as 4 bytes from the even one below",
       {{0x10, 0x3}, {0x15, 0x10}},
       0x10,
       0x15,
       {{0x12, 0x4}}},
      {"six holes: five stretches and the whole range",
       {{0x00, 4}, {0x08, 4}, {0x10, 4}, {0x18, 4}, {0x20, 4}, {0x28, 4}},
       0x00,
       0x30,
       {{0x04, 4}, {0x0C, 4}, {0x14, 4}, {0x1C, 4}, {0x24, 4}, {0x00, 0x30}}},
      {"five holes: five stretches only",
       {{0x00, 4}, {0x08, 4}, {0x10, 4}, {0x18, 4}, {0x20, 4}},
       0x00,
       0x28,
       {{0x04, 4}, {0x0C, 4}, {0x14, 4}, {0x1C, 4}, {0x24, 4}}},
  };
  const U64 base = RamBase + 0x1000;
  Fill(base, 0x100, 0x40);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dm->InvalidateAll();
    const std::vector<U8> raw = Raw(base, 0x100);
    for (const auto& k : c.known)
      DataManager_GetCacheHooks().MemWrite(nullptr, base + k.first, k.second, raw.data() + k.first, nullptr);
    Requester r;
    {
      ProbePause pause;
      EXPECT_EQ(dm->ReadMemDataAsync(&r, base + c.offset, c.size, nullptr, 0, 0, 0, 3),
                DATA_STATUS_REQUESTED);
      std::vector<std::pair<U64, U64>> expected;
      for (const auto& e : c.reads) expected.emplace_back(base + e.first, e.second);
      EXPECT_EQ(QueuedReads(), expected);
    }
    DrainAll();
    ASSERT_EQ(r.mem.size(), 1u);
    EXPECT_EQ(r.mem[0].data, std::vector<U8>(raw.begin() + c.offset, raw.begin() + c.offset + c.size));
  }
}

// What moves the target, or writes it, makes the next read go to the probe again; a read of the same
// data in between costs nothing.
TEST_F(DataManager, HaltStepResetAndWriteInvalidateTheCaches) {
  const U64 address = RamBase + 0x2000;
  Fill(address, 0x40, 0x21);
  auto readOnce = [&](Requester* r) {
    return ProbeReadsOf([&] { dm->ReadMemDataAsync(r, address, 0x40, nullptr, 0, 0, 0, 3); });
  };
  struct Case {
    const char* what;
    std::function<void()> event;
  };
  const Case cases[] = {
      {"step",
       [&] {
         DEVICE_JOB job = MakeJob(JT_STEP_INST);
         Run(job);
       }},
      {"reset",
       [&] {
         DEVICE_JOB job = MakeJob(JT_RESET);
         job.input1 = RM_RESET_HALT;
         Run(job);
       }},
      {"memory write",
       [&] {
         const U8 bytes[4] = {1, 2, 3, 4};
         EXPECT_EQ(dm->WriteMemData(address + 8, 4, bytes, 0, 0, nullptr), 0);
         DrainAll();
       }},
      {"resume and halt",
       [&] {
         // On a loaded machine the program may reach its own halt before a poll sees it running.
         const U32 stopBefore = Device_GetStopId();
         DEVICE_JOB go = MakeJob(JT_CONTINUE);
         ASSERT_EQ(device->ScheduleJob(&go, 3), 0);
         ASSERT_TRUE(DrainUntil([&] { return device->IsRunningFlag() || Device_GetStopId() != stopBefore; }));
         device->SetUserHaltRequested();
         DEVICE_JOB halt = MakeJob(JT_HALT);
         ASSERT_EQ(device->ScheduleJob(&halt, 3), 0);
         ASSERT_TRUE(DrainUntil([&] { return device->IsHaltedFlag(); }));
         // The halt job of a running target stays the current job until another one runs.
         Command("SimRealTimePacing=0");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Requester warm;
    readOnce(&warm);
    Requester again;
    EXPECT_EQ(readOnce(&again), 0u) << "cached";
    c.event();
    DrainAll();
    Requester after;
    EXPECT_EQ(readOnce(&after), 1u);
    ASSERT_EQ(after.mem.size(), 1u);
    EXPECT_EQ(after.mem[0].data, Raw(address, 0x40)) << "the target's bytes after the event";
  }
}

// Unmapped bytes read with status 1 and as 0, never as bytes an earlier halt left in the cache; a failed
// read answers its requesters and leaves nothing pending, and the failure is final until the target moves.
TEST_F(DataManager, UnmappedMemoryGivesPerByteStatusAndNoStaleBytes) {
  struct Case {
    const char* what;
    U64 address;
    U32 size;
    U32 validBytes;
  };
  const Case cases[] = {
      {"wholly unmapped", Unmapped, 16, 0},
      {"straddling the end of RAM", RamEnd - 8, 16, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Bytes of an earlier halt in the cache's pages, no longer valid.
    const std::vector<U8> old(c.size, 0xAB);
    DataManager_GetCacheHooks().MemWrite(nullptr, c.address, c.size, old.data(), nullptr);
    dm->OnDeviceHaltDone(0, HR_HALT);
    Requester r, s;
    {
      ProbePause pause;
      EXPECT_EQ(dm->ReadMemDataAsync(&r, c.address, c.size, nullptr, 0, 0, 0, 3), DATA_STATUS_REQUESTED);
      EXPECT_EQ(dm->ReadMemDataAsync(&s, c.address + 4, 4, nullptr, 0, 0, 0, 3), DATA_STATUS_REQUESTED);
    }
    DrainAll();
    EXPECT_EQ(dm->GetPendingCount(), 0);
    ASSERT_EQ(r.mem.size(), 1u);
    ASSERT_EQ(s.mem.size(), 1u);
    std::vector<U8> expectedStatus(c.size, DATA_STATUS_FAILED);
    std::fill(expectedStatus.begin(), expectedStatus.begin() + c.validBytes, DATA_STATUS_VALID);
    EXPECT_EQ(r.mem[0].statuses, expectedStatus);
    for (U32 i = c.validBytes; i < c.size; ++i) EXPECT_EQ(r.mem[0].data[i], 0) << i;
    // Final until the target moves: no second probe read.
    Requester t;
    EXPECT_EQ(ProbeReadsOf([&] {
                EXPECT_EQ(dm->ReadMemDataAsync(&t, c.address, c.size, nullptr, 0, 0, 0, 3),
                          DATA_STATUS_FAILED);
              }),
              0u);
    // The synchronous read as well: statuses per byte, failed bytes 0.
    dm->InvalidateAll();
    std::vector<U8> data(c.size, 0xEE), st(c.size, 9);
    EXPECT_EQ(dm->ReadMemData(c.address, nullptr, c.size, 0, 0, 0, data.data(), st.data()), c.validBytes);
    EXPECT_EQ(st, expectedStatus);
    for (U32 i = c.validBytes; i < c.size; ++i) EXPECT_EQ(data[i], 0) << i;
  }
}

TEST_F(DataManager, RequesterGoingAwayReleasesItsRangeForTheNextReader) {
  const U64 address = RamBase + 0x3000;
  Fill(address, 0x20, 0x61);
  Requester next;
  {
    ProbePause pause;
    auto gone = std::make_unique<Requester>();
    EXPECT_EQ(dm->ReadMemDataAsync(gone.get(), address, 0x20, nullptr, 0, 0, 0, 3), DATA_STATUS_REQUESTED);
    EXPECT_EQ(CacheStatus(address, 0x20), DATA_STATUS_REQUESTED);
    gone.reset();
    EXPECT_EQ(dm->GetPendingCount(), 0);
    EXPECT_EQ(CacheStatus(address, 0x20), DATA_STATUS_UNKNOWN);
    // The next reader asks again instead of waiting for a read nobody waits for.
    EXPECT_EQ(dm->ReadMemDataAsync(&next, address, 0x20, nullptr, 0, 0, 0, 3), DATA_STATUS_REQUESTED);
    EXPECT_EQ(QueuedReads().size(), 2u);
  }
  DrainAll();
  ASSERT_EQ(next.mem.size(), 1u);
  EXPECT_EQ(next.mem[0].data, Raw(address, 0x20));
  EXPECT_EQ(dm->GetPendingCount(), 0);
}

TEST_F(DataManager, WhileNotConnectedTheCacheAnswersAtOnce) {
  DEVICE_JOB job = MakeJob(JT_DISCONNECT);
  Run(job);
  ASSERT_FALSE(device->IsConnected());
  const U8 bytes[4] = {9, 8, 7, 6};
  EXPECT_EQ(dm->WriteMemData(RamBase, 4, bytes, 0, 0, nullptr), 4);
  Requester r;
  EXPECT_EQ(dm->ReadMemDataAsync(&r, RamBase, 8, nullptr, 0, 0, 0, 3), DATA_STATUS_UNKNOWN);
  ASSERT_EQ(r.mem.size(), 1u);
  EXPECT_EQ(r.mem[0].statuses, (std::vector<U8>{0, 0, 0, 0, 3, 3, 3, 3}));
  EXPECT_EQ(r.mem[0].data, (std::vector<U8>{9, 8, 7, 6, 0, 0, 0, 0}));
  U64 value = 0;
  EXPECT_EQ(dm->ReadMemValue(RamBase, 4, 0, &value), 4);
  EXPECT_EQ(value, 0x06070809u);
  EXPECT_EQ(dm->GetPendingCount(), 0);
}

TEST_F(DataManager, RegistersAreReadOnceAndAnsweredFromTheCache) {
  const U32 indices[] = {QUORIX_ARM_REG_R0, QUORIX_ARM_REG_R0 + 1, QUORIX_ARM_REG_SP, QUORIX_ARM_REG_PC};
  std::vector<U64> expected(4);
  {
    ProbePause pause;
    std::vector<U8> st(4);
    ASSERT_GE(QUORIXARM_ReadRegs(indices, expected.data(), st.data(), 4), 0);
  }
  Requester r;
  // The register window's protocol: answer from the cache, else request and read.
  EXPECT_EQ(dm->AnswerRegsFromCache(4, indices, &r), DATA_STATUS_UNKNOWN);
  {
    ProbePause pause;
    dm->AddPendingRequest(CDeviceDataManager::MakeRegsRequest(&r, 4, indices));
    dm->ScheduleRegReads(4, indices);
    dm->ScheduleRegReads(4, indices);  // already requested: no second job
    EXPECT_GE(device->FindQueuedJob(JT_READ_REGS, 4, 0), 0);
    EXPECT_EQ(device->FindQueuedJob(JT_READ_REGS, 4, 1), -1);
  }
  DrainAll();
  ASSERT_EQ(r.regs.size(), 1u);
  EXPECT_EQ(r.regs[0].second, expected);
  EXPECT_EQ(r.regStatuses[0], std::vector<U8>(4, 0));
  EXPECT_EQ(dm->GetPendingCount(), 0);
  std::vector<U64> values(4);
  EXPECT_EQ(dm->ReadRegs(4, indices, values.data(), nullptr), 0);
  EXPECT_EQ(values, expected);
  EXPECT_EQ(dm->AnswerRegsFromCache(4, indices, &r), DATA_STATUS_VALID);
  // A step makes them unknown again.
  DEVICE_JOB step = MakeJob(JT_STEP_INST);
  Run(step);
  EXPECT_EQ(dm->AnswerRegsFromCache(4, indices, &r), DATA_STATUS_UNKNOWN);
}

TEST_F(DataManager, SymbolValuesFromMemoryRegistersAndConstants) {
  const U64 address = RamBase + 0x4000;
  {
    ProbePause pause;
    const U32 word = 0xCAFE1234;
    ASSERT_EQ(QUORIX_WriteMemEx_64(address, 4, &word, 0), 4);
  }
  ELF_SYM_LOC mem = {};
  mem.count = 1;
  mem.pieces[0].kind = ELF_LOC_ADDR;
  mem.pieces[0].address = address;
  ELF_SYM_LOC reg = {};
  reg.count = 1;
  reg.pieces[0].kind = ELF_LOC_REG;
  reg.pieces[0].reg = 13;  // SP
  ELF_SYM_LOC constant = {};
  constant.count = 1;
  constant.pieces[0].kind = ELF_LOC_CONST;
  const U64 c = 0x77;
  memcpy(constant.pieces[0].value, &c, 8);
  ELF_SYM_LOC frame = {};
  frame.count = 1;
  frame.pieces[0].kind = ELF_LOC_SP_OFFSET;
  U64 sp = 0;
  {
    ProbePause pause;
    U8 st = 0;
    const U32 index = QUORIX_ARM_REG_SP;
    ASSERT_GE(QUORIXARM_ReadRegs(&index, &sp, &st, 1), 0);
  }
  Requester r;
  EXPECT_EQ(dm->ReadSymDataAsync(&r, constant, 1, 0, nullptr), DATA_STATUS_VALID);
  EXPECT_EQ(dm->ReadSymDataAsync(&r, frame, 4, 0, nullptr), DATA_STATUS_FAILED) << "needs a frame";
  EXPECT_EQ(dm->ReadSymDataAsync(&r, mem, 9, 0, nullptr), DATA_STATUS_FAILED) << "more than 8 bytes";
  EXPECT_EQ(dm->ReadSymDataAsync(&r, mem, 4, 0, nullptr), DATA_STATUS_REQUESTED);
  EXPECT_EQ(dm->ReadSymDataAsync(&r, reg, 4, 0, nullptr), DATA_STATUS_REQUESTED);
  DrainAll();
  EXPECT_EQ(r.symValues, (std::vector<U64>{0x77, 0xCAFE1234, sp & 0xFFFFFFFF}));
  EXPECT_EQ(dm->GetPendingCount(), 0);
  U8 value[8] = {};
  EXPECT_EQ(dm->ReadSymData(mem, 2, nullptr, value), 0);
  EXPECT_EQ(value[0] | value[1] << 8, 0x1234);
  ELF_SYM_LOC bad = mem;
  bad.pieces[0].address = Unmapped;
  EXPECT_EQ(dm->ReadSymData(bad, 4, nullptr, value), -1);
  EXPECT_EQ(dm->ReadSymDataAsync(&r, bad, 4, 0, nullptr), DATA_STATUS_FAILED) << "failure cached as final";
  // Written through a job, read back after the write invalidated the cache.
  const U8 bytes[4] = {0x78, 0x56, 0x34, 0x12};
  EXPECT_EQ(dm->WriteSymDataAsync(mem, 4, nullptr, 0, bytes), 0);
  DrainAll();
  EXPECT_EQ(dm->ReadSymData(mem, 4, nullptr, value), 0);
  EXPECT_EQ(memcmp(value, bytes, 4), 0);
}

// A read the probe thread ran before a write of the same register or bytes, whose completion is delivered
// after the write ran but before the write's own completion, must not put the old value back in the cache:
// the read that follows (Target.GetReg right after Target.SetReg) gives the written value, and the window
// that asked is answered with it. The interleaving is forced: both jobs are queued while the probe thread
// waits (the read's ring runs first), and only the read's completion is delivered before the read.
TEST_F(DataManager, AReadOlderThanAWriteLeavesNoOldValueInTheCache) {
  const U32 r1 = QUORIX_ARM_REG_R0 + 1;
  const U64 address = RamBase + 0x3000;
  struct Case {
    const char* what;
    std::function<void(Requester*)> requestAndWrite;  // called while the probe thread waits
    std::function<U64()> readNow;
    std::function<U64(const Requester&)> answered;
  };
  const Case cases[] = {
      {"register",
       [&](Requester* window) {
         dm->AddPendingRequest(CDeviceDataManager::MakeRegsRequest(window, 1, &r1));
         dm->ScheduleRegReads(1, &r1);
         const U64 value = 0x1234;
         ASSERT_EQ(device->WriteRegsAsync(1, &r1, &value), 0);
       },
       [&] {
         U64 v = 0;
         EXPECT_EQ(dm->ReadRegs(1, &r1, &v, nullptr), 0);
         return v;
       },
       [](const Requester& w) -> U64 { return w.regs.empty() ? ~0ull : w.regs.back().second[0]; }},
      {"memory",
       [&](Requester* window) {
         EXPECT_EQ(dm->ReadMemDataAsync(window, address, 4, nullptr, 0, 0, 0, 3), DATA_STATUS_REQUESTED);
         const U8 bytes[4] = {0x34, 0x12, 0, 0};
         ASSERT_EQ(device->WriteMemAsync(address, 4, bytes, 0, 0, nullptr), 0);
       },
       [&] {
         U64 v = 0;
         EXPECT_EQ(dm->ReadMemValue(address, 4, 0, &v), 4);
         return v;
       },
       [](const Requester& w) -> U64 {
         if (w.mem.empty()) return ~0ull;
         U32 v = 0;
         memcpy(&v, w.mem.back().data.data(), 4);
         return static_cast<U64>(v);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      ProbePause pause;
      const U64 zero = 0;
      U8 st = 0;
      ASSERT_GE(QUORIXARM_WriteRegs(&r1, &zero, &st, 1), 0);
      const U32 word = 0;
      ASSERT_EQ(QUORIX_WriteMemEx_64(address, 4, &word, 0), 4);
    }
    dm->InvalidateAll();
    Requester window;
    {
      ProbePause pause;
      c.requestAndWrite(&window);
    }
    ASSERT_EQ(Wait_Until(
                  [] {
                    return TargetToGUI_HasJobCompletion(JT_WRITE_REGS) ||
                                   TargetToGUI_HasJobCompletion(JT_WRITE_MEM)
                               ? 1
                               : 0;
                  },
                  120000, false),
              WAIT_DONE);
    // Up to and including the read's completion; the write's stays queued.
    for (bool delivered = false; !delivered;) {
      DEVICE_EVENT e;
      static char text[DEVICE_EVENT_TEXT_MAX + 1];
      TargetToGUI_PopEvent(&e, text);
      ASSERT_NE(e.kind, DEVICE_EVENT_NONE);
      if (e.kind == DEVICE_EVENT_JOB_PROCESSED) {
        const U32 type = reinterpret_cast<const DEVICE_JOB*>(e.value1)->type;
        ASSERT_TRUE(type == JT_READ_REGS || type == JT_READ_MEM) << Job_GetTypeName(type);
        delivered = true;
      }
      TargetToGUI_DispatchEvent(&e, text);
    }
    EXPECT_EQ(c.readNow(), 0x1234u);
    DrainAll();
    EXPECT_EQ(c.answered(window), 0x1234u) << "the window is answered with the written value";
    EXPECT_EQ(dm->GetPendingCount(), 0);
  }
}

TEST(DataManagerZones, NoneEmptyAndDefaultAreOneZone) {
  TestApp();
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {{nullptr, "", true},        {"", "Default", true},      {nullptr, "Default", true},
                        {"AHB-AP", "AHB-AP", true}, {"AHB-AP", nullptr, false}, {"AHB-AP", "Default", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(CDeviceDataManager::IsSameMemZone(c.a, c.b), c.same)
        << (c.a ? c.a : "(none)") << " / " << (c.b ? c.b : "(none)");
  }
}

}  // namespace
