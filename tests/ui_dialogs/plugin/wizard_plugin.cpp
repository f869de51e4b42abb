// The loader tests' small core support plug-in, grown by what the new-project wizard asks of a core: two
// instruction-set extensions offered to the wizard (and one constant that is not) and core defaults that
// set the PC and the stack pointer from locations.
#include <cstring>

#define CORE_PLUGIN_GetAPI CoreTestPlugin_GetBaseAPI
#include "tests/core/plugin/test_plugin.cpp"
#undef CORE_PLUGIN_GetAPI

namespace {

struct CONSTANT {
  uint32_t Value;
  uint8_t Offered;
  const char* Text;
  const char* Ident;
};
const CONSTANT kConstants[] = {
    {1, 1, "DSP", "DASM_DSP"},
    {2, 0, "Internal only", "DASM_INTERNAL"},
    {3, 1, "Custom Coprocessor", "DASM_CDE"},
};
constexpr int kConstantCount = 3;

int GetScriptConst(int32_t index, CORE_SCRIPT_CONST* out) {
  if (index == -1 && !out) return kConstantCount;
  if (!out || index < 0 || index >= kConstantCount) return -1;
  std::memset(out, 0, sizeof *out);
  out->Value = kConstants[index].Value;
  out->IsWizardChoice = kConstants[index].Offered;
  out->sText = kConstants[index].Text;
  out->sIdent = kConstants[index].Ident;
  return 0;
}

int GetCoreDefaults(uint32_t, CORE_DEFAULTS* defaults) {
  if (!defaults) return -1;
  std::memset(defaults, 0, sizeof *defaults);
  defaults->PCChoice = 4;
  defaults->SPChoice = 3;
  std::strcpy(defaults->acPCLocation, "0x08000004");
  std::strcpy(defaults->acSPLocation, "0x08000000");
  return 0;
}

}  // namespace

TEST_EXPORT int CORE_PLUGIN_GetAPI(CORE_PLUGIN_API* api, uint32_t size, uint32_t coreId) {
  const int result = CoreTestPlugin_GetBaseAPI(api, size, coreId);
  if (result != 0) return result;
  api->pfGetScriptConst = GetScriptConst;
  api->pfGetCoreDefaults = GetCoreDefaults;
  return 0;
}
