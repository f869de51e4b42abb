/*
 * Keeps the settings in one map in memory and exchanges them with QSettings. Each accessor builds
 * its key with AppData_MakeKey, so reads and writes agree on the spelling. Changes stay in the map
 * until AppData_Save, except for those made through AppData_SetValueNow. AppData_Load should run
 * before the first reads, which otherwise see only defaults.
 */
#include "foundation/app_data.h"

#include <QSettings>

QMap<QString, QVariant> AppData;

namespace {
// The names are passed explicitly: the store is read before the application's own names are set.
const QSettings::Format kFormat = QSettings::NativeFormat;
const char kOrganisation[] = "TARVEX";
const char kApplication[] = "Corvane";
}  // namespace

// Groups {"A/", "B"} with key "c" join to "A//B/c" and come out as "A/B/c".
QString AppData_MakeKey(const QStringList& groups, const QString& key) {
  QString path;
  for (const QString& group : groups) path += group + QLatin1Char('/');
  path += key;
  // One left-to-right pass over non-overlapping pairs: "///" becomes "//".
  QString out;
  out.reserve(path.size());
  for (qsizetype i = 0; i < path.size(); ++i) {
    out += path[i];
    if (path[i] == QLatin1Char('/') && i + 1 < path.size() && path[i + 1] == QLatin1Char('/')) ++i;
  }
  return out;
}

QVariant AppData_GetValue(const QStringList& groups, const QString& key, const QVariant& defaultValue) {
  return AppData.value(AppData_MakeKey(groups, key), defaultValue);
}

void AppData_SetValue(const QStringList& groups, const QString& key, const QVariant& value) {
  AppData.insert(AppData_MakeKey(groups, key), value);
}

bool AppData_SetValueNow(const QStringList& groups, const QString& key, const QVariant& value) {
  AppData_SetValue(groups, key, value);
  QSettings settings(kFormat, QSettings::UserScope, QLatin1String(kOrganisation),
                     QLatin1String(kApplication));
  settings.setValue(AppData_MakeKey(groups, key), value);
  // Forces the write now, so that the status read next reflects it.
  settings.sync();
  return settings.status() == QSettings::NoError;
}

// Changes the map only; the settings store keeps the key until AppData_Save.
void AppData_Remove(const QStringList& groups, const QString& key) {
  AppData.remove(AppData_MakeKey(groups, key));
}

bool AppData_Contains(const QStringList& groups, const QString& key) {
  return AppData.contains(AppData_MakeKey(groups, key));
}

QStringList AppData_ChildKeys(const QStringList& groups) {
  const QString prefix = AppData_MakeKey(groups, QString());
  QStringList result;
  for (auto it = AppData.constBegin(); it != AppData.constEnd(); ++it) {
    const QString& key = it.key();
    if (!key.contains(prefix)) continue;
    const qsizetype slash = key.lastIndexOf(QLatin1Char('/'));
    // For group "A" the key "A/B/C" yields "/C". A key without a slash gets here only when no
    // groups were given, and is returned whole.
    result += slash < 0 ? key : key.mid(slash);
  }
  return result;
}

// Merges into the map: a stored key replaces its entry, other entries stay.
void AppData_Load() {
  QSettings settings(kFormat, QSettings::UserScope, QLatin1String(kOrganisation),
                     QLatin1String(kApplication));
  const QStringList keys = settings.allKeys();
  for (const QString& key : keys) AppData.insert(key, settings.value(key));
}

bool AppData_Save() {
  QSettings settings(kFormat, QSettings::UserScope, QLatin1String(kOrganisation),
                     QLatin1String(kApplication));
  // Without this, keys removed from the map would survive in the store.
  settings.clear();
  for (auto it = AppData.constBegin(); it != AppData.constEnd(); ++it)
    settings.setValue(it.key(), it.value());
  settings.sync();
  return settings.status() == QSettings::NoError;
}
