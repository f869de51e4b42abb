// The one path through which the GUI side reads and writes target data: memory, CPU registers, named
// system registers and the values of symbols described by a data location. It keeps no data of its own
// beyond the list of pending requests: bytes live in the target memory cache and registers in the register
// value caches of the core support layer, reached through DATA_MANAGER_CACHE_HOOKS. Each request is
// answered from those caches, from the target directly, or by read jobs whose completions arrive here as a
// device-event listener and are handed on to the requester. GUI thread only.
#pragma once

#include <QByteArray>
#include <QList>
#include <vector>

#include "debuginfo/sym_loc.h"
#include "foundation/types.h"
#include "target/device_event.h"

class CDataSegment;

// Read status of bytes, registers and read results; combined, the worse wins (3 over 2 over 1 over 0).
enum DATA_READ_STATUS : I32 {
  DATA_STATUS_VALID = 0,
  DATA_STATUS_FAILED = 1,
  DATA_STATUS_REQUESTED = 2,
  DATA_STATUS_UNKNOWN = 3,
};

enum DATA_REQ_KINDS : I32 {
  DATA_REQ_MEM = 0,       // key: U64 address, U32 length, zone name (no terminator)
  DATA_REQ_REGS = 1,      // key: U8 count n, n U32 probe register indices
  DATA_REQ_SYS_REG = 2,   // key: the register name
  DATA_REQ_SYM_DATA = 3,  // key: U32 length, the ELF_SYM_LOC record, zone name
};

struct DATA_REQUEST {
  I32 kind;
  QByteArray key;
  CDeviceEventListener* requester;
};

// What the data manager needs of the core support layer's caches (and of the layers above for the rest).
// A missing entry answers as an empty cache does: memory and registers unknown (3), nothing stored.
struct DATA_MANAGER_CACHE_HOOKS {
  // Target memory cache; zone null or empty is the default zone.
  I32 (*MemRead)(const char* zone, U64 addr, U32 length, U8* data, U8* statuses);
  I32 (*MemReadValue)(const char* zone, U64 addr, U32 size, void* value);
  U32 (*MemWrite)(const char* zone, U64 addr, U32 length, const U8* data, const U8* statuses);
  int (*MemWriteValue)(const char* zone, U64 addr, U32 size, const void* value);
  U32 (*MemSetStatus)(const char* zone, U64 addr, U32 length, I32 status);
  void (*MemInvalidateAll)();
  // Register value caches by probe register index: entries (0 while they do not exist), value and
  // status of one, storing one, and every status back to 3 with the named-value ring emptied.
  U32 (*GetRegCacheSize)();
  I32 (*GetRegCacheValue)(U32 index, U64* value);
  void (*SetRegCacheEntry)(U32 index, U64 value, I32 status);
  void (*InvalidateRegCaches)();
  // The named-value ring: status of the newest entry of the name (1 without caches, 3 when none).
  I32 (*GetSysRegValue)(const char* name, U64* value);
  int (*PutSysRegValue)(const char* name, U64 value);
  // Register value of the active RTOS task's context (context 0, frame 0): -1 while no task context is
  // active, else the status of the cell (3 when there is none).
  I32 (*ReadTaskContextReg)(U32 reg, U32 size, U64* value);
  // The text of VAR_MEM_ZONE_RUNNING; empty when not set.
  QByteArray (*GetMemZoneRunning)();
  // The program image's bytes of the range that it holds, at their load addresses first, else at their
  // run addresses: copied into data with status 0; the other bytes are left alone. The bytes served.
  U32 (*ImageRead)(U64 addr, U32 length, U8* data, U8* statuses);
};

void DataManager_SetCacheHooks(const DATA_MANAGER_CACHE_HOOKS* hooks);  // null removes them
const DATA_MANAGER_CACHE_HOOKS& DataManager_GetCacheHooks();

class CDeviceDataManager : public CDeviceEventListener {
 public:
  static CDeviceDataManager* GetInstance();
  ~CDeviceDataManager() override;

  // ---- zones ----
  // The zone when not empty; else, while connected and running, VAR_MEM_ZONE_RUNNING unless empty or
  // "Default"; else none (empty).
  static QByteArray ResolveMemZone(const char* zone);
  static bool IsSameMemZone(const char* a, const char* b);
  // 0 and 1 are final; 2 and 3 only while the target is not connected.
  static bool IsFinalStatus(I32 status);

  // ---- memory ----
  // Bytes read: the size when answered from the cache. Bytes that are not valid read as 0.
  U32 ReadMemData(U64 address, const char* zone, U32 size, U32 chunkSize, I8 width, U32 flags, U8* data,
                  U8* statuses);
  // One value of 1, 2, 4 or 8 bytes in host order: the size, or the bytes read from the target (-1 on
  // failure); 0 for another size.
  int ReadMemValue(U64 address, U32 size, U32 flags, U64* value);
  // Read status: 0 or 1 answered (the requester was called), 2 pending; 1 for a zero size, no requester
  // or an inaccessible target.
  I32 ReadMemDataAsync(CDeviceEventListener* requester, U64 address, U32 size, const char* zone,
                       U32 chunkSize, I8 width, U32 flags, U32 priority);
  // While connected 0 when the write job was queued (-1 not); otherwise the bytes written into the cache.
  I64 WriteMemData(U64 address, U32 size, const U8* data, I8 width, U32 flags, const char* zone);
  // value in host order. 0; while not connected the cache's result; -1 for another size.
  int WriteMemValue(U64 address, U32 size, U64 value, U32 flags);
  void WriteMemMultipleAsync(const QList<CDataSegment*>& segments, U32 chunkSize, U32 flags,
                             const char* zone);

