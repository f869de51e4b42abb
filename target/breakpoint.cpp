/*
 * Holds one breakpoint as a record, writes it to and reads it from a user file line, judges its
 * hits and builds its coloured description. ToUserFileLine goes through GetUserFileValue to the
 * quoting helpers, and FromUserFileLine goes back through SplitLine, SetUserFileValue and Unquote,
 * so both directions must agree on keys and escapes. Colours, script constants, address size, task
 * lists and condition evaluation come from one shared hook table, with a fallback where a hook is
 * unset. A hit is judged by skip count, then task, then condition, and the condition's value is
 * stored for the next hit.
 */
#include "target/breakpoint.h"

#include <QRegularExpression>

#include "foundation/conversions.h"
#include "foundation/log.h"
#include "foundation/text_utils.h"
#include "target/device.h"

namespace {

// All hooks null. Pointing g_hooks here instead of at null lets the code test single hooks without
// first testing the table.
const BP_RECORD_HOOKS kNoHooks = {};
const BP_RECORD_HOOKS* g_hooks = &kNoHooks;

// Indexed by BP_KEY_ value, so the order must follow that enumeration. The strings are what user
// files contain; a changed one would no longer be recognised in existing lines.
const char* const kKeys[BP_KEY_COUNT] = {"Breakpoint", "Permitted Impl.", "Actual Impl.", "State",
                                         "Condition",  "TriggerOnChange", "TaskName",     "SkipCount",
                                         "ReloadSkip", "ConsoleMsg",      "PopupMsg",     "ScriptCallback",
                                         "Source"};
// The order of keys in a written line. The actual implementation and the source text are left out,
// so they are not saved.
const int kWriteOrder[] = {BP_KEY_BREAKPOINT, BP_KEY_PERMITTED_IMPL,    BP_KEY_STATE,
                           BP_KEY_CONDITION,  BP_KEY_TRIGGER_ON_CHANGE, BP_KEY_TASK_NAME,
                           BP_KEY_SKIP_COUNT, BP_KEY_RELOAD_SKIP,       BP_KEY_CONSOLE_MSG,
                           BP_KEY_POPUP_MSG,  BP_KEY_SCRIPT_CALLBACK};

// The position in these four tables is the enumeration value, and name and display text share it.
// The bounds 6 and 7 are repeated as literals in the lookups below and must change with the
// tables.
const char* const kStateNames[] = {"BP_STATE_OFF",       "BP_STATE_ON",    "BP_STATE_DISABLED",
                                   "BP_STATE_ON_HIDDEN", "BP_STATE_MIXED", "BP_STATE_UNKNOWN"};
const char* const kStateTexts[] = {"Off", "On", "Disabled", "Hidden", "Mixed", "Unknown"};
const char* const kTypeNames[] = {"BP_TYPE_ANY", "BP_TYPE_HARD",    "BP_TYPE_SOFT", "BP_TYPE_FLASH",
                                  "BP_TYPE_RAM", "BP_TYPE_PENDING", "BP_TYPE_MIXED"};
const char* const kTypeTexts[] = {"Any", "Hardware", "Software", "Flash", "RAM", "Pending", "Mixed"};

// Colours of descriptions, filled on the first construction of a record.
struct COLOR_CACHE {
  U32 Value = 0;
  U32 Text = 0;
  U32 Keyword = 0;
};
COLOR_CACHE& Colors() {
  static COLOR_CACHE cache;
  return cache;
}
void FillColors() {
  COLOR_CACHE& c = Colors();
  // Zero stands for a colour not filled yet. While one is missing and the hook exists, each new
  // record asks again, so hooks installed after the first record still take effect.
  if ((c.Value != 0 && c.Text != 0 && c.Keyword != 0) || !g_hooks->GetColors) return;
  U32 value = 0, text = 0, keyword = 0;
  g_hooks->GetColors(&value, &text, &keyword);
  if (c.Value == 0) c.Value = value;
  if (c.Text == 0) c.Text = text;
  if (c.Keyword == 0) c.Keyword = keyword;
}

// The project-script constant lookup, or without it the enumerations' own names and display texts and
// C integers.
I64 ConstValue(const QString& text) {
  // With the hook set its answer is final, and the built-in names below are not tried.
  if (g_hooks->ScriptConstValue) return g_hooks->ScriptConstValue(text);
  const QString t = Util_UnquoteString(text.trimmed());
  for (int i = 0; i < 6; ++i)
    if (t.compare(QLatin1String(kStateNames[i]), Qt::CaseInsensitive) == 0 ||
        t.compare(QLatin1String(kStateTexts[i]), Qt::CaseInsensitive) == 0)
      return i;
  for (int i = 0; i < 7; ++i)
    if (t.compare(QLatin1String(kTypeNames[i]), Qt::CaseInsensitive) == 0 ||
        t.compare(QLatin1String(kTypeTexts[i]), Qt::CaseInsensitive) == 0)
      return i;
  bool ok = false;
  // Base 0 accepts C notation, so "0x2" gives 2 and "010" gives 8. Text that is neither a name nor
  // a number gives -1, which callers treat as invalid.
  const I64 v = t.toLongLong(&ok, 0);
  return ok ? v : -1;
}

// The value's text quoted, with backslashes and quotes escaped, so that commas, quotes and "=" inside it
// read back unchanged.
QString Quote(const QString& text) {
  QString out;
  out.reserve(text.size() + 2);
  out += QLatin1Char('"');
  for (const QChar c : text) {
    // The backslash must be escaped as well as the quote, otherwise a text ending in a backslash
    // would escape its own closing quote. The text a"b is written as "a\"b".
    if (c == u'"' || c == u'\\') out += QLatin1Char('\\');
    out += c;
  }
  out += QLatin1Char('"');
  return out;
}

// One pair of quotes removed; inside quotes, "\\" and "\"" stand for a backslash and a quote (any other
// backslash stays as written, as lines of older versions have it).
QString Unquote(const QString& text) {
  if (text.size() < 2 || !text.startsWith(u'"') || !text.endsWith(u'"')) return Util_UnquoteString(text);
  const QString inner = text.mid(1, text.size() - 2);
  QString out;
  out.reserve(inner.size());
  for (qsizetype i = 0; i < inner.size(); ++i) {
    // Steps over the escaping backslash so that the character after it is copied. Skipping both
    // together keeps the second of two backslashes from starting another escape.
    if (inner[i] == u'\\' && i + 1 < inner.size() && (inner[i + 1] == u'\\' || inner[i + 1] == u'"')) ++i;
    out += inner[i];
  }
  return out;
}

// A text value as the user file writes it: quoted when it holds a blank, and whenever it holds a comma,
// a quote or a backslash that the reader would otherwise take apart.
QString TextValue(const QString& text) {
  // An empty value stays empty instead of becoming two quotes, and ToUserFileLine then leaves the
  // key out.
  if (text.isEmpty()) return text;
  const bool special = text.contains(u',') || text.contains(u'"') || text.contains(u'\\');
  if (special) return Quote(text);
  if (text.contains(u' ') || text.contains(u'\t')) return Util_QuoteString(text);
  return text;
}

// The parts of a line: split at the commas outside a quoted value. A quote opens a quoted value only
// right after the "=" of its key, so that the unquoted values of older lines keep their quotes.
QStringList SplitLine(const QString& line) {
  QStringList parts;
  QString current;
  bool quoted = false, valueStart = false;
  for (qsizetype i = 0; i < line.size(); ++i) {
    const QChar c = line[i];
    if (quoted) {
      current += c;
      // Takes the escaped character along at once, so an escaped quote does not end the value. If
      // the closing quote is missing, the rest of the line stays in this part, commas included.
      if (c == u'\\' && i + 1 < line.size()) {
        current += line[++i];
      } else if (c == u'"') {
        quoted = false;
      }
      continue;
    }
    if (c == u',') {
      if (!current.trimmed().isEmpty()) parts << current;
      current.clear();
      valueStart = false;
      continue;
    }
    current += c;
    // Only the first "=" of a part starts a value; those in a condition such as a == b are
    // ordinary text.
    if (c == u'=' && !valueStart && !current.chopped(1).contains(u'=')) {
      valueStart = true;
      // Blanks between "=" and the value are passed over.
      while (i + 1 < line.size() && (line[i + 1] == u' ' || line[i + 1] == u'\t')) current += line[++i];
      if (i + 1 < line.size() && line[i + 1] == u'"') {
        current += line[++i];
        quoted = true;
      }
    }
  }
  if (!current.trimmed().isEmpty()) parts << current;
  return parts;
}

bool IsValidSrcLoc(const CSrcLoc& loc) {
  return loc.FileNo >= 1 && loc.FileNo <= 0xFFFFFFFEu && loc.Line != 0;
}

// Decimal only: text that does not parse, such as "0x10", gives 0.
U64 ReadUnsigned(const QString& text) {
  bool ok = false;
  const U64 v = text.trimmed().toULongLong(&ok, 10);
  return ok ? v : 0;
}

}  // namespace

