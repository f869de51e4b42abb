// What the other subsystems ask of the registers: register names for keys, the memory ranges and the
// expression location of a register name, writes by key, register tooltips, and the CPU register
// description files of the cores. Answered from the process-wide register model.
#include <QCursor>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/core.h"
#include "foundation/address_range.h"
#include "foundation/app.h"
#include "foundation/file_finder.h"
#include "foundation/file_types.h"
#include "foundation/path.h"
#include "project/project.h"
#include "ui/widgets/tooltip.h"
#include "ui/windows/registers/register_window.h"
#include "ui/windows/registers/registers_data_model.h"

namespace {

// The first register window keeps its model current (every project change runs its Init); without one the
// stand-in model is brought up to date here.
CRegistersDataModel* Model() {
  if (!CRegisterWindow::GetRegisterWindow(0)) CRegisterWindow::UpdateRegisterModel();
  return CRegistersDataModel::GetInstance();
}

}  // namespace

QString CRegisterWindow::GetCpuRegisterFilePath(U32 coreId) {
  const auto service = Core::GetPluginAPI().pfGetRegFileName;
  if (!service) return QString();
  char name[2049] = {};
  if (service(coreId, name, 2048) != 0) return QString();
  name[2048] = '\0';
  const QString file = QString::fromUtf8(name);
  if (file.isEmpty()) return QString();
  if (QDir::isAbsolutePath(file)) return QDir::cleanPath(file);
  CFileFinder* finder = CFileFinder::Instance();
  // A plug-in's file that is not there yet is the callers' to report.
  finder->SetReportEnabled(false);
  QString path = finder->ResolveFile(file, false);
  if (!Util_FileExists(path)) path = finder->ResolveFile(App_GetCpuDir() + file, false);
  finder->SetReportEnabled(true);
  return QDir::cleanPath(path);
}

QString CRegisterWindow::GetRegisterFileDisplayName(const QString& path) {
  if (!Util_IsSvdFile(path)) return QString();
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QString();
  // A character cut at the 1000th byte decodes as a replacement mark; the element then is not whole anyway.
  const QString head = QString::fromUtf8(file.read(1000));
  const qsizetype name = head.indexOf(QLatin1String("<displayName>"), 0, Qt::CaseInsensitive);
  const qsizetype groups = head.indexOf(QLatin1String("<groups>"), 0, Qt::CaseInsensitive);
  // Only the device's own name, before its groups: a group's display name is not the device's.
  if (name < 0 || groups <= name) return QString();
  const qsizetype open = head.indexOf(QLatin1Char('>'), name);
  const qsizetype close = open < 0 ? -1 : head.indexOf(QLatin1Char('<'), open + 1);
  if (close < 0) return QString();
  return head.mid(open + 1, close - open - 1);
}

bool CRegisterWindow::HasCpuRegisters() {
  CRegistersDataModel* model = CRegistersDataModel::GetInstance();
  // The core's stand-in group, built while no file is loaded, is no description file's: the project still
  // needs the core's file, or the next load of the files leaves the window without CPU registers.
  if (model->GetFileList().isEmpty()) return false;
  for (const CRegisterItem* top : model->GetTopLevelItems()) {
    if (top->Kind != REG_KIND_CPU) continue;
    for (const CRegisterItem* child : top->Children)
      if (child->Kind == REG_KIND_GROUP && model->GetTableEntry(REG_KIND_GROUP, child->Name)) return true;
  }
  return false;
}

bool CRegisterWindow::ReplaceCpuRegisterFile(U32 oldCore, U32 newCore, QStringList* files) {
  QStringList list = GetRegisterFiles();
  const QString newPath = GetCpuRegisterFilePath(newCore);
  const QString oldPath = GetCpuRegisterFilePath(oldCore);
  const qsizetype at = list.indexOf(oldPath);
  if (newPath == oldPath || oldPath.isEmpty() || at < 0) return false;
  list[at] = newPath;
  if (files) *files = list;
  return true;
}

void CRegisterWindow::UpdateRegisterModel() {
  CRegistersDataModel* model = CRegistersDataModel::GetInstance();
  QStringList files;
  for (const QString& file : GetRegisterFiles())
    if (!files.contains(file)) files.append(file);
  if (!files.isEmpty()) {
    if (files == model->GetFileList()) return;
    // The core's stand-in group is no file's: it goes before files are read.
    if (model->GetFileList().isEmpty() && !model->GetTopLevelItems().isEmpty()) model->Clear();
    model->LoadRegisterFiles(files);
  } else if (model->GetTopLevelItems().isEmpty() || !model->GetFileList().isEmpty()) {
    model->BuildCoreRegisterGroup();
  }
}

