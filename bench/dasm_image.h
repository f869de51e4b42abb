// The generated program of about 1 MB of Cortex-M code that the disassembly benchmarks and the disassembly
// window's paging test share, and its opening for the benchmarks: the wired layers, the Arm plug-in and the
// program in the symbol store, inside a widget application.
// The program is generated once per machine into $TMPDIR/corvane-bench-open/dasm_1mb.elf: 24 C units of
// 320 functions each, with switches (branch tables), literals, calls between the functions and data.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "generated_programs.h"

namespace dasm_image {

constexpr int kUnits = 24;
constexpr int kFunctions = 320;

inline std::string UnitSource(int unit) {
  std::ostringstream c;
  c << "extern volatile unsigned sink;\n";
  c << "const unsigned table_" << unit << "[16] = {";
  for (int i = 0; i < 16; ++i) c << (i ? ", " : "") << (unit * 977 + i * 131) % 65521;
  c << "};\n";
  for (int f = 0; f < kFunctions; ++f) {
    const int id = unit * kFunctions + f;
    if (f > 0) c << "int fn_" << id - 1 << "(int a, int b);\n";
    c << "int __attribute__((noinline)) fn_" << id << "(int a, int b) {\n"
      << "  unsigned r = (unsigned)a * " << (id % 97 + 3) << "u + 0x" << std::hex << (0x12340000 + id)
      << std::dec << "u;\n"
      << "  switch (b & 7) {\n";
    for (int k = 0; k < 7; ++k)
      c << "    case " << k << ": r ^= table_" << unit << "[" << (k + id) % 16 << "] + " << k
        << "u; break;\n";
    c << "    default: r += sink; break;\n  }\n"
      << "  for (int i = 0; i < (a & 3); ++i) r = r * 33u + (unsigned)i;\n";
    if (f > 0) c << "  if (r & 1u) r += (unsigned)fn_" << id - 1 << "(b, a);\n";
    c << "  sink = r;\n  return (int)(r >> 3);\n}\n";
  }
  return c.str();
}

// Runs a program with its output discarded and returns the CPU seconds (user and system) it used, or a
// negative number when it could not run or failed. The child's own figures, from wait4: the benchmark's
// CPU column counts only the benchmark's thread.
inline double RunChildCpuSeconds(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

}  // namespace dasm_image

// The ELF file's path, or empty when the tool chain is missing. The file appears only when complete (linked
// under another name, then renamed), so a second process never reads half of it.
inline std::string GeneratedImage() {
  const std::string dir = bench_programs::WorkDir() + "/dasm_1mb";
  const std::string elf = dir + ".elf";
  if (std::ifstream(elf).good()) return elf;
  bench_programs::Run("mkdir -p " + dir);
  std::ostringstream make;
  std::string objects;
  make << "all: " << elf << "\n";
  for (int u = 0; u < dasm_image::kUnits; ++u) {
    const std::string src = dir + "/unit" + std::to_string(u) + ".c";
    bench_programs::Write(src, dasm_image::UnitSource(u));
    objects += " " + src + ".o";
    make << src << ".o: " << src
         << "\n\tarm-none-eabi-gcc -mcpu=cortex-m4 -mthumb -ffreestanding -O1 -g -c $< -o $@\n";
  }
  std::string start(bench_programs::kStartup);
  start += "volatile unsigned sink;\nint fn_0(int, int);\nint main(void) { return fn_0(1, 2); }\n";
  bench_programs::Write(dir + "/start.c", start);
  bench_programs::Write(dir + "/link.ld", bench_programs::kLinkerScript);
  make << dir << "/start.c.o: " << dir
       << "/start.c\n\tarm-none-eabi-gcc -mcpu=cortex-m4 -mthumb -ffreestanding -O1 -g -c $< -o $@\n";
  make << elf << ":" << objects << " " << dir
       << "/start.c.o\n\tarm-none-eabi-gcc -mcpu=cortex-m4 -mthumb -nostartfiles "
       << "-nostdlib -Wl,--no-warn-rwx-segments -T " << dir
       << "/link.ld $^ -lgcc -o $@.part && mv $@.part $@\n";
  bench_programs::Write(dir + "/Makefile", make.str());
  if (!bench_programs::Run("make -s -j3 -f " + dir + "/Makefile > /dev/null")) return std::string();
  return elf;
}

// Opens it once per process; false when that failed.
bool OpenGeneratedImage();
