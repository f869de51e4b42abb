// The code profile's filter dialog: the form, its three modes and the two lists of excluded items.
#include "ui/windows/profile/code_profile_filter_dialog.h"

#include <QAction>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QDialogButtonBox>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QItemDelegate>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTreeView>
#include <QVBoxLayout>

#include "ui/theme/theme.h"
#include "ui/theme/ui_util.h"
#include "ui/widgets/context_menu.h"
#include "ui/windows/profile/code_profile_data_model.h"

namespace {

// Builds and drives a dialog with two stacked pages: one takes a pattern and two check boxes, the
// other shows the command history above two trees. The constructor creates the widgets and gives
// both trees a model. The caller then stores a mode with SetMode and must call ApplyMode to turn
// it into texts, page and buttons. SetHistory and SetFilterList fill the second page. The stored
// mode is read again when the dialog is shown, to choose its size and focus, so it has to be set
// before that.
QString Tr(const char* text) { return QCoreApplication::translate("CodeProfileFilterDialog", text); }

// Returns a frame whose vertical layout holds only the title so far; the caller adds its own
// widget through the frame's layout(). The label pointer is written unchecked and must not be
// null.
QFrame* NewListFrame(const char* name, const char* labelName, const char* title, QWidget* parent,
                     int bottomMargin, QLabel** label) {
  auto* frame = new QFrame(parent);
  frame->setObjectName(QLatin1String(name));
  // An explicit minimum height of 1 replaces the one the layout would ask for, so the splitter can
  // shrink the pane almost to nothing.
  frame->setMinimumSize(0, 1);
  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(0, 7, 0, bottomMargin);
  *label = new QLabel(Tr(title), frame);
  (*label)->setObjectName(QLatin1String(labelName));
  layout->addWidget(*label);
  return frame;
}

}  // namespace

CCodeProfileFilterDialog::CCodeProfileFilterDialog(QWidget* parent, Qt::WindowFlags flags)
    : CDialog(parent, flags) {
  // The form has to exist first: SetupFilterView returns silently on a null tree, which would
  // leave both lists without a model.
  BuildForm();
  SetupFilterView(m_treeViewCovFilters);
  SetupFilterView(m_treeViewLoadFilters);
}

CCodeProfileFilterDialog::~CCodeProfileFilterDialog() = default;

