// The three kinds of plug-in script: RTOS awareness (task list and task registers), disassembly support and
// SmartView (named pages of tables). Each answers for its own callback range and adds its load steps to the
// base. GUI thread only.
#pragma once

#include <QList>
#include <QStringList>

#include "core/core_plugin_api.h"
#include "plugins/javascript.h"

class CJavaScriptRTOS : public CJavaScript {
 public:
  explicit CJavaScriptRTOS(const QString& path) : CJavaScript(SCRIPT_PLUGIN_RTOS, path) {}

  bool IsValid() const override { return m_type == SCRIPT_PLUGIN_RTOS; }
  void GetCallbackRange(I32& lo, I32& hi) const override;
  I32 GetInitCallbackId() const override { return SCRIPT_CB_RTOS_INIT; }

  // The task's register values from "getregs", register index i in element i: 0, or -1 with regs unchanged.
  int GetRegs(U32 taskHandle, QList<U32>& regs);
  // The code addresses of "getContextSwitchAddrs": 0, or -1 with the list empty.
  int GetContextSwitchAddrs(QList<U64>& addrs);

 protected:
  // At most one RTOS script is loaded at a time.
  bool DoLoad() override;
  void AfterLoad() override;
};

class CJavaScriptDasm : public CJavaScript {
 public:
  explicit CJavaScriptDasm(const QString& path) : CJavaScript(SCRIPT_PLUGIN_DASM, path) {}

  bool IsValid() const override { return m_type == SCRIPT_PLUGIN_DASM; }
  void GetCallbackRange(I32& lo, I32& hi) const override;
  I32 GetInitCallbackId() const override { return SCRIPT_CB_DASM_INIT; }

  // The script's information on the instruction of count bytes at the address: 0 with the record filled,
  // or -1 (with override set, also when the bytes match none of the script's patterns).
  int QueryInstInfo(U64 address, U32 count, U32 mode, bool override, CORE_INST_INFO* info);
  // "printInstAsm" and "getInstInfo" with "aInst" holding the bytes: 0 with the result, or -1.
  int PrintInstAsm(U64 address, const QByteArray& bytes, U32 mode, QString* text);
  int GetInstInfo(U64 address, const QByteArray& bytes, U32 mode, CORE_INST_INFO* info);

 private:
  // Fills "aInst" and calls the function: 0 with the result, or -1 after the failure was logged.
  int CallWithBytes(I32 id, U64 address, const QByteArray& bytes, U32 mode, ESValue* result);
};

// The disassembly hooks' walk over the loaded disassembly scripts, in the manager's order: the first
// script that answers wins; -1 when none does.
int JS_PrintInstViaScripts(uint64_t address, uint32_t count, uint32_t mode, uint8_t override, char* text,
                           uint32_t textSize);
int JS_GetInstInfoViaScripts(uint64_t address, uint32_t count, uint32_t mode, uint8_t override,
                             CORE_INST_INFO* info);
// Both walks as the table the core layer's hook calls.
const CORE_PLUGIN_DASM_HOOKS* JS_GetDasmScriptHooks();
// 1 while a disassembly script is loaded, else 0: the hooks above answer -1 without one.
int JS_AnyDasmScripts();

class CJavaScriptSmartView : public CJavaScript {
 public:
  explicit CJavaScriptSmartView(const QString& path) : CJavaScript(SCRIPT_PLUGIN_SMARTVIEW, path) {}

  bool Load() override;
  bool IsValid() const override { return m_type == SCRIPT_PLUGIN_SMARTVIEW; }
  // Empties the page list and reads it again: 0, or -1 with the list left empty.
  int Refresh() override;
  void GetCallbackRange(I32& lo, I32& hi) const override;
  I32 GetInitCallbackId() const override { return SCRIPT_CB_SMARTVIEW_INIT; }

  // Replaces the page list with the script's pages: 0, or -1 with the old list kept.
  virtual int ReadPages();
  QStringList GetPageList() const { return m_pages; }

  // Each 0, or -1 with the list empty.
  int GetPages(QStringList& pages);
  int GetColHeaders(const QString& page, QStringList& headers);
  int GetFirstRow(const QString& page, QStringList& cells);
  int GetNextRow(const QString& page, QStringList& cells);

 protected:
  // The base load, then every missing mandatory function is reported.
  bool DoLoad() override;
  void AfterLoad() override;

 private:
  int CallForList(I32 id, const QStringList& args, QStringList& out);

  QStringList m_pages;
};

// A result as a list of texts: a string list stays, numbers give their decimal texts, a single string a
// list of one; anything else an empty list.
QStringList JS_ResultToStringList(const QVariant& result);
