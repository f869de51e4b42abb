/*
 * Builds modal boxes, runs them and remembers ticked answers under a hash of the message text. The
 * prompts go through ShowPrompt to Run, which creates a box, calls ShowModal, reads the result
 * code and deletes the box. ShowModal looks for a remembered answer first and otherwise enters an
 * event loop, where OnButtonClicked records the click and may store it. While that loop runs,
 * g_bOpen turns further requests away, and receivers queued in g_deferred are called once the box
 * is gone. AskYesNoRemember uses neither the flag nor the queue.
 */
#include "ui/widgets/message_box.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSpacerItem>
#include <QTextDocument>
#include <QThread>
#include <QVBoxLayout>

#include "commands/command_registry.h"
#include "foundation/app_data.h"
#include "foundation/format.h"
#include "foundation/sys_var_ids.h"
#include "foundation/text_utils.h"
#include "project/sys_var.h"
#include "ui/theme/theme.h"
#include "ui/theme/ui_util.h"

namespace {

// A permanent No adds bit 32 and keeps the low word: 0xFFFFFFFF + 0x100000000 = 0x1FFFFFFFF.
// IsPermanent can therefore test the low word alone, and ShowModal takes a permanent value below
// kNoBit as Yes.
const U64 kPermanentYes = 0xFFFFFFFFull;   // period -1
const U64 kPermanentYes2 = 0xFFFFFFFEull;  // period -2
const U64 kNoBit = 0x100000000ull;         // bit 32: the permanent answer was No
const I64 kMsPerHour = 3600000;

// A timed answer: the expiry (ms since the epoch) in bits 2-63, bit 0 set for Yes and bit 1 clear. The low
// word therefore never reads as one of the permanent values (both have bit 1 set), and the value is never 0
// for an expiry after the epoch.
const U64 kTimedYesBit = 0x1;
const U64 kTimedTagMask = 0x3;

// True from just before Run shows its box until that box is deleted. A box of AskYesNoRemember
// leaves it false, so IsOpen does not report that one.
bool g_bOpen = false;

struct DEFERRED_EVENT {
  QPointer<QObject> Receiver;  // a window closed meanwhile is skipped, not called
  I32 Id;
};
// Owns its entries; ClearDeferredEvents frees them, or ReplayDeferredEvents after calling the
// receivers.
QList<DEFERRED_EVENT*> g_deferred;

QStringList Groups() { return {QStringLiteral("AppData"), QStringLiteral("MessageTimeouts")}; }

// The key depends on the message text alone, not on title, buttons or period. Two boxes with the
// same text share one remembered answer, and rewording a message leaves its old answer behind
// under the old key.
QString KeyOf(const QString& text) { return QString::number(Util_HashString(text)); }

bool IsPermanent(U64 value) {
  const U64 low = value & 0xFFFFFFFFull;
  return low == kPermanentYes || low == kPermanentYes2;
}

bool PreferenceSet(U32 id) { return SysVar_GetValue(SysVar_GetInfo(int(id))) != 0; }

// One pass over the template, so that an argument holding another placeholder stays as it is.
QString Fill(const QString& text, const QList<QPair<QString, QString>>& pairs) {
  // At each position the first matching pair wins, and i moves past the placeholder in the
  // template: a 6-character placeholder found at index 7 moves i to 13. Placeholders must not be
  // empty, as i advances by their length.
  QString out;
  qsizetype i = 0;
  while (i < text.size()) {
    bool replaced = false;
    for (const auto& [placeholder, value] : pairs) {
      if (QStringView(text).mid(i).startsWith(placeholder)) {
        out += value;
        i += placeholder.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) out += text[i++];
  }
  return out;
}

}  // namespace

CMessageBox::CMessageBox(QWidget* parent) : CDialog(parent) {}

CMessageBox* CMessageBox::Create(const QString& title, const QString& text, int period,
                                 const QString& iconName, QDialogButtonBox::StandardButtons buttons) {
  auto* box = new CMessageBox(Util_GetMainWindowWidget());
  box->m_ResultCode = 0;
  // Has to come before the calls below, which use the widgets it creates.
  box->SetupUi();
  CmdTable_RegisterActions(box);
  box->setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowTitleHint);
  box->SetButtons(QDialogButtonBox::Ok);
  box->m_Period = 0;
  if (box->m_pCheckBoxDoNotShowAgain) {
    box->m_pCheckBoxDoNotShowAgain->hide();
    box->m_pLineBottom->hide();
    char buffer[100];
    box->m_pCheckBoxDoNotShowAgain->setText(
        QString::fromUtf8(Util_SNPrintf(buffer, sizeof(buffer), "Do not show again for %d hours", 0)));
  }
  // Height 0 asks for the smallest box; the layout's minimum size decides the real height.
  box->resize(200, 0);
  connect(box->m_pButtonBox, &QDialogButtonBox::clicked, box, &CMessageBox::OnButtonClicked);

