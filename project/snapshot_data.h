// What stands behind the snapshot entries on the project side: the item store (the selection of target
// state a save reads and the script items a load keeps), reading and writing items through the device
// data cache, the comparison of loaded flash contents with the program file, and the small text copies
// of the getters. The windows, the dialog and the register access above this layer come in through
// SNAPSHOT_DATA_HOOKS, which the program installs. GUI thread only.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "project/snapshot_file.h"

struct SNAPSHOT_DATA_HOOKS {
  // The CPU register with the register key into 8 bytes (little-endian); false when it is missing or
  // its read failed.
  bool (*ReadCpuRegister)(U32 index, U8* data);
  // Queues the write of the CPU register with the register key; false when no register has that key.
  bool (*WriteCpuRegister)(U32 index, U64 value);
  // A text for the load diagnostics of the snapshot dialog.
  void (*AddLoadWarning)(const QString& text);
};
void SnapshotData_SetHooks(const SNAPSHOT_DATA_HOOKS* hooks);  // null removes them

// ---- item store -----------------------------------------------------------------------------------------
// Items and their bytes travel together; empty bytes mean the item is read when the snapshot is written.
void SnapshotData_ClearItems();
void SnapshotData_AddItem(const CSnapshotDataItem& item, const QByteArray& bytes = QByteArray());
U32 SnapshotData_GetItemCount();

// ---- entries ----------------------------------------------------------------------------------------------
U32 SnapshotData_GetTargetItems(U32 count, CSnapshotDataItem* items);
I32 SnapshotData_ReadTargetItem(const CSnapshotDataItem* item, U8* data, U8* status,
                                SNAPSHOT_PROGRESS_FUNC progress);
// 0 written or kept, -3 skipped, -1 neither memory nor a CPU register.
I32 SnapshotData_WriteTargetItem(const CSnapshotDataItem* item, const U8* data,
                                 SNAPSHOT_PROGRESS_FUNC progress);
// The warnings for the parts of a memory region in flash whose bytes differ from the program image's.
QStringList SnapshotData_CompareWithProgram(const CSnapshotDataItem& item, const U8* data);

// Holds back, or lets through again, the completion events of memory and register writes.
void SnapshotData_SuppressWriteEvents(bool suppress);
// Target-side start and end of a load: the core's caches and the item store emptied, events held back;
// at the end events let through and, without a connection, the instruction cache refreshed from the
// restored image.
void SnapshotData_BeginLoad();
void SnapshotData_EndLoad();

// Text getters: the length in bytes; with a buffer, at most size - 1 bytes and a NUL copied.
U32 SnapshotData_CopyText(const QByteArray& text, U32 size, char* buffer);
// Info getters: nothing for a null buffer or a zero size; 0.
I32 SnapshotData_CopyInfo(const QByteArray& text, U32 size, char* buffer);

// The info texts of the device and the program.
QByteArray SnapshotData_TargetDeviceName();
QByteArray SnapshotData_CPUModelName();
QByteArray SnapshotData_EmulatorModelName();
QByteArray SnapshotData_ByteOrderText();
