// Ranges of program files mapped into memory, and the guard that keeps their readers alive when a file is
// cut short on disk: a page past the file's new end faults (SIGBUS), and the guard answers the fault with a
// page of zeros and marks the file as changed, which its next read reports. A fault anywhere else goes on to
// the handler that was installed before the guard (the crash handler, or the default action).
#pragma once

#include <atomic>
#include <cstddef>

// Registers [start, start + size), part of a mapping of a file; changed is set when one of its pages faults.
// The guard is installed with the first range. False when no more ranges can be held: the caller reads the
// bytes instead of mapping them.
bool MappedBytes_Register(void* start, size_t size, std::atomic<bool>* changed);
// Forgets the ranges that lie inside [start, start + size), before that memory is unmapped.
void MappedBytes_Unregister(void* start, size_t size);
