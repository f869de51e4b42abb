// Memory maps the tests build without a description file: a device's flash and RAM areas as segments, and
// list 0 written as a description file for the program's reader. The program itself only reads such files.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <string>

#include "core/memory_map.h"

namespace memmap_fixtures {

// One flash or RAM area of the device database.
struct DEVICE_AREA {
  U64 Start;
  U64 Size;
};

// Adds the flash areas ("Flash", read-only) and RAM areas ("RAM", read/write) to list 0, numbered from the
// second of each kind on, as the memory map window shows a device's segments; the number added.
inline U32 AddDeviceAreas(const DEVICE_AREA* flash, U32 numFlash, const DEVICE_AREA* ram, U32 numRam) {
  U32 added = 0;
  const auto add = [&](const DEVICE_AREA* areas, U32 n, const char* kind, U32 access) {
    for (U32 i = 0; areas && i < n; ++i) {
      MEMMAP_REGION r = {};
      r.Start = r.DisplayPos = areas[i].Start;
      r.Size = areas[i].Size;
      r.Access = access;
      r.Type = REGION_TYPE_SEGMENT;
      const std::string name = i == 0 ? std::string(kind) : std::string(kind) + " " + std::to_string(i);
      if (MemMap_AddRegion(&r, name.c_str()) == 0) ++added;
    }
  };
  add(flash, numFlash, "Flash", MEMMAP_ACCESS_READ_ONLY);
  add(ram, numRam, "RAM", MEMMAP_ACCESS_READ_WRITE);
  MemMap_SortByStart(REGION_TYPE_SEGMENT);
  MemMap_RemoveDuplicates(REGION_TYPE_SEGMENT);
  MemMap_Renumber();
  return added;
}

inline QByteArray EscapeXml(const char* text) {
  QByteArray out;
  for (const char* c = text; c && *c; ++c) {
    switch (*c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += *c;
    }
  }
  return out;
}

inline const char* AccessText(U32 access) {
  switch (access) {
    case MEMMAP_ACCESS_READ_ONLY:
      return "ReadOnly";
    case MEMMAP_ACCESS_READ_WRITE:
      return "Read/Write";
    case MEMMAP_ACCESS_WRITE_ONLY:
      return "WriteOnly";
    default:
      return "None";
  }
}

// Writes list 0 as a memory-map description file; 0, or -1 when it cannot be written.
inline int SaveFile(const QString& path) {
  QByteArray out = "<!DOCTYPE MemoryMap>\n<MemoryMap>\n";
  for (U32 i = 0, n = MemMap_GetRegionCount(REGION_TYPE_SEGMENT); i < n; ++i) {
    MEMMAP_REGION r = {};
    if (MemMap_GetRegion(REGION_TYPE_SEGMENT, i, &r) != 0) return -1;
    out += "  <MemorySegment start=\"0x" +
           QByteArray::number(static_cast<qulonglong>(r.Start), 16).toUpper() + "\" size=\"0x" +
           QByteArray::number(static_cast<qulonglong>(r.Size), 16).toUpper() + "\" access=\"" +
           AccessText(r.Access) + "\" name=\"" + EscapeXml(MemMap_GetSegmentName(r.SourceIndex)) + "\"/>\n";
  }
  out += "</MemoryMap>\n";
  QFile file(path);
  if (path.isEmpty() || !file.open(QIODevice::WriteOnly)) return -1;
  return file.write(out) == out.size() && file.flush() ? 0 : -1;
}

}  // namespace memmap_fixtures
