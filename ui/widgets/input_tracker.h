// Which kind of input the user touched last (wheel, keyboard or mouse button), seen through an event
// filter on the application, and whether a key press would edit text. GUI thread only.
#pragma once

#include <QObject>

#include "foundation/types.h"

class QKeyEvent;
class QPlainTextEdit;

class CInput : public QObject {
  Q_OBJECT
 public:
  enum : I32 {
    INPUT_NONE = 0,
    INPUT_WHEEL = 1,
    INPUT_KEYBOARD = 2,
    INPUT_MOUSE_BUTTON = 3,
  };

  // Created on the first call and installed as event filter of the application.
  static CInput* GetInstance();

  // Records the kind of input; never consumes an event.
  bool eventFilter(QObject* watched, QEvent* event) override;
  // Whether the key would insert or remove text: a standard editing binding of the platform, or a key
  // that changes a scratch document.
  static bool IsEditKey(const QKeyEvent* event);

  I32 m_LastInput = INPUT_NONE;

 private:
  CInput() = default;
  static QPlainTextEdit* Scratch();
};
