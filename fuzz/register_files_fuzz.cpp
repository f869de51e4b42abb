// The register description readers (CPU register description files and SVD files) on arbitrary text,
// loaded as an in-memory file into a fresh register model. .ci/run runs it for a minute:
//   build-fuzz/fuzz/fuzz_register_files -max_total_time=60 -dict=fuzz/register_files.dict NEW_CORPUS_DIR
//     fuzz/corpus/register_files platform/coreplugins/regfiles tests/ui_registers/files
// with LSAN_OPTIONS=suppressions=fuzz/register_files.lsan.supp. The tests replay fuzz/corpus/register_files
// (tests/ui_registers), where inputs worth keeping go.
#include <QGuiApplication>

#include <cstdint>

#include "foundation/messages.h"
#include "fuzz/register_files_input.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  // The model takes its fonts from the GUI application; no screen is needed for that.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  Msg_InitCatalogue();
  new QGuiApplication(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RegisterFiles_RunInput(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
  return 0;
}
