/* Target side of KVX: the control block "_TARVEX_KVX" with two up buffers (0 "Terminal", 1 "Echo")
 * and one down buffer (0 "Input") that a debug probe serves while the core runs. */
#ifndef FW_KVX_H
#define FW_KVX_H

#include "kvx_layout.h"

#define KVX_NUM_UP 2
#define KVX_NUM_DOWN 1

typedef struct {
    KVX_CB_HEADER header;
    KVX_BUFFER up[KVX_NUM_UP];
    KVX_BUFFER down[KVX_NUM_DOWN];
} KVX_CB;

extern KVX_CB _TARVEX_KVX;

/* Sets the block up; the identifier is written last. */
void kvx_init(void);
/* Bytes written to up buffer `index`: all or none when the ring is too full (KVX_MODE_SKIP). */
unsigned kvx_write(unsigned index, const void* data, unsigned size);
unsigned kvx_write_str(unsigned index, const char* text);
/* Bytes taken from down buffer `index`, at most `size`. */
unsigned kvx_read(unsigned index, void* data, unsigned size);

#endif
