// The large programs the benchmarks generate with arm-none-eabi-gcc, built once per machine into
// $TMPDIR/corvane-bench-open:
//   c300x120  300 C units x 120 functions (36,000), DWARF 5, -O0 (about 14 MB)
//   cpp_inl   160 C++ units sharing a header of classes, templates and inlines, DWARF 5, -O2
//   cpp_own   this tree's own debuginfo/, expr/ and core/ sources (C++ with Qt), full DWARF 5, -O2, for the
//             host (about 30 MB): a large C++ program as users build them, given by OwnProgram
//   cpp_big   the same with foundation/, target/, script/, project/, plugins/ and ecmascript/ too
//             (over 60 MB)
#pragma once

#include <QDir>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace bench_programs {

inline std::string WorkDir() {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/corvane-bench-open";
  QDir().mkpath(QString::fromStdString(dir));
  return dir;
}

inline bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

inline void Write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

inline const char* const kStartup =
    "extern int main(void);\n"
    "void Reset_Handler(void) { main(); for (;;) {} }\n"
    "__attribute__((section(\".vectors\"), used)) void (*const vectors[2])(void) = {"
    "(void (*)(void))0x20020000, Reset_Handler};\n";

inline const char* const kLinkerScript =
    "MEMORY { FLASH (rx) : ORIGIN = 0, LENGTH = 64M  RAM (rwx) : ORIGIN = 0x20000000, LENGTH = 64M }\n"
    "SECTIONS { .text : { KEEP(*(.vectors)) *(.text*) *(.rodata*) } > FLASH\n"
    "  .data : { *(.data*) } > RAM AT > FLASH  .bss : { *(.bss*) *(COMMON) } > RAM }\n";

// Builds the program once; the path of the ELF file, or empty when the tool chain is missing.
inline std::string GeneratedProgram(const std::string& name) {
  std::string dir = WorkDir() + "/" + name;
  std::string elf = dir + ".elf";
  if (std::ifstream(elf).good()) return elf;
  QDir().mkpath(QString::fromStdString(dir));
  const char* flags = "-mcpu=cortex-m4 -mthumb -ffreestanding -gdwarf-5 -g";
  std::ostringstream make;
  make << "all: " << elf << "\n";
  std::string objects;
  bool cpp = name == "cpp_inl";
  int units = cpp ? 160 : 300;
  if (cpp) {
    std::ostringstream h;
    h << "#pragma once\nextern volatile unsigned sink;\n"
         "struct Lock { explicit Lock(unsigned t) : t_(t) { sink = sink + t; } ~Lock() { sink = sink - t_; } "
         "unsigned t_; };\n"
         "template <typename T, int N> struct Ring { T items[N]; int head = 0;\n"
         "  void push(T v) { items[head] = v; head = (head + 1) % N; sink = sink + head; }\n"
         "  T sum() const { T s = 0; for (int i = 0; i < N; ++i) s += items[i]; return s; } };\n"
         "template <typename T> inline T twice(T v) { sink = sink ^ (unsigned)v; return v + v; }\n"
         "static inline unsigned mix(unsigned a, unsigned b) { sink = sink + 1; return a * 31u ^ b; }\n";
    Write(dir + "/common.h", h.str());
  }
  for (int u = 0; u < units; ++u) {
    std::ostringstream src;
    std::string file = dir + "/unit" + std::to_string(u) + (cpp ? ".cpp" : ".c");
    if (cpp) {
      src << "#include \"common.h\"\n";
      for (int f = 0; f < 40; ++f)
        src << "__attribute__((noinline)) unsigned u" << u << "_f" << f << "(unsigned x) {\n"
            << "  Lock l(x); Ring<unsigned, 8> r; for (unsigned i = 0; i < x % 9; ++i) r.push(twice(i + "
               "x));\n"
            << "  auto k = [&](unsigned v) { return mix(v, r.sum()); };\n"
            << "  return k(x) + twice<unsigned>(l.t_);\n}\n";
    } else {
      src << "struct rec" << u << " { int a; unsigned b[4]; struct rec" << u << " *next; };\n"
          << "volatile int g" << u << ";\nstruct rec" << u << " r" << u << ";\n";
      for (int f = 0; f < 120; ++f)
        src << "int u" << u << "_f" << f << "(int x, struct rec" << u << " *p) {\n"
            << "  int local = x * " << f << "; unsigned k;\n"
            << "  for (k = 0; k < 4; ++k) { p->b[k] += (unsigned)local; local ^= (int)k; }\n"
            << "  if (p->next) local += p->next->a;\n  g" << u << " = local;\n  return local + p->a;\n}\n";
    }
    Write(file, src.str());
    std::string object = file + ".o";
    objects += " " + object;
    make << object << ": " << file << "\n\t"
         << (cpp ? "arm-none-eabi-g++ -O2 -std=c++17 -fno-exceptions -fno-rtti" : "arm-none-eabi-gcc -O0")
         << " " << flags << " -c $< -o $@\n";
  }
  std::ostringstream mainSrc;
  mainSrc << (cpp ? "extern \"C\" " : "") << "int main(void) { return 0; }\n";
  if (cpp) mainSrc << "volatile unsigned sink;\n";
  Write(dir + "/main.c", std::string(kStartup) + (cpp ? "" : mainSrc.str()));
  Write(dir + "/main2.cpp", cpp ? mainSrc.str() : "");
  Write(dir + "/link.ld", kLinkerScript);
  make << elf << ":" << objects << "\n\tarm-none-eabi-gcc " << flags << " -O0 -c " << dir << "/main.c -o "
       << dir << "/main.o\n";
  if (cpp)
    make << "\tarm-none-eabi-g++ " << flags << " -c " << dir << "/main2.cpp -o " << dir << "/main2.o\n";
  make << "\tarm-none-eabi-gcc " << flags << " -nostdlib -nostartfiles -Wl,--no-warn-rwx-segments -T " << dir
       << "/link.ld " << dir << "/main.o" << (cpp ? " " + dir + "/main2.o" : "") << objects
       << " -Wl,--unresolved-symbols=ignore-all -o $@\n";
  Write(dir + "/Makefile", make.str());
  if (!Run("make -s -j4 -f " + dir + "/Makefile > /dev/null")) return {};
  return elf;
}

