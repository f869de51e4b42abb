// Queuing one device job from its inputs, for the windows and commands that start probe work.
#pragma once

#include <cstdlib>
#include <cstring>

#include "target/device.h"

// A job of the type with up to four inputs and, when paramBytes is not 0, a zeroed parameter buffer of that
// many bytes holding param's bytes (param may be null); queued by automatic priority. False when the buffer
// could not be made or the queue refused the job.
inline bool Device_ScheduleJobWith(U32 type, U64 input1 = 0, U64 input2 = 0, U64 input3 = 0, U64 input4 = 0,
                                   const void* param = nullptr, U32 paramBytes = 0) {
  DEVICE_JOB job;
  std::memset(&job, 0, sizeof job);
  job.type = type;
  job.input1 = input1;
  job.input2 = input2;
  job.input3 = input3;
  job.input4 = input4;
  if (paramBytes) {
    job.param[0] = static_cast<U8*>(std::calloc(paramBytes, 1));
    if (!job.param[0]) return false;
    if (param) std::memcpy(job.param[0], param, paramBytes);
    job.paramSize[0] = paramBytes + 1;
  }
  return CDevice::GetInstance()->ScheduleJob(&job, 3) == 0;
}
