/*
 * Gives the RTOS, disassembly and SmartView scripts their own load rules and turns callback
 * results into Qt lists. Each kind states the id range of its callbacks, and the base class runs
 * one by its id with arguments passed as source text. RTOS and SmartView scripts may refuse to
 * load, and AfterLoad asks them for their display name. SmartView scripts also keep a page list,
 * which Load and Refresh fill through the same callback path as headers and rows.
 */
#include "plugins/javascript_kinds.h"

#include "ecmascript/exception.h"
#include "plugins/javascript_manager.h"

// A single string counts as a list of one. A result of another type, such as a number, gives an
// empty list and no error.
QStringList JS_ResultToStringList(const QVariant& result) {
  switch (result.typeId()) {
    case QMetaType::QStringList:
      return result.toStringList();
    case QMetaType::QString:
      return {result.toString()};
    case QMetaType::QVariantList: {
      QStringList texts;
      for (const QVariant& v : result.toList()) texts.append(v.toString());
      return texts;
    }
    default:
      return {};
  }
}

namespace {

// The display name from the kind's name function, the file path when it fails.
QString NameFrom(CJavaScript* script, I32 id, const QString& path) {
  // A script whose name function fails keeps its file path as the name; the failure is reported,
  // but the load is not undone.
  QVariant name;
  if (script->CallFunction(id, QStringList(), &name) != 0) {
    CJavaScriptManager::Instance()->ReportErrorForFile(
        path, QStringLiteral("failed to execute function ") + CJavaScript::GetCallbackName(id));
    return path;
  }
  return name.toString();
}

}  // namespace

// ---- RTOS ------------------------------------------------------------------------------------------------

void CJavaScriptRTOS::GetCallbackRange(I32& lo, I32& hi) const {
  lo = SCRIPT_CB_RTOS_FIRST;
  hi = SCRIPT_CB_RTOS_LAST;
}

bool CJavaScriptRTOS::DoLoad() {
  // Only one RTOS script can be loaded at a time; the test comes before the base class does any
  // work.
  if (CJavaScriptManager::Instance()->IsTypeLoaded(SCRIPT_PLUGIN_RTOS)) return false;
  return CJavaScript::DoLoad();
}

void CJavaScriptRTOS::AfterLoad() { m_displayName = NameFrom(this, SCRIPT_CB_RTOS_GETOSNAME, m_filePath); }

int CJavaScriptRTOS::GetRegs(U32 taskHandle, QList<U32>& regs) {
  ESCompletion c;
  // A throw must be tested beside the return value, as the completion records it separately.
  if (CallFunctionSource(SCRIPT_CB_RTOS_GETREGS, {QString::number(taskHandle)}, &c) < 0 || c.kind == ES_THROW)
    return -1;
  if (!c.result.isObject()) {
    CJavaScriptManager::Instance()->ReportError(
        m_context, QStringLiteral("function return value must be a register list"));
    return -1;
  }
  // Any object but an Array is refused by the conversion, which reports it.
  QList<U32> values;
  // The caller's regs are replaced only after the whole list converted, so a failure leaves them
  // unchanged.
  if (!ToUint32List(c.result, values)) return -1;
  regs = values;
  return 0;
}

int CJavaScriptRTOS::GetContextSwitchAddrs(QList<U64>& addrs) {
  addrs.clear();
  QVariant result;
  if (CallFunction(SCRIPT_CB_RTOS_GETCONTEXTSWITCHADDRS, QStringList(), &result) < 0) return -1;
  // A string list is turned into a variant list, so one loop serves both forms.
  const QVariantList list =
      result.typeId() == QMetaType::QStringList ? QVariant(result.toStringList()).toList() : result.toList();
  for (const QVariant& v : list) {
    // Text is read as decimal: the string "4096" and the number 4096 give the same address.
    if (v.typeId() == QMetaType::QString)
      addrs.append(v.toString().toULongLong(nullptr, 10));
    else
      addrs.append(v.toULongLong());
  }
  return 0;
}

// ---- disassembly -----------------------------------------------------------------------------------------

void CJavaScriptDasm::GetCallbackRange(I32& lo, I32& hi) const {
  lo = SCRIPT_CB_DASM_FIRST;
  hi = SCRIPT_CB_DASM_LAST;
}

// ---- SmartView -------------------------------------------------------------------------------------------

void CJavaScriptSmartView::GetCallbackRange(I32& lo, I32& hi) const {
  lo = SCRIPT_CB_SMARTVIEW_FIRST;
  hi = SCRIPT_CB_SMARTVIEW_LAST;
}

bool CJavaScriptSmartView::DoLoad() {
  if (!CJavaScript::DoLoad()) return false;
  bool ok = true;
  // The ids from INIT to ONTARGETCHANGED must stay contiguous, as each one in between is
  // mandatory. The loop runs on after a miss, so one load attempt reports all the missing
  // functions.
  for (I32 id = SCRIPT_CB_SMARTVIEW_INIT; id <= SCRIPT_CB_SMARTVIEW_ONTARGETCHANGED; ++id) {
    if (HasCallback(id)) continue;
    CJavaScriptManager::Instance()->ReportErrorForFile(
        m_filePath,
        QStringLiteral("mandatory function ") + GetCallbackName(id) + QStringLiteral(" not found"));
    ok = false;
  }
  return ok;
}

void CJavaScriptSmartView::AfterLoad() {
  m_displayName = NameFrom(this, SCRIPT_CB_SMARTVIEW_GETNAME, m_filePath);
}

// The pages are read only after the mandatory functions were found, and a failed page read fails
// the load.
bool CJavaScriptSmartView::Load() { return DoLoad() && ReadPages() >= 0; }

int CJavaScriptSmartView::Refresh() {
  // Cleared first, because ReadPages leaves m_pages alone on failure: a failed refresh then shows
  // no pages instead of old ones.
  m_pages.clear();
  return ReadPages();
}

int CJavaScriptSmartView::ReadPages() {
  QStringList pages;
  if (GetPages(pages) < 0) return -1;
  m_pages = pages;
  return 0;
}

int CJavaScriptSmartView::CallForList(I32 id, const QStringList& args, QStringList& out) {
  QVariant result;
  // A failed call empties the caller's list, so no earlier row or header remains in it.
  if (CallFunction(id, args, &result) < 0) {
    out.clear();
    return -1;
  }
  out = JS_ResultToStringList(result);
  return 0;
}

int CJavaScriptSmartView::GetPages(QStringList& pages) {
  return CallForList(SCRIPT_CB_SMARTVIEW_GETPAGES, {}, pages);
}

// The page name may come from the user file: it goes in as a string literal, never as code.
int CJavaScriptSmartView::GetColHeaders(const QString& page, QStringList& headers) {
  return CallForList(SCRIPT_CB_SMARTVIEW_GETCOLHEADERS, {QuoteArgument(page)}, headers);
}

int CJavaScriptSmartView::GetFirstRow(const QString& page, QStringList& cells) {
  return CallForList(SCRIPT_CB_SMARTVIEW_GETFIRSTROW, {QuoteArgument(page)}, cells);
}

int CJavaScriptSmartView::GetNextRow(const QString& page, QStringList& cells) {
  return CallForList(SCRIPT_CB_SMARTVIEW_GETNEXTROW, {QuoteArgument(page)}, cells);
}