QStringList CRegisterWindow::GetRegisterNames(U32 key) {
  QStringList names;
  const CRegisterItem* item = Model()->FindRegisterByKey(key);
  if (!item) return names;
  if (!item->Name.isEmpty()) names << item->Name;
  if (!item->AliasName.isEmpty()) names << item->AliasName;
  return names;
}

ELF_SYM_LOC CRegisterWindow::ResolveRegisterSymbol(const QString& name) {
  ELF_SYM_LOC loc = {};
  const QString text = name.trimmed();
  if (text.isEmpty()) return loc;
  CRegistersDataModel* model = Model();
  const CORE_STATIC_INFO& info = Core::GetStaticInfo();
  const CRegisterItem* reg = model->FindRegister(text, Qt::CaseInsensitive);
  if (reg && reg->IndexCount >= 1 && reg->Index[0] != -1) {
    loc.count = 1;
    loc.pieces[0].kind = ELF_LOC_REG;
    loc.pieces[0].reg = model->GetRegisterKey(reg);
    loc.pieces[0].size = info.RegSize;
    return loc;
  }
  // The core's stack pointer, link register and program counter answer to their role names too.
  const QString role = text.toUpper();
  U32 number = 0xFFFFFFFFu, size = info.RegSize;
  if (role == QLatin1String("SP")) {
    number = info.SPRegIndex;
    size = info.SPRegSize;
  } else if (role == QLatin1String("LR")) {
    number = info.LRRegIndex;
  } else if (role == QLatin1String("PC")) {
    number = info.PCRegIndex;
    size = info.PCRegSize;
  }
  if (number != 0xFFFFFFFFu && info.RegCount != 0 && number < info.RegCount) {
    loc.count = 1;
    loc.pieces[0].kind = ELF_LOC_REG;
    loc.pieces[0].reg = number;
    loc.pieces[0].size = size ? size : info.RegSize;
    return loc;
  }
  QList<ADDR_RANGE> ranges = GetRegisterLocations(text);
  if (ranges.isEmpty()) return loc;
  Util_MergeAddrRanges(ranges, 0);
  loc.count = 1;
  loc.pieces[0].kind = ELF_LOC_ADDR;
  loc.pieces[0].address = ranges.first().Start;
  loc.pieces[0].size = ranges.first().Size;
  return loc;
}

QList<ADDR_RANGE> CRegisterWindow::GetRegisterLocations(const QString& nameOrPath) {
  QList<ADDR_RANGE> ranges;
  const QString name = nameOrPath.trimmed();
  if (name.isEmpty()) return ranges;
  const CRegisterItem* item = Model()->FindItem(name, Qt::CaseInsensitive);
  if (!item) return ranges;
  const QList<CRegisterItem*> registers = item->IsRegister()
                                              ? QList<CRegisterItem*>{const_cast<CRegisterItem*>(item)}
                                              : CRegistersDataModel::GetRegisters(item, true);
  for (const CRegisterItem* reg : registers) {
    if (!reg->Parent || reg->Parent->Kind != REG_KIND_PERIPHERAL) continue;
    const U64 address = reg->Parent->BaseAddress + reg->AddressOffset;
    U64 size = reg->BitSize / 8;
    if (address + size <= address) size = 0;
    ranges.append({address, size});
  }
  return ranges;
}

bool CRegisterWindow::WriteRegisterByKey(U64 key, U64 value) {
  if (key > 0xFFFFFFFFull) return false;
  CRegistersDataModel* model = Model();
  const CRegisterItem* item = model->FindRegisterByKey(static_cast<U32>(key));
  return item && model->WriteRegisterValue(item, value);
}

bool CRegisterWindow::ShowRegisterToolTip(const QString& name, int delayMs) {
  CRegistersDataModel* model = Model();
  const CRegisterItem* reg = model->FindRegister(name, Qt::CaseSensitive);
  // The name index may answer a lone candidate without comparing its letters.
  if (!reg || !model->GetItemNames(reg).contains(name)) return false;
  model->FillRegisterToolTip(const_cast<CRegisterItem*>(reg));
  CToolTip::GetInstance()->ShowAt(QCursor::pos(), delayMs);
  return true;
}
