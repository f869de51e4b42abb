#include "semihost_harness.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <cstring>

#include "core/semihost_host.h"
#include "core/semihost_writef.h"
#include "foundation/app.h"
#include "foundation/messages.h"
#include "foundation/wait.h"
#include "target/device_event.h"
#include "tests/support/gui_test_env.h"
#include "ui/windows/console/console_window.h"
#include "ui/windows/console/semi_host.h"
#include "ui/windows/console/semihost_settings.h"
#include "ui/windows/console/terminal_window.h"

namespace {

[[maybe_unused]] ::testing::Environment* const g_env = AddGuiTestEnvironment(
    "test_ui_semihost", {},
    [] {
      App_GuiThreadId = QThread::currentThreadId();
      Msg_InitCatalogue();
      CDeviceEventWorker::Install(QCoreApplication::instance());
      CConsoleWindow::GetInstance();
    },
    [] {
      delete CTerminalWindow::GetInstance();
      delete CConsoleWindow::GetInstance();
    });

// Builds the value byte by byte, so the host's own byte order has no effect. Bytes 12 34 56 78
// read as 0x78563412, or as 0x12345678 with BigEndian set. The size may be at most 8, and a short
// read returns -1 with *value untouched.
I32 FakeReadWord(U64 address, U32 size, U64* value) {
  U8 b[8] = {};
  if (FAKE_TARGET::Read(address, b, size) != static_cast<I32>(size)) return -1;
  U64 v = 0;
  for (U32 i = 0; i < size; ++i)
    v |= static_cast<U64>(b[FAKE_TARGET::Get().BigEndian ? size - 1 - i : i]) << (8 * i);
  *value = v;
  return 0;
}

// A write running past the end of Memory copies nothing and fails, whereas Read hands back the
// part that fits.
I32 FakeWriteMem(U64 address, const U8* bytes, U32 size) {
  FAKE_TARGET& t = FAKE_TARGET::Get();
  if (address < t.Base || address - t.Base + size > t.Memory.size()) return -1;
  memcpy(t.Memory.data() + (address - t.Base), bytes, size);
  return 0;
}

void FakeOutput(const QString& text, bool error) { SEMIHOST_FIXTURE::Get().Output.append({text, error}); }
U32 FakeWordSize() { return FAKE_TARGET::Get().WordSize; }

// Shares its counter with FakeInputChar, so InputAsked covers both kinds of input request.
QString FakeInputText(U32) {
  ++SEMIHOST_FIXTURE::Get().InputAsked;
  return SEMIHOST_FIXTURE::Get().InputText;
}
I32 FakeInputChar() {
  ++SEMIHOST_FIXTURE::Get().InputAsked;
  return SEMIHOST_FIXTURE::Get().InputChar;
}
bool FakeOverwrite(const QString& name) {
  SEMIHOST_FIXTURE::Get().Asked.append(QStringLiteral("overwrite ") + name);
  return SEMIHOST_FIXTURE::Get().Overwrite;
}
int FakeTrap(const QString&) { return SEMIHOST_FIXTURE::Get().TrapAnswer; }
// Logs op, name and source in that order, into the same list as FakeOverwrite, which keeps the
// sequence of questions across both.
int FakeAsk(const QString& name, const QString& source, const QString& op, bool* remember) {
  SEMIHOST_FIXTURE& f = SEMIHOST_FIXTURE::Get();
  f.Asked.append(op + u'|' + name + u'|' + source);
  *remember = f.AskRemember;
  return f.AskAnswer;
}

const SEMIHOST_TARGET_IO kFakeIO = {&FAKE_TARGET::Read, &FakeReadWord, &FakeWriteMem, &FakeOutput,
                                    &FakeWordSize};
const SEMIHOST_PROMPTS kFakePrompts = {&FakeInputText, &FakeInputChar, &FakeOverwrite, &FakeTrap};

}  // namespace

FAKE_TARGET& FAKE_TARGET::Get() {
  static FAKE_TARGET target;
  return target;
}

