/*
 * Edits the target interface, its speed and the scan chain position, which are held as an XML
 * record. SetTargetInterfaceXml() spreads a record over the widgets and GetTargetInterfaceXml()
 * builds a new one from them. An interface or speed that the boxes cannot show is kept aside and
 * written back unchanged until the user picks an entry in that box. UpdateControls() decides what
 * is enabled, and the Ok and Cancel handlers leave the answer in m_accepted before closing.
 */
#include "ui/dialogs/settings/target_interface_dialog.h"

#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QCursor>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

#include "foundation/sys_var_ids.h"
#include "project/sys_var.h"
#include "script/script_const.h"
#include "ui/dialogs/settings/settings_xml.h"

namespace {

// An unsigned decimal number, or false.
bool ReadDecimal(const QString& text, U64* value) {
  // Signs, spaces and hex prefixes are refused, leaving the value untouched. A number above
  // 18446744073709551615 also returns false, but the value has been overwritten by then.
  if (text.isEmpty()) return false;
  for (QChar c : text)
    if (c < u'0' || c > u'9') return false;
  bool ok = false;
  *value = text.toULongLong(&ok, 10);
  return ok;
}

QFrame* NewRow(QWidget* parent, const char* name) {
  auto* frame = new QFrame(parent);
  frame->setObjectName(QLatin1String(name));
  return frame;
}

}  // namespace

CTargetInterfaceDialog::CTargetInterfaceDialog(QWidget* parent) : QDialog(parent) {
  Init();
  // Connected after Init(), because adding the first entry to m_comboDRPre already changes its
  // index, and the slot writes to m_editIRPre, which is created later.
  connect(m_comboDRPre, &QComboBox::currentIndexChanged, this,
          &CTargetInterfaceDialog::OnComboBoxDRPreItemChanged);
  connect(m_editIRPre, &QLineEdit::textChanged, this, &CTargetInterfaceDialog::OnTextBoxIRPreEdited);
  for (QRadioButton* b : {m_radioAuto, m_radioAdaptive, m_radioManual})
    connect(b, &QRadioButton::clicked, this, &CTargetInterfaceDialog::OnRadioButtonSpeedClicked);
  connect(m_buttonBox, &QDialogButtonBox::accepted, this, &CTargetInterfaceDialog::OnAcceptButtonClicked);
  connect(m_buttonBox, &QDialogButtonBox::rejected, this, &CTargetInterfaceDialog::OnRejectButtonClicked);
  // Picking another entry replaces a stored value the boxes could not show.
  connect(m_comboTargetIF, &QComboBox::activated, this, [this] { m_unlistedTargetIF = -1; });
  // activated comes from the user's choice and not from setCurrentIndex(), so loading a record
  // does not drop the values it has just kept aside.
  connect(m_comboSpeed, &QComboBox::activated, this, [this] { m_unlistedSpeed.clear(); });
}

