// The target exception dialog's register tree, built from the register window family for the dialog,
// which lies below it, and the main window's reaction to halts that may show the dialog. GUI thread only.
#include <QCheckBox>
#include <cstring>

#include "app/mainwindow/main_window.h"
#include "app/mainwindow/main_window_session_util.h"
#include "core/core.h"
#include "ui/dialogs/settings/target_exception_dialog.h"
#include "ui/windows/registers/register_proxy_model.h"
#include "ui/windows/registers/register_window.h"
#include "ui/windows/registers/registers_data_model.h"

namespace {

// The first register window's model, which the main window always keeps; the process-wide one while no
// window exists (tests without a main window).
CRegistersDataModel* FirstWindowModel() {
  if (CMainWindow::Exists())
    if (auto* window = qobject_cast<CRegisterWindow*>(CMainWindow::GetInstance()->GetRegisterWindow(0)))
      return window->GetRegisterModel();
  return CRegistersDataModel::GetInstance();
}

// A read-only copy of the first window's registers behind a selection-mode proxy. The copy shares the
// window model's items, so it is taken again whenever that model resets: a copy must never outlive the
// tree it points into.
class CExceptionRegisters : public CExceptionRegisterSource {
 public:
  CExceptionRegisters(QTreeView* view, QObject* owner) : m_view(view), m_owner(owner) { CopyRegisterSet(); }
  ~CExceptionRegisters() override {
    QObject::disconnect(m_aboutToReset);
    QObject::disconnect(m_reset);
    QObject::disconnect(m_destroyed);
    delete m_proxy;
    // A copy whose source is gone points into freed items, which even its destructor would walk: it is
    // left as it is (the main window ends the dialog before the register windows when the program quits).
    if (m_sourceGone && m_model) m_model->setParent(nullptr);
  }

  QAbstractItemModel* GetViewModel() const override { return m_proxy; }

  void SetNameFilter(const QStringList& names) override {
    m_names = names;
    m_proxy->SetFilteredItems(names, true);
  }

  void CopyRegisterSet() override {
    CRegistersDataModel* source = FirstWindowModel();
    if (source != m_source) {
      QObject::disconnect(m_aboutToReset);
      QObject::disconnect(m_reset);
      QObject::disconnect(m_destroyed);
      m_source = source;
      m_destroyed = QObject::connect(source, &QObject::destroyed, m_owner, [this] { m_sourceGone = true; });
      // While the window model rebuilds its tree the copy points into freed items: drop it first.
      m_aboutToReset = QObject::connect(source, &QAbstractItemModel::modelAboutToBeReset, m_owner,
                                        [this] { Replace(new CRegistersDataModel(m_view)); });
      // A rebuilt copy reads its values again: the dialog asked for the old copy's rows only.
      m_reset = QObject::connect(source, &QAbstractItemModel::modelReset, m_owner, [this] {
        Replace(new CRegistersDataModel(m_view, *m_source));
        RequestAll(QModelIndex());
      });
    }
    Replace(new CRegistersDataModel(m_view, *source));
  }

  void RefreshRow(const QModelIndex& index) override {
    const QModelIndex row = m_proxy->mapToSource(index);
    if (!row.isValid()) return;
    m_model->ResetRowRequestState(row);
    m_model->RequestRowData(row);
  }

 private:
  void RequestAll(const QModelIndex& parent) {
    for (int r = 0; r < m_proxy->rowCount(parent); ++r) {
      const QModelIndex row = m_proxy->index(r, 0, parent);
      RefreshRow(row);
      RequestAll(row);
    }
  }
  void Replace(CRegistersDataModel* model) {
    model->SetReadOnly(true);
    auto* proxy = new CRegisterProxyModel(m_view, model);
    proxy->SetFilteredItems(m_names, true);
    m_view->setModel(proxy);
    delete m_proxy;
    delete m_model;
    m_proxy = proxy;
    m_model = model;
    m_view->expandAll();
  }

  QTreeView* m_view;
  QObject* m_owner;
  QStringList m_names;
  CRegistersDataModel* m_source = nullptr;
  CRegistersDataModel* m_model = nullptr;
  CRegisterProxyModel* m_proxy = nullptr;
  bool m_sourceGone = false;
  QMetaObject::Connection m_aboutToReset, m_reset, m_destroyed;
};

}  // namespace

using namespace MainWindowSession;

CExceptionRegisterSource* MainWindow_CreateExceptionRegisters(QTreeView* view, QObject* owner) {
  return new CExceptionRegisters(view, owner);
}

void CMainWindow::ShowTargetExceptionDialogIfRequired() {
  if (Var(PREF_DISABLE_TARGET_EXCEPTION_DLG) != 0) return;
  if (CTargetExceptionDialog::Exists() &&
      CTargetExceptionDialog::Instance()->GetDoNotShowAgainBox()->isChecked())
    return;
  const auto describe = Core::GetPluginAPI().pfGetExceptionText;
  if (!describe) return;
  TARGET_EXCEPTION_INFO record;
  std::memset(&record, 0, sizeof record);
  if (describe(reinterpret_cast<char*>(&record), sizeof record) != 0 || record.Present == 0) return;
  CTargetExceptionDialog* dialog = CTargetExceptionDialog::Instance();
  dialog->show();
  dialog->ShowException(&record);
}
