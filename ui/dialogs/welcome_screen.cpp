/*
 * Builds a modal form of four flat buttons plus a drop-down of recent paths, and turns a click or
 * key press into a stored choice and, for a recent project, a stored path. The constructor creates
 * the widgets first, then styles them and makes the menu, then wires the signals and fills the
 * menu, since each stage uses pointers set by the one before. The button and menu slots end in
 * Choose, which stores the number and closes the dialog. The recent menu doubles as the list of
 * paths: no separate copy is kept, and its action texts are read back as the paths.
 */
#include "ui/dialogs/welcome_screen.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "commands/command_registry.h"
#include "ui/theme/theme.h"
#include "ui/theme/ui_util.h"

namespace {

QFrame* MakeLine(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFrameShape(QFrame::HLine);
  line->setFrameShadow(QFrame::Sunken);
  return line;
}

// A 16 x 16 icon widened by 10 transparent pixels on its left, so that the button icons stand indented.
QIcon IndentedIcon(const QString& name) {
  // A new QPixmap has undefined content, so the wide one is cleared before the icon is drawn at x
  // = 10, where it fills columns 10 to 25. The painter is ended before the pixmap is copied into
  // the icon.
  const QPixmap icon = Util_GetIcon(name).pixmap(16, 16);
  QPixmap wide(26, 16);
  wide.fill(Qt::transparent);
  QPainter painter(&wide);
  painter.drawPixmap(10, 0, icon);
  painter.end();
  return QIcon(wide);
}

}  // namespace

CWelcomeScreen::CWelcomeScreen(QWidget* parent, const QStringList& recentProjects) : CDialog(parent) {
  SetupForm();
  Init();
  connect(buttonStartEmpty, &QPushButton::clicked, this, &CWelcomeScreen::OnButtonStartEmptyClicked);
  connect(buttonCreateNew, &QPushButton::clicked, this, &CWelcomeScreen::OnButtonCreateNewClicked);
  connect(buttonLoadExisting, &QPushButton::clicked, this, &CWelcomeScreen::OnButtonLoadExistingClicked);
  connect(buttonLoadRecent, &QPushButton::clicked, this, &CWelcomeScreen::OnButtonLoadRecentClicked);
  connect(buttonDropDown, &QToolButton::clicked, this,
          &CWelcomeScreen::OnButtonLoadRecentDropDownIndicatorClicked);
  // The order of the list is kept, because OnButtonLoadRecentClicked takes the first action as the
  // project to open.
  for (const QString& path : recentProjects) m_recentMenu->addAction(path);
  connect(m_recentMenu, &QMenu::triggered, this, &CWelcomeScreen::OnMenuItemRecentProjectClicked);
  // Init leaves the drop-down disabled; it is enabled here when there is at least one path to
  // show. The Open Recent button itself stays enabled with an empty list.
  buttonDropDown->setEnabled(!recentProjects.isEmpty());
  // Runs last, so that the widgets and the menu created above all exist when the children are
  // searched.
  ApplyFont(Util_GetCurrentFont(FONT_APP));
}