QStringList Breakpoint_SplitUserFileLine(const QString& line) { return SplitLine(line); }
QString Breakpoint_QuoteUserFileValue(const QString& text) { return Quote(text); }
QString Breakpoint_UnquoteUserFileValue(const QString& text) { return Unquote(text); }

// Keeps the pointer and not a copy, so the table must outlive its use. Passing null brings back
// the empty table, so g_hooks is never null.
void Breakpoint_SetHooks(const BP_RECORD_HOOKS* hooks) { g_hooks = hooks ? hooks : &kNoHooks; }
const BP_RECORD_HOOKS& Breakpoint_GetHooks() { return *g_hooks; }

QString Breakpoint_StateName(int state) {
  return state >= 0 && state < 6 ? QLatin1String(kStateNames[state]) : QString();
}
QString Breakpoint_TypeName(int type) {
  return type >= 0 && type < 7 ? QLatin1String(kTypeNames[type]) : QString();
}
QString Breakpoint_StateDisplayText(int state) {
  return state >= 0 && state < 6 ? QLatin1String(kStateTexts[state]) : QString();
}
QString Breakpoint_TypeDisplayText(int type) {
  return type >= 0 && type < 7 ? QLatin1String(kTypeTexts[type]) : QString();
}

CBreakpoint::CBreakpoint() { FillColors(); }

