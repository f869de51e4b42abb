// The session stream for the snapshot sections of the core layer's stores: the project layer's session
// file behind the foundation's stream seam, as the program wires it, on files in a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/session_stream.h"
#include "project/snapshot_file.h"

namespace coretest {

inline void InstallSessionStream() {
  static const SESSION_STREAM_HOOKS hooks = {&SessionFile_Write, &SessionFile_Read, &SessionFile_ExpectTag,
                                             &SessionFile_ReportProgress};
  SessionStream_SetHooks(&hooks);
}

// The file of a stream name, in a folder of this test process.
inline std::string StreamPath(const std::string& name) {
  static QTemporaryDir dir;
  return dir.filePath(QString::fromStdString(name)).toStdString();
}

inline I32 OpenForWriting(const std::string& name) {
  return SessionFile_Open(StreamPath(name).c_str(),
                          SESSION_FILE_WRITE | SESSION_FILE_CREATE | SESSION_FILE_REPLACE);
}

inline I32 OpenForReading(const std::string& name) {
  return SessionFile_Open(StreamPath(name).c_str(), SESSION_FILE_READ);
}

// Writes raw bytes as one stream, for hand-made (broken) sections.
inline void WriteStream(const std::string& name, const std::vector<U8>& bytes) {
  const I32 h = OpenForWriting(name);
  ASSERT_NE(h, 0);
  ASSERT_EQ(SessionFile_Write(h, bytes.data(), static_cast<U32>(bytes.size())), 0);
  ASSERT_EQ(SessionFile_Close(h), 0);
}

// Reads a whole stream back as bytes.
inline std::vector<U8> ReadStream(const std::string& name) {
  const I32 h = OpenForReading(name);
  // The size is known once the stream's header has been read with the first byte.
  U8 first = 0;
  std::vector<U8> bytes;
  if (h && SessionFile_Read(h, &first, 1) == 0) {
    bytes.resize(SessionFile_ByteCount(h));
    bytes[0] = first;
    if (bytes.size() > 1) {
      EXPECT_EQ(SessionFile_Read(h, bytes.data() + 1, static_cast<I32>(bytes.size() - 1)), 0);
    }
  }
  if (h) SessionFile_Close(h);
  return bytes;
}

// Little-endian building of hand-made sections.
struct ByteWriter {
  std::vector<U8> bytes;
  ByteWriter& U(U64 v, int width = 8) {
    for (int i = 0; i < width; ++i) bytes.push_back(static_cast<U8>(v >> (8 * i)));
    return *this;
  }
};

inline U64 GetU64(const std::vector<U8>& bytes, size_t at) {
  U64 v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | bytes[at + static_cast<size_t>(i)];
  return v;
}

}  // namespace coretest
