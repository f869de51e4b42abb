// The answers of addr2line and gdb-multiarch that tests/firmware/store_answers.py records for the
// symbol-store fixtures, read back for the tests.
#pragma once

#include <QString>

#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "foundation/types.h"

namespace elftest {

struct Frame {
  std::string name;
  std::string file;
  U32 line = 0;
};

// addr2line -p -a -f -i -C: address -> frames, innermost first.
inline std::map<U64, std::vector<Frame>> ReadAddr2Line(const std::string& name) {
  std::ifstream in(std::string(CORVANE_FIXTURE_DIR) + "/expected/" + name + ".addr2line-i.txt");
  std::map<U64, std::vector<Frame>> out;
  U64 current = 0;
  for (std::string line; std::getline(in, line);) {
    std::string text = line;
    if (text.rfind("0x", 0) == 0) {
      size_t colon = text.find(": ");
      current = std::stoull(text.substr(0, colon), nullptr, 16);
      text = text.substr(colon + 2);
    } else if (text.rfind(" (inlined by) ", 0) == 0) {
      text = text.substr(14);
    } else {
      continue;
    }
    size_t at = text.rfind(" at ");
    size_t colon = text.rfind(':');
    Frame f;
    f.name = text.substr(0, at);
    f.file = text.substr(at + 4, colon - at - 4);
    f.line = text.substr(colon + 1) == "?" ? 0 : static_cast<U32>(std::stoul(text.substr(colon + 1)));
    out[current].push_back(f);
  }
  return out;
}

// A file under expected/, whole ("" when it is missing).
inline std::string ReadExpected(const std::string& file) {
  std::ifstream in(std::string(CORVANE_FIXTURE_DIR) + "/expected/" + file);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The gdb answers, one block per "=== what" header.
inline std::map<std::string, std::string> ReadGdb(const std::string& name, const char* kind = "gdb-store") {
  std::ifstream in(std::string(CORVANE_FIXTURE_DIR) + "/expected/" + name + "." + kind + ".txt");
  std::map<std::string, std::string> out;
  std::string key;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("=== ", 0) == 0)
      key = line.substr(4);
    else
      out[key] += line + "\n";
  }
  return out;
}

// gdb's "Line N of "FILE" starts at address A": the line, file and start of the row in force.
struct GdbLine {
  U32 line = 0;
  std::string file;
  U64 start = ~0ull;
};

inline GdbLine ParseGdbLine(const std::string& text) {
  static const std::regex re("Line (\\d+) of \"([^\"]+)\" (?:starts at|is at) address 0x([0-9a-f]+)");
  std::smatch m;
  GdbLine out;
  if (!std::regex_search(text, m, re)) return out;
  out.line = static_cast<U32>(std::stoul(m[1]));
  out.file = m[2];
  out.start = std::stoull(m[3], nullptr, 16);
  return out;
}

// "twice<long unsigned int>" -> "twice": the part both tools spell alike.
inline std::string BaseName(const QString& plain) {
  std::string s = plain.toStdString();
  size_t cut = s.find_first_of("<(");
  return cut == std::string::npos ? s : s.substr(0, cut);
}

}  // namespace elftest
