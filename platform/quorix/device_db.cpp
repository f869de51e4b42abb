// The device database: the simulated microcontroller's device table in the probe library's records.
#include "platform/mcu/device_table.h"
#include "platform/quorix/probe_state.h"

#include <strings.h>
#include <cstring>
#include <mutex>

namespace {

// Presents the simulated microcontroller's device table in the record formats of the probe
// library. Db() builds the list once, on first use, and it is not changed afterwards, so the names
// and sector tables that the queries hand out as pointers stay valid. A device is known by its
// index, which is the same as in the McuDevice table; Qx_DeviceFind turns a name into that index
// and the other device queries go through DbAt, which rejects a bad one.
struct QxDbDevice {
  const McuDeviceInfo* mcu;
  uint32_t core;
  std::vector<std::vector<QUORIXARM_SECTOR_INFO>> sectors;  // per flash area, 0-terminated
  // Runs parallel to sectors: entry n of both belongs to the device's n-th flash area.
  std::vector<std::string> bankNames;
};

std::vector<QxDbDevice>& Db() {
  static std::vector<QxDbDevice> db;
  static std::once_flag once;
  // call_once lets several threads ask first at the same time; one builds the list and the others
  // wait for it.
  std::call_once(once, [] {
    const int n = McuDevice_GetCount();
    db.reserve(static_cast<size_t>(n > 0 ? n : 0));
    for (int i = 0; i < n; ++i) {
      QxDbDevice d;
      d.mcu = McuDevice_GetInfo(i);
      switch (d.mcu->core) {
        case McuCore::CortexM0Plus:
          d.core = QUORIX_CORE_CORTEX_M0;
          break;
        case McuCore::CortexM4F:
          d.core = QUORIX_CORE_CORTEX_M4;
          break;
        case McuCore::CortexM33:
          d.core = QUORIX_CORE_CORTEX_M33;
          break;
        case McuCore::Rv32imac:
          d.core = QUORIX_CORE_RV32;
          break;
        default:
          d.core = 0;
          break;
      }
      // For a device that is only listed, the table's own core number replaces the one chosen by
      // the switch.
      if (McuDevice_IsListedOnly(d.mcu)) d.core = d.mcu->listedCore;
      for (uint32_t a = 0; a < d.mcu->numAreas && a < MCU_MAX_MEM_AREAS; ++a) {
        const McuMemArea& area = d.mcu->areas[a];
        // A 128 KiB area becomes {32, 4096, 0} and an area of 2048 bytes {1, 2048, 0}, each
        // followed by the record of zeros that ends the list.
        if (area.kind != McuMemKind::Flash) continue;
        // Uniform 4 KiB sectors, as the simulated flash erases; a smaller area is one sector.
        if (area.size % 4096 == 0)
          d.sectors.push_back({{area.size / 4096, 4096, 0}, {0, 0, 0}});
        else
          d.sectors.push_back({{1, area.size, 0}, {0, 0, 0}});
        d.bankNames.push_back(std::string("Internal ") + area.name);
      }
      db.push_back(std::move(d));
    }
  });
  return db;
}

// Gives null for an index out of range, including the -1 that Qx_DeviceFind returns for an unknown
// name.
const QxDbDevice* DbAt(int index) {
  const std::vector<QxDbDevice>& db = Db();
  return index >= 0 && index < static_cast<int>(db.size()) ? &db[static_cast<size_t>(index)] : nullptr;
}

}  // namespace

int Qx_DeviceCount() { return static_cast<int>(Db().size()); }

int Qx_DeviceFind(const char* name) {
  if (!name || !*name) return -1;
  const std::vector<QxDbDevice>& db = Db();
  for (size_t i = 0; i < db.size(); ++i) {
    if (strcasecmp(db[i].mcu->name, name) == 0) return static_cast<int>(i);
  }
  return -1;
}

uint32_t Qx_DeviceCore(int index) {
  const QxDbDevice* d = DbAt(index);
  return d ? d->core : 0;
}

// True when the range touches flash at all, not only when it lies inside: with flash at 0x1000,
// address 0xFFF and length 2 reach 0x1001 and count. A length of 0 is taken as 1.
bool Qx_DeviceIsFlash(int index, uint64_t address, uint32_t length) {
  const QxDbDevice* d = DbAt(index);
  if (!d) return false;
  const uint64_t end = address + (length ? length : 1);
  for (uint32_t a = 0; a < d->mcu->numAreas; ++a) {
    const McuMemArea& area = d->mcu->areas[a];
    // The sum is formed in 64 bits, because an area ending at 4 GiB would wrap to 0 in 32.
    if (area.kind == McuMemKind::Flash && address < uint64_t(area.start) + area.size && end > area.start)
      return true;
  }
  return false;
}

// UINT64_MAX stands for no RAM, since 0 could be a real start address.
uint64_t Qx_DeviceFirstRam(int index, uint64_t* size) {
  const QxDbDevice* d = DbAt(index);
  if (d) {
    for (uint32_t a = 0; a < d->mcu->numAreas; ++a) {
      if (d->mcu->areas[a].kind == McuMemKind::Ram) {
        if (size) *size = d->mcu->areas[a].size;
        return d->mcu->areas[a].start;
      }
    }
  }
  if (size) *size = 0;
  return UINT64_MAX;
}

