// The Value column of the register model for 2,000 rows answered from the value caches, as a repaint of a
// long register window asks for it: 1,000 CPU registers in 20 groups (some with flag fields) and 1,000
// memory-mapped registers in 10 peripherals, all values cached, no target connected.
// Goal: under 2 ms. And the loading of a large SVD file, and the register window on a large tree.
#include <benchmark/benchmark.h>
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeView>

#include <malloc.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/wiring.h"
#include "core/core.h"
#include "core/core_plugin_host.h"
#include "foundation/app.h"
#include "project/project.h"
#include "target/device.h"
#include "ui/windows/registers/register_window.h"
#include "ui/windows/registers/registers_data_model.h"

namespace {

bool SysVars(I32, I64*) { return false; }

struct Fixture {
  CRegistersDataModel* model = nullptr;
  std::vector<QModelIndex> rows;
};

Fixture& Model() {
  static Fixture fixture = [] {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char* argv[] = {const_cast<char*>("bench_ui_registers"), nullptr};
    new QApplication(argc, argv);
    App_GuiThreadId = QThread::currentThreadId();
    Wiring_InstallAll();
    static const APP_HOOKS hooks = {SysVars, nullptr, nullptr, nullptr, nullptr};
    App_SetHooks(&hooks);
    CORE_PLUGIN_CONFIG config;
    std::memset(&config, 0, sizeof config);
    CorePlugin_FillConfig(0x0E000001, &config);
    CorePlugin_Init(&config);

    Fixture f;
    auto* view = new QTreeView;
    f.model = new CRegistersDataModel(view);
    CRegisterItem* cpu = CRegisterItem::MakeGroup(REG_KIND_CPU, QStringLiteral("CPU"));
    const U32 probeRegs = Core::GetRegCacheSize();
    std::vector<U32> indices;
    std::vector<U64> values;
    for (U32 i = 0; i < probeRegs; ++i) {
      indices.push_back(i);
      values.push_back(0x10203040u * (i + 1));
    }
    Core::SetRegCacheValues(static_cast<U32>(indices.size()), indices.data(), values.data());
    for (int g = 0; g < 20; ++g) {
      CRegisterItem* group = CRegisterItem::MakeGroup(REG_KIND_GROUP, QStringLiteral("Group%1").arg(g));
      for (int r = 0; r < 50; ++r) {
        CRegisterItem* reg = CRegisterItem::MakeRegister(*group);
        reg->Name = QStringLiteral("G%1R%2").arg(g).arg(r);
        reg->IndexCount = 1;
        reg->Index[0] = static_cast<I32>((g * 50 + r) % (probeRegs ? probeRegs : 1));
        if (r % 10 == 0)
          for (const auto& [name, bit] : {std::pair{"N", 31}, {"Z", 30}, {"C", 29}, {"V", 28}})
            reg->AppendChild(CRegisterItem::MakeField(*reg, QLatin1String(name), static_cast<U8>(bit), 1));
        group->AppendChild(reg);
      }
      cpu->AppendChild(group);
    }
    CRegisterItem* peripherals =
        CRegisterItem::MakeGroup(REG_KIND_PERIPHERALS, QStringLiteral("Peripherals"));
    const MEM_CACHE_OPS* cache = Core::GetMemCache();
    for (int p = 0; p < 10; ++p) {
      CRegisterItem* peripheral = CRegisterItem::MakeGroup(REG_KIND_PERIPHERAL, QStringLiteral("P%1").arg(p));
      peripheral->BaseAddress = 0x40000000u + 0x1000u * static_cast<U32>(p);
      std::vector<U8> bytes(400), statuses(400, 0);
      for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<U8>(i * 7 + p);
      if (cache) cache->Write(nullptr, peripheral->BaseAddress, 400, bytes.data(), statuses.data());
      for (int r = 0; r < 100; ++r) {
        CRegisterItem* reg = CRegisterItem::MakeRegister(*peripheral);
        reg->Name = QStringLiteral("R%1").arg(r);
        reg->AddressOffset = 4u * static_cast<U32>(r);
        peripheral->AppendChild(reg);
      }
      peripherals->AppendChild(peripheral);
    }
    f.model->AppendTopLevelItem(cpu);
    f.model->AppendTopLevelItem(peripherals);
    for (int g = 0; g < 20; ++g) {
      const QModelIndex group = f.model->index(g, 0, f.model->index(0, 0));
      for (int r = 0; r < 50; ++r) f.rows.push_back(f.model->index(r, REG_COLUMN_VALUE, group));
    }
    for (int p = 0; p < 10; ++p) {
      const QModelIndex peripheral = f.model->index(p, 0, f.model->index(1, 0));
      for (int r = 0; r < 100; ++r) f.rows.push_back(f.model->index(r, REG_COLUMN_VALUE, peripheral));
    }
    return f;
  }();
  return fixture;
}

void BM_ValueColumn(benchmark::State& state) {
  Fixture& f = Model();
  qsizetype chars = 0;
  for (auto _ : state) {
    for (const QModelIndex& row : f.rows) chars += f.model->data(row, Qt::DisplayRole).toString().size();
  }
  benchmark::DoNotOptimize(chars);
  state.counters["rows"] = static_cast<double>(f.rows.size());
  // Every row must have shown a value, not the no-value text.
  int empty = 0;
  for (const QModelIndex& row : f.rows) {
    const QString text = f.model->data(row, Qt::DisplayRole).toString();
    empty += text.isEmpty() || text.startsWith(QLatin1Char('-'));
  }
  state.counters["without_value"] = empty;
}
BENCHMARK(BM_ValueColumn)->Unit(benchmark::kMillisecond);

// Loading a generated SVD file of 70,000 registers (350 peripherals of 200 registers, each with a field),
// reading, linking and indexing included: near the item limit of one file. Goal: under 1 s.
void BM_LoadLargeSvd(benchmark::State& state) {
  Model();  // the core the readers take the register width from
  static QTemporaryDir dir;
  const QString path = dir.path() + QStringLiteral("/large.svd");
  {
    QByteArray text = "<?xml version=\"1.0\"?>\n<device><name>LARGE</name><peripherals>\n";
    for (int p = 0; p < 350; ++p) {
      text += "<peripheral><name>P" + QByteArray::number(p) + "</name><groupName>G" +
              QByteArray::number(p % 20) + "</groupName><baseAddress>0x" +
              QByteArray::number(0x40000000u + 0x1000u * p, 16) + "</baseAddress><registers>\n";
      for (int r = 0; r < 200; ++r)
        text += "<register><name>R" + QByteArray::number(r) + "</name><description>Register " +
                QByteArray::number(r) + "</description><addressOffset>0x" + QByteArray::number(4 * r, 16) +
                "</addressOffset><fields><field><name>F</name><bitRange>[7:0]</bitRange></field></fields>"
                "</register>\n";
      text += "</registers></peripheral>\n";
    }
    text += "</peripherals></device>\n";
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) state.SkipWithError("no file");
  }
  CRegistersDataModel model(nullptr);
  qsizetype registers = 0;
  for (auto _ : state) {
    state.PauseTiming();
    model.DeleteAllItems();
    state.ResumeTiming();
    model.LoadRegisterFiles({path});
    registers = model.GetTopLevelItems().isEmpty() ? 0 : model.GetTopLevelItems()[0]->RegisterCount;
  }
  state.counters["registers"] = static_cast<double>(registers);
}
BENCHMARK(BM_LoadLargeSvd)->Unit(benchmark::kMillisecond);

