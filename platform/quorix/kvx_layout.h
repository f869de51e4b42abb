/* KVX real-time transfer: the control block that a target program keeps in its RAM and that the probe
 * library finds and serves while the core runs. Plain C, shared by the library and the target-side
 * module of the test firmware. Addresses inside the block are 32-bit target addresses.
 *
 * Layout: KVX_CB_HEADER, then MaxNumUpBuffers KVX_BUFFER records (target to host), then
 * MaxNumDownBuffers records (host to target). Each buffer is a ring: the producer writes at WrOff and
 * moves it, the consumer reads at RdOff and moves it; WrOff == RdOff is empty, so a ring of N bytes
 * holds at most N - 1. The host is the consumer of up buffers and the producer of down buffers.
 *
 * The target writes acID last, so that a half-initialised block is never taken for a valid one. */
#ifndef QUORIX_KVX_LAYOUT_H
#define QUORIX_KVX_LAYOUT_H

#include <stdint.h>

#define KVX_ID "TARVEX KVX"
#define KVX_ID_SIZE 16
#define KVX_MAX_BUFFERS 16 /* per direction; a block that claims more is rejected */

/* Flags: what the target does when an up buffer is full. */
#define KVX_MODE_SKIP 0u  /* drop the whole write */
#define KVX_MODE_TRIM 1u  /* write what fits */
#define KVX_MODE_BLOCK 2u /* wait until the host has read */
#define KVX_MODE_MASK 3u

typedef struct {
  uint32_t sName;        /* address of a NUL-terminated name, 0 for none */
  uint32_t pBuffer;      /* address of the ring bytes */
  uint32_t SizeOfBuffer; /* ring size in bytes */
  uint32_t WrOff;        /* next byte the producer writes */
  uint32_t RdOff;        /* next byte the consumer reads */
  uint32_t Flags;        /* KVX_MODE_ */
} KVX_BUFFER;

typedef struct {
  char acID[KVX_ID_SIZE]; /* KVX_ID, NUL-padded */
  int32_t MaxNumUpBuffers;
  int32_t MaxNumDownBuffers;
} KVX_CB_HEADER;

#ifdef __cplusplus
static_assert(sizeof(KVX_BUFFER) == 24, "KVX buffer record size");
static_assert(sizeof(KVX_CB_HEADER) == 24, "KVX control block header size");
#else
_Static_assert(sizeof(KVX_BUFFER) == 24, "KVX buffer record size");
_Static_assert(sizeof(KVX_CB_HEADER) == 24, "KVX control block header size");
#endif

#define KVX_OFF_WROFF 12u /* offsets inside KVX_BUFFER, for the host's partial updates */
#define KVX_OFF_RDOFF 16u

#endif
