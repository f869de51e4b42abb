// Names of the control and status registers, as assembler texts spell them.
#include <cstdio>
#include <cstring>

#include "platform/coreplugins/riscv/riscv_text.h"

namespace RiscvPlugin {

namespace {

// One register with a name of its own. BuildTable uses the number as an index without a check, so
// it must be below 4096.
struct CsrEntry {
  uint16_t csr;
  const char* name;
};

// A run of registers whose numbers and name indexes rise together, both ends included: first 0x323
// with 3 to 31 covers 0x323 to 0x33f.
struct CsrSeries {
  uint16_t first;  // number of the register with index `from`
  uint8_t from;
  uint8_t to;
  // The decimal index stands between prefix and suffix, as in mhpmcounter3h.
  const char* prefix;
  const char* suffix;
};

// Control and status register names of the privileged architecture 1.11 and of the extensions
// whose registers a disassembler names; numbered families in kCsrSeries.
const CsrEntry kCsrNames[] = {
    {0x000, "ustatus"},       {0x001, "fflags"},     {0x002, "frm"},         {0x003, "fcsr"},
    {0x004, "uie"},           {0x005, "utvec"},      {0x008, "vstart"},      {0x009, "vxsat"},
    {0x00a, "vxrm"},          {0x00f, "vcsr"},       {0x015, "seed"},        {0x040, "uscratch"},
    {0x041, "uepc"},          {0x042, "ucause"},     {0x043, "utval"},       {0x044, "uip"},
    {0x100, "sstatus"},       {0x102, "sedeleg"},    {0x103, "sideleg"},     {0x104, "sie"},
    {0x105, "stvec"},         {0x106, "scounteren"}, {0x10c, "sstateen0"},   {0x10d, "sstateen1"},
    {0x10e, "sstateen2"},     {0x10f, "sstateen3"},  {0x114, "sieh"},        {0x140, "sscratch"},
    {0x141, "sepc"},          {0x142, "scause"},     {0x143, "stval"},       {0x144, "sip"},
    {0x14d, "stimecmp"},      {0x150, "siselect"},   {0x151, "sireg"},       {0x154, "siph"},
    {0x15c, "stopei"},        {0x15d, "stimecmph"},  {0x180, "satp"},        {0x200, "vsstatus"},
    {0x204, "vsie"},          {0x205, "vstvec"},     {0x214, "vsieh"},       {0x240, "vsscratch"},
    {0x241, "vsepc"},         {0x242, "vscause"},    {0x243, "vstval"},      {0x244, "vsip"},
    {0x24d, "vstimecmp"},     {0x250, "vsiselect"},  {0x251, "vsireg"},      {0x254, "vsiph"},
    {0x25c, "vstopei"},       {0x25d, "vstimecmph"}, {0x280, "vsatp"},       {0x300, "mstatus"},
    {0x301, "misa"},          {0x302, "medeleg"},    {0x303, "mideleg"},     {0x304, "mie"},
    {0x305, "mtvec"},         {0x306, "mcounteren"}, {0x308, "mvien"},       {0x309, "mvip"},
    {0x30c, "mstateen0"},     {0x30d, "mstateen1"},  {0x30e, "mstateen2"},   {0x30f, "mstateen3"},
    {0x313, "midelegh"},      {0x314, "mieh"},       {0x318, "mvienh"},      {0x319, "mviph"},
    {0x31c, "mstateen0h"},    {0x31d, "mstateen1h"}, {0x31e, "mstateen2h"},  {0x31f, "mstateen3h"},
    {0x320, "mcountinhibit"}, {0x340, "mscratch"},   {0x341, "mepc"},        {0x342, "mcause"},
    {0x343, "mtval"},         {0x344, "mip"},        {0x350, "miselect"},    {0x351, "mireg"},
    {0x354, "miph"},          {0x35c, "mtopei"},     {0x5a8, "scontext"},    {0x600, "hstatus"},
    {0x602, "hedeleg"},       {0x603, "hideleg"},    {0x604, "hie"},         {0x605, "htimedelta"},
    {0x606, "hcounteren"},    {0x607, "hgeie"},      {0x608, "hvien"},       {0x609, "hvictl"},
    {0x60a, "henvcfg"},       {0x60c, "hstateen0"},  {0x60d, "hstateen1"},   {0x60e, "hstateen2"},
    {0x60f, "hstateen3"},     {0x613, "hidelegh"},   {0x615, "htimedeltah"}, {0x618, "hvienh"},
    {0x61a, "henvcfgh"},      {0x61c, "hstateen0h"}, {0x61d, "hstateen1h"},  {0x61e, "hstateen2h"},
    {0x61f, "hstateen3h"},    {0x643, "htval"},      {0x644, "hip"},         {0x645, "hvip"},
    {0x646, "hviprio1"},      {0x647, "hviprio2"},   {0x64a, "htinst"},      {0x655, "hviph"},
    {0x656, "hviprio1h"},     {0x657, "hviprio2h"},  {0x680, "hgatp"},       {0x6a8, "hcontext"},
    {0x7a0, "tselect"},       {0x7a1, "tdata1"},     {0x7a2, "tdata2"},      {0x7a3, "tdata3"},
    {0x7a4, "tinfo"},         {0x7a5, "tcontrol"},   {0x7a8, "mcontext"},    {0x7aa, "mscontext"},
    {0x7b0, "dcsr"},          {0x7b1, "dpc"},        {0x7b2, "dscratch0"},   {0x7b3, "dscratch1"},
    {0xb00, "mcycle"},        {0xb02, "minstret"},   {0xb80, "mcycleh"},     {0xb82, "minstreth"},
    {0xc00, "cycle"},         {0xc01, "time"},       {0xc02, "instret"},     {0xc20, "vl"},
    {0xc21, "vtype"},         {0xc22, "vlenb"},      {0xc80, "cycleh"},      {0xc81, "timeh"},
    {0xc82, "instreth"},      {0xda0, "scountovf"},  {0xdb0, "stopi"},       {0xe12, "hgeip"},
    {0xeb0, "vstopi"},        {0xf11, "mvendorid"},  {0xf12, "marchid"},     {0xf13, "mimpid"},
    {0xf14, "mhartid"},       {0xfb0, "mtopi"},
};
// The counter runs start at index 3 because the lower counters have names of their own in
// kCsrNames. No run overlaps that list; if one did, its name would win, as BuildTable enters the
// runs last.
const CsrSeries kCsrSeries[] = {
    {0x323, 3, 31, "mhpmevent", ""},  {0x3a0, 0, 3, "pmpcfg", ""},       {0x3b0, 0, 15, "pmpaddr", ""},
    {0x723, 3, 31, "mhpmevent", "h"}, {0xb03, 3, 31, "mhpmcounter", ""}, {0xb83, 3, 31, "mhpmcounter", "h"},
    {0xc03, 3, 31, "hpmcounter", ""}, {0xc83, 3, 31, "hpmcounter", "h"},
};

// Finds a name by direct index, one slot for each 12-bit register number. Entries of names may
// point into series of the same object, so a copy of the table would still refer to the original.
struct CsrTable {
  const char* names[4096] = {};
  // Storage for the composed names. The longest, such as mhpmcounter31h, takes 14 characters and a
  // terminator; a longer prefix would be cut by snprintf.
  char series[4096][16] = {};
};

CsrTable* BuildTable() {
  // Static because the table is far too big for a stack (series alone takes 64 KiB) and because
  // the names handed out must stay valid. It starts zeroed, so numbers without a name stay null.
  static CsrTable table;
  for (const CsrEntry& c : kCsrNames) table.names[c.csr] = c.name;
  for (const CsrSeries& s : kCsrSeries) {
    for (unsigned n = s.from; n <= s.to; ++n) {
      // For pmpaddr with n = 5 this is 0x3b0 + 5 = 0x3b5.
      const unsigned csr = s.first + (n - s.from);
      std::snprintf(table.series[csr], sizeof(table.series[csr]), "%s%u%s", s.prefix, n, s.suffix);
      // Points at the row just written, so lookups need not know whether a name was listed or
      // composed.
      table.names[csr] = table.series[csr];
    }
  }
  return &table;
}

}  // namespace

// Null means the number has no name here, and the caller must have another way to show it. The
// strings live until the module is unloaded and must not be freed.
const char* CsrName(uint16_t csr) {
  // Built on the first call only; C++ makes other threads wait until this initialization is done,
  // so no lock is needed here or for the later reads.
  static const CsrTable* table = BuildTable();
  // A uint16_t reaches 65535, but the table ends at 4095.
  return csr < 4096 ? table->names[csr] : nullptr;
}

}  // namespace RiscvPlugin
