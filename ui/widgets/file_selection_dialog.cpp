/*
 * Lets the user browse for a file and remembers the accepted choice. The path travels from the
 * settings into m_Path and the edit field; browsing changes just the field, and OK copies the
 * field back to m_Path and stores it. Cancel leaves both m_Path and the stored value alone. The
 * browse button uses a chooser function shared by all dialogs when one is set, otherwise the
 * standard file dialog. The widgets and the object name must exist before the settings are loaded.
 */
#include "ui/widgets/file_selection_dialog.h"

#include <QDialogButtonBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpacerItem>
#include <QToolButton>
#include <QVBoxLayout>

#include "commands/command_registry.h"
#include "foundation/app_data.h"
#include "foundation/file_types.h"
#include "foundation/path.h"
#include "ui/theme/ui_util.h"

namespace {

const QString kGroup = QStringLiteral("AppData");
const QString kKey = QStringLiteral("LastInputFilePath");
// Plug-ins are shared objects here.
constexpr char kLibrarySuffix[] = "so";

// The static lives inside the function so that it is constructed on first use, whatever the order
// in which other statics are initialised. Returning a reference lets the setter replace it.
CFileSelectionDialog::OpenFileChooser& Chooser() {
  static CFileSelectionDialog::OpenFileChooser chooser;
  return chooser;
}

}  // namespace

// Takes effect for dialogs that are already open too, because the chooser is looked up at each
// click.
void CFileSelectionDialog::SetOpenFileChooser(OpenFileChooser chooser) { Chooser() = std::move(chooser); }

CFileSelectionDialog::CFileSelectionDialog(QWidget* parent)
    : QDialog(parent ? parent : Util_GetMainWindowWidget()) {
  // Must come first: the connections below use the buttons created here, and LoadSettings needs
  // both the edit field and the object name.
  SetupUi();
  CmdTable_RegisterActions(this);
  Util_ApplyDialogStyle(this);
  connect(m_pButtonSelectFile, &QToolButton::clicked, this, &CFileSelectionDialog::OnButtonSelectFileClicked);
  if (m_pButtonBox) {
    connect(m_pButtonBox, &QDialogButtonBox::accepted, this, &CFileSelectionDialog::OnAcceptButtonClicked);
    connect(m_pButtonBox, &QDialogButtonBox::rejected, this, &CFileSelectionDialog::OnRejectButtonClicked);
  }
  LoadSettings();
}