CBreakpoint::CBreakpoint(U64 address, BP_STATES state, BP_TYPES type)
    : Address(address), PermittedType(type), State(state) {
  FillColors();
}

// ---- text forms ----

QString CBreakpoint::GetLocationText() const {
  if (IsValidSrcLoc(SrcLoc)) return SrcLoc.ToPathString();
  U32 size = g_hooks->AddressSize ? g_hooks->AddressSize() : 0;
  // An unknown or impossible address size falls back to 4 bytes, which asks for 8 hexadecimal
  // digits.
  if (size == 0 || size > 8) size = 4;
  return QStringLiteral("0x") +
         QString::fromLatin1(Util_HexDigits(Address, static_cast<int>(size * 2), false));
}

QString CBreakpoint::GetUserFileValue(int key) const {
  switch (key) {
    case BP_KEY_BREAKPOINT: {
      // A record with neither source location nor address has no place to write, and the empty
      // text drops the key from the line.
      if (!IsValidSrcLoc(SrcLoc) && Address == ~0ull) return QString();
      const QString text = GetLocationText();
      // A comma would split the line, and a leading quote would be read as the start of a quoted
      // value.
      return text.contains(u',') || text.startsWith(u'"') ? Quote(text) : text;
    }
    case BP_KEY_PERMITTED_IMPL:
      return Breakpoint_TypeName(PermittedType);
    case BP_KEY_ACTUAL_IMPL:
      return Breakpoint_TypeName(ActualType);
    case BP_KEY_STATE:
      return Breakpoint_StateName(State);
    case BP_KEY_CONDITION:
      // Always quoted, an empty condition as two quotes. The text is kept whole: a condition that ends
      // in a string literal keeps its closing quote.
      return Quote(Condition);
    case BP_KEY_TRIGGER_ON_CHANGE:
      return TriggerOnChange ? QStringLiteral("1") : QStringLiteral("0");
    case BP_KEY_TASK_NAME:
      return TextValue(TaskName);
    case BP_KEY_SKIP_COUNT:
      return QString::number(SkipCount);
    case BP_KEY_RELOAD_SKIP:
      return ReloadSkip ? QStringLiteral("1") : QStringLiteral("0");
    case BP_KEY_CONSOLE_MSG:
      return TextValue(ConsoleMsg);
    case BP_KEY_POPUP_MSG:
      return TextValue(PopupMsg);
    case BP_KEY_SCRIPT_CALLBACK:
      return TextValue(ScriptCallback);
    case BP_KEY_SOURCE:
      return TextValue(SourceText.simplified());
    default:
      return QString();
  }
}