// A failed ASSERT_TRUE returns from this function only: the copy is skipped, but the calling test
// runs on.
void FAKE_TARGET::Put(U64 address, const QByteArray& bytes) {
  ASSERT_TRUE(address >= Base && address - Base + bytes.size() <= Memory.size());
  memcpy(Memory.data() + (address - Base), bytes.constData(), static_cast<size_t>(bytes.size()));
}

// Mirrors FakeReadWord: 0x11223344 with a WordSize of 4 is stored as 44 33 22 11, or 11 22 33 44
// when BigEndian.
void FAKE_TARGET::PutWord(U64 address, U64 value) {
  QByteArray b(static_cast<qsizetype>(WordSize), '\0');
  for (U32 i = 0; i < WordSize; ++i)
    b[BigEndian ? WordSize - 1 - i : i] = static_cast<char>(value >> (8 * i));
  Put(address, b);
}

QByteArray FAKE_TARGET::Bytes(U64 address, U32 size) const {
  return QByteArray(reinterpret_cast<const char*>(Memory.data() + (address - Base)), size);
}

// Goes through Read, so it raises Reads; an address that can't be read yields 0.
U64 FAKE_TARGET::Word(U64 address) const {
  U64 v = 0;
  FakeReadWord(address, WordSize, &v);
  return v;
}

// With 256 bytes at Base 0x1000, asking for 16 at 0x10F8 returns 8. A zero size succeeds at any
// address, yet still counts in Reads.
I32 FAKE_TARGET::Read(U64 address, U8* bytes, U32 size) {
  FAKE_TARGET& t = Get();
  ++t.Reads;
  if (size == 0) return 0;
  if (address < t.Base || address >= t.Base + t.Memory.size()) return -1;
  const U64 n = std::min<U64>(size, t.Base + t.Memory.size() - address);
  memcpy(bytes, t.Memory.data() + (address - t.Base), n);
  return static_cast<I32>(n);
}

SEMIHOST_FIXTURE& SEMIHOST_FIXTURE::Get() {
  static SEMIHOST_FIXTURE fixture;
  return fixture;
}

void SEMIHOST_FIXTURE::Install() {
  Reset();
  CSemiHost::SetTargetIO(&kFakeIO);
  CSemiHost::SetPrompts(&kFakePrompts);
  SemihostSettings_SetAskUnsafeOp(&FakeAsk);
  SemihostHost_SetTextSink(
      [](const char* text) { SEMIHOST_FIXTURE::Get().Flushed.append(QString::fromUtf8(text)); });
  const WRITEF_SOURCE source = {&FAKE_TARGET::Read, 100000, 0};
  WriteF_Setup(&source, 0);
}

// Recorded output and answers stay readable until the next Reset.
void SEMIHOST_FIXTURE::Uninstall() {
  CSemiHost::SetTargetIO(nullptr);
  CSemiHost::SetPrompts(nullptr);
  SemihostSettings_SetAskUnsafeOp(nullptr);
  SemihostHost_SetTextSink(nullptr);
  WriteF_Clear();
  SemihostSettings_FromText(QString());
}

void SEMIHOST_FIXTURE::Reset() {
  *this = SEMIHOST_FIXTURE();
  // The target is a separate singleton that the assignment above doesn't touch. Memory is zeroed
  // at its present size; Base and Reads keep their values.
  FAKE_TARGET& t = FAKE_TARGET::Get();
  t.Memory.assign(t.Memory.size(), 0);
  t.WordSize = 4;
  t.BigEndian = false;
  SemihostSettings_FromText(QString());
  ClearConsole();
}

// Joins normal and error pieces in order of arrival.
QString SEMIHOST_FIXTURE::OutputText() const {
  QString text;
  for (const OUTPUT_PIECE& p : Output) text += p.Text;
  return text;
}

QString ConsoleText() { return CConsoleWindow::GetInstance()->GetText(); }
void ClearConsole() { CConsoleWindow::GetInstance()->Clear(); }

// False means the wait ended in some way other than done() holding, such as the timeout.
bool Wait(const std::function<bool()>& done, int timeoutMs) {
  return Wait_Until([&] { return done() ? 1 : 0; }, timeoutMs, true) == WAIT_DONE;
}
