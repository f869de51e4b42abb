/*
 * Turns a probe settings record into XML text and reads such text back into a separate structure
 * of values. The writer groups the values under host, device and target interface, while the
 * reader looks each one up by name and fills in a default where it finds none. The two sides
 * differ in form: speed is held in Hz but written in kHz, and a device name with spaces is quoted
 * on writing and stripped of quotes on reading.
 */
#include "target/quorix_settings.h"

#include <rapidxml/rapidxml_print.hpp>

#include <cstring>
#include <iterator>
#include <string>

#include "foundation/format.h"
#include "foundation/xml_doc.h"

namespace {

QUORIX_SETTINGS MakeDefault() {
  QUORIX_SETTINGS s;
  // Clears the padding and the unused tails of the text fields too, so the fields not set below
  // are zero or empty.
  memset(&s, 0, sizeof s);
  s.DeviceIndex = -1;
  s.ConnectMode = QUORIX_CONNECT_USB;
  s.Speed = 4000000;
  s.Reserved13 = 6;
  s.KVXCtrlBlockAddr = ~0ull;
  s.SemihostBPAddr = ~0ull;
  // The address at which the lab's network probes are usually found.
  strcpy(s.HostName, "192.168.10.20");
  return s;
}

// Copies at most max characters of src and terminates.
void CopyMax(char* dst, const char* src, size_t max) {
  // dst needs room for max + 1 bytes. strnlen stops at max, so src need not be terminated within
  // that length.
  const size_t n = strnlen(src, max);
  memcpy(dst, src, n);
  dst[n] = '\0';
}

// A negative value is widened with its sign: -1 becomes 0xFFFFFFFFFFFFFFFF, 18 characters, which
// fits the 24 bytes.
const char* HexText(I64 value, char* out24) {
  Util_SNPrintf(out24, 24, "0x%llX", static_cast<unsigned long long>(value));
  return out24;
}

}  // namespace

const QUORIX_SETTINGS QuorixSettingsDefault = MakeDefault();

// out16 must hold 16 bytes; the result points to it, so it lives only as long as the caller's
// buffer.
const char* QuorixSettings_SpeedText(I32 kHz, char* out16) {
  if (kHz == 0) return strcpy(out16, "Automatic");
  if (kHz == QUORIX_SPEED_ADAPTIVE) return strcpy(out16, "Adaptive");
  if (kHz < 0) return strcpy(out16, "0");
  Util_SNPrintf(out16, 16, "%d", kHz);
  return out16;
}

