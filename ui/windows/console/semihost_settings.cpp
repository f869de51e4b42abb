/*
 * Builds number and choice lookups, the conversion to and from text and the permission check on
 * one in-memory list of text pairs. Lookups go through SemihostSettings_IndexOf, and a missing key
 * has a meaning: Ask for a permission, the first choice for a mode. The check weighs the stored
 * Allow keys against the project trust answers and puts the question through g_ask when they do
 * not settle the request. A lasting answer flows back into the list, the project file and, for a
 * yes beyond the folder, the trust answers.
 */
#include "ui/windows/console/semihost_settings.h"

#include "commands/command_execution.h"
#include "commands/command_registry.h"
#include "foundation/log.h"
#include "project/project.h"
#include "project/project_trust.h"
#include "ui/widgets/message_box.h"

namespace {

// The settings dialog's source defines the same id again; both copies must match the command
// table.
constexpr int CMD_PROJECT_CONFIG_SEMIHOSTING = 149;

int AskWithMessageBox(const QString& fileName, const QString& sourceFileName, const QString& operationText,
                      bool* remember) {
  bool permanentYes = false;
  const int answer =
      CMessageBox::AskUnsafeSemihostingOp(fileName, sourceFileName, operationText, &permanentYes);
  // The box remembers a refusal itself; only a lasting yes is worth a setting.
  if (remember) *remember = answer == 1 && permanentYes;
  return answer;
}

SEMIHOST_ASK_UNSAFE_OP g_ask = &AskWithMessageBox;

QString OperationName(int kind) {
  switch (kind) {
    case SYS_OPEN:
      return QStringLiteral("SysOpen");
    case SYS_REMOVE:
      return QStringLiteral("SysRemove");
    case SYS_RENAME:
      return QStringLiteral("SysRename");
    default:
      return QStringLiteral("?");
  }
}

// The Allow keys of an operation kind and open mode.
QStringList PermissionKeys(int kind, U32 mode) {
  QStringList keys;
  if (kind == SYS_OPEN) {
    if (mode & SEMIHOST_MODE_READ) keys.append(QStringLiteral("AllowOpenRead"));
    if (mode & SEMIHOST_MODE_WRITE) keys.append(QStringLiteral("AllowOpenWrite"));
  } else if (kind == SYS_REMOVE) {
    keys.append(QStringLiteral("AllowRemove"));
  } else if (kind == SYS_RENAME) {
    keys.append(QStringLiteral("AllowRename"));
  }
  return keys;
}

// Whether a Yes of the keys reaches the host path. The permissions come with the project file, which is
// trusted no further than its own folder: beyond it only where the user widened them for this project (all
// keys in the settings dialog, one key by a lasting yes to the question).
bool GrantReaches(const QStringList& keys, const QString& path) {
  // The check calls this for both names; an empty one has no location to test and must not hold
  // back the other's grant.
  if (path.isEmpty()) return true;
  const QString folder = ProjectTrust_ProjectFolder();
  // With no project folder there is nothing to confine the grant to, so a Yes applies to any path.
  if (folder.isEmpty() || ProjectTrust_IsInFolder(path, folder)) return true;
  if (ProjectTrust_GetAnswer(PROJECT_TRUST_SEMIHOST_EVERYWHERE, QString()) == 1) return true;
  // Each key involved needs its own widening: a read/write open outside the folder still asks when
  // AllowOpenRead is widened but AllowOpenWrite is not.
  for (const QString& key : keys)
    if (ProjectTrust_GetAnswer(PROJECT_TRUST_SEMIHOST_EVERYWHERE, key) != 1) return false;
  return true;
}

// The state of one Allow key for the check: 0 Ask, 1 Yes, 2 No. Only the value 1 grants access, so that
// the check and the dialog, which shows any other value as "No", agree.
int PermissionState(const QString& key) { return SemihostSettings_GetPermission(key); }

}  // namespace

// Built on the first call and returned by reference, so callers share and change the same list.
SEMIHOST_SETTINGS& SemihostSettings_Get() {
  static SEMIHOST_SETTINGS settings;
  return settings;
}

// TargetCmdLine must stay at index 0: SemihostSettings_Validate skips the number test for that
// index, since a command line is free text.
const QStringList& SemihostSettings_KnownKeys() {
  static const QStringList keys = {
      QStringLiteral("TargetCmdLine"), QStringLiteral("AllowOpenRead"),    QStringLiteral("AllowOpenWrite"),
      QStringLiteral("AllowRename"),   QStringLiteral("AllowRemove"),      QStringLiteral("ModeBP"),
      QStringLiteral("ModeSVC"),       QStringLiteral("ModeBKPT"),         QStringLiteral("Vector"),
      QStringLiteral("BKPTNumber"),    QStringLiteral("SVCNumberARM"),     QStringLiteral("SVCNumberThumb"),
      QStringLiteral("BPAddress"),     QStringLiteral("InputViaTerminal"), QStringLiteral("ExitMode"),
  };
  return keys;
}

