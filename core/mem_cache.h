// Target memory cache: bytes already read from the target, per memory zone of the probe, with a
// status byte per byte (0 valid, 1 read failed, 2 read requested, 3 not cached). Two back-ends behind
// one table of operations: a direct page table for 32-bit addresses and a radix tree for 64-bit ones.
// The bytes are those of one halt: at the first use after another halt (a new stop id) nothing is cached.
// No lock: the users serialise their access.
#pragma once

#include "foundation/types.h"

enum : I32 {
  MEM_STATUS_VALID = 0,
  MEM_STATUS_FAILED = 1,
  MEM_STATUS_REQUESTED = 2,
  MEM_STATUS_NOT_CACHED = 3,
};

constexpr U32 MEM_CACHE_ZONES = 16;
constexpr U32 MEM_CACHE_ZONE_NAME = 128;  // bytes of a zone name, terminator included
constexpr U32 MEM_CACHE_PAGE = 0x10000;

struct MEM_CACHE_OPS {
  void (*Create)(I32 dataEndian);
  void (*Destroy)();
  void (*InvalidateAll)();
  void (*InvalidateZone)(const char* zone);
  U32 (*Write)(const char* zone, U64 addr, U32 length, const U8* data, const U8* statuses);
  int (*WriteValue)(const char* zone, U64 addr, U32 size, const void* value);
  U32 (*SetStatus)(const char* zone, U64 addr, U32 length, I32 status);
  I32 (*Read)(const char* zone, U64 addr, U32 length, U8* data, U8* statuses);
  I32 (*ReadValue)(const char* zone, U64 addr, U32 size, void* value);
  I32 (*GetStatus)(const char* zone, U64 addr, U32 length);
  int (*FindStatus)(const char* zone, U64 addr, U32 length, I32 status, U64* found);
  I32 (*CombineStatus)(I32 a, I32 b);
};

// The back-end for an address size: 4 or less the 32-bit page table, otherwise the radix tree.
const MEM_CACHE_OPS* MemCache_GetOps(U32 addrSize);

// a when both are equal, else the worse of the two (3 over 2 over 1 over 0).
I32 MemCache_CombineStatus(I32 a, I32 b);

// Byte-reverses a value of 2, 4 or 8 bytes in place when the data is big-endian (1).
void MemCache_ToTargetOrder(I32 dataEndian, U32 size, U8* bytes);