  // AskClearForAction passes a menu action's text down as the title. An '&' there marks the
  // mnemonic and has no meaning in a window title.
  QString cleanTitle = title.trimmed();
  cleanTitle.remove(QLatin1Char('&'));
  box->setWindowTitle(QStringLiteral("   ") + cleanTitle);

  // Text that looks like HTML gets formatting and links that open outside the program. Run takes
  // this back for the prompts once Create has returned.
  if (Qt::mightBeRichText(text)) {
    box->m_pLabelMessage->setTextFormat(Qt::RichText);
    box->m_pLabelMessage->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    box->m_pLabelMessage->setOpenExternalLinks(true);
  } else {
    box->m_pLabelMessage->setTextFormat(Qt::PlainText);
  }
  box->m_pLabelMessage->setText(text);

  const QPixmap icon = iconName.isEmpty() ? QPixmap() : Util_GetPixmap(iconName, 1);
  if (!icon.isNull()) box->m_pLabelIcon->setPixmap(icon);
  box->m_pLabelIcon->setVisible(!icon.isNull());

  // Replaces the provisional OK button and the zero period set above. Captions can be changed only
  // after this, since the requested buttons do not exist earlier.
  box->SetButtons(buttons);
  box->SetDoNotShowAgainPeriod(period);
  return box;
}