// A file shaped as vendors' SVD files are: the device header, peripherals in groups, registers with 2 to 8
// fields that carry descriptions, access and now and then enumerated values, a register array and a cluster
// array in every peripheral, and every fourth peripheral derived from the one before it. 700 registers in
// the file make 1,000 in the tree, from 1.2 MB.
QByteArray VendorSvd(int registers) {
  QByteArray text =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<device schemaVersion=\"1.3\">\n  <name>VENDOR</name>\n"
      "  <description>Generated device shaped as a vendor's description</description>\n"
      "  <addressUnitBits>8</addressUnitBits>\n  <width>32</width>\n  <size>32</size>\n"
      "  <access>read-write</access>\n  <resetValue>0x00000000</resetValue>\n"
      "  <resetMask>0xFFFFFFFF</resetMask>\n  <peripherals>\n";
  const int perPeripheral = 24;
  const int peripherals = (registers + perPeripheral - 1) / perPeripheral;
  int made = 0;
  for (int p = 0; p < peripherals; ++p) {
    const QByteArray name = "PER" + QByteArray::number(p);
    const QByteArray base = "0x" + QByteArray::number(0x40000000u + 0x400u * static_cast<U32>(p), 16);
    if (p % 4 == 3) {
      text += "    <peripheral derivedFrom=\"PER" + QByteArray::number(p - 1) + "\">\n      <name>" + name +
              "</name>\n      <baseAddress>" + base + "</baseAddress>\n    </peripheral>\n";
      continue;
    }
    text +=
        "    <peripheral>\n      <name>" + name + "</name>\n      <description>Peripheral " + name +
        " of the generated device, with its control and status registers</description>\n"
        "      <groupName>GROUP" +
        QByteArray::number(p % 12) + "</groupName>\n      <baseAddress>" + base +
        "</baseAddress>\n      <addressBlock><offset>0x0</offset><size>0x400</size><usage>registers</usage>"
        "</addressBlock>\n      <interrupt><name>" +
        name + "_IRQ</name><value>" + QByteArray::number(p) + "</value></interrupt>\n      <registers>\n";
    for (int r = 0; r < perPeripheral && made < registers; ++r, ++made) {
      const bool array = r == 5, cluster = r == 9;
      if (cluster)
        text +=
            "        <cluster>\n          <dim>4</dim><dimIncrement>0x10</dimIncrement>"
            "<name>CH%s</name><description>Channel</description>"
            "<addressOffset>0x100</addressOffset>\n";
      text += "        <register>\n";
      if (array) text += "          <dim>8</dim><dimIncrement>4</dimIncrement>\n";
      text += "          <name>REG" + QByteArray::number(r) + (array ? "%s" : "") +
              "</name>\n          <description>Register " + QByteArray::number(r) + " of " + name +
              ": configuration and status bits</description>\n          <addressOffset>0x" +
              QByteArray::number(cluster ? 0 : 4 * r + (r > 5 ? 28 : 0), 16) +
              "</addressOffset>\n          <size>32</size>\n          <access>read-write</access>\n"
              "          <resetValue>0x00000000</resetValue>\n          <fields>\n";
      const int fields = 2 + (r * 7 + p) % 7;
      for (int f = 0; f < fields; ++f) {
        const int width = 32 / fields;
        text += "            <field>\n              <name>F" + QByteArray::number(f) +
                "</name>\n              <description>Field " + QByteArray::number(f) +
                " enables or selects a function</description>\n              <bitOffset>" +
                QByteArray::number(f * width) + "</bitOffset>\n              <bitWidth>" +
                QByteArray::number(width) + "</bitWidth>\n              <access>" +
                (f % 3 == 2 ? "read-only" : "read-write") + "</access>\n";
        if (f % 4 == 1)
          text +=
              "              <enumeratedValues>\n"
              "                <enumeratedValue><name>OFF</name><description>Disabled</description>"
              "<value>0</value></enumeratedValue>\n"
              "                <enumeratedValue><name>ON</name><description>Enabled</description>"
              "<value>1</value></enumeratedValue>\n              </enumeratedValues>\n";
        text += "            </field>\n";
      }
      text += "          </fields>\n        </register>\n";
      if (cluster) text += "        </cluster>\n";
    }
    text += "      </registers>\n    </peripheral>\n";
  }
  text += "  </peripherals>\n</device>\n";
  return text;
}

