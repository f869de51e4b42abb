// The form "Window" that every CWindow is built on: the nine common actions and the empty-window frame, a
// centred rounded box with a text and an optional button that stands in for the window's contents while it
// has nothing to show. Everything is owned by the window it is built on.
#pragma once

#include <QObject>

class QAction;
class QFrame;
class QLabel;
class QPushButton;
class QWidget;

class CWindowForm {
 public:
  // Builds the actions and the frame on the window (their Qt parent). The frame starts hidden.
  void SetupUi(QWidget* window);

  QAction* actionWinSetDisplayFormatAuto = nullptr;
  QAction* actionWinSetDisplayFormatBinary = nullptr;
  QAction* actionWinSetDisplayFormatDec = nullptr;
  QAction* actionWinSetDisplayFormatHex = nullptr;
  QAction* actionWinSetDisplayFormatChar = nullptr;
  QAction* actionWinClear = nullptr;
  QAction* actionWinAdd = nullptr;
  QAction* actionWinShowToolbar = nullptr;
  QAction* actionWinExport = nullptr;

  QFrame* buttonFrame = nullptr;
  QFrame* frameOuter = nullptr;
  QFrame* frameLabel = nullptr;
  QLabel* labelEmptyWindow = nullptr;
  QFrame* buttonFrameInner = nullptr;
  QPushButton* buttonEmptyWindow = nullptr;
};
