// Application settings store: a process-wide ordered map from "/"-joined key paths to values, loaded once
// from the per-user settings store and written back once at exit. GUI thread only.
#pragma once

#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

extern QMap<QString, QVariant> AppData;

QString AppData_MakeKey(const QStringList& groups, const QString& key);
QVariant AppData_GetValue(const QStringList& groups, const QString& key,
                          const QVariant& defaultValue = QVariant());
void AppData_SetValue(const QStringList& groups, const QString& key, const QVariant& value);
// The same, and the one key written to the settings store at once, not only at exit: an answer the user
// gave survives a crash, and another instance started later reads it. false when the store could not be
// written (the map holds the value all the same).
bool AppData_SetValueNow(const QStringList& groups, const QString& key, const QVariant& value);
void AppData_Remove(const QStringList& groups, const QString& key);
bool AppData_Contains(const QStringList& groups, const QString& key);
// The last segment, with its leading '/', of every stored key below the groups at any depth.
QStringList AppData_ChildKeys(const QStringList& groups);

// Fills the map from the settings store of organisation "TARVEX", application "Corvane".
void AppData_Load();
// Replaces the settings store's contents by the map; false when the store could not be written.
bool AppData_Save();