void CWelcomeScreen::SetupForm() {
  setModal(true);
  resize(277, 272);
  setFocusPolicy(Qt::NoFocus);
  setAutoFillBackground(true);
  setWindowTitle(QStringLiteral("Corvane - The Quorix Debugger"));
  auto* outerLayout = new QVBoxLayout(this);
  auto* outer = new QFrame(this);
  outerLayout->addWidget(outer);
  auto* layout = new QVBoxLayout(outer);
  layout->addWidget(MakeLine(outer));
  auto* titleFrame = new QFrame(outer);
  auto* titleLayout = new QVBoxLayout(titleFrame);
  labelTitle = new QLabel(QStringLiteral("Welcome to Corvane - The Quorix Debugger"), titleFrame);
  labelTitle->setObjectName(QStringLiteral("labelTitle"));
  QFont bold = labelTitle->font();
  bold.setBold(true);
  labelTitle->setFont(bold);
  labelTitle->setIndent(10);
  labelSubTitle = new QLabel(QStringLiteral("What do you want to do?"), titleFrame);
  labelSubTitle->setObjectName(QStringLiteral("labelSubTitle"));
  labelSubTitle->setMargin(1);
  labelSubTitle->setIndent(30);
  titleLayout->addWidget(labelTitle);
  titleLayout->addWidget(labelSubTitle);
  layout->addWidget(titleFrame);
  layout->addWidget(MakeLine(outer));
  frameButtons = new QFrame(outer);
  frameButtons->setObjectName(QStringLiteral("frameButtons"));
  auto* buttonsLayout = new QVBoxLayout(frameButtons);
  // Each row carries the address of the member its button belongs in, so the loop can fill the
  // four pointers. They are null until it has run, and the drop-down, the shortcuts and the tab
  // order below depend on them.
  struct Row {
    const char* frame;
    const char* button;
    const char* text;
    QPushButton** member;
  } rows[] = {
      {"frameStartEmpty", "buttonStartEmpty", "  Start with &Empty Project ", &buttonStartEmpty},
      {"frameCreateNew", "buttonCreateNew", "  Create &New Project ", &buttonCreateNew},
      {"frameOpenExisting", "buttonLoadExisting", "  &Open Existing Project ", &buttonLoadExisting},
      {"frameOpenRecent", "buttonLoadRecent", "  Open &Recent Project ", &buttonLoadRecent},
  };
  for (const Row& r : rows) {
    auto* frame = new QFrame(frameButtons);
    frame->setObjectName(QLatin1String(r.frame));
    frame->setFrameShape(QFrame::StyledPanel);
    auto* rowLayout = new QHBoxLayout(frame);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->setSpacing(0);
    auto* b = new QPushButton(QLatin1String(r.text), frame);
    b->setObjectName(QLatin1String(r.button));
    b->setFlat(true);
    b->setStyleSheet(QStringLiteral("text-align:left;"));
    b->setFocusPolicy(Qt::StrongFocus);
    b->setAutoFillBackground(true);
    // A push button inside a dialog is auto-default unless told otherwise; with that off, Enter is
    // left to keyPressEvent.
    b->setDefault(false);
    b->setAutoDefault(false);
    rowLayout->addWidget(b, 1);
    *r.member = b;
    buttonsLayout->addWidget(frame);
  }
  // Shares the frame of the Open Recent row. That button was added with stretch 1, so it takes the
  // spare width and this one stays narrow at its right.
  buttonDropDown = new QToolButton(buttonLoadRecent->parentWidget());
  buttonDropDown->setObjectName(QStringLiteral("buttonDropDown"));
  buttonDropDown->setAutoRaise(true);
  buttonDropDown->setIcon(Util_GetIcon(QStringLiteral("menu-indicator-small.png")));
  buttonDropDown->setIconSize(QSize(12, 24));
  buttonLoadRecent->parentWidget()->layout()->addWidget(buttonDropDown);
  // The mnemonics are the plain letter keys.
  buttonStartEmpty->setShortcut(QKeySequence(Qt::Key_E));
  // The shortcuts have to follow the button texts: setting a text with an ampersand installs its
  // Alt mnemonic in place of an earlier shortcut.
  buttonCreateNew->setShortcut(QKeySequence(Qt::Key_N));
  buttonLoadExisting->setShortcut(QKeySequence(Qt::Key_O));
  buttonLoadRecent->setShortcut(QKeySequence(Qt::Key_R));
  layout->addWidget(frameButtons);
  setTabOrder(buttonStartEmpty, buttonCreateNew);
  setTabOrder(buttonCreateNew, buttonLoadExisting);
  setTabOrder(buttonLoadExisting, buttonLoadRecent);
}