QString CBreakpoint::ToUserFileLine() const {
  static const CBreakpoint defaults;
  QString line;
  for (const int key : kWriteOrder) {
    const QString value = GetUserFileValue(key);
    // The comparison is needed besides the empty test because an empty condition is written as two
    // quotes. Keys left out are restored by the defaults of the record FromUserFileLine starts
    // from.
    if (value.isEmpty() || value == defaults.GetUserFileValue(key)) continue;
    if (!line.isEmpty()) line += QStringLiteral(", ");
    line += QLatin1String(kKeys[key]) + QLatin1Char('=') + value;
  }
  return line;
}

CBreakpoint CBreakpoint::FromUserFileLine(const QString& line) {
  CBreakpoint bp;
  for (const QString& part : SplitLine(line)) {
    const qsizetype eq = part.indexOf(u'=');
    if (eq < 0) {
      Log_Info(QStringLiteral("Syntax error in user preference file (.cvproj.user): ") + part);
      continue;
    }
    const QString key = part.left(eq).trimmed();
    // Cut at the first "=", so later ones stay in the value. Blanks at the ends of a text survive
    // only inside quotes.
    const QString value = part.mid(eq + 1).trimmed();
    int index = -1;
    // Keys must match exactly, including case. An unknown key leaves index at -1, which
    // SetUserFileValue refuses, and the rest of the line is still read.
    for (int i = 0; i < BP_KEY_COUNT; ++i)
      if (key == QLatin1String(kKeys[i])) index = i;
    bp.SetUserFileValue(index, value);
  }
  return bp;
}

bool CBreakpoint::SetPermittedTypeFromText(const QString& value) {
  const I64 v = ConstValue(value);
  // Only the low byte counts, so 0x102 is read as type 2. The test for -1 comes on the full value,
  // because its low byte alone would not show a failed lookup.
  const U32 low = static_cast<U32>(v) & 0xFF;
  if (v != -1 && low <= BP_TYPE_MIXED) {
    PermittedType = static_cast<BP_TYPES>(low);
    return true;
  }
  PermittedType = BP_TYPE_ANY;
  Log_Warning(QStringLiteral("configuration error. not a valid breakpoint type ") + value);
  return false;
}

