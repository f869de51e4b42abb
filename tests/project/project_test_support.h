// Helpers of the project layer's tests: files as bytes, and xz as the independent decoder.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/types.h"

namespace projecttest {

using Bytes = std::vector<U8>;

inline Bytes FileBytes(const std::string& path) {
  Bytes bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    U8 buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
  }
  return bytes;
}

inline void WriteBytes(const std::string& path, const Bytes& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr) << path;
  if (!bytes.empty()) {
    ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  }
  std::fclose(f);
}

inline U64 FileSize(const std::string& path) {
  struct stat st = {};
  return ::stat(path.c_str(), &st) == 0 ? static_cast<U64>(st.st_size) : 0;
}

// Standard output of a shell command, or an empty result with a test failure when it fails.
inline Bytes RunCommand(const std::string& command) {
  Bytes out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) {
    ADD_FAILURE() << "cannot run " << command;
    return out;
  }
  U8 buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.insert(out.end(), buf, buf + n);
  const int status = ::pclose(p);
  EXPECT_EQ(status, 0) << command;
  return out;
}

// The file's contents as xz decodes them.
inline Bytes XzDecode(const std::string& path) { return RunCommand("xz --format=lzma -dc '" + path + "'"); }

}  // namespace projecttest