void CWelcomeScreen::Init() {
  CmdTable_RegisterActions(this);
  setObjectName(QStringLiteral("WelcomeScreen"));
  Util_ApplyDialogStyle(this);
  QFont bold = labelTitle->font();
  bold.setBold(true);
  labelTitle->setFont(bold);
  // Three text lines high: a font height of 16 gives buttons of at least 48 pixels.
  const int minHeight = 3 * QFontMetrics(buttonCreateNew->font()).height();
  for (QPushButton* b : {buttonStartEmpty, buttonCreateNew, buttonLoadExisting, buttonLoadRecent})
    b->setMinimumHeight(minHeight);
  QPalette palette = frameButtons->palette();
  // The colour shows only because the frame also fills its own background, which a child widget
  // does not do by default.
  palette.setColor(QPalette::Window, Util_GetWindowColor());
  frameButtons->setPalette(palette);
  frameButtons->setAutoFillBackground(true);
  buttonDropDown->setPalette(buttonLoadRecent->palette());
  m_recentMenu = new QMenu(this);
  const struct {
    QPushButton* button;
    const char* icon;
  } icons[] = {{buttonStartEmpty, "document.png"},
               {buttonCreateNew, "wand.png"},
               {buttonLoadExisting, "folder-open-document-text.png"},
               {buttonLoadRecent, "clock-select.png"}};
  for (const auto& i : icons) {
    i.button->setIcon(IndentedIcon(QLatin1String(i.icon)));
    i.button->setIconSize(QSize(26, 16));
  }
  adjustSize();
  // adjustSize has just fitted the dialog to its content, so the width grows by a tenth of that:
  // 300 becomes 330, with fractions cut off. The height is reduced to the layout's minimum.
  resize(static_cast<int>(width() * 1.1), minimumSizeHint().height());
  buttonDropDown->setEnabled(false);
  Util_SetBackgroundFromPalette(buttonDropDown, QPalette::Button);
  // The setFocus call in showEvent lands on this button through the proxy, so Enter right after
  // opening picks the most recent project.
  setFocusProxy(buttonLoadRecent);
}

void CWelcomeScreen::ApplyFont(const QFont& font) {
  // The search is recursive, and each widget keeps its own boldness, so the title stays bold while
  // family and size change. The dialog's own font is left as it is.
  for (QWidget* w : findChildren<QWidget*>()) {
    QFont f = font;
    f.setBold(w->font().bold());
    w->setFont(f);
  }
}

void CWelcomeScreen::showEvent(QShowEvent*) {
  Util_CenterOnParent(this);
  setFocus();
}

void CWelcomeScreen::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // The click is animated and arrives after a short delay through the button's normal slot.
      // When the focus is on no button, Enter does nothing, as the base class is not called.
      if (auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget())) button->animateClick();
      return;
    case Qt::Key_Escape:
      // m_choice keeps WELCOME_CHOICE_NONE on this path. The result code is set after the close,
      // so it is the last one written.
      close();
      SetResultCode(2);
      return;
    default:
      if (!event->isAccepted()) CDialog::keyPressEvent(event);
      return;
  }
}

void CWelcomeScreen::Choose(int choice) {
  // Stored before closing, so the choice is in place for whatever runs once the dialog is closed.
  m_choice = choice;
  close();
}

void CWelcomeScreen::OnButtonLoadRecentDropDownIndicatorClicked() {
  const int h = buttonLoadRecent->height();
  // Opens 50 pixels in from the button's left edge and about three quarters down: a height of 48
  // gives y = 36. The call blocks until the menu closes; a picked entry is handled by
  // OnMenuItemRecentProjectClicked.
  m_recentMenu->exec(buttonLoadRecent->mapToGlobal(QPoint(50, h - h / 4)));
}

void CWelcomeScreen::OnMenuItemRecentProjectClicked(QAction* action) {
  if (!action) return;
  // The action's text is the path exactly as it was added, ampersands included.
  m_path = action->text();
  Choose(WELCOME_CHOICE_LOAD_RECENT);
}

void CWelcomeScreen::OnButtonStartEmptyClicked() { Choose(WELCOME_CHOICE_START_EMPTY); }
void CWelcomeScreen::OnButtonCreateNewClicked() { Choose(WELCOME_CHOICE_CREATE_NEW); }
void CWelcomeScreen::OnButtonLoadExistingClicked() { Choose(WELCOME_CHOICE_LOAD_EXISTING); }

void CWelcomeScreen::OnButtonLoadRecentClicked() {
  const QList<QAction*> entries = m_recentMenu->actions();
  // Without recent projects the button acts like Start Empty, and m_path stays empty.
  if (entries.isEmpty()) {
    Choose(WELCOME_CHOICE_START_EMPTY);
    return;
  }
  m_path = entries.first()->text();
  Choose(WELCOME_CHOICE_LOAD_RECENT);
}