// Creates every widget once, with neutral starting texts that ApplyMode later replaces. Qt's
// parent-child ownership frees them all, so the destructor has nothing to do.
void CCodeProfileFilterDialog::BuildForm() {
  setObjectName(QStringLiteral("CodeProfileFilterDialog"));
  resize(320, 361);
  setWindowIcon(QIcon(QStringLiteral(":/Resources/Icons/document--pencil.png")));
  setWindowTitle(Tr("Exclude"));
  auto* top = new QVBoxLayout(this);
  top->setObjectName(QStringLiteral("verticalLayout_3"));
  top->setContentsMargins(9, 3, 9, 7);
  m_stackedWidget = new QStackedWidget(this);
  m_stackedWidget->setObjectName(QStringLiteral("stackedWidget"));
  top->addWidget(m_stackedWidget);

  // Created without a parent because the stacked widget takes ownership when the page is added to
  // it.
  m_pageShowFilters = new QWidget();
  m_pageShowFilters->setObjectName(QStringLiteral("pageShowFilters"));
  auto* showLayout = new QVBoxLayout(m_pageShowFilters);
  showLayout->setContentsMargins(2, 2, 2, 0);
  auto* splitter = new QSplitter(Qt::Vertical, m_pageShowFilters);
  splitter->setObjectName(QStringLiteral("splitter"));
  showLayout->addWidget(splitter);
  QLabel* label = nullptr;
  QFrame* history = NewListFrame("frameFilterHistory", "label", "Command History", splitter, 0, &label);
  m_textEditFilterHistory = new QPlainTextEdit(history);
  m_textEditFilterHistory->setObjectName(QStringLiteral("textEditFilterHistory"));
  m_textEditFilterHistory->setLineWrapMode(QPlainTextEdit::NoWrap);
  m_textEditFilterHistory->setReadOnly(true);
  history->layout()->addWidget(m_textEditFilterHistory);
  QFrame* coverage =
      NewListFrame("frameExcludedFromCov", "label_2", "Excluded From Code Coverage", splitter, 0, &label);
  m_treeViewCovFilters = new QTreeView(coverage);
  m_treeViewCovFilters->setObjectName(QStringLiteral("treeViewCovFilters"));
  m_treeViewCovFilters->setIndentation(20);
  m_treeViewCovFilters->setUniformRowHeights(true);
  coverage->layout()->addWidget(m_treeViewCovFilters);
  QFrame* load = NewListFrame("frameExcludedFromLoad", "label_3", "Excluded From Load", splitter, 3, &label);
  m_treeViewLoadFilters = new QTreeView(load);
  m_treeViewLoadFilters->setObjectName(QStringLiteral("treeViewLoadFilters"));
  m_treeViewLoadFilters->setIndentation(20);
  load->layout()->addWidget(m_treeViewLoadFilters);
  // Creating a frame with the splitter as parent already inserts it. Adding it again moves it to
  // the end, so these three calls fix the order from top to bottom.
  splitter->addWidget(history);
  splitter->addWidget(coverage);
  splitter->addWidget(load);
  m_stackedWidget->addWidget(m_pageShowFilters);

  m_pageSetFilters = new QWidget();
  m_pageSetFilters->setObjectName(QStringLiteral("pageSetFilters"));
  auto* setLayout = new QVBoxLayout(m_pageSetFilters);
  setLayout->setContentsMargins(2, 0, 2, 0);
  m_groupBoxFilter = new QGroupBox(Tr("Exclude functions matching:"), m_pageSetFilters);
  m_groupBoxFilter->setObjectName(QStringLiteral("groupBoxFilter"));
  auto* groupLayout = new QVBoxLayout(m_groupBoxFilter);
  // Only the bottom margin changes; the other three stay as the style set them.
  QMargins margins = groupLayout->contentsMargins();
  margins.setBottom(6);
  groupLayout->setContentsMargins(margins);
  m_editBoxFilter = new QLineEdit(m_groupBoxFilter);
  m_editBoxFilter->setObjectName(QStringLiteral("editBoxFilter"));
  groupLayout->addWidget(m_editBoxFilter);
  auto* options = new QFrame(m_groupBoxFilter);
  options->setObjectName(QStringLiteral("frameOptions"));
  options->setFrameShape(QFrame::NoFrame);
  options->setFrameShadow(QFrame::Sunken);
  auto* optionsLayout = new QVBoxLayout(options);
  optionsLayout->setSpacing(2);
  optionsLayout->setContentsMargins(0, 4, 0, 4);
  m_checkBoxLoad = new QCheckBox(Tr("Exclude from Load"), options);
  m_checkBoxLoad->setObjectName(QStringLiteral("checkBoxLoad"));
  // Both boxes start ticked, and ApplyMode changes only their texts, so a change of mode keeps the
  // ticks.
  m_checkBoxLoad->setChecked(true);
  m_checkBoxCoverage = new QCheckBox(Tr("Exclude from Code Coverage"), options);
  m_checkBoxCoverage->setObjectName(QStringLiteral("checkBoxCoverage"));
  m_checkBoxCoverage->setChecked(true);
  optionsLayout->addWidget(m_checkBoxLoad);
  optionsLayout->addWidget(m_checkBoxCoverage);
  groupLayout->addWidget(options);
  // Takes up the spare height, so the edit field and the boxes stay together at the top of the
  // group.
  groupLayout->addItem(new QSpacerItem(20, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
  setLayout->addWidget(m_groupBoxFilter);
  m_stackedWidget->addWidget(m_pageSetFilters);
  // Index 0 is the show page because it was added first. ApplyMode selects pages by pointer and
  // doesn't depend on this order.
  m_stackedWidget->setCurrentIndex(0);

  m_buttonBox = new QDialogButtonBox(Qt::Horizontal, this);
  m_buttonBox->setObjectName(QStringLiteral("buttonBox"));
  m_buttonBox->setStandardButtons(QDialogButtonBox::Close);
  m_buttonBox->setCenterButtons(false);
  top->addWidget(m_buttonBox);
  // Connected to the box and not to single buttons, so the connections survive when ApplyMode
  // swaps the button set. Ok ends in accept; Cancel and Close both end in reject.
  connect(m_buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(m_buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void CCodeProfileFilterDialog::SetupFilterView(QTreeView* view) {
  if (!view) return;
  auto* model = new CCodeProfileDataModel(nullptr);
  // A view does not own the model it is given, so the view is made its parent and the two are
  // destroyed together. The delegate below gets a parent for the same reason.
  model->setParent(view);
  view->setModel(model);
  view->header()->hide();
  view->setItemDelegate(new QItemDelegate(view));
  view->setSortingEnabled(false);
  view->setFrameShape(QFrame::StyledPanel);
  view->setFrameShadow(QFrame::Sunken);
  // This must follow setModel, since the header has no sections to hide before that. Column 0
  // stays visible and is stretched over the width.
  for (int column = 1; column <= 5; ++column) view->setColumnHidden(column, true);
  view->header()->setStretchLastSection(true);
}

// Carries the stored mode over to the widgets. It can be called repeatedly, and an unknown mode
// leaves the form as it was.
void CCodeProfileFilterDialog::ApplyMode() {
  const auto setButtons = [this](QDialogButtonBox::StandardButtons buttons, bool centred) {
    // Setting standard buttons deletes the previous ones, so a pointer to a button fetched before
    // this call must not be used after it.
    m_buttonBox->setStandardButtons(buttons);
    m_buttonBox->setCenterButtons(centred);
  };
  switch (m_mode) {
    case MODE_INCLUDE:
      setWindowTitle(Tr("Include Items"));
      setWindowIcon(Util_GetIcon(QStringLiteral("funnel--plus.png")));
      m_stackedWidget->setCurrentWidget(m_pageSetFilters);
      m_groupBoxFilter->setTitle(Tr("Include items matching:"));
      m_checkBoxLoad->setText(Tr("Include in Load"));
      m_checkBoxCoverage->setText(Tr("Include in Code Coverage"));
      setButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, true);
      break;
    case MODE_EXCLUDE:
      setWindowTitle(Tr("Exclude Items"));
      setWindowIcon(Util_GetIcon(QStringLiteral("funnel--minus.png")));
      m_stackedWidget->setCurrentWidget(m_pageSetFilters);
      m_groupBoxFilter->setTitle(Tr("Exclude items matching:"));
      m_checkBoxLoad->setText(Tr("Exclude from Load"));
      m_checkBoxCoverage->setText(Tr("Exclude from Code Coverage"));
      setButtons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, true);
      break;
    case MODE_SHOW_FILTERS:
      setWindowTitle(Tr("Code Profile Filters"));
      setWindowIcon(Util_GetIcon(QStringLiteral("funnel--eye.png")));
      m_stackedWidget->setCurrentWidget(m_pageShowFilters);
      setButtons(QDialogButtonBox::Close, false);
      break;
    default:
      break;
  }
}

void CCodeProfileFilterDialog::SetHistory(const QStringList& history) {
  // The text is appended below, so without this a second call would add to the old history.
  m_textEditFilterHistory->clear();
  if (history.isEmpty())
    m_textEditFilterHistory->appendPlainText(QStringLiteral("No filter commands executed"));
  else
    m_textEditFilterHistory->appendPlainText(history.join(QLatin1Char('\n')));
}

// The view must not be null and must have been through SetupFilterView; with any other model the
// call does nothing.
void CCodeProfileFilterDialog::SetFilterList(QTreeView* view, const CCodeProfileNode& collected) {
  auto* model = dynamic_cast<CCodeProfileDataModel*>(view->model());
  if (!model) return;
  if (collected.ChildCount() == 0) {
    // The placeholder is an ordinary one-item tree, so the view needs no special empty state.
    CCodeProfileNode root;
    root.Kind = CPN_ROOT;
    CCodeProfileNode none;
    none.Name = QStringLiteral("No filters set");
    root.AppendChild(std::move(none));
    model->SetTree(root);
    view->setIndentation(0);
    return;
  }
  // Looks for one item that can be expanded and stops at the first. A list of three childless
  // functions gets indentation 0 and sits flush left; if one item has a child, all get 15, which
  // leaves room for the expand arrows.
  bool anyChild = false;
  for (int i = 0; i < collected.ChildCount() && !anyChild; ++i)
    anyChild = collected.Child(i).HasValidFirstChild();
  model->SetTree(collected);
  view->setIndentation(anyChild ? 15 : 0);
}

// One slot serves both trees: the action's data is 1 for coverage and 0 for load. A direct call
// has no sending action and does nothing.
void CCodeProfileFilterDialog::ExpandAll() {
  auto* action = qobject_cast<QAction*>(sender());
  if (!action) return;
  (action->data().toBool() ? m_treeViewCovFilters : m_treeViewLoadFilters)->expandAll();
}

// Picks the tree from the action's data in the same way as ExpandAll.
void CCodeProfileFilterDialog::CollapseAll() {
  auto* action = qobject_cast<QAction*>(sender());
  if (!action) return;
  (action->data().toBool() ? m_treeViewCovFilters : m_treeViewLoadFilters)->collapseAll();
}

bool CCodeProfileFilterDialog::ValidateInput() { return true; }

void CCodeProfileFilterDialog::OnContextMenuRequested(QWidget* pParent) {
  // Read once, so the menu is built for and opened at the same point even if the mouse moves
  // meanwhile.
  const QPoint pos = QCursor::pos();
  auto* menu = new CPopupMenu(pos);
  // Any widget other than the coverage tree counts as the load tree.
  const int data = pParent == m_treeViewCovFilters ? 1 : 0;
  QAction* expand = menu->addAction(QStringLiteral("E&xpand All"));
  expand->setData(data);
  // Connections by name are checked only at run time, so renaming the slot without changing this
  // text would leave the menu entry dead.
  connect(expand, SIGNAL(triggered()), this, SLOT(ExpandAll()));
  QAction* collapse = menu->addAction(QStringLiteral("C&ollapse All"));
  collapse->setData(data);
  connect(collapse, SIGNAL(triggered()), this, SLOT(CollapseAll()));
  CPopupMenu::ExecAt(menu, pos);
  delete menu;
}

bool CCodeProfileFilterDialog::ContainsGlobal(QWidget* widget, const QPoint& globalPos) {
  // The visibility test keeps the menu away while the pattern page is shown, because its hidden
  // sibling page makes both trees invisible. The rectangle is in the widget's own coordinates,
  // hence the mapping.
  return widget->isVisible() && widget->rect().contains(widget->mapFromGlobal(globalPos));
}

void CCodeProfileFilterDialog::contextMenuEvent(QContextMenuEvent* event) {
  if (ContainsGlobal(m_treeViewCovFilters, event->globalPos()))
    OnContextMenuRequested(m_treeViewCovFilters);
  else if (ContainsGlobal(m_treeViewLoadFilters, event->globalPos()))
    OnContextMenuRequested(m_treeViewLoadFilters);
  // The event counts as handled even when the click hit neither tree.
  event->accept();
}

void CCodeProfileFilterDialog::showEvent(QShowEvent*) {
  if (m_mode == MODE_SHOW_FILTERS)
    resize(65 * Util_GetTextWidth(FONT_APP, QStringLiteral("0")), 40 * Util_GetFontLineHeight(FONT_APP));
  else
    resize(0, 0);
  // Centring comes after the resize because it depends on the final size. Without a main window
  // the position is left alone.
  if (QWidget* main = Util_GetMainWindowWidget()) Util_CenterOnWidget(this, main);
  // In the pattern modes the whole text is selected, so typing replaces a pattern filled in
  // beforehand.
  if (m_mode == MODE_SHOW_FILTERS)
    m_buttonBox->setFocus();
  else
    m_editBoxFilter->selectAll();
}
