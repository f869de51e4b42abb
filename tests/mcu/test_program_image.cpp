// The program-image loader against binutils' view of the fixtures (readelf -l, nm), bad input, and the
// device table.
#include "mcu_harness.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>
#include "tests/support/test_devices.h"

using namespace mcutest;

namespace {

// Loads ELF files through CProgramImage and compares the segments, entry point and symbols with
// saved tool listings, then feeds it files that are missing, of the wrong kind, cut short or
// patched. The two helpers read whole files, one as bytes to damage in memory and one as text to
// parse; a file that cannot be opened gives an empty result, which the later size and count checks
// turn into a failure. The last test walks the device table and opens the devices that can be
// simulated.
std::vector<uint8_t> fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string expectedText(const std::string& name) {
  std::ifstream in(std::string(CORVANE_FIXTURE_DIR) + "/expected/" + name);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class ImageVersusBinutils : public ::testing::TestWithParam<const char*> {};

// The device choice is tried on devices of a database's breadth, which the program's own list does not hold.
[[maybe_unused]] static const bool g_testDevices = TestDevices_Install();

TEST_P(ImageVersusBinutils, SegmentsAndSymbolsMatch) {
  const std::string name = GetParam();
  CProgramImage image;
  ASSERT_EQ(image.load(fixturePath(name + ".elf")), 0) << image.errorText();

  // readelf -l: every LOAD line with a non-zero memory size is one segment, in order.
  std::istringstream lines(expectedText(name + ".readelf-l.txt"));
  std::string line;
  size_t index = 0;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string type;
    fields >> type;
    // The line reads "Entry point 0x...", so two more fields follow the first word; stoul in base
    // 16 accepts the 0x prefix.
    if (type == "Entry") {
      std::string point;
      std::string value;
      fields >> point >> value;
      EXPECT_EQ(image.entry(), std::stoul(value, nullptr, 16));
    }
    if (type != "LOAD") continue;
    std::string off, vaddr, paddr, filesz, memsz;
    fields >> off >> vaddr >> paddr >> filesz >> memsz;
    if (std::stoul(memsz, nullptr, 16) == 0) continue;
    // Stops before the index below runs past the end when the loader found fewer segments than the
    // listing.
    ASSERT_LT(index, image.segments().size());
    const McuSegment& seg = image.segments()[index++];
    EXPECT_EQ(seg.virtAddress, std::stoul(vaddr, nullptr, 16)) << line;
    // address is the physical (load) address, which differs from the virtual one for data that is
    // copied to RAM at startup.
    EXPECT_EQ(seg.address, std::stoul(paddr, nullptr, 16)) << line;
    EXPECT_EQ(seg.data.size(), std::stoul(filesz, nullptr, 16)) << line;
    // The memory size may exceed the file size; the difference has no bytes in data.
    EXPECT_EQ(seg.memSize, std::stoul(memsz, nullptr, 16)) << line;
  }
  // Catches segments the loader has beyond those listed.
  EXPECT_EQ(index, image.segments().size());

  // nm -S: address and size of every sized symbol.
  std::istringstream nm(expectedText(name + ".nm.txt"));
  size_t checked = 0;
  while (std::getline(nm, line)) {
    std::istringstream fields(line);
    std::string value, size, kind, symbol;
    // A symbol without a size has only three fields, so the fourth read fails and the line is
    // skipped.
    if (!(fields >> value >> size >> kind >> symbol)) continue;
    const McuSymbol* s = image.findSymbol(symbol);
    ASSERT_NE(s, nullptr) << symbol;
    // Bit 0 is masked on both sides because it marks Thumb code and is not part of the address.
    EXPECT_EQ(s->value & ~1u, std::stoul(value, nullptr, 16) & ~1u) << symbol;
    EXPECT_EQ(s->size, std::stoul(size, nullptr, 16)) << symbol;
    ++checked;
  }
  // An empty or unreadable listing would pass the loop without checking a symbol.
  EXPECT_GT(checked, 10u);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, ImageVersusBinutils,
                         ::testing::Values("cm4_o0", "cm4_o2", "cm0p_dwarf4", "rv32imac"));

TEST(ProgramImage, RejectsUnsupportedAndBrokenFiles) {
  CProgramImage image;
  EXPECT_LT(image.load(fixturePath("does_not_exist.elf")), 0);
  EXPECT_FALSE(image.errorText().empty());
  EXPECT_LT(image.load(fixturePath("cr5_be.elf")), 0);
  EXPECT_EQ(image.errorText(), "only little-endian ELF files are supported");
  EXPECT_LT(image.load(fixturePath("rv64.elf")), 0);
  EXPECT_EQ(image.errorText(), "only 32-bit ELF files are supported");
  EXPECT_LT(image.load(fixturePath("cm4_o0.bin")), 0);
  EXPECT_EQ(image.errorText(), "not an ELF file");
  EXPECT_LT(image.loadFromMemory(nullptr, 100), 0);
}

TEST(ProgramImage, TruncatedAndCorruptedFilesFailCleanly) {
  const std::vector<uint8_t> good = fileBytes(fixturePath("cm4_o0.elf"));
  ASSERT_GT(good.size(), 4096u);
  CProgramImage image;
  // Every cut inside the headers and segment data fails; a cut in the trailing sections may not.
  for (size_t cut = 0; cut < good.size(); cut += (cut < 256 ? 1 : 97)) {
    const int r = image.loadFromMemory(good.data(), cut);
    // The bound is 4096 + 3276 = 7372 bytes and belongs to this build of cm4_o0.elf; a rebuilt
    // fixture with another layout needs a new one.
    if (cut < 0x1000 + 0xccc) {
      EXPECT_LT(r, 0) << "cut at " << cut;
    }
  }
  // Header fields pointing outside the file.
  struct Patch {
    size_t offset;
    uint32_t value;
  };
  // In the ELF32 header, 28 and 32 hold the file offsets of the program and section header tables,
  // and 44 and 48 the numbers of their entries.
  const Patch patches[] = {{28, 0xFFFFFFF0u}, {32, 0x7FFFFFF0u}, {44, 0xFFFFu}, {48, 0xFFFFu}};
  for (const Patch& p : patches) {
    std::vector<uint8_t> bad = good;
    // The entry counts are 16-bit fields and the offsets 32-bit. Bytes go in lowest first, as the
    // file is little-endian; writing four at 44 would also overwrite the field at 46.
    for (int i = 0; i < (p.offset >= 44 ? 2 : 4); ++i)
      bad[p.offset + i] = static_cast<uint8_t>(p.value >> (8 * i));
    EXPECT_LT(image.loadFromMemory(bad.data(), bad.size()), 0) << "patch at " << p.offset;
  }
  // The same image object must still load the intact file after all the failed attempts.
  EXPECT_EQ(image.loadFromMemory(good.data(), good.size()), 0);
}

TEST(DeviceTable, LookupAndContents) {
  ASSERT_GE(McuDevice_GetCount(), 5);
  EXPECT_EQ(McuDevice_GetInfo(-1), nullptr);
  EXPECT_EQ(McuDevice_GetInfo(McuDevice_GetCount()), nullptr);
  EXPECT_EQ(McuDevice_FindByName(nullptr), -1);
  EXPECT_EQ(McuDevice_FindByName("no such part"), -1);
  // The lower-case spelling checks that the lookup ignores case.
  const int k66 = McuDevice_FindByName("mk66fn2m0xxx18");
  ASSERT_GE(k66, 0);
  const McuDeviceInfo* info = McuDevice_GetInfo(k66);
  EXPECT_EQ(info->core, McuCore::CortexM4F);
  EXPECT_STREQ(McuDevice_CoreName(info->core), "Cortex-M4");
  // Indexed by the numeric value of McuCore, so a core numbered 5 or higher needs a larger array.
  bool cores[5] = {};
  for (int i = 0; i < McuDevice_GetCount(); ++i) {
    const McuDeviceInfo* d = McuDevice_GetInfo(i);
    cores[static_cast<int>(d->core)] = true;
    ASSERT_GE(d->numAreas, 2u);
    CMcu mcu;
    if (McuDevice_IsListedOnly(d)) {
      // Listed only (flash up to 3 GB among them): refused before anything is mapped.
      EXPECT_EQ(mcu.open(*d), -1) << d->name;
      continue;
    }
    for (uint32_t a = 0; a < d->numAreas; ++a) EXPECT_EQ(d->areas[a].size % 4096, 0u) << d->name;
    EXPECT_EQ(mcu.open(*d), 0) << d->name << ": " << mcu.errorText();
  }
  // Index 0 is left out, so the table need not hold a device with that core value.
  EXPECT_TRUE(cores[1] && cores[2] && cores[3] && cores[4]);
  // This instance is never opened successfully, so running and reading it must report errors.
  CMcu mcu;
  EXPECT_EQ(mcu.openByName("nonsense"), -1);
  EXPECT_FALSE(mcu.isOpen());
  EXPECT_EQ(mcu.run(10), McuStopReason::Error);
  uint32_t v = 0;
  EXPECT_EQ(mcu.readMem(0, &v, 4), -1);
  EXPECT_EQ(mcu.readReg(0, &v), -1);
}

}  // namespace
