// Debug snapshot loading on arbitrary input. An odd first byte takes the rest as the file itself (the
// stream header and range-coded data); an even one takes it as the uncompressed contents, which the
// session writer compresses first, so that the section readers see well-formed streams of any content.
//   build-fuzz/fuzz/fuzz_snapshot_load -max_total_time=60 CORPUS_DIR
// seeded with tests/project/fixtures/corrupt/*.cvsnap (prefix a byte 0x01) or saved snapshots.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "core/code_profile.h"
#include "core/trace_store.h"
#include "foundation/messages.h"
#include "foundation/session_stream.h"
#include "project/fifo_buffer.h"
#include "project/snapshot_file.h"

namespace {

const std::string& Path() {
  static const std::string path = "/tmp/corvane_fuzz_snapshot_" + std::to_string(getpid()) + ".cvsnap";
  return path;
}

void Setup() {
  Msg_InitCatalogue();
  static const SESSION_STREAM_HOOKS hooks = {&SessionFile_Write, &SessionFile_Read, &SessionFile_ExpectTag,
                                             &SessionFile_ReportProgress};
  SessionStream_SetHooks(&hooks);
  static SNAPSHOT_CALLBACKS callbacks = {};
  callbacks.WriteTargetItem = [](const CSnapshotDataItem* item, const U8* data,
                                 SNAPSHOT_PROGRESS_FUNC p) -> I32 {
    volatile U8 first = data[0], last = data[item->Size - 1];  // the whole item must be readable
    (void)first;
    (void)last;
    p(item->Size);
    return 0;
  };
  callbacks.SetConsoleLog = [](U32 n, const char* text) -> I32 { return text[n] == 0 ? 0 : -1; };
  callbacks.SetTerminalLog = callbacks.SetConsoleLog;
  callbacks.SetDataSamplingSetup = callbacks.SetConsoleLog;
  SessionFile_SetCallbacks(&callbacks);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = (Setup(), true);
  (void)ready;
  if (size == 0) return 0;
  if (data[0] & 1) {
    FILE* f = std::fopen(Path().c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data + 1, 1, size - 1, f);
    std::fclose(f);
  } else {
    const I32 h =
        SessionFile_Open(Path().c_str(), SESSION_FILE_WRITE | SESSION_FILE_CREATE | SESSION_FILE_REPLACE);
    if (!h) return 0;
    SessionFile_Write(h, data + 1, static_cast<U32>(size - 1));
    SessionFile_Close(h);
  }
  SessionFile_Load(Path().c_str());
  // What a load restored is released, so that every input starts alike and nothing counts as a leak.
  ITrace_FreeBlockLayout();
  CodeProfile_DestroyTables();
  for (CFifoBuffer* fifo : {&CFifoBuffer::PowerSamples(), &CFifoBuffer::DataSamples()}) {
    fifo->SetRecordSize(0, 0, 0);
    fifo->Resize(0);
  }
  return 0;
}
