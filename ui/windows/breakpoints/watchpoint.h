// The data breakpoint as the breakpoint window, its dialogs, its commands and the user file see it: a plain
// record with the byte layout of the probe thread's table entry (WP), so that lists of them are copied into
// jobs and out of the table byte for byte. Also its text forms: the user-file line, the argument list of the
// data breakpoint commands, the location and the description. GUI thread only.
#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <cstddef>

#include "foundation/types.h"
#include "target/device_tracepoint.h"
#include "target/device_types.h"

using ACCESS_TYPES = WP_ACCESS_TYPES;
using ACCESS_WIDTHS = WP_ACCESS_WIDTHS;

// Keys of the user-file line, by index.
enum WP_USERFILE_KEYS : int {
  WP_KEY_DATA_BREAKPOINT = 0,
  WP_KEY_ADDR_MASK = 1,
  WP_KEY_ACCESS_TYPE = 2,
  WP_KEY_ACCESS_SIZE = 3,
  WP_KEY_MATCH_VALUE = 4,
  WP_KEY_VALUE_MASK = 5,
  WP_KEY_STATE = 6,
  WP_KEY_COUNT = 7,
};

// What a location text resolved to.
enum WP_LOCATION_KINDS : int {
  WP_LOC_UNRESOLVED = -1,
  WP_LOC_ADDRESS = 0,
  WP_LOC_SYMBOL = 1,
  WP_LOC_SOURCE_LINE = 2,
};

class CWatchpoint {
 public:
  CWatchpoint() = default;

  // The location text: an address (hexadecimal), else a symbol expression, else a source line. Fills Addr
  // and, for a symbol, SymbolName; answers a WP_LOCATION_KINDS value.
  int SetLocationFromText(const QString& text);
  // The record of a data symbol's expression; the empty record for a function, a symbol without address or
  // an expression that does not evaluate.
  static CWatchpoint FromSymbolExpr(const QString& expression, BP_STATES state, I32 accessType,
                                    I32 accessSize, U64 matchValue, U64 valueMask);
  // A command's arguments: address, address mask, access type, access width, match value, value mask; or
  // location, access type, ... for a symbol or source line. Answers the location kind, or minus the 1-based
  // position of the first bad argument; the record is what was built so far.
  static int FromArgList(const QStringList& args, CWatchpoint* record);
  QStringList ToArgList() const;
  // Whether the command's arguments name this data breakpoint; arguments left off match anything.
  bool MatchesArgList(const QStringList& args) const;

  static CWatchpoint FromUserFileLine(const QString& line);
  QString ToUserFileLine() const;
  QString GetUserFileFieldText(int key) const;
  void SetUserFileField(int key, const QString& value);

  // The symbol text when there is one; else the address, with display as the window shows it (masked,
  // grouped), without as "0x" and address-width digits.
  static QString FormatLocation(const QString& symbol, U64 address, U64 addressMask, bool display);
  QString GetLocationText() const;
  QString GetDescription() const;

  // The symbol expression, cut to at most 255 bytes of UTF-8 at a character boundary.
  void SetSymbolName(const QString& text);
  QString GetSymbolName() const;
  // The empty record: what lookups and builders give for "no data breakpoint".
  bool IsEmpty() const;
  // The probe table's identity: address, address mask, match value, value mask, access type and width.
  bool SameIdentity(const CWatchpoint& other) const;

  WP ToWP() const;
  static CWatchpoint FromWP(const WP& entry);

  U64 Addr = 0;
  U64 AddrMask = 0;  // address bits that do not take part in the match
  U64 MatchValue = 0;
  U64 ValueMask = ~0ull;  // value bits that do not take part; all ones: the value is not compared
  I32 Status = 0;         // the probe's code of the last application, 0 after success
  U8 Valid = 0;           // 1 in every record that describes a data breakpoint
  I32 State = BP_STATE_UNKNOWN;
  I32 AccessType = AT_WRITE_ONLY;
  I32 AccessSize = AW_ANY;
  char SymbolName[WP_SYMBOL_SIZE] = {};
};
using QWatchpoints = QList<CWatchpoint>;

// The probe table's entries are copied in and out byte for byte.
static_assert(sizeof(CWatchpoint) == sizeof(WP), "CWatchpoint size");
static_assert(offsetof(CWatchpoint, Addr) == offsetof(WP, Address) &&
                  offsetof(CWatchpoint, AddrMask) == offsetof(WP, AddressMask) &&
                  offsetof(CWatchpoint, MatchValue) == offsetof(WP, MatchValue) &&
                  offsetof(CWatchpoint, ValueMask) == offsetof(WP, ValueMask) &&
                  offsetof(CWatchpoint, Status) == offsetof(WP, Result) &&
                  offsetof(CWatchpoint, Valid) == offsetof(WP, InUse) &&
                  offsetof(CWatchpoint, State) == offsetof(WP, State) &&
                  offsetof(CWatchpoint, AccessType) == offsetof(WP, AccessType) &&
                  offsetof(CWatchpoint, AccessSize) == offsetof(WP, AccessWidth) &&
                  offsetof(CWatchpoint, SymbolName) == offsetof(WP, Symbol),
              "CWatchpoint layout");

Q_DECLARE_METATYPE(CWatchpoint)
Q_DECLARE_METATYPE(QWatchpoints)

// Registers "CWatchpoint" and "QWatchpoints" with the meta-type system, for queued signals; once is enough.
void Watchpoint_RegisterMetaTypes();

// Display texts and constant names of the access types and widths; empty outside the tables.
QString Watchpoint_AccessTypeText(I32 type);
QString Watchpoint_AccessWidthText(I32 width);
QString Watchpoint_AccessTypeName(I32 type);
QString Watchpoint_AccessWidthName(I32 width);

// Hexadecimal digits of an address on the loaded core: twice its address size (4 bytes without a core).
int Breakpoints_AddressDigits();
// The address as the windows show it: address-width digits without "0x", grouped in fours when the hex
// grouping preference is on; and as paths and exports write it: "0x" and address-width digits.
QString Breakpoints_DisplayHex(U64 address);
QString Breakpoints_PathHex(U64 address);
// Unsigned hexadecimal as the toolkit reads it (an optional "0x"); false for anything else.
bool Breakpoints_ReadHex(const QString& text, U64* value);
// The user file's value of a pair: quoted when it holds what the line splitter would take apart.
QString Breakpoints_UserFileValue(const QString& text);
// The pairs of a user-file line: key and value of each, trimmed; an unquoted value ends at a second "=".
QList<QPair<QString, QString>> Breakpoints_SplitUserFileLine(const QString& line);
