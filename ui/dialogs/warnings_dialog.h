// The modal list of warnings with the suggested fix-ups the message catalogue gives for them. Each warning
// is matched to the catalogue entry it was made from; the entry's remedy is offered below, as a check box
// when the system knows how to carry it out. Callers choose the button box's buttons before Exec and read
// the clicked button after it. GUI thread only.
#pragma once

#include <QDialogButtonBox>
#include <QString>
#include <QStringList>

#include "foundation/types.h"
#include "ui/widgets/dialog_base.h"

class QAbstractButton;
class QFrame;
class QLabel;
class QListWidget;
class QPushButton;

// A fix-up: 0 when it was carried out; anything else leaves its suggestion enabled for another try.
using WARNING_FIXUP = int (*)();

class CWarningsDialog : public CDialog {
  Q_OBJECT
 public:
  // The id of the "Do not show these diagnostics again." suggestion.
  static constexpr I32 kHideDiagnosticsId = 0x7FFFFFFE;
  // The item data role that carries an item's catalogue id.
  static constexpr int kIdRole = Qt::UserRole + 1;

  explicit CWarningsDialog(QWidget* parent = nullptr);

  void AddWarning(const QString& text);
  // Runs modally; the dialog's result (accepted 1, rejected 0, or the result code of the base).
  int Exec(const QString& title, const QString& label);
  void UpdateButtons();
  // Null for an id without fix-up.
  static WARNING_FIXUP GetFixupFunction(I32 id);
  // The catalogue entry whose prepared line shares the longest prefix with the text (lowest id on ties),
  // -1 when none shares a first byte.
  static I32 MatchCatalogueEntry(const QString& text);
  // The FreeRTOS awareness plug-in that suits a core family.
  static QString FreeRtosPluginName(I32 coreFamily);

  QDialogButtonBox* GetButtonBox() const { return m_buttonBox; }
  QListWidget* GetWarningsList() const { return m_listWarnings; }
  QListWidget* GetSuggestionsList() const { return m_listActions; }
  QPushButton* GetApplyButton() const { return m_buttonApply; }
  QFrame* GetSuggestionsFrame() const { return m_frameActions; }

  U32 m_clickedButton = 0;
  bool m_fixupsHidden = false;

 public slots:
  void OnButtonClicked(QAbstractButton* button);
  void OnButtonApplyFixupsPressed();

 private:
  void UpdateSuggestionsFrame();

  QLabel* m_labelWarnings = nullptr;
  QListWidget* m_listWarnings = nullptr;
  QFrame* m_frameActions = nullptr;
  QListWidget* m_listActions = nullptr;
  QPushButton* m_buttonApply = nullptr;
  QDialogButtonBox* m_buttonBox = nullptr;
};

// The "Project Load Diagnostics" dialog over the texts with the buttons Edit Project File, Reload Project,
// Continue and Cancel: its result, the clicked standard button in *clicked.
int WarningsDialog_ShowLoadDiagnostics(const QStringList& texts, U32* clicked);
