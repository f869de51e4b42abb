// One input of the register description readers as the fuzz target runs it and the tests replay the fuzz
// corpus: the bytes as an in-memory file loaded into a fresh register model, loaded again, looked up in
// and let go. The caller provides the GUI application the model takes its fonts from.
#pragma once

#include <QByteArray>
#include <QString>

#include "foundation/file.h"
#include "ui/windows/registers/registers_data_model.h"

inline void RegisterFiles_RunInput(const QByteArray& data) {
  static const QString name = QStringLiteral("fuzz.svd");
  ZFile::VirtualFileData(name) = data;
  CRegistersDataModel model(nullptr);
  model.LoadRegisterFiles({name});
  // Loading the same list again relinks and reindexes what the first load built.
  model.LoadRegisterFiles({name});
  model.FindRegister(QStringLiteral("R0"), Qt::CaseInsensitive);
  // A list without the file frees everything it made.
  model.LoadRegisterFiles({});
  ZFile::VirtualFileData(name).clear();
}