// "0x1F" gives 31, "010" gives 8, a lone "0" takes the decimal branch, and "08" fails because 8 is
// no octal digit. On failure *value becomes 0; value may be null when the caller wants just the
// verdict.
bool SemihostSettings_ParseNumber(const QString& text, U64* value) {
  const QString t = text.trimmed();
  bool ok = false;
  U64 v = 0;
  if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
    v = t.mid(2).toULongLong(&ok, 16);
  else if (t.size() > 1 && t.startsWith(u'0'))
    v = t.mid(1).toULongLong(&ok, 8);
  else
    v = t.toULongLong(&ok, 10);
  // A sign is no part of an unsigned number.
  if (ok && (t.contains(u'+') || t.contains(u'-'))) ok = false;
  if (value) *value = ok ? v : 0;
  return ok;
}

// The first match wins: of two pairs with the same key, the later one stays in the text but is not
// read.
int SemihostSettings_IndexOf(const QString& key) {
  const auto& pairs = SemihostSettings_Get().Pairs;
  for (qsizetype i = 0; i < pairs.size(); ++i)
    if (pairs[i].first == key) return static_cast<int>(i);
  return -1;
}

U64 SemihostSettings_GetValue(const QString& key) {
  const int i = SemihostSettings_IndexOf(key);
  if (i < 0) return ~0ull;
  U64 v = 0;
  SemihostSettings_ParseNumber(SemihostSettings_Get().Pairs[i].second, &v);
  // A text that does not convert leaves 0 here, so an Allow key set to "maybe" reads as No, not as
  // Ask.
  return v;
}

QString SemihostSettings_GetText(const QString& key) {
  const int i = SemihostSettings_IndexOf(key);
  return i < 0 ? QString() : SemihostSettings_Get().Pairs[i].second;
}

// 9 is stored as "9" and 10 as "0xA". A replaced pair keeps its place in the list.
void SemihostSettings_SetValue(const QString& key, U64 value) {
  const QString text =
      value <= 9 ? QString::number(value) : QStringLiteral("0x") + QString::number(value, 16).toUpper();
  const int i = SemihostSettings_IndexOf(key);
  if (i >= 0)
    SemihostSettings_Get().Pairs[i].second = text;
  else
    SemihostSettings_Get().Pairs.append({key, text});
}

void SemihostSettings_Remove(const QString& key) {
  const int i = SemihostSettings_IndexOf(key);
  if (i >= 0) SemihostSettings_Get().Pairs.removeAt(i);
}

int SemihostSettings_GetPermission(const QString& key) {
  // Absence has to be tested first: SemihostSettings_GetValue answers all ones for a missing key,
  // which would come out as No.
  if (SemihostSettings_IndexOf(key) < 0) return 0;
  return SemihostSettings_GetValue(key) == 1 ? 1 : 2;
}

U64 SemihostSettings_GetChoice(const QString& key) {
  return SemihostSettings_IndexOf(key) < 0 ? 0 : SemihostSettings_GetValue(key);
}

QString SemihostSettings_ToText() {
  QStringList parts;
  for (const auto& [key, value] : SemihostSettings_Get().Pairs) parts.append(key + u'=' + value);
  return parts.join(u',');
}

void SemihostSettings_FromText(const QString& text) {
  auto& pairs = SemihostSettings_Get().Pairs;
  pairs.clear();
  for (const QString& part : text.split(u',', Qt::SkipEmptyParts)) {
    const qsizetype eq = part.indexOf(u'=');
    if (eq < 0) continue;
    // Everything after the first "=" is the value: a command line such as --level=3 keeps its "=3".
    const QString key = part.left(eq).trimmed();
    const QString value = part.mid(eq + 1).trimmed();
    if (!key.isEmpty() && !value.isEmpty()) pairs.append({key, value});
  }
}

void SemihostSettings_Validate() {
  const QStringList& known = SemihostSettings_KnownKeys();
  for (const auto& [key, value] : SemihostSettings_Get().Pairs) {
    const qsizetype i = known.indexOf(key);
    if (i < 0) {
      Log_Error(QStringLiteral("Unknown semihosting setting: ") + key);
    } else if (i > 0 && !SemihostSettings_ParseNumber(value, nullptr)) {
      Log_Error(QStringLiteral("Invalid semihosting setting value: ") + key + u'=' + value);
    }
  }
}

