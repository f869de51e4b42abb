// Shared helpers of the probe library tests.
#pragma once

#include "platform/quorix/quorix.h"
#include "platform/quorix/sim_target.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Collects what the library hands to its log, warning and error handlers.
struct QxLogSink {
  static std::mutex mutex;
  static std::vector<std::string> info, warn, error;
  static void Clear() {
    std::lock_guard<std::mutex> lock(mutex);
    info.clear();
    warn.clear();
    error.clear();
  }
  static void Info(const char* t) {
    std::lock_guard<std::mutex> lock(mutex);
    info.push_back(t);
  }
  static void Warn(const char* t) {
    std::lock_guard<std::mutex> lock(mutex);
    warn.push_back(t);
  }
  static void Error(const char* t) {
    std::lock_guard<std::mutex> lock(mutex);
    error.push_back(t);
  }
  static bool Has(const std::vector<std::string>& lines, const std::string& part) {
    std::lock_guard<std::mutex> lock(mutex);
    for (const std::string& l : lines) {
      if (l.find(part) != std::string::npos) return true;
    }
    return false;
  }
  static void Install() {
    Clear();
    QUORIXARM_EnableLog(&Info);
    QUORIXARM_SetWarnOutHandler(&Warn);
    QUORIXARM_SetErrorOutHandler(&Error);
  }
};

// Runs a probe command; returns the answer text ("" on success) and checks the result agrees with it.
inline std::string QxExec(const std::string& command) {
  char answer[512];
  const int r = QUORIXARM_ExecCommand(command.c_str(), answer, sizeof(answer));
  EXPECT_EQ(r < 0, answer[0] != 0) << command;
  return answer;
}

// Waits until done() holds; false when the time limit passed first. For what the emulation thread does
// while the core runs: a test never sleeps for a fixed time and then expects progress.
inline bool QxWaitFor(const std::function<bool()>& done, int timeoutMs = 120000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

inline bool QxWaitHalted(int timeoutMs = 120000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < end) {
    const int h = QUORIXARM_IsHalted();
    if (h != 0) return h > 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

inline uint32_t QxReadReg(uint32_t index) {
  uint64_t v = 0;
  uint8_t st = 1;
  EXPECT_EQ(QUORIXARM_ReadRegs(&index, &v, &st, 1), 0);
  EXPECT_EQ(st, 0);
  return static_cast<uint32_t>(v);
}

inline void QxWriteReg(uint32_t index, uint32_t value) {
  uint64_t v = value;
  EXPECT_EQ(QUORIXARM_WriteRegs(&index, &v, nullptr, 1), 0);
}

inline uint32_t QxReadU32(uint32_t address) {
  uint32_t v = 0;
  EXPECT_EQ(QUORIXARM_ReadMemEx(address, 4, &v, 4), 4);
  return v;
}