void CTargetInterfaceDialog::Init() {
  setObjectName(QStringLiteral("TargetInterfaceDialog"));
  setWindowTitle(QStringLiteral("Target Interface Settings"));
  setWindowIcon(QIcon(QStringLiteral(":/Resources/Icons/plug-connect.png")));
  resize(368, 245);
  auto* grid = new QGridLayout(this);

  m_groupTargetIF = new QGroupBox(QStringLiteral("Target Interface"), this);
  m_groupTargetIF->setObjectName(QStringLiteral("groupBoxTargetIF"));
  m_comboTargetIF = new QComboBox(m_groupTargetIF);
  m_comboTargetIF->setObjectName(QStringLiteral("comboBoxTargetIF"));
  // The entries double as script constant names: loading finds an entry by the name of the stored
  // number, and saving looks the entry text up again. A label spelled differently would break
  // both.
  m_comboTargetIF->addItems({QStringLiteral("JTAG"), QStringLiteral("cJTAG"), QStringLiteral("SWD")});
  (new QVBoxLayout(m_groupTargetIF))->addWidget(m_comboTargetIF);
  grid->addWidget(m_groupTargetIF, 0, 0);

  m_groupSpeed = new QGroupBox(QStringLiteral("Speed"), this);
  m_groupSpeed->setObjectName(QStringLiteral("groupBoxSpeed"));
  auto* speedLayout = new QVBoxLayout(m_groupSpeed);
  QFrame* frameAuto = NewRow(m_groupSpeed, "frameSpeedAuto");
  m_radioAuto = new QRadioButton(QStringLiteral("auto"), frameAuto);
  m_radioAuto->setObjectName(QStringLiteral("radioButtonSpeedAuto"));
  m_radioAuto->setChecked(true);
  (new QHBoxLayout(frameAuto))->addWidget(m_radioAuto);
  QFrame* frameAdaptive = NewRow(m_groupSpeed, "frameSpeedAdaptive");
  m_radioAdaptive = new QRadioButton(QStringLiteral("adaptive"), frameAdaptive);
  m_radioAdaptive->setObjectName(QStringLiteral("radioButtonSpeedAdaptive"));
  (new QHBoxLayout(frameAdaptive))->addWidget(m_radioAdaptive);
  QFrame* frameManual = NewRow(m_groupSpeed, "frameSpeedManual");
  auto* manualRow = new QHBoxLayout(frameManual);
  m_radioManual = new QRadioButton(frameManual);
  m_radioManual->setObjectName(QStringLiteral("radioButtonSpeedManual"));
  m_comboSpeed = new QComboBox(frameManual);
  m_comboSpeed->setObjectName(QStringLiteral("comboBoxSpeed"));
  manualRow->addWidget(m_radioManual);
  manualRow->addWidget(m_comboSpeed, 1);
  // Each frame needs its layout by now, since layout() is used without a check.
  for (QFrame* f : {frameAuto, frameAdaptive, frameManual}) {
    f->layout()->setContentsMargins(0, 0, 0, 0);
    speedLayout->addWidget(f);
  }
  grid->addWidget(m_groupSpeed, 1, 0);

  m_groupMultiple = new QGroupBox(QStringLiteral("Scan Chain with Multiple Devices"), this);
  m_groupMultiple->setObjectName(QStringLiteral("groupBoxMultipleTargets"));
  m_groupMultiple->setCheckable(true);
  m_groupMultiple->setChecked(true);
  auto* multiLayout = new QVBoxLayout(m_groupMultiple);
  QFrame* framePosition = NewRow(m_groupMultiple, "framePosition");
  auto* positionLayout = new QGridLayout(framePosition);
  auto* labelDRPre = new QLabel(QStringLiteral("Position:"), framePosition);
  labelDRPre->setObjectName(QStringLiteral("labelDRPre"));
  m_comboDRPre = new QComboBox(framePosition);
  m_comboDRPre->setObjectName(QStringLiteral("comboBoxDRPre"));
  // Offers positions 0 to 31; a larger one from a record is shown as edit text.
  for (int i = 0; i < 32; ++i) m_comboDRPre->addItem(QString::number(i));
  auto* description1 = new QLabel(QStringLiteral("0 is closest to TDO."), framePosition);
  description1->setObjectName(QStringLiteral("labelDescription1"));
  positionLayout->addWidget(labelDRPre, 0, 0);
  positionLayout->addWidget(m_comboDRPre, 0, 1);
  positionLayout->addWidget(description1, 1, 1);
  auto* line = new QFrame(m_groupMultiple);
  line->setObjectName(QStringLiteral("line"));
  line->setFrameShape(QFrame::HLine);
  QFrame* frameIRPre = NewRow(m_groupMultiple, "frameIRPre");
  auto* irLayout = new QGridLayout(frameIRPre);
  auto* labelIRPre = new QLabel(QStringLiteral("IRPre:"), frameIRPre);
  labelIRPre->setObjectName(QStringLiteral("labelIRPre"));
  m_editIRPre = new QLineEdit(QStringLiteral("0"), frameIRPre);
  m_editIRPre->setObjectName(QStringLiteral("lineEditIRPre"));
  auto* description2 = new QLabel(
      QStringLiteral("Sum of IRLens of devices closer to TDO. IRLen of ARM devices is 4."), frameIRPre);
  description2->setObjectName(QStringLiteral("labelDescription2"));
  description2->setWordWrap(true);
  irLayout->addWidget(labelIRPre, 0, 0);
  irLayout->addWidget(m_editIRPre, 0, 1);
  irLayout->addWidget(description2, 1, 1);
  multiLayout->addWidget(framePosition);
  multiLayout->addWidget(line);
  multiLayout->addWidget(frameIRPre);
  grid->addWidget(m_groupMultiple, 0, 1, 2, 1);

  grid->addItem(new QSpacerItem(0, 4, QSizePolicy::Minimum, QSizePolicy::Fixed), 2, 0, 1, 2);
  m_buttonBox = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Horizontal, this);
  m_buttonBox->setObjectName(QStringLiteral("buttonBox"));
  grid->addWidget(m_buttonBox, 3, 0, 1, 2);

  // The radio buttons sit in three different frames, and Qt makes radio buttons exclusive by
  // themselves only among children of one parent. Without this group several could be checked at
  // once.
  auto* group = new QButtonGroup(this);
  group->setExclusive(true);
  for (QRadioButton* b : {m_radioAuto, m_radioAdaptive, m_radioManual}) group->addButton(b);

  const QFontMetrics metrics(labelDRPre->font());
  // Both labels get the width of the wider text plus 10, so that the fields beside them line up:
  // texts of 50 and 38 pixels give 60 for both.
  const int labelWidth =
      qMax(metrics.horizontalAdvance(labelIRPre->text()), metrics.horizontalAdvance(labelDRPre->text())) + 10;
  labelDRPre->setFixedWidth(labelWidth);
  labelIRPre->setFixedWidth(labelWidth);
  m_comboSpeed->adjustSize();
  const int h = m_comboSpeed->height();
  frameAuto->setMinimumHeight(h + 2);
  frameAdaptive->setMinimumHeight(h + 2);
  frameManual->setMinimumHeight(h + 4);

  const QList<I64> values = SysVar_GetValueCodes(SysVar_GetInfo(VAR_TIF_SPEED));
  // Starts at the third code. The text format must stay the one SetTargetInterfaceXml() uses,
  // because it finds a speed by exact text.
  for (int i = 2; i < values.size(); ++i)
    m_comboSpeed->addItem(QString::fromUtf8(Util_SpeedToText(static_cast<int>(values[i]), true)));
}

