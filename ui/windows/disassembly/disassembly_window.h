// The disassembly window. So far only its frame: an empty window named "Disassembly" that the main window
// docks, shows and addresses by name like every debug window. GUI thread only.
#pragma once

#include "ui/framework/window.h"

class QPainter;
class QRect;

class CDisassemblyWindow : public CWindow {
  Q_OBJECT
 public:
  explicit CDisassemblyWindow(QWidget* parent = nullptr);
  ~CDisassemblyWindow() override;

  // The one window of the class; created on the first call with the parent given then.
  static CDisassemblyWindow* GetInstance(QWidget* parent = nullptr);
  // Whether the window exists; asks nothing into being.
  static bool Exists();
  // Hands the side bar the addresses and icons of the visible lines; the side bar does not exist yet.
  void UpdateSidebar() {}

  // The plain text of one instruction line: the address in hexadecimal digits of the address size, the
  // encoding column when asked (the instruction's bytes, padded to the largest instruction) and the cached
  // instruction text. prefixFlags are for the window's own line prefixes; none exist yet.
  static QString GetInstLineText(U64 address, bool showEncodings, int prefixFlags);
  // Draws that line into the rectangle with the painter's pen, left aligned and vertically centred; no
  // syntax colouring yet, so plain and the two further arguments change nothing so far.
  static void DrawInstText(QPainter* painter, const QRect& rect, U64 address, bool plain, bool showEncodings,
                           int flags, int alpha);

  // Instruction steps of the halted target. StepInstAsync: the step-started notification and one
  // instruction step. StepOverInstAsync: a call at the program counter runs to the instruction after it
  // (with the stack pointer, so that a recursive call does not stop early); anything else steps one
  // instruction. 0 queued, -1 refused.
  int StepInstAsync();
  int StepOverInstAsync();
};