int SemihostSettings_CheckPermission(int kind, U32 mode, const QString& first, const QString& second) {
  int state = 0;
  QString modeText = QStringLiteral("unspecified");
  QString description;
  const bool read = (mode & SEMIHOST_MODE_READ) != 0;
  const bool write = (mode & SEMIHOST_MODE_WRITE) != 0;
  switch (kind) {
    case SYS_OPEN: {
      const int r = PermissionState(QStringLiteral("AllowOpenRead"));
      const int w = PermissionState(QStringLiteral("AllowOpenWrite"));
      if (read && write) {
        modeText = QStringLiteral("read/write");
        description = QStringLiteral("open a file for reading and writing");
        // A No on either side wins and a Yes needs both: read Yes with write Ask gives Ask, read
        // Yes with write No gives No.
        state = r == 2 || w == 2 ? 2 : r == 1 && w == 1 ? 1 : 0;
      } else if (write) {
        modeText = QStringLiteral("write only");
        description = QStringLiteral("open a file for writing");
        state = w;
      } else if (read) {
        modeText = QStringLiteral("read only");
        description = QStringLiteral("open a file for reading");
        state = r;
      } else {
        // Without a read or write bit no Allow key applies, so the open passes without a question,
        // even with the append or truncate bit set.
        return 1;
      }
      break;
    }
    case SYS_REMOVE:
      description = QStringLiteral("remove a file");
      state = PermissionState(QStringLiteral("AllowRemove"));
      break;
    case SYS_RENAME:
      description = QStringLiteral("rename a file");
      state = PermissionState(QStringLiteral("AllowRename"));
      break;
    default:
      return 1;
  }
  const QString name = OperationName(kind);
  const QStringList keys = PermissionKeys(kind, mode);
  // A rename has two names, and both must be covered; otherwise a Yes meant for the folder would
  // also move files across its border.
  const bool reached = GrantReaches(keys, first) && GrantReaches(keys, second);
  // Yes falls back to Ask out of reach, while No stays a refusal wherever the file lies.
  if (state == 1 && !reached) state = 0;
  if (state == 2) {
    Log_Error(QStringLiteral("Command ") + name + QStringLiteral(" with mode ") + modeText +
              QStringLiteral(" not permitted."));
    return 2;
  }
  if (state == 1) return 1;
  bool remember = false;
  const int answer = g_ask ? g_ask(first, second, description, &remember) : 0;
  const bool yes = answer == 1;
  // The answer is stored under each key of the request, so a lasting yes to a read/write open sets
  // both AllowOpenRead and AllowOpenWrite.
  if (remember) {
    SemihostSettings_StorePermission(kind, mode, yes ? 1 : 2);
    SemihostSettings_SaveToProject();
    // The user's own lasting yes reaches wherever they were asked about.
    if (yes && !reached)
      for (const QString& key : keys) ProjectTrust_SetAnswer(PROJECT_TRUST_SEMIHOST_EVERYWHERE, key, true);
  }
  if (!yes) {
    Log_Error(QStringLiteral("Command ") + name + QStringLiteral(" not executed: rejected by user."));
    return 2;
  }
  return 1;
}

void SemihostSettings_StorePermission(int kind, U32 mode, int how) {
  for (const QString& key : PermissionKeys(kind, mode)) {
    if (how == 0)
      SemihostSettings_Remove(key);
    else
      SemihostSettings_SetValue(key, how == 1 ? 1 : 0);
  }
}

int SemihostSettings_SaveToProject() {
  CProject* project = CProject::Instance();
  if (!project) return -1;
  const QString text = SemihostSettings_ToText();
  const QString name = CmdTable_GetCommandName(CMD_PROJECT_CONFIG_SEMIHOSTING);
  QStringList lines;
  if (!text.isEmpty()) {
    // The call text is produced from the argument set just before it, so set, read and reset
    // belong together in this order.
    CmdTable_SetActionArgVariants(CMD_PROJECT_CONFIG_SEMIHOSTING, text);
    lines.append(CmdTable_GetCommandCallText(CMD_PROJECT_CONFIG_SEMIHOSTING));
    CmdTable_ResetCommandState(CMD_PROJECT_CONFIG_SEMIHOSTING);
  }
  return project->MergeSettings(lines, QStringList{name}, false, project->GetFilePath());
}

void SemihostSettings_SetAskUnsafeOp(SEMIHOST_ASK_UNSAFE_OP ask) { g_ask = ask ? ask : &AskWithMessageBox; }