int WriteQuorixSettings(const QUORIX_SETTINGS* record, char* out) {
  if (!record || !out) return -1;
  out[0] = '\0';
  CXmlDoc doc;
  // rapidxml keeps pointers to the texts: every value lives in the document's pool.
  auto add = [&doc](XML_DOC_NODE* parent, const char* name, const char* value) {
    XML_DOC_NODE* node = Xml_NewElement(doc, name, value);
    if (node && parent) parent->append_node(node);
    return node;
  };
  auto addInt = [&add](XML_DOC_NODE* parent, const char* name, I32 value) {
    char text[24];
    add(parent, name, HexText(value, text));
  };

  XML_DOC_NODE* root = add(nullptr, "QuorixSettings", nullptr);
  if (!root) return -1;
  doc.append_node(root);

  XML_DOC_NODE* host = add(root, "HostInterface", nullptr);
  XML_DOC_NODE* device = add(root, "TargetDevice", nullptr);
  XML_DOC_NODE* tif = add(root, "TargetInterface", nullptr);
  if (!host || !device || !tif) return -1;

  addInt(host, "ConnectMode", record->ConnectMode);
  addInt(host, "USBSerialNo", record->USBSerialNo);
  char hostName[256];
  CopyMax(hostName, record->HostName, 255);
  add(host, "HostName", hostName);
  addInt(host, "UseSerialNo", record->UseSerialNo);

  addInt(device, "CoreIndex", record->CoreIndex);
  addInt(device, "Endian", record->Endian);
  char name[256];
  CopyMax(name, record->DeviceName, 255);
  const size_t len = strlen(name);
  const bool quoted = len >= 2 && name[0] == '"' && name[len - 1] == '"';
  // Only an unquoted name with a space gets quotes. The length test leaves room for two quotes and
  // the terminator: a name of 253 characters ends at index 255, a longer one is written as it is.
  if (strchr(name, ' ') && !quoted && len + 2 < 256) {
    // The regions overlap, hence memmove. The old terminator isn't moved; a new one is written
    // below.
    memmove(name + 1, name, len);
    name[0] = '"';
    name[len + 1] = '"';
    name[len + 2] = '\0';
  }
  add(device, "DeviceName", name);

  addInt(tif, "TargetIF", record->TargetIF);
  addInt(tif, "DRPre", record->DRPre);
  addInt(tif, "IRPre", record->IRPre);
  addInt(tif, "MultipleTargets", record->MultipleTargets);
  char speed[16];
  // The default of 4000000 Hz is written as 4000.
  add(tif, "Speed", QuorixSettings_SpeedText(record->Speed / 1000, speed));
  addInt(tif, "UseAdaptive", record->UseAdaptive);
  addInt(tif, "UseMaxSpeed", record->UseMaxSpeed);

  std::string text;
  rapidxml::print(std::back_inserter(text), doc, 0);
  // The terminator needs a byte as well: 2047 characters fit, 2048 are refused and out stays
  // empty.
  if (text.size() >= QUORIX_SETTINGS_TEXT_SIZE) return -1;
  memcpy(out, text.c_str(), text.size() + 1);
  // The device name's quotes are meant literally.
  Util_StrReplaceAll(QUORIX_SETTINGS_TEXT_SIZE, out, "&quot;", "\"");
  return 0;
}

int ReadQuorixSettingsText(const char* xmlText, QUORIX_SETTINGS_TEXT* out) {
  memset(out, 0, sizeof *out);
  CXmlDoc doc;
  int result = -1;
  if (xmlText) {
    const size_t len = strlen(xmlText);
    if (len < 0x7FFFFFFF) result = doc.Parse(xmlText, static_cast<int>(len));
  }
  // The lookups run even after a failed parse, so the defaults are filled in whatever the result
  // is.
  XML_DOC_NODE* const top = &doc;
  auto number = [&top](const char* name, U64 fallback) {
    return Xml_NodeToU64(Xml_FindNode(top, name), fallback);
  };
  out->ConnectMode = number("ConnectMode", 1);
  out->TargetIF = number("TargetIF", 1);
  out->USBSerialNo = number("USBSerialNo", 0);
  out->UseSerialNo = number("UseSerialNo", 0);
  out->CoreIndex = number("CoreIndex", 0);
  out->Endian = number("Endian", 0);
  out->DRPre = number("DRPre", 0);
  out->IRPre = number("IRPre", 0);
  out->MultipleTargets = number("MultipleTargets", 0);
  // The words Automatic and Adaptive are not numbers, so both are read as 0.
  out->SpeedKHz = number("Speed", 0);
  out->UseAdaptive = number("UseAdaptive", 0);
  out->UseMaxSpeed = number("UseMaxSpeed", 0);
  if (XML_DOC_NODE* host = Xml_FindNode(top, "HostName")) {
    out->HostNamePresent = true;
    // rapidxml gives a value with its length and doesn't promise a terminator, so the length
    // limits the copy.
    CopyMax(out->HostName, host->value(), std::min<size_t>(host->value_size(), 255));
  }
  if (XML_DOC_NODE* name = Xml_FindNode(top, "DeviceName")) {
    char raw[256];
    CopyMax(raw, name->value(), std::min<size_t>(name->value_size(), 255));
    size_t w = 0;
    for (const char* p = raw; *p; ++p) {
      // Drops quotes anywhere in the name, not just at its ends. w can't pass the 255 characters
      // of raw, so the terminator fits.
      if (*p != '"') out->DeviceName[w++] = *p;
    }
    out->DeviceName[w] = '\0';
  }
  return result;
}
