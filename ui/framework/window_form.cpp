/*
 * Builds a window's common actions from a table and its empty-window frame from nested layouts,
 * all in one call. The members are null until SetupUi has run, so it must come before any use of
 * them. The frame is left hidden with sample texts; CWindow later sets its geometry and texts and
 * shows or hides it as the contents come and go. Qt parents own all the objects, and the form only
 * keeps pointers to them.
 */
#include "ui/framework/window_form.h"

#include <QAction>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

#include "ui/theme/theme.h"

namespace {

// One row per action. Member says which form pointer receives it; a null Shortcut or Icon means
// the action has none.
struct ACTION_DESC {
  QAction* CWindowForm::*Member;
  const char* Name;
  const char* Text;
  const char* Tip;
  const char* Shortcut;
  bool Checkable;
  const char* Icon;
};

// The system's own texts, including the misspelt tip of the Character action.
const ACTION_DESC kActions[] = {
    {&CWindowForm::actionWinSetDisplayFormatAuto, "actionWinSetDisplayFormatAuto", "&Default",
     "Show Values in Data Type-Dependent Representation", "Alt+1", true, nullptr},
    {&CWindowForm::actionWinSetDisplayFormatBinary, "actionWinSetDisplayFormatBinary", "&Binary",
     "Show Values in Binary Representation", "Alt+4", true, nullptr},
    {&CWindowForm::actionWinSetDisplayFormatDec, "actionWinSetDisplayFormatDec", "&Decimal",
     "Show Values in Decimal Representation", "Alt+3", true, nullptr},
    {&CWindowForm::actionWinSetDisplayFormatHex, "actionWinSetDisplayFormatHex", "&Hexadecimal",
     "Show Values in Hexadecimal Representation", "Alt+2", true, nullptr},
    {&CWindowForm::actionWinSetDisplayFormatChar, "actionWinSetDisplayFormatChar", "Charac&ter",
     "Show Values in Charachter Representation", "Alt+5", true, nullptr},
    {&CWindowForm::actionWinClear, "actionWinClear", "&Clear", "Clear", "Alt+Del", false, "broom.png"},
    {&CWindowForm::actionWinAdd, "actionWinAdd", "&Add...", "Add", "Alt+Shift++", false,
     "plus-small-white.png"},
    {&CWindowForm::actionWinShowToolbar, "actionWinShowToolbar", "&Toolbar", "Show/hide the toolbar", nullptr,
     true, nullptr},
    {&CWindowForm::actionWinExport, "actionWinExport", "E&xport...", "Export window contents", nullptr, false,
     "drive-download.png"},
};

QFrame* Frame(QWidget* parent, const char* name, QFrame::Shape shape) {
  auto* frame = new QFrame(parent);
  frame->setObjectName(QLatin1String(name));
  frame->setFrameShape(shape);
  return frame;
}

}  // namespace

void CWindowForm::SetupUi(QWidget* window) {
  window->setWindowTitle(QStringLiteral("Window"));
  for (const ACTION_DESC& d : kActions) {
    auto* action = new QAction(window);
    action->setObjectName(QLatin1String(d.Name));
    action->setText(QString::fromLatin1(d.Text));
    action->setToolTip(QString::fromLatin1(d.Tip));
    action->setStatusTip(QString::fromLatin1(d.Tip));
    if (d.Shortcut) action->setShortcut(QKeySequence(QString::fromLatin1(d.Shortcut)));
    // Every window has actions with the same shortcuts. This context limits Alt+1, for example, to
    // the window that holds the focus; with a wider one the key would be ambiguous between
    // windows.
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    action->setCheckable(d.Checkable);
    if (d.Icon) action->setIcon(Util_GetIcon(QLatin1String(d.Icon)));
    this->*d.Member = action;
  }
  // This matches the window's initial format, DISPLAY_FORMAT_DEFAULT. It has to follow the loop,
  // since Qt ignores setChecked() on an action that is not yet checkable.
  actionWinSetDisplayFormatAuto->setChecked(true);

  buttonFrame = Frame(window, "buttonFrame", QFrame::NoFrame);
  // Expanding spacers on all four sides of the middle cell (1, 1) share the spare room equally,
  // which keeps the box centred at its own size.
  auto* grid = new QGridLayout(buttonFrame);
  grid->setObjectName(QStringLiteral("gridLayout"));
  grid->setSpacing(0);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->addItem(new QSpacerItem(20, 5, QSizePolicy::Minimum, QSizePolicy::Expanding), 0, 1);
  grid->addItem(new QSpacerItem(5, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 0);
  frameOuter = Frame(buttonFrame, "frameOuter", QFrame::NoFrame);
  grid->addWidget(frameOuter, 1, 1);
  grid->addItem(new QSpacerItem(5, 20, QSizePolicy::Expanding, QSizePolicy::Minimum), 1, 2);
  grid->addItem(new QSpacerItem(20, 5, QSizePolicy::Minimum, QSizePolicy::Expanding), 2, 1);

  auto* outer = new QVBoxLayout(frameOuter);
  outer->setObjectName(QStringLiteral("verticalLayout_2"));
  outer->setSpacing(0);
  outer->setContentsMargins(0, 0, 0, 0);
  // The layout's spacing is 0, so the fixed spacers alone make the gaps: 20 pixels above the box
  // and 15 between box and button.
  outer->addItem(new QSpacerItem(20, 20, QSizePolicy::Minimum, QSizePolicy::Fixed));
  frameLabel = Frame(frameOuter, "frameLabel", QFrame::StyledPanel);
  // A QLabel is itself a QFrame, so a plain QFrame rule would draw a second border around the
  // text. The selector therefore names the object and depends on the name given above.
  frameLabel->setStyleSheet(QStringLiteral("QFrame#frameLabel{border:1px solid gray; border-radius:5px}"));
  auto* labelLayout = new QVBoxLayout(frameLabel);
  labelLayout->setObjectName(QStringLiteral("verticalLayout"));
  labelLayout->setContentsMargins(7, 7, 7, 7);
  labelEmptyWindow = new QLabel(frameLabel);
  labelEmptyWindow->setObjectName(QStringLiteral("labelEmptyWindow"));
  // UpdateEmptyWindowFrame replaces this text and the button's before it shows the frame.
  labelEmptyWindow->setText(QStringLiteral("TextLabel"));
  labelEmptyWindow->setAlignment(Qt::AlignCenter);
  labelLayout->addWidget(labelEmptyWindow);
  outer->addWidget(frameLabel);
  outer->addItem(new QSpacerItem(20, 15, QSizePolicy::Minimum, QSizePolicy::Fixed));

  // The button has a frame of its own, so that hiding this frame removes the button together with
  // its side spacers.
  buttonFrameInner = Frame(frameOuter, "buttonFrameInner", QFrame::NoFrame);
  auto* buttons = new QHBoxLayout(buttonFrameInner);
  buttons->setObjectName(QStringLiteral("horizontalLayout"));
  buttons->setSpacing(0);
  buttons->setContentsMargins(0, 0, 0, 0);
  buttons->addItem(new QSpacerItem(10, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
  buttonEmptyWindow = new QPushButton(buttonFrameInner);
  buttonEmptyWindow->setObjectName(QStringLiteral("buttonEmptyWindow"));
  buttonEmptyWindow->setText(QStringLiteral("Text"));
  buttons->addWidget(buttonEmptyWindow);
  buttons->addItem(new QSpacerItem(10, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
  outer->addWidget(buttonFrameInner);

  // Without an explicit hide, Qt would show the frame together with the window.
  buttonFrame->hide();
}
