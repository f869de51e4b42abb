// The large programs of the main-window benchmarks, generated at their set-up with the cross tool chain
// and built once per machine into $TMPDIR/corvane-bench-open (made again when the generator changes):
//   LargeFirmware()  a C++20 firmware for the 2 MB-flash MK66FN2M0XXX18 (Cortex-M4F, -Os, DWARF 5): 300
//                    units of 104 functions and 40 globals each, a source file of 11,000 lines, over 32,000
//                    functions and 12,000 globals, and a main loop that never rests (it calls every unit's
//                    entry in turn, for ever)
//   LargeCProgram()  300 C units of 120 functions (36,000) at -O0, DWARF 5 (generated_programs.h)
// Each comes with a project file beside it that selects the device and opens the program, as a user's
// project does. The paths are empty when the tool chain is missing.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

#include "bench/generated_programs.h"

namespace bench_programs {

struct LARGE_PROGRAM {
  std::string Elf;
  std::string Project;  // selects the device and opens Elf
  std::string Nm;       // `arm-none-eabi-nm -S` of Elf: NmSymbol (sim_bench_session.h) reads it
};

inline constexpr int kFirmwareUnits = 300;
inline constexpr int kFirmwareFunctions = 100;  // free functions per unit, beside a class of four
inline constexpr int kFirmwareGlobals = 40;
inline constexpr int kFirmwareBigLines = 11000;

inline std::string ProjectText(const std::string& device, const std::string& elf, const std::string& root) {
  std::ostringstream p;
  p << "void OnProjectLoad (void) {\n"
    << "  Project.SetDevice (\"" << device << "\");\n"
    << "  Project.AddRootPath (\"" << root << "\");\n"
    << "  File.Open (\"" << elf << "\");\n}\n";
  return p.str();
}

inline std::string FirmwareUnit(int u) {
  std::ostringstream s;
  s << "#include \"fw.h\"\nnamespace u" << u << " {\n"
    << "struct Sample { int id; float gain; unsigned raw[4]; Sample* next; };\n"
    << "class Filter {\n public:\n  constexpr explicit Filter(float k) : k_(k) {}\n"
    << "  float Step(float x);\n  float Value() const;\n  void Reset();\n  unsigned Count() const;\n"
    << " private:\n  float k_;\n  float y_ = 0;\n  unsigned n_ = 0;\n};\n"
    << "float Filter::Step(float x) { ++n_; y_ += k_ * (x - y_); return y_; }\n"
    << "float Filter::Value() const { return y_; }\n"
    << "void Filter::Reset() { y_ = 0; n_ = 0; }\n"
    << "unsigned Filter::Count() const { return n_; }\n"
    << "Filter filter(0." << (u % 9 + 1) << "f);\n";
  for (int g = 0; g < kFirmwareGlobals; ++g) {
    switch (g % 4) {
      case 0:
        s << "volatile unsigned g" << g << ";\n";
        break;
      case 1:
        s << "int g" << g << " = " << (u * 7 + g) << ";\n";
        break;
      case 2:
        s << "Sample g" << g << ";\n";
        break;
      default:
        s << "float g" << g << " = " << g << ".5f;\n";
        break;
    }
  }
  for (int f = 0; f < kFirmwareFunctions; ++f) {
    const int g = f % kFirmwareGlobals;
    s << "__attribute__((noinline)) unsigned f" << f << "(unsigned x) {\n";
    switch (g % 4) {
      case 0:
        s << "  g" << g << " = g" << g << " + x * " << (f + 1) << "u;\n  return g" << g << " ^ " << u
          << "u;\n";
        break;
      case 1:
        s << "  g" << g << " += static_cast<int>(x % " << (f + 3) << "u);\n  return static_cast<unsigned>(g"
          << g << ");\n";
        break;
      case 2:
        s << "  g" << g << ".raw[x & 3] += x;\n  g" << g << ".id = static_cast<int>(x >> " << (f % 7)
          << ");\n  return g" << g << ".raw[0] + " << f << "u;\n";
        break;
      default:
        s << "  g" << g << " = filter.Step(g" << g << " + static_cast<float>(x & " << (f + 15)
          << "u));\n  return filter.Count();\n";
        break;
    }
    s << "}\n";
  }
  s << "unsigned (*const table[])(unsigned) = {";
  for (int f = 0; f < kFirmwareFunctions; ++f) s << (f ? ", " : "") << "f" << f;
  s << "};\n}  // namespace u" << u << "\n"
    << "unsigned Unit" << u << "_Run(unsigned tick) { return u" << u << "::table[tick % "
    << kFirmwareFunctions << "](tick); }\n";
  return s.str();
}

// One long file, as a generated driver or table is: a function every 11 lines.
inline std::string FirmwareBigUnit() {
  std::ostringstream s;
  s << "#include \"fw.h\"\nnamespace big {\nvolatile unsigned acc;\n";
  int line = 4;
  for (int f = 0; line + 11 <= kFirmwareBigLines; ++f, line += 11)
    s << "__attribute__((noinline)) unsigned b" << f << "(unsigned x) {\n"
      << "  unsigned v = x;\n"
      << "  v ^= " << f << "u;\n"
      << "  v *= 2654435761u;\n"
      << "  v >>= " << (f % 13 + 1) << ";\n"
      << "  acc = acc + v;\n"
      << "  if (v & 1u)\n"
      << "    acc = acc ^ " << (f * 3) << "u;\n"
      << "  return v;\n"
      << "}\n"
      << "\n";
  s << "}  // namespace big\nunsigned Big_Run(unsigned tick) { return big::b0(tick) + big::b1(tick); }\n";
  return s.str();
}

// The firmware, built once; empty paths without the tool chain.
inline LARGE_PROGRAM LargeFirmware() {
  const std::string dir = WorkDir() + "/fw_large";
  const std::string elf = dir + ".elf";
  QDir().mkpath(QString::fromStdString(dir));
  const char* flags =
      "-mcpu=cortex-m4 -mthumb -mfloat-abi=hard -mfpu=fpv4-sp-d16 -ffreestanding -Os -gdwarf-5 -g";
  std::ostringstream make;
  make << "all: " << elf << "\n";
  std::string objects;
  std::ostringstream header, mainSrc;
  header << "#pragma once\n";
  for (int u = 0; u < kFirmwareUnits; ++u) header << "unsigned Unit" << u << "_Run(unsigned tick);\n";
  header << "unsigned Big_Run(unsigned tick);\n";
  mainSrc
      << "#include \"fw.h\"\n"
      << "extern \"C\" {\nextern unsigned __data_load, __data_start, __data_end, __bss_start, __bss_end;\n"
      << "int main();\n"
      << "void Reset_Handler() {\n"
      << "  for (unsigned *s = &__data_load, *d = &__data_start; d < &__data_end;) *d++ = *s++;\n"
      << "  for (unsigned* d = &__bss_start; d < &__bss_end;) *d++ = 0;\n"
      << "  main();\n  for (;;) {}\n}\n"
      << "__attribute__((section(\".vectors\"), used)) void (*const vectors[2])() = {"
         "(void (*)())0x20030000, Reset_Handler};\n}\n"
      << "unsigned (*const units[])(unsigned) = {";
  for (int u = 0; u < kFirmwareUnits; ++u) mainSrc << "Unit" << u << "_Run, ";
  mainSrc << "Big_Run};\n"
          << "volatile unsigned tick;\nvolatile unsigned result;\n"
          << "int main() {\n  for (;;) {\n"
          << "    for (unsigned u = 0; u < sizeof units / sizeof units[0]; ++u) result = result + "
             "units[u](tick);\n"
          << "    tick = tick + 1;\n  }\n}\n";
  const std::string linker =
      // The entry point gives the debugger the program's reset values after the download, as users'
      // linker scripts do; without it the core stayed at the blank flash's reset vector.
      "ENTRY(Reset_Handler)\n"
      "MEMORY { FLASH (rx) : ORIGIN = 0, LENGTH = 2M  RAM (rwx) : ORIGIN = 0x1FFF0000, LENGTH = 256K }\n"
      "SECTIONS { .text : { KEEP(*(.vectors)) *(.text*) *(.rodata*) . = ALIGN(4); } > FLASH\n"
      "  .data : { __data_start = .; *(.data*) . = ALIGN(4); __data_end = .; } > RAM AT > FLASH\n"
      "  __data_load = LOADADDR(.data);\n"
      "  .bss : { __bss_start = .; *(.bss*) *(COMMON) . = ALIGN(4); __bss_end = .; } > RAM }\n";
  auto unit = [&](const std::string& name, const std::string& text) {
    const std::string file = dir + "/" + name + ".cpp";
    Write(file, text);
    objects += " " + file + ".o";
    make << file << ".o: " << file << " " << dir << "/fw.h\n\tarm-none-eabi-g++ -std=c++20 -fno-exceptions "
         << "-fno-rtti -fno-threadsafe-statics " << flags << " -c $< -o $@\n";
  };
  // The sources are written only when they differ, so that make keeps what it built.
  std::ostringstream all;
  all << header.str() << mainSrc.str() << linker << flags;
  const std::string stamp = dir + "/generator.stamp";
  std::ostringstream was;
  was << std::ifstream(stamp).rdbuf();
  const bool same = was.str() == all.str();
  if (same && std::ifstream(elf).good() && std::ifstream(elf + ".nm").good())
    return {elf, dir + ".cvproj", elf + ".nm"};
  std::remove(elf.c_str());
  Write(dir + "/fw.h", header.str());
  for (int u = 0; u < kFirmwareUnits; ++u) unit("unit" + std::to_string(u), FirmwareUnit(u));
  unit("big_table", FirmwareBigUnit());
  unit("main", mainSrc.str());
  Write(dir + "/link.ld", linker);
  make << elf << ":" << objects << "\n\tarm-none-eabi-g++ " << flags
       << " -nostdlib -nostartfiles -Wl,--no-warn-rwx-segments -T " << dir << "/link.ld" << objects
       << " -lgcc -o $@\n\tarm-none-eabi-nm -S $@ > $@.nm\n";
  Write(dir + "/Makefile", make.str());
  if (!Run("make -s -j4 -f " + dir + "/Makefile > /dev/null")) return {};
  Write(stamp, all.str());
  Write(dir + ".cvproj", ProjectText("MK66FN2M0XXX18", elf, dir));
  return {elf, dir + ".cvproj", elf + ".nm"};
}

inline LARGE_PROGRAM LargeCProgram() {
  const std::string elf = GeneratedProgram("c300x120");
  if (elf.empty()) return {};
  const std::string project = WorkDir() + "/c300x120.cvproj";
  Write(project, ProjectText("CVSIM-M4F", elf, WorkDir() + "/c300x120"));
  return {elf, project, {}};
}

}  // namespace bench_programs
