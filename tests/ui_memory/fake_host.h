// The hex editor's host in the tests: 64 KiB of memory (mirrored over the address space) with a status per
// byte, a log of the reads and of the writes with their zone and width, the log lines, a settings map, the
// zones "Default,Flash,RAM", and an address evaluation that knows the symbol "main" as an address with a
// size.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVariant>
#include <cstring>
#include <vector>

#include "ui/windows/memory/hex_editor.h"

struct FakeHost {
  struct WRITE {
    U64 Address;
    QByteArray Bytes;
    QString Zone;
    U8 AccessWidth;
  };
  static constexpr U64 kMain = 0x1200;
  static constexpr U32 kMainSize = 0x24;

  QByteArray memory = QByteArray(0x10000, '\0');
  QByteArray statuses = QByteArray(0x10000, '\0');  // per byte of memory
  std::vector<HEX_MEM_REQUEST> reads;
  std::vector<WRITE> writes;
  QMap<QString, QVariant> settings;  // "group/key"
  bool invalidSettings = false;
  bool refuseWrites = false;
  std::vector<std::pair<QString, int>> logs;  // text, level

  CHexEditorHostApi Api(bool withSettings = true) {
    CHexEditorHostApi api;
    api.ReadMem = [this](const HEX_MEM_REQUEST& r, U8* data, U8* status) {
      reads.push_back(r);
      for (U64 i = 0; i < r.Length; ++i) {
        const U64 a = (r.Address + i) & 0xFFFF;
        data[i] = static_cast<U8>(memory[static_cast<qsizetype>(a)]);
        status[i] = static_cast<U8>(statuses[static_cast<qsizetype>(a)]);
      }
      return static_cast<int>(r.Length);
    };
    api.WriteMem = [this](const HEX_MEM_REQUEST& r, const U8* data) {
      if (refuseWrites) return -1;
      writes.push_back({r.Address,
                        QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(r.Length)),
                        QString::fromLatin1(r.acZone), r.AccessWidth});
      for (U64 i = 0; i < r.Length; ++i)
        memory[static_cast<qsizetype>((r.Address + i) & 0xFFFF)] = static_cast<char>(data[i]);
      return 0;
    };
    api.Log = [this](const QString& text, int level) {
      logs.emplace_back(text, level);
      return 0;
    };
    api.GetZones = [](char* buffer, int size) {
      std::strncpy(buffer, "Default,Flash,RAM", static_cast<size_t>(size));
      return 3;
    };
    api.EvalAddress = [](const QString& text, U64* address, U32* size) {
      if (text == QLatin1String("main")) {
        *address = kMain;
        *size = kMainSize;
        return 0;
      }
      bool ok = false;
      *address = text.toULongLong(&ok, 16);
      *size = 0;
      return ok ? 0 : -1;
    };
    if (withSettings) {
      api.SaveSettings = [this](const QString& group, const QStringList& keys, const QVariantList& values) {
        for (int i = 0; i < keys.size(); ++i) settings.insert(group + QLatin1Char('/') + keys[i], values[i]);
        return 0;
      };
      api.LoadSettings = [this](const QString& group, const QStringList& keys, QVariantList& values) {
        for (const QString& k : keys)
          values << (invalidSettings ? QVariant() : settings.value(group + QLatin1Char('/') + k));
        return 0;
      };
    }
    return api;
  }
};
