// The semihosting service: performs on the host the console and file requests that a target program makes
// at a semihosting trap. The probe thread hands each request over as a device notification (operation and
// argument block address); the service reads the argument words from target memory, does the work under
// the permission settings and answers with a 64-bit result that the probe thread stores in the target's
// result register. Host files are POSIX descriptors whose numbers are the handles the target sees.
// GUI thread only.
#pragma once

#include <QString>
#include <map>

#include "target/device_event.h"

class CSemihostSettingsDialog;

// How the service reaches the target and the terminal; the device data manager and the terminal window
// by default, tests install their own.
struct SEMIHOST_TARGET_IO {
  // Bytes read up to the first that could not be; -1 when none.
  I32 (*ReadMem)(U64 address, U8* bytes, U32 size);
  // One target word of size bytes in host order; 0, or -1 when unreadable.
  I32 (*ReadWord)(U64 address, U32 size, U64* value);
  // 0, or -1 when the bytes could not be written.
  I32 (*WriteMem)(U64 address, const U8* bytes, U32 size);
  // Target output for the terminal; error output (handle 2) in the error colour.
  void (*Output)(const QString& text, bool error);
  // The size of a target word: 4 or 8.
  U32 (*WordSize)();
};

// The questions the service asks; the input dialog and the message boxes by default.
struct SEMIHOST_PROMPTS {
  // Console input of at most maxLength characters; a null text when cancelled.
  QString (*InputText)(U32 maxLength);
  // One character; -1 when cancelled or empty.
  I32 (*InputChar)();
  // May the existing file (absolute path) be replaced?
  bool (*AskOverwrite)(const QString& fileName);
  // A trap the plug-in could not classify: 1 "Disable Semihosting", anything else continues.
  int (*AskTrap)(const QString& text);
};

class CSemiHost : public CDeviceEventListener {
 public:
  // Handler status of ExecuteOperation.
  enum : I8 { STATUS_ANSWERED = 0, STATUS_PENDING = 1, STATUS_UNANSWERED = 2 };
  static constexpr U64 kConsoleHandle = 0xFFFFFF00ull;
  static constexpr U32 kMaxNameLength = 254;
  static constexpr U32 kWriteChunk = 4095;
  static constexpr U32 kReadChunk = 32767;
  // Host files the target may keep open at a time.
  static constexpr size_t kMaxOpenFiles = 64;

  // Created on first use; lives until exit.
  static CSemiHost* GetInstance();
  ~CSemiHost() override;

  // Configures the trap breakpoint and the core support plug-in from the settings and prepares the
  // SYS_WRITEF formatter. The service is active when the plug-in accepted the settings.
  void Enable();
  // Parameter 17 = -1, inactive, the plug-in's semihosting ended, the formatter cleared.
  void Disable();
  // The user's switch (Project.SetSemihosting): while off, a new session does not serve semihosting.
  void SetSwitchedOn(bool on) { m_switchedOn = on; }
  // Hands the settings to a just initialised core support plug-in; true when it accepted them.
  bool ActivateForCorePlugin();

  // Sets the application font and runs the settings dialog modally.
  void ShowSettingsDialog();
  CSemihostSettingsDialog* GetSettingsDialog();

  // Answers the current request: logs and shows the result, hands it to the probe thread.
  void CompleteOperation(I32 op, I64 result);
  // Writes console input into a target buffer: the text's bytes and a zero byte, never more than count in
  // all. The number of requested bytes not filled; -1 for a count of 0 or an empty text.
  I32 WriteInputToTarget(const QByteArray& text, U64 address, U32 count);
  static const char* GetOperationName(U32 op);
  // Runs one operation and answers it unless it waits for input. STATUS_*.
  I8 ExecuteOperation(U64 op, U64 argBlock);

  I32 GetCurrentOperation() const { return m_currentOp; }
  U64 GetPendingInputBuffer() const { return m_pendingInputBuffer; }
  U64 GetPendingInputLength() const { return m_pendingInputLength; }
  // The result last handed to the probe thread and how many answers were sent, for the tests.
  I64 GetLastResult() const { return m_lastResult; }
  U64 GetAnswerCount() const { return m_answerCount; }
  // The host error number that SysErrno answers: the last of the service's own file calls.
  int GetLastErrno() const { return m_lastErrno; }
  size_t GetOpenFileCount() const { return m_files.size(); }

  void OnDeviceConnectDone(CONNECT_MODES mode) override;
  void OnDeviceResetDone(U64 pc, RESET_MODES mode) override;
  void OnDeviceAboutToDisconnect() override;
  void OnDeviceSemihostingRequest(U64 operation, U64 parameter) override;

  static void SetTargetIO(const SEMIHOST_TARGET_IO* io);
  static void SetPrompts(const SEMIHOST_PROMPTS* prompts);

 private:
  CSemiHost();

  // Reads count target words at address in order; false when one could not be read (the abort flag ends
  // the read early, the rest read as 0).
  bool ReadWords(U64 address, U32 count, U64* words);
  // Exactly length bytes of a name; false on a short read. The name ends at its first zero byte.
  bool ReadName(U64 address, U64 length, QByteArray* name);
  static bool IsConsoleHandle(U64 handle);
  void Error(const QString& text);
  void Print(const QString& text, bool error = false);
  I64 BadHandle(const char* what);

  I64 SysOpen(U64 arg);
  I64 SysClose(U64 arg);
  I64 SysWriteC(U64 arg);
  I64 SysWrite0(U64 arg);
  I64 SysWrite(U64 arg);
  I64 SysRead(U64 arg, I8* status);
  I64 SysReadC(I8* status);
  I64 SysIsTty(U64 arg);
  I64 SysSeek(U64 arg);
  I64 SysFlen(U64 arg);
  I64 SysRemove(U64 arg);
  I64 SysRename(U64 arg);
  I64 SysGetCmdLine(U64 arg);
  I64 SysExit(U64 arg);
  I64 SysWriteF(U64 arg);
  void StartTerminalInput();
  void DisableOnTrap();
  void ContinueTarget();

  I32 m_currentOp = -1;
  U64 m_pendingInputBuffer = ~0ull;
  U64 m_pendingInputLength = 0;
  CSemihostSettingsDialog* m_dialog = nullptr;
  // Handle (the descriptor number) to descriptor.
  std::map<U64, int> m_files;
  bool m_abort = false;
  bool m_switchedOn = true;
  int m_lastErrno = 0;
  I64 m_lastResult = 0;
  U64 m_answerCount = 0;
};
