// What the editor tests share beside the harness: direct access to the caret and the selection, preferences
// set for one test, and the fixture sources.
#pragma once

#include <gtest/gtest.h>
#include <QFile>
#include <QString>

#include "editor_harness.h"
#include "foundation/sys_var_ids.h"
#include "project/sys_var.h"

// The editor's caret and selection, set directly where a test is about what they give, not how they are made.
struct SourceEditorTestPeer {
  static void Select(CSourceEditor* e, bool block, QPoint anchor, QPoint end) {
    e->m_selection.Block = block;
    e->m_selection.AnchorCol = anchor.x();
    e->m_selection.AnchorRow = anchor.y();
    e->m_selection.EndCol = end.x();
    e->m_selection.EndRow = end.y();
  }
  static void SetCursor(CSourceEditor* e, QPoint pos, int sticky) {
    e->m_cursor = pos;
    e->m_stickyColumn = sticky;
  }
};

// A preference set for one test and put back afterwards.
class ScopedPref {
 public:
  ScopedPref(int id, I64 value) : m_info(SysVar_GetInfo(id)), m_old(SysVar_GetValue(m_info)) {
    SysVar_SetValue(m_info, value);
  }
  ~ScopedPref() { SysVar_SetValue(m_info, m_old); }

 private:
  const SYS_VAR_INFO* m_info;
  I64 m_old;
};

inline QString ReadFixture(const char* relative) {
  QFile file(QStringLiteral(CORVANE_FIXTURE_DIR "/") + QLatin1String(relative));
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << relative;
  return QString::fromUtf8(file.readAll());
}
