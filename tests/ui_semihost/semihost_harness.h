// What the semihosting tests share: the widget application with the device-event worker, a fake target
// memory that the service and the formatter read and write, the terminal output and console lines the
// service produced, and scripted answers to its prompts.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "foundation/types.h"

inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.left(300).toStdString() << '"';
}

// One region of target memory; reads outside it fail, reads running past its end stop there.
struct FAKE_TARGET {
  static FAKE_TARGET& Get();
  U64 Base = 0x20000000;
  std::vector<U8> Memory = std::vector<U8>(0x20000, 0);
  U32 WordSize = 4;
  bool BigEndian = false;
  U64 Reads = 0;

  void Put(U64 address, const QByteArray& bytes);
  void PutWord(U64 address, U64 value);
  QByteArray Bytes(U64 address, U32 size) const;
  U64 Word(U64 address) const;
  static I32 Read(U64 address, U8* bytes, U32 size);
};

struct OUTPUT_PIECE {
  QString Text;
  bool Error;
};

// Installs the fake target, the capture of terminal output and the scripted prompts into the service and
// the formatter; Uninstall puts the defaults back.
struct SEMIHOST_FIXTURE {
  static SEMIHOST_FIXTURE& Get();
  void Install();
  void Uninstall();
  void Reset();

  QList<OUTPUT_PIECE> Output;
  QStringList Flushed;  // the formatter's pieces
  // Prompt answers: the input text (null: cancelled), the character (-1: cancelled), overwrite, trap.
  QString InputText;
  I32 InputChar = -1;
  bool Overwrite = false;
  int TrapAnswer = 0;
  // The permission question: its answer and whether "do not show again" was ticked; what it showed.
  int AskAnswer = 1;
  bool AskRemember = false;
  QStringList Asked;
  int InputAsked = 0;

  QString OutputText() const;
};

// The console's text since the last ClearConsole.
QString ConsoleText();
void ClearConsole();

bool Wait(const std::function<bool()>& done, int timeoutMs = 120000);