// The peak of this process's resident memory since the last reset, in MiB.
double PeakResidentMiB() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return 0;
  for (const QByteArray& line : status.readAll().split('\n'))
    if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
  return 0;
}
void ResetPeakResident() {
  // Freed memory goes back to the system first, so that the peak counts what the load takes.
  malloc_trim(0);
  QFile clear(QStringLiteral("/proc/self/clear_refs"));
  if (clear.open(QIODevice::WriteOnly)) clear.write("5");
}

QString WriteBenchFile(const QString& name, const QByteArray& text) {
  static QTemporaryDir dir;
  const QString path = dir.path() + QLatin1Char('/') + name;
  QFile file(path);
  if (file.open(QIODevice::WriteOnly)) file.write(text);
  return path;
}

// Loading vendor-shaped files of 1,000, 2,000 and 3,000 registers (1.2 to 3.4 MB), reading, linking and
// indexing included. Goal: under 0.5 s CPU each. The fourth, 10,000 registers in 11 MB, shows the largest
// files the size limit lets in.
void BM_LoadVendorSvd(benchmark::State& state) {
  Model();
  const QByteArray text = VendorSvd(static_cast<int>(state.range(0)));
  const QString path = WriteBenchFile(QStringLiteral("vendor%1.svd").arg(state.range(0)), text);
  CRegistersDataModel model(nullptr);
  qsizetype registers = 0;
  double peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    model.DeleteAllItems();
    ResetPeakResident();
    const double before = PeakResidentMiB();
    state.ResumeTiming();
    model.LoadRegisterFiles({path});
    state.PauseTiming();
    peak = std::max(peak, PeakResidentMiB() - before);
    state.ResumeTiming();
    registers = model.GetTopLevelItems().isEmpty() ? 0 : model.GetTopLevelItems()[0]->RegisterCount;
  }
  state.counters["registers"] = static_cast<double>(registers);
  state.counters["file_MB"] = static_cast<double>(text.size()) / 1e6;
  state.counters["peak_MiB"] = peak;
}
BENCHMARK(BM_LoadVendorSvd)->Arg(700)->Arg(1400)->Arg(2100)->Arg(7000)->Unit(benchmark::kMillisecond);