bool CBreakpoint::SetUserFileValue(int key, const QString& value) {
  switch (key) {
    case BP_KEY_BREAKPOINT: {
      const QString text = Unquote(value);
      static const QRegularExpression hex(QStringLiteral("^(0[xX])?[0-9a-fA-F]+$"));
      if (hex.match(text).hasMatch()) {
        bool ok = false;
        const U64 a = (text.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? text.mid(2) : text)
                          .toULongLong(&ok, 16);
        if (ok) {
          Address = a;
          // Address and source location exclude each other. Setting one resets the other, since
          // GetLocationText prefers a valid source location and would hide the new address.
          SrcLoc = CSrcLoc();
          return true;
        }
      }
      SrcLoc = CSrcLoc::FromText(text, true);
      Address = ~0ull;
      return true;
    }
    case BP_KEY_PERMITTED_IMPL:
    case BP_KEY_ACTUAL_IMPL:
      return SetPermittedTypeFromText(value);
    case BP_KEY_STATE: {
      const I64 v = ConstValue(value);
      const U32 low = static_cast<U32>(v) & 0xFF;
      // 6 names no state but passes, as it always has.
      if (v != -1 && low < 7) {
        State = static_cast<BP_STATES>(low);
        return true;
      }
      State = BP_STATE_OFF;
      Log_Warning(QStringLiteral("configuration error. not a valid breakpoint state ") + value);
      return false;
    }
    case BP_KEY_CONDITION:
      Condition = Unquote(value);
      return true;
    case BP_KEY_TASK_NAME:
      TaskName = Unquote(value);
      return true;
    case BP_KEY_CONSOLE_MSG:
      ConsoleMsg = Unquote(value);
      return true;
    case BP_KEY_POPUP_MSG:
      PopupMsg = Unquote(value);
      return true;
    case BP_KEY_SCRIPT_CALLBACK:
      ScriptCallback = Unquote(value);
      return true;
    case BP_KEY_TRIGGER_ON_CHANGE:
      TriggerOnChange = ReadUnsigned(value) != 0 ? 1 : 0;
      return true;
    case BP_KEY_RELOAD_SKIP:
      ReloadSkip = ReadUnsigned(value) != 0 ? 1 : 0;
      return true;
    case BP_KEY_SKIP_COUNT:
      SkipCount = static_cast<U32>(ReadUnsigned(value));
      return true;
    default:
      return false;
  }
}

// A field counts as unset when it equals the default, so a value deliberately set to the default
// is replaced too. Source location, actual type, hit count and last condition value are not
// merged.
void CBreakpoint::MergeUnsetFields(CBreakpoint other) {
  const CBreakpoint d;
  if (Address == d.Address) Address = other.Address;
  if (State == d.State) State = other.State;
  if (PermittedType == d.PermittedType) PermittedType = other.PermittedType;
  if (Condition == d.Condition) Condition = other.Condition;
  if (TriggerOnChange == d.TriggerOnChange) TriggerOnChange = other.TriggerOnChange;
  if (ReloadSkip == d.ReloadSkip) ReloadSkip = other.ReloadSkip;
  if (SkipCount == d.SkipCount) SkipCount = other.SkipCount;
  if (TaskName == d.TaskName) TaskName = other.TaskName;
  if (ConsoleMsg == d.ConsoleMsg) ConsoleMsg = other.ConsoleMsg;
  if (PopupMsg == d.PopupMsg) PopupMsg = other.PopupMsg;
  if (ScriptCallback == d.ScriptCallback) ScriptCallback = other.ScriptCallback;
}

// ---- judging a hit ----

bool CBreakpoint::PassesSkipAndTaskFilter() {
  // With SkipCount 3, hits 1 to 3 are dropped and hit 4 passes. Without reload every later hit
  // passes too; with reload hits 5 to 7 are dropped again and hit 8 passes.
  if (SkipCount > 0 && (ReloadSkip || HitCount <= SkipCount)) {
    if (HitCount % (static_cast<U64>(SkipCount) + 1) != 0) return false;
  }
  U32 running = 0;
  QList<QPair<QString, U32>> rows;
  // The task is checked only when the hook delivers a task list; without one the name is ignored
  // and the hit goes on to the condition.
  if (!TaskName.isEmpty() && g_hooks->GetTasks && g_hooks->GetTasks(&running, &rows)) {
    bool ok = false;
    // A task name that parses as a number, hexadecimal with 0x included, is taken as the task's
    // id, without a search by name.
    U32 wanted = static_cast<U32>(TaskName.trimmed().toULongLong(&ok, 0));
    if (!ok) {
      qsizetype row = 0;
      for (qsizetype i = 0; i < rows.size(); ++i)
        if (rows[i].first == TaskName) {
          row = i;
          break;
        }
      wanted = row < rows.size() ? rows[row].second : 0;
    }
    if (wanted != running) return false;
  }
  // Comes last, so a hit dropped by skip count or task does not touch LastConditionValue.
  return EvaluateCondition();
}

