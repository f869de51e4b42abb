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

// The decoder's text and the item's size, at least the minimum step; text is left empty without an answer.
U32 RawDecode(U64 address, char* text, U32 textSize, I32* answer) {
  text[0] = 0;
  I32 size = GetAsmText(address, text, textSize);
  *answer = size;
  if (size < 1) {
    text[0] = 0;
    CORE_INST_INFO info;
    const INST_STORE_OPS* store = GetInstStore();
    if (IsInitialized() && store && store->Lookup && store->Lookup(&info, address) >= 0 && info.Size != 0)
      size = static_cast<I32>(info.Size);
    else if (GetInstInfo(GetImageModeAt(address), address, &info) >= 0)
      size = static_cast<I32>(info.Size);
  }
  const I32 minimum = MinStep();
  return static_cast<U32>(size < minimum ? minimum : size);
}

bool IsAscii(const char* text, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (static_cast<unsigned char>(text[i]) >= 0x80) return false;
  return true;
}

}  // namespace

U32 DisassembleInst(U64 address) {
  // Room for the decoder's text and the blanks up to the operand column.
  char text[2 * kTextSize];
  const U32 size = DecodeInst(address, text, sizeof(text));
  if (text[0] != 0) TextCache().insert(address, QString::fromUtf8(text));
  return size;
}

U32 DecodeInst(U64 address, char* text, U32 textSize) {
  char raw[kTextSize];
  I32 answer = 0;
  const U32 size = RawDecode(address, raw, kTextSize, &answer);
  if (textSize == 0) return size;
  text[0] = 0;
  if (answer < 1 || address == ~0ull || raw[0] == 0) return size;
  const size_t n = strnlen(raw, kTextSize);
  size_t out = 0;
  auto put = [&](char c) {
    if (out + 1 < textSize) text[out++] = c;
  };
  const char* tab = static_cast<const char*>(memchr(raw, '\t', n));
  if (!IsAscii(raw, n)) {
    // The column counts UTF-16 units: the text form does it.
    const QByteArray formatted = FormatDisasmText(QString::fromUtf8(raw, static_cast<int>(n))).toUtf8();
    for (char c : formatted) put(c);
  } else if (!tab) {
    for (size_t i = 0; i < n; ++i) put(raw[i]);
  } else {
    // As FormatDisasmText: the mnemonic, blanks up to the operand column, the next tab a blank.
    const qsizetype at = tab - raw;
    const qsizetype width = static_cast<qsizetype>(GetStaticInfo().MaxMnemonicLen) - at + 1;
    for (qsizetype i = 0; i < at; ++i) put(raw[i]);
    for (qsizetype i = 0; i < (width < 0 ? -width : width); ++i) put(' ');
    bool replaced = false;
    for (size_t i = static_cast<size_t>(at) + 1; i < n; ++i) {
      const bool blank = !replaced && raw[i] == '\t';
      replaced = replaced || blank;
      put(blank ? ' ' : raw[i]);
    }
  }
  text[out] = 0;
  return size;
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
