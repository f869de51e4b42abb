// The generated program of about 1 MB of Cortex-M code that the disassembly benchmarks share (built once
// per machine, see ui_disasm_export.cpp), and its opening: the wired layers, the Arm plug-in and the
// program in the symbol store, inside a widget application.
#pragma once

#include <string>

// The ELF file's path, or empty when the tool chain is missing.
std::string GeneratedImage();
// Opens it once per process; false when that failed.
bool OpenGeneratedImage();
