/*
 * Builds the form that asks whether a tracepoint starts or stops the trace and where it sits, and
 * lets OK work only while the typed location resolves to an address. The constructor lays out the
 * widgets in code, then ties each text change to OnLocationChanged, which has CBreakpointWindow
 * resolve the text and switches the OK button. The choice itself stays in the public radio buttons
 * and location field.
 */
#include "ui/windows/breakpoints/tracepoint_dialog.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpacerItem>
#include <QStyle>
#include <QVBoxLayout>

#include "ui/windows/breakpoints/breakpoint_window.h"
#include "ui/windows/breakpoints/tracepoint_text.h"

// Three grid rows: the fields, a stretching gap, the buttons. The widgets are parented to the
// dialog or its frames, so Qt deletes them with it and the member pointers own nothing.
CTracepointDialog::CTracepointDialog(QWidget* parent) : CDialog(parent) {
  setObjectName(QStringLiteral("TracepointDialog"));
  setWindowTitle(tr("Set Tracepoint"));
  setWindowIcon(QIcon(QStringLiteral(":/Resources/Icons/tracepoint-16-plus.png")));
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  resize(237, 210);
  auto* grid = new QGridLayout(this);
  grid->setObjectName(QStringLiteral("gridLayout"));
  grid->setSpacing(0);
  grid->setContentsMargins(0, 0, 0, 0);

  auto* upper = new QFrame(this);
  upper->setObjectName(QStringLiteral("frame_2"));
  upper->setFrameShape(QFrame::NoFrame);
  auto* upperLayout = new QVBoxLayout(upper);
  upperLayout->setObjectName(QStringLiteral("verticalLayout_4"));
  upperLayout->setContentsMargins(6, 6, 6, 0);
  const int bottom = style()->pixelMetric(QStyle::PM_LayoutBottomMargin);

  auto* groupBox = new QGroupBox(tr("Type"), upper);
  groupBox->setObjectName(QStringLiteral("groupBox"));
  auto* typeRow = new QHBoxLayout(groupBox);
  typeRow->setObjectName(QStringLiteral("horizontalLayout"));
  typeRow->setContentsMargins(6, 6, 6, bottom);
  // Radio buttons with the same parent exclude each other, so sharing groupBox is what ties these
  // two together.
  radioButtonStart = new QRadioButton(tr("Trace Start"), groupBox);
  radioButtonStart->setObjectName(QStringLiteral("radioButtonStart"));
  radioButtonStart->setChecked(true);
  radioButtonStop = new QRadioButton(tr("Trace Stop"), groupBox);
  radioButtonStop->setObjectName(QStringLiteral("radioButtonStop"));
  typeRow->addWidget(radioButtonStart);
  typeRow->addWidget(radioButtonStop);
  upperLayout->addWidget(groupBox);

  auto* groupBox2 = new QGroupBox(tr("Location"), upper);
  groupBox2->setObjectName(QStringLiteral("groupBox_2"));
  groupBox2->setSizePolicy(QSizePolicy::Expanding, groupBox2->sizePolicy().verticalPolicy());
  auto* locationGrid = new QGridLayout(groupBox2);
  locationGrid->setObjectName(QStringLiteral("gridLayout_2"));
  locationGrid->setContentsMargins(6, 6, 6, bottom);
  lineEditLocation = new QLineEdit(groupBox2);
  lineEditLocation->setObjectName(QStringLiteral("lineEditLocation"));
  locationGrid->addWidget(lineEditLocation, 0, 0, 1, 2);
  // The two labels pair up line by line: a kind added to one needs its example on the same line of
  // the other, and wrapping would break the pairing.
  auto* kinds = new QLabel(tr("Address\nSource Line\nSymbol Name"), groupBox2);
  kinds->setObjectName(QStringLiteral("label"));
  kinds->setWordWrap(false);
  kinds->setMargin(2);
  auto* examples = new QLabel(tr("e.g. 0x80000000\ne.g. main.c:20\ne.g. main"), groupBox2);
  examples->setObjectName(QStringLiteral("label_2"));
  locationGrid->addWidget(kinds, 2, 0);
  locationGrid->addWidget(examples, 2, 1);
  upperLayout->addWidget(groupBox2);
  grid->addWidget(upper, 0, 0);
  grid->addItem(new QSpacerItem(20, 10, QSizePolicy::Minimum, QSizePolicy::Expanding), 1, 0);

  auto* lower = new QFrame(this);
  lower->setObjectName(QStringLiteral("frame"));
  lower->setFrameShape(QFrame::NoFrame);
  auto* lowerLayout = new QVBoxLayout(lower);
  lowerLayout->setObjectName(QStringLiteral("verticalLayout"));
  lowerLayout->setSpacing(7);
  lowerLayout->setContentsMargins(10, 11, 11, 11);
  buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, lower);
  buttonBox->setObjectName(QStringLiteral("buttonBox"));
  lowerLayout->addWidget(buttonBox);
  // OK starts disabled, so the dialog would name no default button; Return in the location field accepts as
  // OK does, once the location names code (the key does not reach the dialog's own handling).
  QPushButton* ok = buttonBox->button(QDialogButtonBox::Ok);
  ok->setDefault(true);
  // The button is also the connection's context object, so the captured pointer is not used after
  // the button is destroyed.
  connect(lineEditLocation, &QLineEdit::returnPressed, ok, [ok] {
    if (ok->isEnabled()) ok->click();
  });
  grid->addWidget(lower, 2, 0);

  connect(lineEditLocation, &QLineEdit::textChanged, this, &CTracepointDialog::OnLocationChanged);
  // textChanged comes only with a change, so the untouched field needs this call to set OK's first
  // state; buttonBox must exist by now.
  OnLocationChanged();
}

// Compares with the box's own OK button; any other button, Cancel included, rejects.
void CTracepointDialog::OnButtonClicked(QAbstractButton* button) {
  if (button == buttonBox->button(QDialogButtonBox::Ok))
    accept();
  else
    reject();
}

// A text that names no address, or a line without code, would reach the trace command as an all-ones
// address; OK waits for one that names code.
void CTracepointDialog::OnLocationChanged() {
  // Only the resulting address is looked at, so start is passed whichever radio button is checked.
  const TP tp = CBreakpointWindow::TracepointFromDialogText(TP_OP_START_TRACE, lineEditLocation->text());
  buttonBox->button(QDialogButtonBox::Ok)->setEnabled(tp.Address != ~0ull);
}
