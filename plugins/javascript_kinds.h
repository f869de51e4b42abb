// The three kinds of plug-in script: RTOS awareness (task list and task registers), disassembly support and
// SmartView (named pages of tables). Each answers for its own callback range and adds its load steps to the
// base. GUI thread only.
#pragma once

#include <QList>
#include <QStringList>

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
};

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