void CTargetInterfaceDialog::SetTargetInterfaceXml(const QString& recordText) {
  CXmlDoc doc;
  XML_DOC_NODE* root = SettingsXml_Parse(doc, recordText);
  XML_DOC_NODE* tif = root ? Xml_FindNode(root, "TargetInterface") : nullptr;
  // Stands in for a record without a TargetInterface element: the null check keeps Xml_FindNode()
  // from being called on a missing parent.
  auto value = [tif](const char* name) { return Xml_NodeToU64(tif ? Xml_FindNode(tif, name) : nullptr, 0); };
  const U64 targetIF = value("TargetIF");
  const U64 drPre = value("DRPre");
  const U64 irPre = value("IRPre");
  const U64 multiple = value("MultipleTargets");
  const U64 adaptive = value("UseAdaptive");
  const U64 maxSpeed = value("UseMaxSpeed");
  XML_DOC_NODE* speedNode = tif ? Xml_FindNode(tif, "Speed") : nullptr;
  const U64 speedKHz = Xml_NodeToU64(speedNode, 0);

  const int tifIndex =
      m_comboTargetIF->findText(QString::fromUtf8(ScriptConst_TargetIFName(static_cast<int>(targetIF))),
                                Qt::MatchExactly | Qt::MatchCaseSensitive);
  // A number whose name is not in the box shows the first entry, while the number itself is kept
  // below. The marker stays -1 when the record has no TargetIF element, so the entry shown is what
  // gets saved.
  m_comboTargetIF->setCurrentIndex(tifIndex >= 0 ? tifIndex : 0);
  m_unlistedTargetIF =
      tif && Xml_FindNode(tif, "TargetIF") && tifIndex < 0 ? static_cast<long long>(targetIF) : -1;

  // Adaptive wins if both flags are set; with neither set the speed is manual.
  if (adaptive)
    m_radioAdaptive->setChecked(true);
  else if (maxSpeed)
    m_radioAuto->setChecked(true);
  else
    m_radioManual->setChecked(true);

  // The record holds kHz and the text function takes Hz as an int: 4000 becomes 4000000. The limit
  // is 2147483 kHz, whose product still fits; zero or anything above counts as unlisted.
  const QString speedText = speedKHz > 0 && speedKHz <= 0x7FFFFFFF / 1000
                                ? QString::fromUtf8(Util_SpeedToText(static_cast<int>(speedKHz * 1000), true))
                                : QString();
  int speedIndex =
      speedText.isEmpty() ? -1 : m_comboSpeed->findText(speedText, Qt::MatchExactly | Qt::MatchCaseSensitive);
  const bool listed = speedIndex >= 0;
  // An unlisted speed displays the 1000000 Hz entry, or the first entry if there is none.
  if (!listed) speedIndex = m_comboSpeed->findText(QString::fromUtf8(Util_SpeedToText(1000000, true)));
  m_comboSpeed->setCurrentIndex(speedIndex >= 0 ? speedIndex : 0);
  // Kept as text, not as a number, so that a value that could not be converted is also written
  // back as it was, apart from surrounding spaces.
  m_unlistedSpeed =
      speedNode && !listed
          ? QString::fromUtf8(speedNode->value(), static_cast<qsizetype>(speedNode->value_size())).trimmed()
          : QString();

  // A position or IRPre other than zero checks the group even when the MultipleTargets flag is 0.
  m_groupMultiple->setChecked(multiple || drPre || irPre);
  // Made editable so that a position outside the list, such as 40, can be shown.
  m_comboDRPre->setEditable(true);
  const int drIndex = m_comboDRPre->findText(QString::number(drPre));
  if (drIndex >= 0)
    m_comboDRPre->setCurrentIndex(drIndex);
  else
    m_comboDRPre->setEditText(QString::number(drPre));
  // Must come after the position: changing the index runs OnComboBoxDRPreItemChanged(), which
  // overwrites IRPre. With DRPre 2 and IRPre 5 that slot writes 8, and this line puts the 5 back.
  m_editIRPre->setText(QString::number(irPre));
  // Called explicitly, because setting a text that is already there emits no textChanged.
  UpdateControls();
}

