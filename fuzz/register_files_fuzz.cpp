// The register description readers (CPU register description files and SVD files) on arbitrary text,
// loaded as an in-memory file into a fresh register model.
//   build-fuzz/fuzz/fuzz_register_files -max_total_time=300 -dict=fuzz/register_files.dict CORPUS_DIR
// seeded with platform/coreplugins/regfiles/*.xml, *.svd and tests/ui_registers/files/*.
#include <QCoreApplication>

#include <cstdint>

#include "foundation/file.h"
#include "foundation/messages.h"
#include "ui/windows/registers/registers_data_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static int argc = 1;
  static char* argv[] = {const_cast<char*>("fuzz_register_files"), nullptr};
  static QCoreApplication* app = (Msg_InitCatalogue(), new QCoreApplication(argc, argv));
  (void)app;
  static const QString name = QStringLiteral("fuzz.svd");
  ZFile::VirtualFileData(name) =
      QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  CRegistersDataModel model(nullptr);
  model.LoadRegisterFiles({name});
  // Loading the same list again relinks and reindexes what the first load built.
  model.LoadRegisterFiles({name});
  model.FindRegister(QStringLiteral("R0"), Qt::CaseInsensitive);
  return 0;
}
