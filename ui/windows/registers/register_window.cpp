#include "ui/windows/registers/register_window.h"

#include "target/device.h"
#include "ui/windows/registers/registers_data_model.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "core/core.h"
#include "foundation/app.h"
#include "project/project.h"

CRegisterWindow::CRegisterWindow(QWidget* parent, int number) : CWindow(parent, MakeWindowName(number)) {}

QString CRegisterWindow::MakeWindowName(int number) { return QStringLiteral("Registers %1").arg(number); }

QString CRegisterWindow::GetCpuRegisterFilePath(U32 coreId) {
  const auto service = Core::GetPluginAPI().pfGetRegFileName;
  if (!service) return QString();
  char name[1024] = {};
  if (service(coreId, name, sizeof name) != 0) return QString();
  name[sizeof name - 1] = '\0';
  const QString file = QString::fromUtf8(name);
  if (file.isEmpty()) return QString();
  return QDir::cleanPath(QDir::isAbsolutePath(file) ? file : App_GetCpuDir() + file);
}

QString CRegisterWindow::GetRegisterFileDisplayName(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QString();
  // A character cut at the 1000th byte decodes as a replacement mark; the element then is not whole anyway.
  const QString head = QString::fromUtf8(file.read(1000));
  static const QRegularExpression element(QStringLiteral("<displayName>([^<]*)</displayName>"));
  const QRegularExpressionMatch m = element.match(head);
  return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

bool CRegisterWindow::HasCpuRegisters() { return false; }

void CRegisterWindow::UpdateRegisterModel() {
  CRegistersDataModel* model = CRegistersDataModel::GetInstance();
  QStringList files;
  for (const QString& file : CProject::Instance()->GetSvdFiles())
    if (QFileInfo::exists(file) && !files.contains(file)) files.append(file);
  if (!files.isEmpty()) {
    if (files != model->GetFileList()) model->LoadRegisterFiles(files);
  } else if (model->GetTopLevelItems().isEmpty() || !model->GetFileList().isEmpty()) {
    model->BuildCoreRegisterGroup();
  }
}

ELF_SYM_LOC CRegisterWindow::ResolveRegisterSymbol(const QString& name) {
  ELF_SYM_LOC loc = {};
  const CORE_STATIC_INFO& info = Core::GetStaticInfo();
  U32 reg = 0xFFFFFFFFu, size = info.RegSize;
  const QString role = name.trimmed().toUpper();
  if (role == QLatin1String("SP")) {
    reg = info.SPRegIndex;
    size = info.SPRegSize;
  } else if (role == QLatin1String("LR")) {
    reg = info.LRRegIndex;
  } else if (role == QLatin1String("PC")) {
    reg = info.PCRegIndex;
    size = info.PCRegSize;
  } else {
    CRegistersDataModel* model = CRegistersDataModel::GetInstance();
    UpdateRegisterModel();
    const CRegisterItem* item = model->FindRegister(name.trimmed(), Qt::CaseInsensitive);
    if (!CRegistersDataModel::IsCpuRegister(item) || item->IndexCount < 1 || item->Index[0] < 0) return loc;
    reg = Core::GetDebuggerRegIndex(static_cast<U32>(item->Index[0]));
  }
  if (reg == 0xFFFFFFFFu || info.RegCount == 0 || reg >= info.RegCount) return loc;
  loc.count = 1;
  loc.pieces[0].kind = ELF_LOC_REG;
  loc.pieces[0].reg = reg;
  loc.pieces[0].size = size ? size : info.RegSize;
  return loc;
}

bool CRegisterWindow::WriteRegisterByKey(U64 key, U64 value) {
  CRegistersDataModel* model = CRegistersDataModel::GetInstance();
  if (key > 0xFFFFFFFFull) return false;
  UpdateRegisterModel();
  const CRegisterItem* item = model->FindRegisterByKey(static_cast<U32>(key));
  return item && model->WriteRegisterValue(item, value);
}

QList<U64> CRegisterWindow::GetRegisterLocations(const QString& nameOrPath) {
  QList<U64> locations;
  const QString name = nameOrPath.trimmed();
  if (name.isEmpty()) return locations;
  CRegistersDataModel* model = CRegistersDataModel::GetInstance();
  UpdateRegisterModel();
  const CRegisterItem* item = model->FindItem(name, Qt::CaseInsensitive);
  if (!item) return locations;
  const QList<CRegisterItem*> registers = item->IsRegister()
                                              ? QList<CRegisterItem*>{const_cast<CRegisterItem*>(item)}
                                              : CRegistersDataModel::GetRegisters(item, true);
  for (const CRegisterItem* reg : registers) {
    bool valid = false;
    const U64 address = CRegistersDataModel::GetItemAddress(reg, &valid);
    if (valid) locations.append(address);
  }
  return locations;
}