// The list is emptied first, so an unknown device yields no areas instead of the caller's old
// ones.
void Qx_DeviceRamAreas(int index, std::vector<std::pair<uint64_t, uint64_t>>* areas) {
  areas->clear();
  const QxDbDevice* d = DbAt(index);
  if (!d) return;
  for (uint32_t a = 0; a < d->mcu->numAreas; ++a) {
    if (d->mcu->areas[a].kind == McuMemKind::Ram)
      areas->push_back({d->mcu->areas[a].start, d->mcu->areas[a].size});
  }
}

int QUORIXARM_DEVICE_GetIndex(const char* sDeviceName) { return Qx_DeviceFind(sDeviceName); }

int QUORIXARM_DEVICE_GetInfo(int DeviceIndex, QUORIXARM_DEVICE_INFO* pDeviceInfo) {
  // Index -1 without a record asks for the number of devices.
  if (DeviceIndex == -1 && !pDeviceInfo) return Qx_DeviceCount();
  const QxDbDevice* d = DbAt(DeviceIndex);
  if (!d || !pDeviceInfo || pDeviceInfo->SizeOfStruct < 8) return -1;
  // Fill a full record, then hand over as much as the caller's size allows.
  QUORIXARM_DEVICE_INFO r;
  memset(&r, 0, sizeof(r));
  // The caller's own size is kept, so the copy at the end does not alter that field.
  r.SizeOfStruct = pDeviceInfo->SizeOfStruct;
  r.sName = d->mcu->name;
  r.sManu = d->mcu->vendor;
  r.ClockHz = d->mcu->clockHz;
  r.EndianMode = 0;
  r.Core = d->core;
  uint32_t nFlash = 0, nRam = 0, nBank = 0;
  for (uint32_t a = 0; a < d->mcu->numAreas; ++a) {
    const McuMemArea& area = d->mcu->areas[a];
    if (area.kind == McuMemKind::Flash) {
      // The single address and size fields describe the first flash area; the arrays take further
      // ones up to their limits.
      if (nFlash == 0) {
        r.FlashAddr = area.start;
        r.FlashSize = area.size;
      }
      if (nFlash < QUORIXARM_DEVICE_MAX_AREAS) r.aFlashArea[nFlash++] = {area.start, area.size};
      // nBank counts flash areas in the order in which Db() stored them, so it also indexes
      // sectors and bankNames.
      if (nBank < QUORIXARM_DEVICE_MAX_BANKS && nBank < d->sectors.size()) {
        QUORIXARM_FLASH_BANK& b = r.aFlashBank[nBank];
        b.sBankName = d->bankNames[nBank].c_str();
        b.sAlgoName = "Internal";
        b.AlgoType = 0;
        b.BaseAddr = area.start;
        b.paSectors = d->sectors[nBank].data();
        ++nBank;
      }
    } else if (nRam < QUORIXARM_DEVICE_MAX_AREAS) {
      if (nRam == 0) {
        r.RAMAddr = area.start;
        r.RAMSize = area.size;
      }
      r.aRAMArea[nRam++] = {area.start, area.size};
    }
  }
  const size_t n = std::min<size_t>(pDeviceInfo->SizeOfStruct, sizeof(r));
  memcpy(pDeviceInfo, &r, n);
  return 0;
}

// A caller can list the loaders by raising n from 0 until null comes back: twice for the first
// flash bank, once for a later one.
const char* QUORIX_DEVICE_GetLoaderName(int DeviceIndex, uint32_t BaseAddr, int n) {
  const QxDbDevice* d = DbAt(DeviceIndex);
  if (!d || n < 0) return nullptr;
  static const char* const loaders[] = {"Internal", "Internal_NoVerify"};
  // The first bank can skip its verification; later banks (a data flash) have the one loader.
  bool first = true;
  for (uint32_t a = 0; a < d->mcu->numAreas; ++a) {
    const McuMemArea& area = d->mcu->areas[a];
    if (area.kind != McuMemKind::Flash) continue;
    if (area.start == BaseAddr) return n < (first ? 2 : 1) ? loaders[n] : nullptr;
    first = false;
  }
  return nullptr;
}

int QUORIXARM_Core2CoreName(uint32_t Core, char* sBuffer, int BufferSize) {
  if (!sBuffer || BufferSize <= 0) return -1;
  const char* name = "Unknown";
  switch (Core) {
    case QUORIX_CORE_CORTEX_M0:
      name = "Cortex-M0";
      break;
    case QUORIX_CORE_CORTEX_M4:
      name = "Cortex-M4";
      break;
    case QUORIX_CORE_CORTEX_M33:
      name = "Cortex-M33";
      break;
    case QUORIX_CORE_RV32:
      name = "RV32";
      break;
    default:
      break;
  }
  // snprintf cuts a long name to the buffer and still terminates it.
  snprintf(sBuffer, static_cast<size_t>(BufferSize), "%s", name);
  // Only core 0 is an error; another unlisted core gives "Unknown" and 0.
  return Core == 0 ? -1 : 0;
}

int QUORIX_GetMemZones(QUORIX_MEM_ZONE_INFO* paZoneInfo, int MaxNumZones) {
  static const QUORIX_MEM_ZONE_INFO zones[] = {
      {"Default", "CPU view of memory", 0, {}},
      {"AHB-AP", "System bus, reached without the core", 0, {}},
  };
  // The full count is returned even when fewer zones fit: with room for one, one is copied and the
  // result is 2.
  const int n = 2;
  if (!paZoneInfo || MaxNumZones <= 0) return n;
  for (int i = 0; i < n && i < MaxNumZones; ++i) paZoneInfo[i] = zones[i];
  return n;
}
