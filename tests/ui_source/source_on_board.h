// A source window on a session of cm4_o0 on the simulated board, showing compute.c (the file of 0x10c),
// run from the fixtures folder so that the program's relative source paths resolve. The windows the
// source window's rows and marks bring up are deleted after each test, before the source window.
#pragma once

#include <QDir>

#include <memory>

#include "../target/sim_session.h"
#include "debuginfo/line_table.h"
#include "ui/windows/breakpoints/breakpoint_window.h"
#include "ui/windows/disassembly/disassembly_window.h"
#include "ui/windows/source/source_editor.h"
#include "ui/windows/source/source_files_window.h"
#include "ui/windows/source/source_window.h"

class SourceOnBoard : public SimSession {
 protected:
  void SetUp() override {
    ASSERT_FALSE(CSourceWindow::Exists());
    m_oldDir = QDir::currentPath();
    QDir::setCurrent(QStringLiteral(CORVANE_FIXTURE_DIR));
    Open("cm4_o0");
    if (HasFatalFailure()) return;
    w = std::make_unique<CSourceWindow>();
    w->resize(700, 420);
    w->show();
    w->SetActive(true);
    fileNo = ELFW_GetSrcLocAt(0x10c).FileNo;
    path = ELFW_GetSrcFilePath(fileNo);
    w->Open(path);
    e = w->GetEditor();
    ASSERT_EQ(e->GetFileNo(), fileNo) << path.toStdString();
  }
  void TearDown() override {
    SimSession::TearDown();
    // The inline rows made the disassembly window; it goes first, while our source window answers it.
    if (CDisassemblyWindow::Exists()) delete CDisassemblyWindow::GetInstance();
    // The side bar's breakpoint marks brought the breakpoint window up; left alive, its next halt would
    // ask for a source window of its own.
    if (CBreakpointWindow::Exists()) delete CBreakpointWindow::GetInstance();
    if (CSourceFilesWindow::Exists()) delete CSourceFilesWindow::GetInstance();
    w.reset();
    if (!m_oldDir.isEmpty()) QDir::setCurrent(m_oldDir);
  }
  int RowOf(int line) { return e->SrcLocToPos(CSrcLoc{fileNo, static_cast<U32>(line)}).y(); }

  std::unique_ptr<CSourceWindow> w;
  CSourceEditor* e = nullptr;
  U32 fileNo = 0;
  QString path;
  QString m_oldDir;
};