// Files made to cost: arrays nested in arrays (367 bytes that would make billions of items), a million
// plain registers (80 MB), clusters nested in clusters, 210,000 plain registers (just under the size
// limit). Each is refused or loaded, within its budget.
// Goal: under 2 s and 256 MiB each.
void BM_LoadHostileSvd(benchmark::State& state) {
  Model();
  QByteArray text;
  switch (state.range(0)) {
    case 0:
      text =
          "<device><peripherals><peripheral><name>P</name><registers>"
          "<register><name>R%s</name><dim>65536</dim><dimIncrement>4</dimIncrement><registers>"
          "<register><name>S%s</name><dim>65536</dim><dimIncrement>4</dimIncrement><fields><field><name>F"
          "</name><bitRange>[0:0]</bitRange></field></fields></register>"
          "</registers></register>"
          "</registers></peripheral></peripherals></device>";
      break;
    case 1:
    case 3:
      text = "<device><peripherals><peripheral><name>P</name><registers>\n";
      for (int r = 0; r < (state.range(0) == 1 ? 1000000 : 210000); ++r)
        text += "<register><name>R" + QByteArray::number(r) + "</name><addressOffset>" +
                QByteArray::number(4 * r) + "</addressOffset></register>\n";
      text += "</registers></peripheral></peripherals></device>\n";
      break;
    default:
      text =
          "<device><peripherals><peripheral><name>P</name><registers>"
          "<cluster><dim>65536</dim><dimIncrement>4</dimIncrement><cluster><dim>65536</dim><dimIncrement>4"
          "</dimIncrement><register><name>R</name></register></cluster></cluster>"
          "</registers></peripheral></peripherals></device>";
      break;
  }
  const QString path = WriteBenchFile(QStringLiteral("hostile%1.svd").arg(state.range(0)), text);
  CRegistersDataModel model(nullptr);
  double peak = 0;
  for (auto _ : state) {
    state.PauseTiming();
    model.DeleteAllItems();
    ResetPeakResident();
    const double before = PeakResidentMiB();
    state.ResumeTiming();
    model.LoadRegisterFiles({path});
    state.PauseTiming();
    peak = std::max(peak, PeakResidentMiB() - before);
    state.ResumeTiming();
  }
  state.counters["file_MB"] = static_cast<double>(text.size()) / 1e6;
  state.counters["peak_MiB"] = peak;
}
BENCHMARK(BM_LoadHostileSvd)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(1);

