// The base of every window that shows a tree of program variables (local data, global data, watched
// data): a model-view window over a CSymbolsDataModel that reads values from the target only while value
// access is allowed, keeps expansion and values when a list of the same layout replaces the old one, asks
// before expanding very large arrays, lets the user edit values in place and offers the symbol commands.
// GUI thread only.
#pragma once

#include <QList>

#include <QTreeView>
#include <functional>

#include "ui/framework/model_view_window.h"

class CSymbol;
class CSymbolsDataModel;
class CSymbolsDataProxyModel;

class CSymbolsWindow : public CModelViewWindow {
  Q_OBJECT
 public:
  // makeModel builds the window's model over the tree view; none gives a plain CSymbolsDataModel.
  CSymbolsWindow(QWidget* parent, WINDOW_FLAGS flags,
                 const std::function<CSymbolsDataModel*(QObject* view)>& makeModel = {});
  ~CSymbolsWindow() override;

  // Hands the list to the model (which owns its nodes afterwards, also when nothing changed); true when
  // the content changed.
  bool SetSymbolList(QList<CSymbol*> list, bool force);
  bool IsSameLayout(const QList<CSymbol*>& list) const;
  bool HasValueChanges(const QList<CSymbol*>& list) const;
  void CopyValues(const QList<CSymbol*>& list);

  // Values are read: visible, active or with background access, and not while the target runs unless
  // with background access.
  virtual bool IsValueAccessAllowed();

  CSymbolsDataModel* GetSymbolsModel() const { return m_symbolsModel; }
  // The node with the serial number in this window; null when none.
  CSymbol* FindSymbolById(U32 serial) const;
  U32 GetPendingMemberLimit() const { return m_pendingMemberLimit; }

  // ---- CWindow / CModelViewWindow ----
  void RestoreState(VIEW_STATE_ELEM_FLAGS flags = VIEW_STATE_ELEM_NONE) override;
  void SetFont(int role, QFont& font) override;
  void SetPreference(int id, I64 value) override;
  void SetSrcLanguage(ELF_SRC_LANG lang) override;
  bool IsEmpty() override { return false; }
  void OnGuiInitComplete() override;
  void UpdateActions() override;
  QDrag* CreateDragObject(QModelIndex index) override;
  bool IsFlat() override;
  QVariant GetItemDisplayFormat(QModelIndex index) override;
  QModelIndex FindItem(QString text, Qt::CaseSensitivity cs) override;
  void OnItemDoubleClicked(QModelIndex index) override;
  QList<QAction*> GetHeaderMenuActions() override;

  // ---- device events ----
  void OnDeviceReadMemDone(U64 address, U32 size, const char* zone, U8* bytes, U8* errors) override;
  void OnDeviceReadSymDataDone(const ELF_SYM_LOC& loc, U32 size, const char* zone, U8* bytes) override;
  void OnDeviceReadSymDataFailed(const ELF_SYM_LOC& loc, U32 size, const char* zone) override;
  void OnDeviceWPStateChanged() override;

 public slots:
  void OnUpdateTimerTimeout() override;
  void OnItemAboutToExpand(QModelIndex index, bool& allow) override;
  void OnSelectionChanged(QModelIndex current, QModelIndex previous) override;
  void OnActionRemoveTriggered();
  void OnActionShowMemberFuncs();

 protected:
  // Stores a member limit chosen in the dialog as the preference.
  void StorePendingMemberLimit();
  // The common part of the local and global data windows' context menus, up to the member functions.
  void BuildSymbolContextMenu(QMenu* menu, bool withMemoryMap);
  void ExecContextMenu(QMenu* menu, QPoint pos);

  QAction* actionSymRemove = nullptr;
  QAction* actionSymAutoMode = nullptr;
  QAction* actionSymShowMemberFuncs = nullptr;
  CSymbolsDataModel* m_symbolsModel = nullptr;
  CSymbolsDataProxyModel* m_symbolsProxy = nullptr;
  bool m_askMemberLimit = true;
  U32 m_pendingMemberLimit = 0;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // The refresh the access rules held back, done once they allow it (see OnUpdateTimerTimeout).
  void RefreshIfWaiting();
  bool m_accessWaiting = false;
  QTimer* m_runningPollTimer = nullptr;
  void DeliverSymData(const ELF_SYM_LOC& loc, U32 size, const char* zone, const U8* bytes);
  // Rows on screen (source indexes, column 0) followed by the pointer ancestors of the topmost.
  QList<QModelIndex> CandidateRows() const;
};
