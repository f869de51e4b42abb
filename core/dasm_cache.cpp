#include "core/dasm_cache.h"

#include <QHash>
#include <cstdlib>
#include <cstring>
#include <map>

#include "core/core.h"

namespace Core {

namespace {

constexpr U32 kTextSize = 512;

QHash<U64, QString>& TextCache() {
  static QHash<U64, QString> cache;
  return cache;
}

std::map<std::vector<U64>, I64>& CountCache() {
  static std::map<std::vector<U64>, I64> cache;
  return cache;
}

// The smallest step a walk may take: the minimum instruction length, 1 while no plug-in describes one.
I32 MinStep() {
  const U32 n = GetStaticInfo().MinInstLen;
  return n ? static_cast<I32>(n) : 1;
}

}  // namespace

U32 DisassembleInst(U64 address) {
  char text[kTextSize];
  text[0] = 0;
  I32 size = GetAsmText(address, text, kTextSize);
  if (size < 1) {
    text[0] = 0;
    CORE_INST_INFO info;
    const INST_STORE_OPS* store = GetInstStore();
    if (IsInitialized() && store && store->Lookup && store->Lookup(&info, address) >= 0 && info.Size != 0)
      size = static_cast<I32>(info.Size);
    else if (GetInstInfo(GetImageModeAt(address), address, &info) >= 0)
      size = static_cast<I32>(info.Size);
  } else if (address != ~0ull && text[0] != 0) {
    TextCache().insert(address,
                       FormatDisasmText(QString::fromUtf8(text, static_cast<int>(strnlen(text, kTextSize)))));
  }
  const I32 minimum = MinStep();
  return static_cast<U32>(size < minimum ? minimum : size);
}

U8 IsDisasmCached(U64 address) { return TextCache().contains(address) ? 1 : 0; }

QString GetCachedDisasmText(U64 address) {
  if (address == ~0ull) return QString();
  return TextCache().value(address);
}

void ClearDisasmCache() {
  TextCache().clear();
  CountCache().clear();
}

QString FormatDisasmText(const QString& text) {
  const qsizetype tab = text.indexOf(QLatin1Char('\t'));
  if (tab < 0) return text;
  // printf's "%*s" with an empty string: |width| blanks (a negative width left-justifies).
  const qsizetype width = static_cast<qsizetype>(GetStaticInfo().MaxMnemonicLen) - tab + 1;
  QString out = text.left(tab) + QString(width < 0 ? -width : width, QLatin1Char(' '));
  QString rest = text.mid(tab + 1);
  const qsizetype next = rest.indexOf(QLatin1Char('\t'));
  if (next >= 0) rest[next] = QLatin1Char(' ');
  return out + rest;
}

void ClearInstCounts() { CountCache().clear(); }

bool FindCachedInstCount(const std::vector<U64>& key, I64* count) {
  const auto it = CountCache().find(key);
  if (it == CountCache().end()) return false;
  if (count) *count = it->second;
  return true;
}

void CacheInstCount(const std::vector<U64>& key, I64 count) { CountCache()[key] = count; }

}  // namespace Core
