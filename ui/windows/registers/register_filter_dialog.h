// "Display Registers": the groups, register groups, peripheral groups and peripherals of a register
// window's model as a list of check boxes. A parent shows partly checked while some of its listed
// descendants are hidden; OK hands the topmost unchecked items to the window's proxy as its hidden list.
// GUI thread only.
#pragma once

#include <QDialog>
#include <QMap>
#include <QModelIndex>

class CRegisterProxyModel;
class QContextMenuEvent;
class QDialogButtonBox;
class QLabel;
class QListWidget;
class QListWidgetItem;

// The list's data role of an item's kind code: 2 CPU group, 3 group, 4 register group, 5 peripherals
// group, 6 peripheral group, 7 peripheral.
constexpr int ROLE_REG_FILTER_CODE = 44;

class CRegisterFilterDialog : public QDialog {
  Q_OBJECT
 public:
  explicit CRegisterFilterDialog(QWidget* parent = nullptr);

  void FillList(CRegisterProxyModel* proxy);
  QListWidget* GetList() const { return m_list; }
  // The list item of a model index of the proxy's source model; null when it is not listed.
  QListWidgetItem* ListItemOf(const QModelIndex& index) const;

 public slots:
  void OnActionSelectAllTriggered();
  void OnActionUnselectAllTriggered();
  void OnItemChanged(QListWidgetItem* item);
  void accept() override;

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void AddItemsRecursive(const QModelIndex& index, int* row);
  void AddListItem(QListWidget* list, const QModelIndex& index, int code);
  void SetItemCheckState(const QModelIndex& index, Qt::CheckState state);
  void SetCheckStateRecursive(const QModelIndex& index, Qt::CheckState state);
  Qt::CheckState UpdateCheckStates(const QModelIndex& index);
  void CollectUncheckedItems(const QModelIndex& index, QStringList* list);
  void SetAllCheckStates(Qt::CheckState state);
  QModelIndex IndexOfRow(int row) const;

  QLabel* m_label = nullptr;
  QListWidget* m_list = nullptr;
  QDialogButtonBox* m_buttons = nullptr;
  CRegisterProxyModel* m_proxy = nullptr;
  QMap<QModelIndex, int> m_rows;
  QMap<int, QModelIndex> m_indexes;
};