// An SVD file of 20,000 registers (100 peripherals of 200 registers) beside the Cortex-M4 CPU file.
QString WindowSvdFile() {
  static QTemporaryDir dir;
  const QString path = dir.path() + QStringLiteral("/window.svd");
  if (QFile::exists(path)) return path;
  QByteArray text = "<?xml version=\"1.0\"?>\n<device><name>WINDOW</name><peripherals>\n";
  for (int p = 0; p < 100; ++p) {
    text += "<peripheral><name>P" + QByteArray::number(p) + "</name><baseAddress>0x" +
            QByteArray::number(0x40000000u + 0x1000u * p, 16) + "</baseAddress><registers>\n";
    for (int r = 0; r < 200; ++r)
      text += "<register><name>R" + QByteArray::number(r) + "</name><addressOffset>0x" +
              QByteArray::number(4 * r, 16) + "</addressOffset><size>32</size></register>\n";
    text += "</registers></peripheral>\n";
  }
  text += "</peripherals></device>\n";
  QFile file(path);
  if (file.open(QIODevice::WriteOnly)) file.write(text);
  return path;
}

CRegisterWindow* Window() {
  static CRegisterWindow* window = [] {
    Model();
    CDevice::GetInstance()->GetQuorixSettings()->DeviceIndex = 0;  // a target device is known
    CProject::Instance()->ClearSvdFiles();
    CProject::Instance()->AddSvdFile(CRegisterWindow::GetCpuRegisterFilePath(0x0E000001));
    CProject::Instance()->AddSvdFile(WindowSvdFile());
    return new CRegisterWindow(nullptr, 1);
  }();
  return window;
}

// The register window's Init on the CPU file and the 20,000-register SVD: reading both files, linking,
// indexing and the first expansion. Goal: under 300 ms.
void BM_WindowInit(benchmark::State& state) {
  CRegisterWindow* window = Window();
  for (auto _ : state) {
    state.PauseTiming();
    window->Clear();
    state.ResumeTiming();
    window->Init();
  }
  state.counters["top"] = window->GetRegisterModel()->GetTopLevelItems().size();
}
BENCHMARK(BM_WindowInit)->Unit(benchmark::kMillisecond);

// ResolveRegisterSymbol on that tree, as the expression evaluator and the source colouring ask for every
// register-like name: a CPU register, a peripheral register by path, a peripheral, an unknown name.
// Goal: under 5 us per name.
void BM_ResolveRegisterSymbol(benchmark::State& state) {
  Window()->Init();
  const QString names[] = {QStringLiteral("r7"), QStringLiteral("P57.R120"), QStringLiteral("P99"),
                           QStringLiteral("nosuchname")};
  U32 pieces = 0;
  for (auto _ : state) {
    for (const QString& name : names) pieces += CRegisterWindow::ResolveRegisterSymbol(name).count;
  }
  benchmark::DoNotOptimize(pieces);
  state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_ResolveRegisterSymbol)->Unit(benchmark::kMicrosecond);

}  // namespace