bool CBreakpoint::EvaluateCondition() {
  if (Condition.isEmpty() || !g_hooks->EvaluateCondition) return true;
  Log_InfoToFile(QStringLiteral("Evaluating BP condition: ") + Condition);
  U64 value = 0;
  QString error;
  const int rc = g_hooks->EvaluateCondition(Condition, &value, &error);
  // A condition that cannot be evaluated lets the hit pass unnoticed except for the warning, while
  // any other outcome without a value counts as a hit.
  if (rc == BP_CONDITION_FAILED) {
    Log_Warning(QStringLiteral("error: ") + error);
    return false;
  }
  if (rc != BP_CONDITION_VALUE) return true;
  Log_InfoToFile(QStringLiteral("result: ") + QString::number(value));
  // The old value must be read before it is overwritten. With trigger on change, the values 5, 5,
  // 7 give no hit, no hit, hit.
  const U64 last = LastConditionValue;
  LastConditionValue = value;
  // With trigger on change a hit counts when the value differs from the one of the previous hit; the
  // first hit only sets the value to compare with. The caller evaluates its stored record, not a copy.
  if (TriggerOnChange) return last != ~0ull && value != last;
  return value != 0;
}

// ---- description ----

QString CBreakpoint::GetDescription(QList<BP_FORMAT_RANGE*>* ranges) const {
  const COLOR_CACHE& colors = Colors();
  QString text;
  auto add = [&](const QString& segment, U32 color) {
    // Text in the plain colour gets no range. The offset is taken before the segment is appended:
    // for condition x > 3, "When" is range 0 with length 4 and " x > 3" is range 4 with length 6.
    // The ranges are created with new and become the caller's to delete.
    if (ranges && color != colors.Text && !segment.isEmpty())
      ranges->append(
          new BP_FORMAT_RANGE{static_cast<U32>(text.size()), static_cast<U32>(segment.size()), color});
    text += segment;
  };
  auto keyword = [&](const QString& s) { add(s, colors.Keyword); };
  auto value = [&](const QString& s) { add(s, colors.Value); };
  auto separator = [&] {
    if (!text.isEmpty()) add(QStringLiteral(", "), colors.Text);
  };
  if (!Condition.isEmpty()) {
    keyword(QStringLiteral("When"));
    value(QLatin1Char(' ') + Condition);
    if (TriggerOnChange) value(QStringLiteral(" changes"));
  }
  if (!TaskName.isEmpty()) {
    keyword(text.isEmpty() ? QStringLiteral("Task ") : QStringLiteral(" in task "));
    value(TaskName);
  }
  if (SkipCount > 0) {
    if (!text.isEmpty()) {
      keyword(QStringLiteral(" and "));
      value(QString::number(SkipCount) + QStringLiteral(" skipped"));
    } else {
      value(QStringLiteral("Skip ") + QString::number(SkipCount));
    }
    if (ReloadSkip) value(QStringLiteral(" (reload)"));
  }
  if (!ScriptCallback.isEmpty()) {
    separator();
    keyword(QStringLiteral("call "));
    value(ScriptCallback);
  }
  if (!ConsoleMsg.isEmpty() || !PopupMsg.isEmpty()) {
    separator();
    keyword(QStringLiteral("show "));
    value(QStringLiteral("message"));
  }
  // The window refreshes the hit counts after every halt; they are seen here.
  if (HitCount > 0) {
    separator();
    keyword(QStringLiteral("Hits="));
    value(QString::number(HitCount));
  }
  const bool connected = CDevice::GetInstance()->IsConnected();
  // When connected, the type really used is shown unless it is hardware; otherwise the permitted
  // type is shown unless it is any.
  if (connected ? ActualType != BP_TYPE_HARD : PermittedType != BP_TYPE_ANY) {
    separator();
    keyword(QStringLiteral("Type="));
    value(Breakpoint_TypeDisplayText(connected ? ActualType : PermittedType));
  }
  if (!SourceText.isEmpty()) {
    separator();
    keyword(SourceText);
  }
  return text;
}