void CFileSelectionDialog::SetupUi() {
  // This name is also part of the settings group, so changing it would make a previously stored
  // path unreachable.
  setObjectName(QStringLiteral("FileSelectionDialog"));
  resize(329, 104);
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
  setWindowIcon(QIcon(QStringLiteral(":/Resources/Icons/magnifier-medium-left.png")));
  setModal(true);
  setWindowTitle(QStringLiteral("About Corvane"));

  m_pVerticalLayout = new QVBoxLayout(this);
  m_pVerticalLayout->setObjectName(QStringLiteral("verticalLayout"));
  m_pVerticalLayout->setSpacing(7);
  m_pVerticalLayout->setContentsMargins(9, 9, 6, 7);

  m_pFrame = new QFrame(this);
  m_pFrame->setObjectName(QStringLiteral("frame"));
  m_pFrame->setFrameShape(QFrame::NoFrame);
  m_pFrame->setFrameShadow(QFrame::Sunken);
  auto* verticalLayout2 = new QVBoxLayout(m_pFrame);
  verticalLayout2->setObjectName(QStringLiteral("verticalLayout_2"));
  verticalLayout2->setSpacing(9);
  verticalLayout2->setContentsMargins(0, 0, 0, 0);
  // Placeholder text; code that opens the dialog can set its own message through GetLabel.
  m_pLabel = new QLabel(QStringLiteral("A message here"), m_pFrame);
  m_pLabel->setObjectName(QStringLiteral("label"));
  verticalLayout2->addWidget(m_pLabel);

  m_pFrameFileOuter = new QFrame(m_pFrame);
  m_pFrameFileOuter->setObjectName(QStringLiteral("frameFileOuter"));
  m_pFrameFileOuter->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
  auto* grid = new QGridLayout(m_pFrameFileOuter);
  grid->setObjectName(QStringLiteral("gridLayout"));
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(7);
  grid->setVerticalSpacing(6);
  m_pFrameFile = new QFrame(m_pFrameFileOuter);
  m_pFrameFile->setObjectName(QStringLiteral("frameFile"));
  m_pFrameFile->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  // This frame draws the border around both the path field and the browse button, which is why the
  // line edit inside has its own frame switched off.
  m_pFrameFile->setFrameShape(QFrame::StyledPanel);
  m_pFrameFile->setFrameShadow(QFrame::Sunken);
  m_pFrameFile->setLineWidth(1);
  m_pFrameFile->setMidLineWidth(0);
  auto* horizontalLayout5 = new QHBoxLayout(m_pFrameFile);
  horizontalLayout5->setObjectName(QStringLiteral("horizontalLayout_5"));
  horizontalLayout5->setSpacing(0);
  horizontalLayout5->setContentsMargins(0, 0, 0, 0);
  m_pEditBoxFile = new QLineEdit(m_pFrameFile);
  m_pEditBoxFile->setObjectName(QStringLiteral("editBoxFile"));
  m_pEditBoxFile->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  m_pEditBoxFile->setFrame(false);
  m_pEditBoxFile->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  // The user cannot type a path, so the text comes from the settings or from the chooser unless
  // code sets it through GetEditBoxFile.
  m_pEditBoxFile->setReadOnly(true);
  horizontalLayout5->addWidget(m_pEditBoxFile);
  m_pButtonSelectFile = new QToolButton(m_pFrameFile);
  m_pButtonSelectFile->setObjectName(QStringLiteral("buttonSelectFile"));
  m_pButtonSelectFile->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  m_pButtonSelectFile->setIcon(QIcon(QStringLiteral(":/Resources/Icons/pencil.png")));
  // With this style the button shows its "..." text and not the icon set above.
  m_pButtonSelectFile->setToolButtonStyle(Qt::ToolButtonTextOnly);
  m_pButtonSelectFile->setText(QStringLiteral("..."));
  m_pButtonSelectFile->setToolTip(QStringLiteral("Choose via Dialog"));
  horizontalLayout5->addWidget(m_pButtonSelectFile);
  grid->addWidget(m_pFrameFile, 1, 0, 1, 2);
  verticalLayout2->addWidget(m_pFrameFileOuter);
  m_pVerticalLayout->addWidget(m_pFrame);

  m_pVerticalLayout->addItem(new QSpacerItem(20, 4, QSizePolicy::Minimum, QSizePolicy::Fixed));

  m_pButtonBox = new QDialogButtonBox(this);
  m_pButtonBox->setObjectName(QStringLiteral("buttonBox"));
  m_pButtonBox->setOrientation(Qt::Horizontal);
  m_pButtonBox->setStandardButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  m_pVerticalLayout->addWidget(m_pButtonBox);
}

void CFileSelectionDialog::LoadSettings() {
  // With nothing stored, the default gives an empty path and an empty field.
  m_Path = AppData_GetValue({kGroup, objectName()}, kKey, QString()).toString();
  m_pEditBoxFile->setText(m_Path);
}

// Writes m_Path, not the text in the field; a browsed path has to be copied into m_Path before
// this call.
void CFileSelectionDialog::SaveSettings() { AppData_SetValue({kGroup, objectName()}, kKey, m_Path); }

void CFileSelectionDialog::OnButtonSelectFileClicked() {
  // Two filters joined by ";;", Qt's separator: the first becomes " Library Files (*.so)", the
  // second admits all files.
  const QString filter = QStringLiteral(" Library Files (*.") + QLatin1String(kLibrarySuffix) +
                         QStringLiteral(")") + QStringLiteral(";;") + Util_FilterAllFiles();
  // The start folder follows the last loaded or accepted path, not one just browsed: a second
  // browse before OK starts in the same folder as the first. Without a path the folder is empty
  // and the chooser decides where to start.
  const QString folder = m_Path.isEmpty() ? QString() : Util_DirOfPath(m_Path);
  const QString caption = QStringLiteral("Open File");
  // An empty std::function tests as false, which selects the standard dialog. A set chooser
  // receives the dialog's parent but not the dialog itself.
  const QString path = Chooser() ? Chooser()(parentWidget(), caption, folder, filter)
                                 : Util_GetOpenFileName(this, parentWidget(), caption, folder, filter);
  // A cancelled browse keeps what the field showed, so OK does not store an empty path.
  if (!path.isEmpty()) m_pEditBoxFile->setText(path);
}

// The field is copied first, so that both the stored value and GetPath hold the new path by the
// time accept() ends the dialog and its caller continues.
void CFileSelectionDialog::OnAcceptButtonClicked() {
  m_Path = m_pEditBoxFile->text();
  SaveSettings();
  QDialog::accept();
}

// Skips the copy into m_Path, so GetPath still returns the path held before browsing.
void CFileSelectionDialog::OnRejectButtonClicked() { QDialog::reject(); }