QString CTargetInterfaceDialog::GetTargetInterfaceXml() const {
  CXmlDoc doc;
  XML_DOC_NODE* tif = Xml_NewElement(doc, "TargetInterface", nullptr);
  if (!tif) return QString();
  U64 targetIF = 0;
  if (m_unlistedTargetIF >= 0) {
    targetIF = static_cast<U64>(m_unlistedTargetIF);
  } else {
    const SCRIPT_CONST* c = ScriptConst_Find(m_comboTargetIF->currentText().toLatin1().constData());
    targetIF = c ? static_cast<U64>(c->Value) : 0;
  }
  U64 drPre = 0;
  U64 irPre = 0;
  // Text that is not a plain decimal number is saved as 0. The group's check mark is not consulted
  // here; OnAcceptButtonClicked() has zeroed both fields if it was off.
  if (!ReadDecimal(m_comboDRPre->currentText(), &drPre)) drPre = 0;
  if (!ReadDecimal(m_editIRPre->text(), &irPre)) irPre = 0;
  QByteArray speed;
  if (!m_unlistedSpeed.isEmpty()) {
    speed = m_unlistedSpeed.toUtf8();
  } else {
    const int hz = Util_TextToSpeed(m_comboSpeed->currentText().toUtf8().constData());
    // Back from Hz to kHz, the reverse of loading: 4000000 gives 4000. An unreadable speed gives
    // 0.
    speed = Util_SpeedToText(hz > 0 ? hz / 1000 : 0, false);
  }
  SettingsXml_AddChild(doc, tif, "TargetIF", SettingsXml_Hex(targetIF));
  SettingsXml_AddChild(doc, tif, "DRPre", SettingsXml_Hex(drPre));
  SettingsXml_AddChild(doc, tif, "IRPre", SettingsXml_Hex(irPre));
  SettingsXml_AddChild(doc, tif, "MultipleTargets", SettingsXml_Hex(m_groupMultiple->isChecked() ? 1 : 0));
  SettingsXml_AddChild(doc, tif, "Speed", speed);
  // The radio buttons are exclusive, so at most one of these two flags is 1; both 0 means manual
  // speed.
  SettingsXml_AddChild(doc, tif, "UseAdaptive", SettingsXml_Hex(m_radioAdaptive->isChecked() ? 1 : 0));
  SettingsXml_AddChild(doc, tif, "UseMaxSpeed", SettingsXml_Hex(m_radioAuto->isChecked() ? 1 : 0));
  return SettingsXml_Print(tif);
}