// Builds the form from top to bottom: icon and message, an empty frame, a line, then a grid with
// the buttons, a second line and the check box. It is meant to run once per box, as each call
// creates a new set of widgets. The title, icon, message and buttons given here are defaults that
// Create replaces or hides.
void CMessageBox::SetupUi() {
  setObjectName(QStringLiteral("MessageBox"));
  setWindowModality(Qt::ApplicationModal);
  resize(182, 126);
  setFocusPolicy(Qt::StrongFocus);
  setWindowTitle(QStringLiteral("Message"));

  auto* verticalLayout = new QVBoxLayout(this);
  verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
  const QMargins m = verticalLayout->contentsMargins();
  verticalLayout->setContentsMargins(m.left(), m.top(), m.right(), 6);

  m_pFrameMessage = new QFrame(this);
  m_pFrameMessage->setObjectName(QStringLiteral("frameMessage"));
  m_pFrameMessage->setFrameShape(QFrame::NoFrame);
  auto* horizontalLayout2 = new QHBoxLayout(m_pFrameMessage);
  horizontalLayout2->setObjectName(QStringLiteral("horizontalLayout_2"));
  horizontalLayout2->setSpacing(12);
  horizontalLayout2->setContentsMargins(0, 0, 0, 0);
  horizontalLayout2->addItem(new QSpacerItem(0, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
  m_pFrame2 = new QFrame(m_pFrameMessage);
  m_pFrame2->setObjectName(QStringLiteral("frame_2"));
  m_pFrame2->setFrameShape(QFrame::NoFrame);
  auto* horizontalLayout4 = new QHBoxLayout(m_pFrame2);
  horizontalLayout4->setObjectName(QStringLiteral("horizontalLayout_4"));
  horizontalLayout4->setSpacing(9);
  horizontalLayout4->setContentsMargins(0, 0, 0, 0);
  m_pLabelIcon = new QLabel(m_pFrame2);
  m_pLabelIcon->setObjectName(QStringLiteral("labelIcon"));
  m_pLabelIcon->setPixmap(Util_GetPixmap(QStringLiteral("broom.png"), 1));
  horizontalLayout4->addWidget(m_pLabelIcon);
  m_pLabelMessage = new QLabel(m_pFrame2);
  m_pLabelMessage->setObjectName(QStringLiteral("labelMessage"));
  m_pLabelMessage->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  m_pLabelMessage->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  m_pLabelMessage->setText(QStringLiteral("Clear all Breakpoints?"));
  horizontalLayout4->addWidget(m_pLabelMessage);
  horizontalLayout2->addWidget(m_pFrame2);
  horizontalLayout2->addItem(new QSpacerItem(500, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
  verticalLayout->addWidget(m_pFrameMessage);

  m_pFrame = new QFrame(this);
  m_pFrame->setObjectName(QStringLiteral("frame"));
  m_pFrame->setFrameShape(QFrame::NoFrame);
  m_pFrame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  auto* horizontalLayout = new QHBoxLayout(m_pFrame);
  horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
  horizontalLayout->setSpacing(0);
  horizontalLayout->setContentsMargins(0, 0, 0, 0);
  verticalLayout->addWidget(m_pFrame);

  m_pLineTop = new QFrame(this);
  m_pLineTop->setObjectName(QStringLiteral("lineTop"));
  m_pLineTop->setFrameShape(QFrame::HLine);
  m_pLineTop->setFrameShadow(QFrame::Sunken);
  verticalLayout->addWidget(m_pLineTop);

  m_pFrameButtons = new QFrame(this);
  m_pFrameButtons->setObjectName(QStringLiteral("frameButtons"));
  m_pFrameButtons->setFrameShape(QFrame::NoFrame);
  auto* gridLayout = new QGridLayout(m_pFrameButtons);
  gridLayout->setObjectName(QStringLiteral("gridLayout"));
  gridLayout->setHorizontalSpacing(3);
  gridLayout->setVerticalSpacing(9);
  gridLayout->setContentsMargins(0, 3, 0, 3);
  m_pButtonBox = new QDialogButtonBox(m_pFrameButtons);
  m_pButtonBox->setObjectName(QStringLiteral("buttonBox"));
  m_pButtonBox->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  m_pButtonBox->setCenterButtons(true);
  gridLayout->addWidget(m_pButtonBox, 1, 1);
  // This line and the check box below it are shown or hidden together; while hidden they take no
  // room in the grid.
  m_pLineBottom = new QFrame(m_pFrameButtons);
  m_pLineBottom->setObjectName(QStringLiteral("lineBottom"));
  m_pLineBottom->setFrameShape(QFrame::HLine);
  m_pLineBottom->setFrameShadow(QFrame::Sunken);
  gridLayout->addWidget(m_pLineBottom, 2, 1);
  m_pCheckBoxDoNotShowAgain = new QCheckBox(m_pFrameButtons);
  m_pCheckBoxDoNotShowAgain->setObjectName(QStringLiteral("checkBoxDoNotShowAgain"));
  m_pCheckBoxDoNotShowAgain->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Maximum);
  m_pCheckBoxDoNotShowAgain->setFocusPolicy(Qt::TabFocus);
  m_pCheckBoxDoNotShowAgain->setLayoutDirection(Qt::LeftToRight);
  m_pCheckBoxDoNotShowAgain->setText(QStringLiteral("Do not show again"));
  gridLayout->addWidget(m_pCheckBoxDoNotShowAgain, 3, 1);
  verticalLayout->addWidget(m_pFrameButtons);

  setTabOrder(m_pButtonBox, m_pCheckBoxDoNotShowAgain);
}

void CMessageBox::SetButtons(QDialogButtonBox::StandardButtons buttons) {
  // Deletes the previous standard buttons and creates new ones, so pointers to the old buttons,
  // their captions and their widths do not survive this call.
  m_pButtonBox->setStandardButtons(buttons);
  const QList<QAbstractButton*> all = m_pButtonBox->buttons();
  // Every button gets the width of the widest one, but at least 25: hints of 60, 80 and 70 give 80
  // for all three.
  int width = 25;
  for (QAbstractButton* b : all) width = qMax(width, b->sizeHint().width());
  for (QAbstractButton* b : all) b->setMinimumWidth(width);
  // Yes and No are centred; with Cancel as a third button the style's normal alignment applies.
  m_pButtonBox->setCenterButtons(all.size() <= 2);
  // button() returns null for a button the box does not have. The shortcuts are the bare letters,
  // without Alt.
  if (QPushButton* yes = m_pButtonBox->button(QDialogButtonBox::Yes)) yes->setShortcut(Qt::Key_Y);
  if (QPushButton* no = m_pButtonBox->button(QDialogButtonBox::No)) no->setShortcut(Qt::Key_N);
  // OK is preferred to Yes, so in a Yes/No box Enter answers Yes at first. With neither button
  // present, no default is chosen here.
  QPushButton* preferred = m_pButtonBox->button(QDialogButtonBox::Ok);
  if (!preferred) preferred = m_pButtonBox->button(QDialogButtonBox::Yes);
  if (preferred) {
    preferred->setDefault(true);
    preferred->setFocus();
  }
}

void CMessageBox::SetDoNotShowAgainPeriod(int hours) {
  // Kept even when the check box stays hidden, because StoreChoice works from it and
  // AskYesNoRemember stores an answer without any check box.
  m_Period = hours;
  if (!m_pCheckBoxDoNotShowAgain) return;
  const bool offered = hours != 0 && PreferenceSet(PREF_DIALOG_SHOW_DNSA);
  m_pCheckBoxDoNotShowAgain->setVisible(offered);
  m_pLineBottom->setVisible(offered);
  if (hours == 24) {
    m_pCheckBoxDoNotShowAgain->setText(QStringLiteral("Do not show again today"));
  } else if (hours == -1 || hours == -2) {
    m_pCheckBoxDoNotShowAgain->setText(QStringLiteral("Do not show again"));
  } else {
    char buffer[100];
    m_pCheckBoxDoNotShowAgain->setText(
        QString::fromUtf8(Util_SNPrintf(buffer, sizeof(buffer), "Do not show again for %d hours", hours)));
  }
}

U64 CMessageBox::GetStoredChoice() {
  // A stored value that is not a number converts to 0 and so counts as nothing stored.
  return AppData_GetValue(Groups(), KeyOf(m_pLabelMessage->text()), 0).toULongLong();
}

void CMessageBox::StoreChoice(int resultCode) {
  const QString text = m_pLabelMessage->text();
  // Without a message all such boxes would share one key, and period 0 means that the answer must
  // not be remembered.
  if (text.isEmpty() || m_Period == 0) return;
  U64 value;
  if (m_Period == -1 || m_Period == -2) {
    // Periods -1 and -2 differ only in the value written; neither expires. A No under -2 becomes
    // 0xFFFFFFFE + 0x100000000 = 0x1FFFFFFFE.
    value = m_Period == -1 ? kPermanentYes : kPermanentYes2;
    if (resultCode != 1) value += kNoBit;
  } else {
    // A period of 8 adds 28,800,000 ms. A negative period other than -1 and -2 gives an expiry in
    // the past, which the check below drops.
    const I64 expiry = QDateTime::currentMSecsSinceEpoch() + I64(m_Period) * kMsPerHour;
    // An answer that has expired already, or whose expiry does not fit, is not worth remembering.
    if (expiry <= QDateTime::currentMSecsSinceEpoch() || expiry >= (I64(1) << 61)) return;
    // The shift frees the two tag bits, and the limit of 2^61 keeps the result below 2^63. An
    // expiry of 1000 is stored as 4001 for Yes and as 4000 for No.
    value = (U64(expiry) << 2) | (resultCode == 1 ? kTimedYesBit : 0);
  }
  AppData_SetValue(Groups(), KeyOf(text), QVariant::fromValue<qulonglong>(value));
}

int CMessageBox::ShowModal() {
  // The lookup ignores this box's period: an answer stored earlier for the same message counts
  // even when the box has period 0 or its check box is hidden.
  const U64 value = GetStoredChoice();
  bool valid = false;
  bool yes = false;
  if (IsPermanent(value)) {
    valid = true;
    // 0xFFFFFFFF lies below 0x100000000 and means Yes; 0x1FFFFFFFF does not and means No.
    yes = value < kNoBit;
  } else if (value != 0 && (value & kTimedTagMask) <= kTimedYesBit) {
    // Tags 2 and 3 belong to no timed answer and count as nothing stored. 4001 has tag 1 and
    // unpacks to the expiry 1000. An expired value stays in AppData without effect until a new
    // answer overwrites it or ResetDoNotShowAgain removes it.
    valid = I64(value >> 2) > QDateTime::currentMSecsSinceEpoch();
    yes = value & kTimedYesBit;
  }
  if (valid) {
    // No click takes place on this path, so the fields that OnButtonClicked would fill are set by
    // hand, and callers read the same state either way.
    m_ResultCode = yes ? 1 : 0;
    setResult(m_ResultCode);
    m_ClickedButton = yes ? QDialogButtonBox::Yes : QDialogButtonBox::No;
    return m_ClickedButton;
  }
  // Blocks in a nested event loop until the box closes, so timers and other events can call into
  // this class meanwhile. The return value is not used; the answer is in m_ClickedButton and
  // m_ResultCode.
  exec();
  return m_ClickedButton;
}

void CMessageBox::OnButtonClicked(QAbstractButton* button) {
  if (!button) return;
  m_ClickedButton = m_pButtonBox->standardButton(button);
  // The role decides, not the single button: OK, Yes and Apply give 1, No gives 0. Cancel has the
  // reject role and RestoreDefaults the reset role, so both end in the default branch.
  switch (m_pButtonBox->buttonRole(button)) {
    case QDialogButtonBox::AcceptRole:
    case QDialogButtonBox::YesRole:
    case QDialogButtonBox::ApplyRole:
      m_ResultCode = 1;
      break;
    case QDialogButtonBox::NoRole:
      m_ResultCode = 0;
      break;
    default:
      // Returns before the check box is read: Cancel with a ticked check box stores nothing, and
      // the question will be asked again.
      m_ResultCode = 2;
      close();
      return;
  }
  if (m_pCheckBoxDoNotShowAgain && m_pCheckBoxDoNotShowAgain->isChecked()) StoreChoice(m_ResultCode);
  close();
}

int CMessageBox::ShowMessage(const QString& title, const QString& text, int period, const QString& iconName,
                             QDialogButtonBox::StandardButtons buttons, int replay, bool* permanentYes) {
  // Unlike the prompts, this keeps the text format that Create chose, so HTML in the message stays
  // formatted.
  return Run(title, text, period, iconName, buttons, replay, permanentYes, false);
}

int CMessageBox::Run(const QString& title, const QString& text, int period, const QString& iconName,
                     QDialogButtonBox::StandardButtons buttons, int replay, bool* permanentYes,
                     bool plainText) {
  // This 0 is also the code for No, and *permanentYes is not written, so a caller that passes it
  // has to initialise it.
  if (g_bOpen) return 0;
  CMessageBox* box = Create(title, text, period, iconName, buttons);
  // Only the way the label draws its text changes, not the text itself, so the key of the
  // remembered answer stays the same.
  if (plainText) {
    box->m_pLabelMessage->setTextFormat(Qt::PlainText);
    box->m_pLabelMessage->setTextInteractionFlags(Qt::NoTextInteraction);
    box->m_pLabelMessage->setOpenExternalLinks(false);
  }
  // Entries left from before this box are dropped, so the replay below reaches only receivers
  // queued from here on.
  ClearDeferredEvents();
  g_bOpen = true;
  box->ShowModal();
  const int result = box->GetResultCode();
  if (permanentYes) {
    // Has to be read before the delete, as the key comes from the box's label. Whole values are
    // compared, so a permanent No, with bit 32 set, and a timed Yes both give false.
    const U64 stored = box->GetStoredChoice();
    *permanentYes = stored == kPermanentYes || stored == kPermanentYes2;
  }
  delete box;
  // Cleared before the replay, so that a slot called from there can open a box of its own instead
  // of getting 0 back.
  g_bOpen = false;
  if (replay == 1) ReplayDeferredEvents();
  return result;
}

int CMessageBox::AskYesNoRemember(const QString& title, const QString& text, int period,
                                  const QString& iconName, QDialogButtonBox::StandardButtons buttons,
                                  const QString& yesText, const QString& noText) {
  CMessageBox* box = Create(title, text, period, iconName, buttons);
  QDialogButtonBox* bb = box->m_pButtonBox;
  // An empty caption keeps the standard one, and a button missing from the requested set is
  // skipped.
  if (QPushButton* yes = bb->button(QDialogButtonBox::Yes); yes && !yesText.isEmpty()) yes->setText(yesText);
  if (QPushButton* no = bb->button(QDialogButtonBox::No); no && !noText.isEmpty()) no->setText(noText);
  if (QPushButton* remember = bb->button(QDialogButtonBox::RestoreDefaults))
    remember->setText(QStringLiteral("    Yes and do not show again    "));
  // Overrides SetButtons, which centres at most two buttons.
  bb->setCenterButtons(true);
  int result;
  // Works from the clicked button, because OnButtonClicked gives RestoreDefaults the same result
  // code 2 as Cancel.
  switch (box->ShowModal()) {
    case QDialogButtonBox::Yes:
      result = 1;
      break;
    case QDialogButtonBox::No:
      result = 0;
      break;
    case QDialogButtonBox::RestoreDefaults:
      // The period has to change first: StoreChoice would return at once for 0 and write an
      // expiring answer for 24. With -2 it writes 0xFFFFFFFE, and the next call with this message
      // returns 1 without showing the box.
      box->SetDoNotShowAgainPeriod(-2);
      box->StoreChoice(1);
      result = 1;
      break;
    default:
      // Also reached when the box closes without a click, as m_ClickedButton is then still 0,
      // which stands for no button.
      result = 2;
      break;
  }
  delete box;
  return result;
}

void CMessageBox::ResetDoNotShowAgain() {
  // The keys are collected first, so the removals do not disturb the loop. Timed and permanent
  // answers go alike.
  const QStringList keys = AppData_ChildKeys(Groups());
  for (const QString& key : keys) AppData_Remove(Groups(), key);
}

bool CMessageBox::IsOpen() { return g_bOpen; }

void CMessageBox::DeferEvent(QObject* receiver, int id) {
  g_deferred.append(new DEFERRED_EVENT{receiver, id});
}

void CMessageBox::ClearDeferredEvents() {
  qDeleteAll(g_deferred);
  g_deferred.clear();
}

void CMessageBox::ReplayDeferredEvents() {
  // Emptying the list first lets a called slot defer again or open another box: new entries go
  // into a fresh list, and a ClearDeferredEvents on the way cannot free the entries being walked
  // here.
  const QList<DEFERRED_EVENT*> taken = std::exchange(g_deferred, {});
  for (DEFERRED_EVENT* e : taken) {
    // The direct connection finishes each slot before the next entry is looked at, so receivers
    // are called in queue order, and one destroyed by an earlier slot already reads as null.
    if (e->Receiver)
      QMetaObject::invokeMethod(e->Receiver.data(), "OnPopupClosed", Qt::DirectConnection, Q_ARG(int, e->Id));
  }
  qDeleteAll(taken);
}

int CMessageBox::GetDeferredEventCount() { return int(g_deferred.size()); }

// ---- the prompts ----------------------------------------------------------------------------------------

// The prompts show their message as plain text: their line breaks are "\n", and markup in an argument (a
// file name a target program chose) must not turn into formatting or links.
int CMessageBox::ShowPrompt(const QString& title, const QString& text, int period, const QString& iconName,
                            QDialogButtonBox::StandardButtons buttons, bool* permanentYes) {
  return Run(title, text, period, iconName, buttons, 1, permanentYes, true);
}

int CMessageBox::ShowInfo(const QString& title, const QString& text) {
  return ShowPrompt(title, text, 0, QString(), QDialogButtonBox::Ok);
}

int CMessageBox::AskClearSamplingData() {
  // Period -2 keeps either answer for good: after a ticked No, later calls return 0 without asking
  // until ResetDoNotShowAgain.
  return ShowPrompt(QStringLiteral("Edit Data Sampling"),
                    QStringLiteral("This action requires sampling data to be cleared. Continue?"), -2,
                    QStringLiteral("question-48.png"), QDialogButtonBox::Yes | QDialogButtonBox::No);
}

int CMessageBox::InformNotEditableWhileDebugging(const QString& settingName) {
  return ShowPrompt(Fill(QStringLiteral("<Setting>"), {{QStringLiteral("<Setting>"), settingName}}),
                    QStringLiteral("This setting cannot be edited while debugging"), 0,
                    QStringLiteral("info-48.png"), QDialogButtonBox::Ok);
}

int CMessageBox::AskStopDebugging() {
  return ShowPrompt(QStringLiteral("Stop Debugging"), QStringLiteral("Close this Session?"), 0,
                    QStringLiteral("control-power-red.png"), QDialogButtonBox::Yes | QDialogButtonBox::No);
}

int CMessageBox::AskSaveDocument(const QString& fileName) {
  // Has three outcomes: 1 to save, 0 to discard and 2 for Cancel, so a caller must not take every
  // nonzero result as a Yes.
  return ShowPrompt(QStringLiteral("Save Document Changes?"),
                    Fill(QStringLiteral("<filename> is modified. Save changes?"),
                         {{QStringLiteral("<filename>"), fileName}}),
                    0, QStringLiteral("document-pencil-32.png"),
                    QDialogButtonBox::Yes | QDialogButtonBox::No | QDialogButtonBox::Cancel);
}

int CMessageBox::AskSaveModifiedDocuments(const QStringList& documentNames) {
  // Uses the same three answers as AskSaveDocument, but for the whole list, which shows one name
  // per line.
  return ShowPrompt(QStringLiteral("Save Document Changes?"),
                    QStringLiteral("The following documents are modified:") + QStringLiteral("\n\n") +
                        documentNames.join(QLatin1Char('\n')) + QStringLiteral("\n\n") +
                        QStringLiteral("Save all changes before closing?"),
                    0, QStringLiteral("document-pencil-32.png"),
                    QDialogButtonBox::Yes | QDialogButtonBox::No | QDialogButtonBox::Cancel);
}

int CMessageBox::AskOverwriteFile(const QString& fileName) {
  return ShowPrompt(QStringLiteral("Confirm Overwrite"),
                    Fill(QStringLiteral("<filename> already exists.\nDo you want to replace it?"),
                         {{QStringLiteral("<filename>"), fileName}}),
                    0, QStringLiteral("warning-48.png"), QDialogButtonBox::Yes | QDialogButtonBox::No);
}

int CMessageBox::AskReloadDocument(const QString& fileName, bool alsoModifiedExternally) {
  const QString text =
      alsoModifiedExternally
          ? QStringLiteral(
                "<filename>\n\nThis document has been modified within Corvane and has also been "
                "modified externally.\n\nDo you want Corvane to reload this document?")
          : QStringLiteral(
                "<filename>\n\nThis document has been modified within Corvane.\n\nDo you want to "
                "reload it from disk?");
  return ShowPrompt(QStringLiteral("Confirm Overwrite"),
                    Fill(text, {{QStringLiteral("<filename>"), fileName}}), 0,
                    QStringLiteral("warning-48.png"), QDialogButtonBox::Yes | QDialogButtonBox::No);
}

int CMessageBox::ShowUtilError(const QString& text, int mode) {
  QString message = text;
  if (mode == 1) message += QStringLiteral("\n\nStop the debug session?");
  if (mode == 2) message += QStringLiteral("\n\nDebug session stopped");
  // Only mode 1 asks something. In the other modes a click on OK also returns 1, so the result has
  // a meaning for the caller only in mode 1.
  const QDialogButtonBox::StandardButtons buttons =
      mode == 1 ? QDialogButtonBox::Yes | QDialogButtonBox::No : QDialogButtonBox::Ok;
  return ShowPrompt(QStringLiteral("Util.Error"), message, 0, QStringLiteral("exclamation-red.png"), buttons);
}

int CMessageBox::InformBreakSymbolMissing() {
  // The symbol's name becomes part of the message and so of its key: "Do not show again" ticked
  // for one symbol does not silence the box for another.
  const QString name = SysVar_FormatValue(SysVar_GetInfo(int(VAR_BREAK_AT_THIS_SYMBOL)), -1);
  return ShowPrompt(QStringLiteral("Break at Symbol"),
                    Fill(QStringLiteral("Symbol <name> is unknown. Program halts at first instruction."),
                         {{QStringLiteral("<name>"), name}}),
                    -2, QStringLiteral("info-48.png"), QDialogButtonBox::Ok);
}

QString CMessageBox::ClearQuestion(const QString& actionText, const QString& postfix) {
  // Without a postfix the action's text is used as it is. Otherwise "Clear &All" with
  // "Breakpoints" becomes "Clear all Breakpoints? ". The trailing space belongs to the text and
  // therefore to the key of a remembered answer.
  if (postfix.isEmpty()) return actionText + QLatin1Char('?');
  QString text = actionText + QLatin1Char(' ') + postfix;
  text.replace(QStringLiteral("All"), QStringLiteral("all"));
  text.remove(QLatin1Char('&'));
  return text + QStringLiteral("? ");
}

int CMessageBox::AskClear(const QString& actionText, const QString& postfix) {
  // Each postfix gives a different message, so a ticked answer holds for that kind of content and
  // not for every Clear command.
  return ShowPrompt(actionText, ClearQuestion(actionText, postfix), -2, QStringLiteral("broom.png"),
                    QDialogButtonBox::Yes | QDialogButtonBox::No);
}

QString CMessageBox::ClearPostfixOf(QAction* action) {
  // The walk climbs from the action's parent and stops at the first top-level widget without
  // asking it. An action whose parent is not a widget gives an empty postfix at once.
  if (!action) return QString();
  // The window base lives beside the widget kit and uses it, so the owning window is found by its slot.
  for (QWidget* w = qobject_cast<QWidget*>(action->parent()); w && !w->isWindow(); w = w->parentWidget()) {
    // indexOfMethod needs the full signature with parentheses, while invokeMethod below takes the
    // bare name. The nearest widget with the method ends the walk, even if its postfix is empty.
    if (w->metaObject()->indexOfMethod("GetClearAllPostfix()") < 0) continue;
    QString postfix;
    QMetaObject::invokeMethod(w, "GetClearAllPostfix", Qt::DirectConnection, Q_RETURN_ARG(QString, postfix));
    return postfix;
  }
  return QString();
}

int CMessageBox::AskClearForAction(QAction* action) {
  if (!action) return AskClear(QStringLiteral("Clear"), QString());
  return AskClear(action->text(), ClearPostfixOf(action));
}

int CMessageBox::AskUnsafeSemihostingOp(const QString& fileName, const QString& sourceFileName,
                                        const QString& operationText, bool* permanentYes) {
  const QString head = QStringLiteral(
      "The target application tries to <fileop>.\nThis is potentially insecure and could harm your host "
      "system.\n\nDo you want to perform this operation?\n\n");
  QString text;
  // With a source file the operation involves two names, and fileName is then the target;
  // otherwise fileName is the only file named.
  if (!sourceFileName.isEmpty()) {
    text = Fill(head + QStringLiteral("From:\t<from_filename>\nTo:  \t<to_filename>"),
                {{QStringLiteral("<from_filename>"), sourceFileName},
                 {QStringLiteral("<to_filename>"), fileName},
                 {QStringLiteral("<fileop>"), operationText}});
  } else {
    text = Fill(head + QStringLiteral("Filename: <filename>"),
                {{QStringLiteral("<filename>"), fileName}, {QStringLiteral("<fileop>"), operationText}});
  }
  // The operation and the file names are in the text and so in the key: a permanent answer covers
  // this operation on these files, and another file is asked about again. permanentYes tells the
  // caller whether such a Yes is stored.
  return ShowPrompt(QStringLiteral("Unsafe semihosting request"), text, -2, QStringLiteral("warning-48.png"),
                    QDialogButtonBox::Yes | QDialogButtonBox::No, permanentYes);
}

// ---- the allocator's box --------------------------------------------------------------------------------

void MessageBox_ShowAllocFailure(const char* text) {
  QCoreApplication* app = QCoreApplication::instance();
  // The cast also yields null when there is no application object or only a console one, so
  // app->thread() is reached only with a valid pointer. Widgets may be used only on the
  // application's own thread.
  if (!text || !qobject_cast<QApplication*>(app) || QThread::currentThread() != app->thread()) return;
  // A plain QMessageBox outside Run: it appears even while another box is open and touches neither
  // g_bOpen nor the remembered answers.
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), QString::fromLocal8Bit(text),
                  QMessageBox::Ok);
  box.setWindowModality(Qt::ApplicationModal);
  box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
  box.exec();
}
