// The text area with an input line under it that the console and terminal windows share.
#pragma once

class CTextViewer;
class CTextViewerStore;
class CWindow;
class QFrame;
class QLabel;
class QLineEdit;

struct CONSOLE_FORM_PARTS {
  CTextViewer* viewer;
  QFrame* frameLineEdit;
  QLabel* label;
  QLineEdit* lineEdit;
};

// Builds the window's central widget: the viewer over store, and a sunken frame with the arrow label
// (named labelName) and the input line, which becomes the window's focus proxy. layoutName names the
// frame's layout, as the window's form names it.
CONSOLE_FORM_PARTS Console_BuildViewerAndInputLine(CWindow* window, CTextViewerStore* store,
                                                   const char* layoutName, const char* labelName);
