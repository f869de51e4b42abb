/*
 * Turns a fixed set of texts into the table of project event handlers and runs a handler by its
 * id. The first lookup combines the raw texts into prototypes, banner comments and default bodies,
 * and every later lookup returns pointers into that one table. The id is the index throughout, so
 * the enumeration and the text list must stay in the same order. Handler names are not stored
 * separately but parsed back out of the prototypes. The runner takes its name from there, hands
 * the call to the script host and then has a failed script reported.
 */
#include "script/script_events.h"

#include <QByteArray>
#include <QtGlobal>
#include <array>

#include "commands/command_call_text.h"
#include "foundation/log.h"
#include "script/script_host.h"

namespace {

constexpr int kRuleWidth = 70;

struct EVENT_TEXTS {
  const char* Name;
  int NameIndent;
  QStringList Description;
  const char* ExtraTitle;
  QStringList ExtraLines;
};

// Initialised during static initialisation and copied when the table is built, so code in another
// file must not request the table from its own static initialiser, where these lists may still be
// empty.
const QStringList kPlainHandler = {QStringLiteral("Event handler routine. Optional.")};
const QStringList kAfterResetOrDownload = {
    QStringLiteral("Event handler routine. Optional."),
    QStringLiteral("The default implementation initializes SP and PC to reset values."),
};

// The example bodies stay commented out in new project files; the download one also checks SP.
QStringList ResetExampleLines(bool checkSp) {
  // Every line starts with "//", so the generated body does nothing until the user uncomments it.
  QStringList lines = {
      "//",
      "//  unsigned int SP;",
      "//  unsigned int PC;",
      "//  unsigned int VectorTableAddr;",
      "//",
      "//  VectorTableAddr = Elf.GetBaseAddr();",
      "//  //",
      "//  // Set up initial stack pointer",
      "//  //",
      "//  if (VectorTableAddr != 0xFFFFFFFF) {",
      "//    SP = Target.ReadU32(VectorTableAddr);",
      "//    Target.SetReg(\"SP\", SP);",
      "//  }",
      "//  //",
      "//  // Set up entry point PC",
      "//  //",
      "//  PC = Elf.GetEntryPointPC();",
      "//",
      "//  if (PC != 0xFFFFFFFF) {",
      "//    Target.SetReg(\"PC\", PC);",
      "//  } else if (VectorTableAddr != 0xFFFFFFFF) {",
      "//    PC = Target.ReadU32(VectorTableAddr + 4);",
      "//    Target.SetReg(\"PC\", PC);",
      "//  } else {",
      "//    Util.Error(\"Project file error: failed to set entry point PC\", 1);",
      "//  }",
  };
  // Index 12 is the brace that closes the stack pointer block. Inserting there puts the "else" and
  // its error call at 12 and 13 and moves the brace to 14; adding or removing a line above it
  // means changing both indices.
  if (checkSp) {
    lines.insert(12, "//  } else {");
    lines.insert(13, "//    Util.Error(\"Project file error: failed to set initial SP\", 1);");
  }
  return lines;
}

// The position of an entry is its event id, for example TargetReset at index 2. A missing entry
// would still compile and leave an empty record at the end, so change this list and the
// enumeration together.
std::array<EVENT_TEXTS, SCRIPT_EVENT_COUNT> EventTexts() {
  return {{
      {"OnProjectLoad", 7, {"Project load routine. Required."}, "", {}},
      {"OnStartupComplete",
       7,
       {"Called when program execution has reached/passed", "the startup completion point. Optional."},
       "",
       {}},
      {"TargetReset",
       6,
       {"Replaces the default target device reset routine. Optional."},
       "Notes",
       {"This example demonstrates the usage when",
        "debugging an application in RAM on a Cortex-M target device."}},
      {"BeforeTargetReset", 7, kPlainHandler, "", {}},
      {"AfterTargetReset", 7, kAfterResetOrDownload, "", {}},
      {"DebugStart", 7, {"Replaces the default debug session startup routine. Optional."}, "", {}},
      {"TargetConnect", 7, {"Replaces the default target IF connection routine. Optional."}, "", {}},
      {"BeforeTargetConnect", 7, kPlainHandler, "", {}},
      {"AfterTargetConnect", 7, kPlainHandler, "", {}},
      {"TargetDownload", 7, {"Replaces the default program download routine. Optional."}, "", {}},
      {"BeforeTargetDownload", 7, kPlainHandler, "", {}},
      {"AfterTargetDownload", 6, kAfterResetOrDownload, "", {}},
      {"BeforeTargetDisconnect", 7, kPlainHandler, "", {}},
      {"AfterTargetDisconnect", 7, kPlainHandler, "", {}},
      {"AfterTargetHalt", 7, kPlainHandler, "", {}},
      {"BeforeTargetResume", 7, kPlainHandler, "", {}},
      {"OnSnapshotLoad",
       7,
       {"Called upon loading a snapshot. Optional."},
       "Additional information",
       {"This function is used to restore the target state in cases",
        "where values cannot simply be written to the target.",
        "Typical use: GPIO clock needs to be enabled, before", "GPIO is configured."}},
      {"OnSnapshotSave",
       7,
       {"Called upon saving a snapshot. Optional."},
       "Additional information",
       {"This function is usually used to save values of the target",
        "state which can either not be trivially read,", "or need to be restored in a specific way or order.",
        "Typically use: Memory Mapped Registers,", "such as PLL and GPIO configuration."}},
      {"OnError", 7, {"Called when an error ocurred. Optional."}, "", {}},
      {"AfterProjectLoad", 7, {"After Project load routine. Optional."}, "", {}},
  }};
}

// The texts the records point into.
struct EVENT_TABLE {
  // Records holds raw pointers into these byte arrays, so they must not be modified or moved once
  // the records are filled.
  std::array<QByteArray, SCRIPT_EVENT_COUNT> Prototypes, Headers, Bodies;
  std::array<SCRIPT_EVENT_INFO, SCRIPT_EVENT_COUNT> Records;
};

const EVENT_TABLE& Table() {
  static const EVENT_TABLE* table = [] {
    auto* t = new EVENT_TABLE;  // lives until exit, like the texts handed out
    const auto texts = EventTexts();
    for (int id = 0; id < SCRIPT_EVENT_COUNT; ++id) {
      const EVENT_TEXTS& e = texts[size_t(id)];
      const QString name = QString::fromLatin1(e.Name);
      t->Prototypes[size_t(id)] = ("void " + name + " (void);").toLatin1();
      t->Headers[size_t(id)] = Script_FormatCommentHeader(name, e.NameIndent, e.Description, e.ExtraTitle,
                                                          e.ExtraLines, id == SCRIPT_EVENT_AFTER_TARGET_RESET)
                                   .toLatin1();
      // The other events keep an empty byte array, whose constData() is an empty string and not
      // null.
      if (id == SCRIPT_EVENT_TARGET_RESET || id == SCRIPT_EVENT_AFTER_TARGET_DOWNLOAD) {
        const QStringList lines = ResetExampleLines(id == SCRIPT_EVENT_AFTER_TARGET_DOWNLOAD);
        t->Bodies[size_t(id)] = (lines.join('\n') + '\n').toLatin1();
      }
      t->Records[size_t(id)] = {U32(id), t->Prototypes[size_t(id)].constData(),
                                t->Headers[size_t(id)].constData(), t->Bodies[size_t(id)].constData()};
    }
    return t;
  }();
  return *table;
}

}  // namespace