void CTargetInterfaceDialog::UpdateControls() {
  U64 irPre = 0;
  // IRPre has to be a decimal number only while the scan chain group is checked; otherwise its
  // text does not block Ok.
  const bool ok = !m_groupMultiple->isChecked() || ReadDecimal(m_editIRPre->text(), &irPre);
  if (QPushButton* button = m_buttonBox->button(QDialogButtonBox::Ok)) button->setEnabled(ok);
  // While connected, the interface and the scan chain are locked, but the speed can still be
  // changed.
  m_groupMultiple->setEnabled(!m_connected);
  m_groupTargetIF->setEnabled(!m_connected);
}

void CTargetInterfaceDialog::OnComboBoxDRPreItemChanged() {
  bool ok = false;
  const qulonglong position = m_comboDRPre->currentText().trimmed().toULongLong(&ok, 0);
  // Assumes an IRLen of 4 for each device closer to TDO: position 3 gives 12. This replaces
  // whatever IRPre held, and text that is no number gives 0.
  m_editIRPre->setText(QString::number(ok ? position * 4 : 0));
}

// Runs on every change of the text, typed or set by code, so Ok follows the input at once.
void CTargetInterfaceDialog::OnTextBoxIRPreEdited() { UpdateControls(); }
void CTargetInterfaceDialog::OnRadioButtonSpeedClicked() { UpdateControls(); }

void CTargetInterfaceDialog::OnAcceptButtonClicked() {
  // Leftover numbers would be saved along with a cleared flag, and the next load would check the
  // group again because of them.
  if (!m_groupMultiple->isChecked()) {
    if (m_comboDRPre->isEditable())
      m_comboDRPre->setEditText(QStringLiteral("0"));
    else
      m_comboDRPre->setCurrentIndex(0);
    m_editIRPre->setText(QStringLiteral("0"));
  }
  UpdateControls();
  // close() ends in QDialog's reject(), so the dialog's result code is the same for Ok and Cancel.
  // m_accepted is what tells them apart, and it is set before closing.
  m_accepted = 1;
  close();
}

void CTargetInterfaceDialog::OnRejectButtonClicked() {
  m_accepted = 0;
  close();
}

void CTargetInterfaceDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  QWidget* active = QApplication::activeWindow();
  // Centres on the active window, or on the mouse pointer if no other window of the application is
  // active.
  const QPoint centre = active && active != this ? active->frameGeometry().center() : QCursor::pos();
  // move() places the frame, so the title bar height is taken off too: centre (1000, 500), size
  // 368 by 245 and a title bar of 30 give (816, 348).
  move(centre.x() - width() / 2, centre.y() - height() / 2 - style()->pixelMetric(QStyle::PM_TitleBarHeight));
}
