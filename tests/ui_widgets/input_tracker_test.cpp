/*
 * Tests CInput, which tells whether a key press edits text and remembers which kind of input came
 * last. The first test builds key events by hand and passes them straight to the static IsEditKey,
 * with no widget involved. The second fetches the shared instance, then sends wheel, key and mouse
 * events to a shown list view and reads m_LastInput after each. It never hands those events to
 * CInput itself, so the tracker has to notice them on their way to the view.
 */
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QKeySequence>
#include <QListView>
#include <QScrollBar>
#include <QStringListModel>

#include "test_app.h"
#include "ui/widgets/input_tracker.h"

namespace {

TEST(Input, EditKeys) {
  struct Row {
    const char* name;
    int key;
    Qt::KeyboardModifiers mods;
    const char* text;
    bool edit;
  };
  const Qt::KeyboardModifiers none = Qt::NoModifier, ctrl = Qt::ControlModifier, alt = Qt::AltModifier,
                              shift = Qt::ShiftModifier;
  // The event's text alone does not decide. Ctrl+Shift+Z carries none and still edits, while
  // Ctrl+C carries a control character and does not. Ctrl and Alt together with a printable
  // character count as typing, but Alt alone does not.
  const Row rows[] = {
      {"Ctrl+Z", Qt::Key_Z, ctrl, "\x1a", true},
      {"Ctrl+Shift+Z", Qt::Key_Z, ctrl | shift, "", true},
      {"Ctrl+X", Qt::Key_X, ctrl, "\x18", true},
      {"Ctrl+V", Qt::Key_V, ctrl, "\x16", true},
      {"Delete", Qt::Key_Delete, none, "\x7f", true},
      {"Ctrl+C", Qt::Key_C, ctrl, "\x03", false},
      {"a", Qt::Key_A, none, "a", true},
      {"Shift+A", Qt::Key_A, shift, "A", true},
      {"Backspace", Qt::Key_Backspace, none, "\b", true},
      {"Return", Qt::Key_Return, none, "\r", true},
      {"Tab", Qt::Key_Tab, none, "\t", true},
      {"Left", Qt::Key_Left, none, "", false},
      {"Home", Qt::Key_Home, none, "", false},
      {"Shift alone", Qt::Key_Shift, shift, "", false},
      {"F5", Qt::Key_F5, none, "", false},
      {"AltGr+Q types @", Qt::Key_Q, ctrl | alt, "@", true},
      {"Alt+F", Qt::Key_F, alt, "f", false},
      {"Ctrl+Q", Qt::Key_Q, ctrl, "\x11", false},
      {"Ctrl+A", Qt::Key_A, ctrl, "\x01", false},
  };
  for (const Row& r : rows) {
    QKeyEvent event(QEvent::KeyPress, r.key, r.mods, QString::fromLatin1(r.text));
    EXPECT_EQ(CInput::IsEditKey(&event), r.edit) << r.name;
  }
  // Whatever the platform binds to Redo edits as well.
  for (const QKeySequence& redo : QKeySequence::keyBindings(QKeySequence::Redo)) {
    // Only the first combination of a binding is tried. The event carries no text, so key and
    // modifiers must be enough.
    const QKeyCombination combination = redo[0];
    QKeyEvent event(QEvent::KeyPress, combination.key(), combination.keyboardModifiers());
    EXPECT_TRUE(CInput::IsEditKey(&event)) << qPrintable(redo.toString());
  }
  EXPECT_FALSE(CInput::IsEditKey(nullptr));
}

TEST(Input, RemembersTheLastKindOfInputEvenWhenAViewTakesIt) {
  CInput* input = CInput::GetInstance();
  EXPECT_EQ(CInput::GetInstance(), input);
  QStringListModel model;
  QStringList rows;
  // 200 rows in a view 100 pixels high leave room to scroll, which the wheel check needs.
  for (int i = 0; i < 200; ++i) rows << QString::number(i);
  model.setStringList(rows);
  QListView view;
  view.setModel(&model);
  view.resize(200, 100);
  view.show();
  ProcessEvents();

  SendWheel(view.viewport(), QPoint(0, -120));
  EXPECT_EQ(input->m_LastInput, CInput::INPUT_WHEEL);
  EXPECT_GT(view.verticalScrollBar()->value(), 0);  // the view did scroll
  SendKey(&view, Qt::Key_Down);
  EXPECT_EQ(input->m_LastInput, CInput::INPUT_KEYBOARD);
  SendMouse(view.viewport(), QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton, Qt::LeftButton);
  EXPECT_EQ(input->m_LastInput, CInput::INPUT_MOUSE_BUTTON);
  SendMouse(view.viewport(), QEvent::MouseMove, QPoint(9, 9), Qt::NoButton, Qt::NoButton);
  view.resize(220, 120);
  ProcessEvents();
  EXPECT_EQ(input->m_LastInput, CInput::INPUT_MOUSE_BUTTON);  // other events leave it
}

}  // namespace