  I32 AnswerMemFromCache(CDeviceEventListener* requester, U64 address, U32 size, const char* zone);
  // Covers the unknown stretches of [start, start + size) with at most five read jobs (and one of the
  // whole range when more remain). false when a job was refused; its stretch is then marked failed.
  bool ScheduleMemReads(U64 start, U32 size, const char* zone, U32 chunkSize, I8 width, U32 flags,
                        U32 priority);

  // ---- registers ----
  int ReadRegs(U32 n, const U32* indices, U64* values, U8* statuses);
  int ReadSysReg(const char* name, U64* value);
  I32 AnswerRegsFromCache(U32 n, const U32* indices, CDeviceEventListener* requester);
  void ScheduleRegReads(U32 n, const U32* indices);
  I32 AnswerSysRegFromCache(const char* name, CDeviceEventListener* requester);

  // ---- symbol values ----
  int ReadSymData(const ELF_SYM_LOC& loc, U32 length, const char* zone, U8* value);
  I32 ReadSymDataAsync(CDeviceEventListener* requester, const ELF_SYM_LOC& loc, U32 length, U32 flags,
                       const char* zone);
  int WriteSymDataAsync(const ELF_SYM_LOC& loc, U32 length, const char* zone, U32 flags, const U8* value);
  I32 AnswerConstSymData(CDeviceEventListener* requester, const ELF_SYM_LOC& loc, U32 length,
                         const char* zone, U8* value);
  I32 AnswerSymDataFromCache(CDeviceEventListener* requester, const ELF_SYM_LOC& loc, U32 length,
                             const char* zone, U8* value);
  int ReadInvalidatedSymDataAsync(const ELF_SYM_LOC& loc, U32 length, U32 flags);
  I32 ReadSymPieceFromTarget(const ELF_SYM_LOC_PIECE& piece, U32 size, const char* zone, U8* value);

  // ---- pending requests ----
  int AddPendingRequest(const DATA_REQUEST& request);
  void ClearPendingRequests();
  void DropRequestsOf(CDeviceEventListener* requester);
  void RetryPendingRequests(I32 kind);
  int GetPendingCount() const { return static_cast<int>(m_pending.size()); }

  static DATA_REQUEST MakeMemRequest(CDeviceEventListener* requester, U64 address, U32 length,
                                     const char* zone);
  static DATA_REQUEST MakeRegsRequest(CDeviceEventListener* requester, U32 n, const U32* indices);
  static DATA_REQUEST MakeSysRegRequest(CDeviceEventListener* requester, const char* name);
  static DATA_REQUEST MakeSymRequest(CDeviceEventListener* requester, const ELF_SYM_LOC& loc, U32 length,
                                     const char* zone);

  // Every memory byte, register and named value back to 3.
  void InvalidateAll();

  // ---- listener ----
  void OnDeviceJobProcessed(DEVICE_JOB* job) override;
  void OnDeviceConnectDone(CONNECT_MODES) override;
  void OnDeviceDisconnectDone() override;
  void OnDeviceResetExecStateDone() override;
  void OnDeviceEndianessChanged(int, int) override;
  void OnDeviceResumeDone(RESUME_MODES) override;
  void OnDeviceHaltDone(U64, HALT_REASONS) override;
  void OnDeviceResetDone(U64, RESET_MODES) override;
  void OnDeviceStepped(U64) override;
  void OnDeviceEvalBPCondition(U64) override;
  void OnDeviceWriteAccess(bool) override;
  void OnDeviceReadMemDone(U64 address, U32 length, const char* zone, U8* data, U8* statuses) override;
  void OnDeviceReadMemFailed(U64 address, U32 length, const char* zone) override;
  void OnDeviceReadRegsDone(U32 n, U32* indices, U64* values, U8* statuses) override;
  void OnDeviceReadRegsFailed(U32 n, U32* indices) override;
  void OnDeviceReadSysRegDone(const char* name, U64 value) override;
  void OnDeviceReadSysRegFailed(const char* name) override;

 private:
  CDeviceDataManager();
  I32 ReadSymDataFromCache(const ELF_SYM_LOC& loc, U32 length, const char* zone, U8* value);
  I32 ReadSymDataFromTarget(const ELF_SYM_LOC& loc, U32 length, const char* zone, U8* value);
  void UpdateCache(bool failed, const ELF_SYM_LOC& loc, U32 length, const char* zone, const U8* value);
  void InvalidateCache(const ELF_SYM_LOC& loc, U32 length, const char* zone);
  I32 TryAnswer(const DATA_REQUEST& request);
  void ReleaseClaims(const DATA_REQUEST& request);
  bool IsStaleCompletion() const;
  bool IsReadOlderThanAWrite() const;

  QList<DATA_REQUEST> m_pending;
  // The requests being retried; a requester destroyed meanwhile is cleared here so it is not called.
  std::vector<DATA_REQUEST>* m_retrying = nullptr;
  U32 m_completionStopId = 0;                   // stop id of the completion being handled
  const DEVICE_JOB* m_completionJob = nullptr;  // the completion being handled
  bool m_inCompletion = false;
};