// The sources of debuginfo/, expr/ and core/ compiled with full DWARF 5 and linked without their
// libraries (the store reads the debug information only); built once, the path or empty without g++ or
// the source tree. sourceDir and flags: the tree and its include options.
inline std::string OwnProgram(const std::string& sourceDir, const std::string& flags, bool big = false) {
  std::string dir = WorkDir() + (big ? "/cpp_big" : "/cpp_own");
  std::string elf = dir + ".elf";
  QDir().mkpath(QString::fromStdString(dir));
  std::ostringstream make;
  make << "all: " << elf << "\n";
  std::string objects;
  std::vector<const char*> subs = {"debuginfo", "expr", "core"};
  if (big) subs.insert(subs.end(), {"foundation", "target", "script", "project", "plugins", "ecmascript"});
  for (const char* sub : subs) {
    const QDir source(QString::fromStdString(sourceDir + "/" + sub));
    for (const QString& name : source.entryList({"*.cpp"}, QDir::Files, QDir::Name)) {
      const std::string file = source.filePath(name).toStdString();
      const std::string object = dir + "/" + sub + "_" + name.toStdString() + ".o";
      objects += " " + object;
      // A source that needs more than Qt Core is left out: the program is for its debug information.
      make << object << ": " << file << "\n\tg++ -std=c++20 -O2 -g -gdwarf-5 -fPIC " << flags
           << " -c $< -o $@ 2> /dev/null || true\n";
    }
  }
  if (objects.empty()) return {};
  // What the libraries and the C runtime would give: a main and the handle static destructors name.
  Write(dir + "/stub.cpp", "extern \"C\" { void* __dso_handle = nullptr; }\nint main() { return 0; }\n");
  make << elf << ":" << objects << "\n\tg++ -g -gdwarf-5 -c " << dir << "/stub.cpp -o " << dir << "/stub.o\n"
       << "\tg++ -nostartfiles -nostdlib -no-pie -Wl,--unresolved-symbols=ignore-all -Wl,-e,main -o $@ "
          "$(wildcard"
       << objects << ") " << dir << "/stub.o\n";
  // Kept while it was made of the same sources and rules: a program an older generator left (fewer of the
  // tree's folders, other options) is made again, so that the figures are the program's the note names.
  std::ostringstream was;
  was << std::ifstream(dir + "/Makefile").rdbuf();
  if (std::ifstream(elf).good() && was.str() == make.str()) return elf;
  std::remove(elf.c_str());
  Write(dir + "/Makefile", make.str());
  if (!Run("make -s -j4 -f " + dir + "/Makefile > /dev/null")) return {};
  return elf;
}

}  // namespace bench_programs