void Script_InitEventHandlerTable() { Table(); }

const SCRIPT_EVENT_INFO* Script_FindEventHandler(I32 id) {
  if (id < 0 || id >= SCRIPT_EVENT_COUNT) return nullptr;
  return &Table().Records[size_t(id)];
}

// Gives "OnProjectLoad" for the prototype "void OnProjectLoad (void);".
QString Script_GetEventHandlerName(I32 id) {
  const SCRIPT_EVENT_INFO* info = Script_FindEventHandler(id);
  return info ? CmdTable_ParseFunctionName(QString::fromLatin1(info->Prototype)) : QString();
}

// Tests the id only; whether the loaded script defines the handler is for
// Script_IsEventHandlerDefined to say.
bool Script_IsReplacingEvent(I32 id) {
  return id == SCRIPT_EVENT_TARGET_RESET || id == SCRIPT_EVENT_DEBUG_START ||
         id == SCRIPT_EVENT_TARGET_CONNECT || id == SCRIPT_EVENT_TARGET_DOWNLOAD;
}

QString Script_FormatCommentHeader(const QString& name, int nameIndent, const QStringList& description,
                                   const QString& title, const QStringList& extraLines,
                                   bool closeWithDoubleStar) {
  // The slash takes one column, so 1 + 69 characters make the top rule as wide as the closing one.
  QString text = '/' + QString(kRuleWidth - 1, '*') + '\n';
  text += "*\n";
  text += '*' + QString(nameIndent, ' ') + name + '\n';
  text += "*\n";
  text += "* Function description\n";
  for (const QString& line : description) text += "*   " + line + '\n';
  // Without extra lines the title is dropped too, so no heading stands above nothing.
  if (!extraLines.isEmpty()) {
    text += "*\n";
    if (!title.isEmpty()) text += "* " + title + '\n';
    for (const QString& line : extraLines) text += "*   " + line + '\n';
  }
  text += closeWithDoubleStar ? "**\n" : "*\n";
  text += QString(kRuleWidth, '*') + '\n';
  text += "*/\n";
  return text;
}

I32 Script_RunEventHandler(I32 id) {
  const QString name = Script_GetEventHandlerName(id);
  // Checked before the call is logged or started, so a closing application leaves the script state
  // and the last error untouched.
  if (Script_IsAppClosing()) {
    qWarning("Not executing script function: %s. Project is about to close", qPrintable(name));
    return -1;
  }
  Log_InfoToFile("Executing script function: " + name);
  const I32 result = Script_CallEventHandler(id);
  // The flag is tested instead of the result because an undefined handler also returns a failure
  // status, yet does not fail the script. An exception in a handler or a stop by the user only
  // sets the flag, so this is where it gets reported.
  if (Script_IsFailed()) Script_ReportError();
  return result;
}
