// The one message box of the system and its ready-made prompts. A box shows an icon, a message, standard
// buttons and, on request, a "Do not show again" check box; a ticked box remembers the answer in AppData
// under "AppData/MessageTimeouts/<djb2 of the message>", and later requests for the same message return it
// without showing anything. Through ShowMessage and the prompts only one box is open at a time: further
// requests return 0 at once, and code that must react later defers itself (DeferEvent) to be called back
// with OnPopupClosed(int) when the box closes. Answers: 1 accepted or yes, 0 no, 2 anything else.
// GUI thread only.
#pragma once

#include <QDialogButtonBox>
#include <QString>
#include <QStringList>

#include "foundation/types.h"
#include "ui/widgets/dialog_base.h"

class QAbstractButton;
class QAction;
class QCheckBox;
class QFrame;
class QLabel;

class CMessageBox : public CDialog {
  Q_OBJECT
 public:
  // A new box, parented to the main window; the caller runs it with ShowModal and deletes it.
  static CMessageBox* Create(const QString& title, const QString& text, int period, const QString& iconName,
                             QDialogButtonBox::StandardButtons buttons);

  void SetupUi();
  void SetButtons(QDialogButtonBox::StandardButtons buttons);
  // Hours the answer is remembered for: 0 never (no check box), -1 and -2 permanently, 24 "today".
  void SetDoNotShowAgainPeriod(int hours);
  // The clicked button (a StandardButton code): a remembered answer without showing the box, else the
  // answer after running it modally. A remembered answer is Yes or No whatever buttons the box has.
  int ShowModal();
  // The value stored for the box's message; 0 when nothing is.
  U64 GetStoredChoice();
  // Remembers the answer (result code 1 yes, else no) for the box's period.
  void StoreChoice(int resultCode);

  int GetPeriod() const { return m_Period; }
  int GetClickedButton() const { return m_ClickedButton; }
  // The form's widgets, for callers that dress the box and for tests.
  QLabel* GetMessageLabel() const { return m_pLabelMessage; }
  QLabel* GetIconLabel() const { return m_pLabelIcon; }
  QDialogButtonBox* GetButtonBox() const { return m_pButtonBox; }
  QCheckBox* GetDoNotShowAgainCheckBox() const { return m_pCheckBoxDoNotShowAgain; }

  // ---- the normal entry point and the box-wide state ----
  // One box at a time: 0 without showing anything while a box is open. With replay 1 the deferred events
  // are replayed after the box closes; *permanentYes (when given) tells whether a permanent Yes is stored
  // for the message.
  static int ShowMessage(const QString& title, const QString& text, int period, const QString& iconName,
                         QDialogButtonBox::StandardButtons buttons, int replay = 1,
                         bool* permanentYes = nullptr);
  // Yes, No and "Yes and do not show again" (the RestoreDefaults button), which remembers a permanent Yes.
  // Ignores the one-box rule and the deferred list.
  static int AskYesNoRemember(const QString& title, const QString& text, int period, const QString& iconName,
                              QDialogButtonBox::StandardButtons buttons, const QString& yesText,
                              const QString& noText);
  // Forgets every remembered answer.
  static void ResetDoNotShowAgain();
  static bool IsOpen();
  // receiver: a window with the slot OnPopupClosed(int); called back with id after the next box closes.
  static void DeferEvent(QObject* receiver, int id);
  static void ClearDeferredEvents();
  static void ReplayDeferredEvents();
  static int GetDeferredEventCount();

  // ---- the prompts ----
  static int ShowInfo(const QString& title, const QString& text);
  static int AskClearSamplingData();
  static int InformNotEditableWhileDebugging(const QString& settingName);
  static int AskStopDebugging();
  static int AskSaveDocument(const QString& fileName);
  static int AskSaveModifiedDocuments(const QStringList& documentNames);
  static int AskOverwriteFile(const QString& fileName);
  static int AskReloadDocument(const QString& fileName, bool alsoModifiedExternally);
  // mode 1 asks whether to stop the session (1 only for Yes), mode 2 says it was stopped.
  static int ShowUtilError(const QString& text, int mode);
  static int InformBreakSymbolMissing();
  static int AskClear(const QString& actionText, const QString& postfix);
  // The question before a window's Clear command: the action's text and the GetClearAllPostfix() of the
  // nearest window that owns the action; "Clear?" without an action.
  static int AskClearForAction(QAction* action);
  static int AskUnsafeSemihostingOp(const QString& fileName, const QString& sourceFileName,
                                    const QString& operationText, bool* permanentYes);

  // The message AskClear shows.
  static QString ClearQuestion(const QString& actionText, const QString& postfix);
  // The postfix AskClearForAction takes for an action: empty when no window owns it.
  static QString ClearPostfixOf(QAction* action);

 public slots:
  void OnButtonClicked(QAbstractButton* button);

 protected:
  explicit CMessageBox(QWidget* parent);

 private:
  static int ShowPrompt(const QString& title, const QString& text, int period, const QString& iconName,
                        QDialogButtonBox::StandardButtons buttons, bool* permanentYes = nullptr);
  static int Run(const QString& title, const QString& text, int period, const QString& iconName,
                 QDialogButtonBox::StandardButtons buttons, int replay, bool* permanentYes, bool plainText);

  int m_Period = 0;
  int m_ClickedButton = 0;

  QFrame* m_pFrameMessage = nullptr;
  QFrame* m_pFrame2 = nullptr;
  QLabel* m_pLabelIcon = nullptr;
  QLabel* m_pLabelMessage = nullptr;
  QFrame* m_pFrame = nullptr;
  QFrame* m_pLineTop = nullptr;
  QFrame* m_pFrameButtons = nullptr;
  QDialogButtonBox* m_pButtonBox = nullptr;
  QFrame* m_pLineBottom = nullptr;
  QCheckBox* m_pCheckBoxDoNotShowAgain = nullptr;
};

// The box for a failed large allocation: "Error" with the text, an error icon and OK, on top of every
// window. Shown only on the GUI thread of a running application; elsewhere it does nothing (the
// allocator has logged the text already).
void MessageBox_ShowAllocFailure(const char* text);
