// What the trace window tests share: a store filled read by read, a function map without a program file,
// the model's running-sum invariants, and preferences set for one test.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "core/trace_store.h"
#include "foundation/sys_var_ids.h"
#include "project/sys_var.h"
#include "target/device.h"
#include "ui/windows/trace/inst_trace_model.h"

// Functions of 0x100 bytes each: the handle of an address is address / 0x100 + 1; addresses from
// kNoFunction up lie in no function.
constexpr U64 kNoFunction = 0xF0000000ull;
inline ELF_SYM_HANDLE FakeFunctionAt(U64 address) { return address >= kNoFunction ? 0 : address / 0x100 + 1; }
inline void FakeRange(ELF_SYM_HANDLE function, U64* start, U64* size) {
  *start = function ? (function - 1) * 0x100 : 0;
  *size = function ? 0x100 : 0;
}
inline const TRACE_FUNC_LOOKUP kFakeLookup = {&FakeFunctionAt, &FakeRange};
// An address inside fake function n (n from 1), at instruction i.
inline U64 In(U64 n, U64 i = 0) { return (n - 1) * 0x100 + 2 * (i % 0x80); }

// Empties the store; adds reads (each newest first) as the probe thread delivers them.
inline void ResetStore() {
  ITrace_FreeBlockLayout();
  ITrace_SetMaxEntries(ITRACE_DEFAULT_MAX_ENTRIES);
}
inline void AddRead(const std::vector<U64>& pcs, I32 kind, bool first = true, bool partial = false) {
  ASSERT_EQ(ITrace_AddTraceData(pcs.size(), pcs.data(), 0, nullptr, first, partial, kind, nullptr),
            pcs.size());
}

// The model's promises after every public operation: running sums of the newer blocks, no empty block,
// every first function block at offset 0, offsets and heights by the height rules.
inline void ExpectInvariants(const CInstTraceModel& m) {
  I64 inst = 0, funcs = 0, offset = 0;
  const I64 R = m.GetRowHeight(), H = m.GetHeaderHeight();
  for (I64 b = 0; b < m.GetBlockCount(); ++b) {
    SCOPED_TRACE(testing::Message() << "block " << b);
    const TRACE_BLOCK* block = m.GetBlock(b);
    EXPECT_EQ(block->FirstInst, inst);
    EXPECT_EQ(block->FirstFuncBlock, funcs);
    EXPECT_EQ(block->Offset, offset);
    ASSERT_FALSE(block->FuncBlocks.empty());
    EXPECT_EQ(block->FuncBlocks.front().FirstInstOffset, 0);
    I64 height = 0;
    for (size_t i = 0; i < block->FuncBlocks.size(); ++i) {
      const FUNC_BLOCK& f = block->FuncBlocks[i];
      const I64 next =
          i + 1 < block->FuncBlocks.size() ? block->FuncBlocks[i + 1].FirstInstOffset : block->InstCount;
      EXPECT_GT(next, f.FirstInstOffset) << "function block " << i << " without rows";
      EXPECT_EQ(f.Offset, height);
      height += f.Expanded ? (next - f.FirstInstOffset) * R + H + 2 : H;
    }
    EXPECT_EQ(block->Height, height + (block->Kind == TRACE_BLOCK_CONTINUED ? 0 : H * 11 / 10));
    inst += block->InstCount;
    funcs += static_cast<I64>(block->FuncBlocks.size());
    offset += block->Height;
  }
  EXPECT_EQ(m.GetInstCount(), inst);
  EXPECT_EQ(m.GetFuncBlockCount(), funcs);
}

// A preference set for one test and put back afterwards.
class ScopedPref {
 public:
  ScopedPref(int id, I64 value) : m_info(SysVar_GetInfo(id)), m_old(SysVar_GetValue(m_info)) {
    SysVar_SetValue(m_info, value);
  }
  ~ScopedPref() { SysVar_SetValue(m_info, m_old); }

 private:
  const SYS_VAR_INFO* m_info;
  I64 m_old;
};

// The trace source of a test and the probe's support flag of that source: a window over an unsupported
// source counts as empty and hides its rows behind the empty-window frame.
class ScopedTraceSource {
 public:
  explicit ScopedTraceSource(I64 source = 1, bool supported = true) : m_pref(VAR_TRACE_SOURCE, source) {
    for (U32 flag : {DEVICE_HW_CAP_STRACE_ETM, DEVICE_HW_CAP_STRACE_ETB, DEVICE_HW_CAP_STRACE_OTHER})
      CDevice::GetInstance()->SetHWCapabilityFlag(flag, supported ? 1 : 0);
  }
  ~ScopedTraceSource() {
    for (U32 flag : {DEVICE_HW_CAP_STRACE_ETM, DEVICE_HW_CAP_STRACE_ETB, DEVICE_HW_CAP_STRACE_OTHER})
      CDevice::GetInstance()->SetHWCapabilityFlag(flag, 0);
  }

 private:
  ScopedPref m_pref;
};
