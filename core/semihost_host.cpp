/*
 * Passes target text to a replaceable sink and reads target memory for the formatter, reporting
 * only the leading bytes that really arrived. The sink is process-wide state; until one is set,
 * text is dropped and the write still answers 0.
 */
#include "core/semihost_host.h"

#include <cstring>
#include <vector>

#include "target/device.h"
#include "target/device_data_manager.h"

namespace {
SEMIHOST_TEXT_SINK TextSink = nullptr;
constexpr U32 SCRATCH_STATUS_SIZE = 512;
}  // namespace

void SemihostHost_SetTextSink(SEMIHOST_TEXT_SINK sink) { TextSink = sink; }
SEMIHOST_TEXT_SINK SemihostHost_GetTextSink() { return TextSink; }

int SemihostHost_WriteText(const SEMIHOST_OUTPUT* output) {
  if (!output) return -1;
  // The smaller of the two bounds the copy: a Length of 10 in a Capacity of 8 copies 8 bytes. The
  // copy adds the terminator the sink needs and lives only during the call.
  const I32 n = output->Length < output->Capacity ? output->Length : output->Capacity;
  if (n <= 0 || !output->pText) return 0;
  std::vector<char> text(static_cast<size_t>(n) + 1, 0);
  memcpy(text.data(), output->pText, static_cast<size_t>(n));
  if (TextSink) TextSink(text.data());
  return 0;
}

int32_t SemihostHost_ReadMem(uint64_t address, uint8_t* bytes, uint32_t size) {
  if (size == 0 || !bytes) return 0;
  // GUI thread only, like the data manager it reads through.
  static U8 scratch[SCRATCH_STATUS_SIZE];
  std::vector<U8> large;
  U8* statuses = scratch;
  if (size >= SCRATCH_STATUS_SIZE) {
    large.assign(size, DATA_STATUS_FAILED);
    statuses = large.data();
  } else {
    // Preset to failed, so a status the read does not fill in cannot pass for valid, nor can one
    // left from an earlier call.
    memset(scratch, DATA_STATUS_FAILED, size);
  }
  const U32 flags = CDevice::GetInstance()->GetCodeMemAccessFlags();
  const U32 got =
      CDeviceDataManager::GetInstance()->ReadMemData(address, nullptr, size, 0, -1, flags, bytes, statuses);
  // Bytes that did not come are the data manager's zeros: the caller must not take them for target data.
  U32 valid = 0;
  while (valid < got && valid < size && statuses[valid] == DATA_STATUS_VALID) ++valid;
  if (valid == 0) return -1;
  return static_cast<int32_t>(valid > 0x7FFFFFFFu ? 0x7FFFFFFFu : valid);
}
