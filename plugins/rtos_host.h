// What the RTOS plug-ins (scripts through "Threads", native libraries through the host table) need of the
// RTOS window, which lives in a layer above them: the table operations of its current page, its pages and
// its task bookkeeping. The wiring installs an accessor; without one, or while the window does not exist,
// RTOSHost_Get gives null and the plug-ins act as the window's absence demands. GUI thread only.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "foundation/types.h"

class IRTOSHost {
 public:
  virtual ~IRTOSHost() = default;

  // Every page keeps its columns and loses its rows.
  virtual void HostClear() = 0;
  // A page of that name made current (created first when missing, with the default task columns when
  // asked); the page-creation result (-1 when it existed).
  virtual int HostNewPage(const QString& name, bool defaultColumns) = 0;
  virtual bool HostHasPage(const QString& name) = 0;
  virtual void HostSelectPage(const QString& name) = 0;
  // The first page created becomes current; nothing without pages.
  virtual void HostSelectFirstPage() = 0;
  virtual void HostSetPageVisible(const QString& name, bool show) = 0;
  virtual bool HostIsPageVisible(const QString& name) = 0;
  virtual int HostGetNumRows() = 0;
  virtual int HostGetNumColumns() = 0;
  virtual int HostFindColumn(const QString& name) = 0;
  virtual QString HostGetValue(int row, int col) = 0;
  virtual int HostAddRow() = 0;
  virtual int HostAddColumn(const QString& name) = 0;
  virtual int HostRemoveAllColumns() = 0;
  virtual int HostSetValue(int row, int col, const QString& text) = 0;
  virtual void HostSetSortByNumber(const QString& column, bool on) = 0;
  // Regular expressions (as texts) of the state colouring of the current page.
  virtual void HostSetStateColors(const QStringList& patterns) = 0;
  virtual void HostSetTaskHandle(int row, int handle) = 0;
  virtual void HostSetActiveTaskRegs(const QList<U32>& values) = 0;
  virtual U32 HostGetListViewHandle() = 0;
  virtual int HostGetUserData() = 0;
  virtual void HostPerformListViewOp(const QString& op, const QVariant& a1, const QVariant& a2,
                                     const QVariant& a3) = 0;
};

typedef IRTOSHost* (*RTOS_HOST_ACCESSOR)();
void RTOSHost_SetAccessor(RTOS_HOST_ACCESSOR accessor);  // null removes it
RTOS_HOST_ACCESSOR RTOSHost_GetAccessor();
// The RTOS window as the plug-ins see it; null without one.
IRTOSHost* RTOSHost_Get();
