// The window base on its own: its meta-object, defaults, names and aliases, flags, scrolling and
// activation around resumes and halts.
#include <QAction>
#include <QActionGroup>
#include <QFrame>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTimer>
#include <QVBoxLayout>

#include "app/mainwindow/main_window.h"
#include "ui/framework/dock_window.h"
#include "window_test_support.h"

namespace {

// Exercises CWindow through its public interface, with no target attached: the tests construct a
// window, call it directly and read back its state, its form widgets and the signals a QSignalSpy
// caught. SetUp makes the application first, since Qt allows no widget before it. OwnMethods
// serves the meta-object test by cutting out the inherited methods. Halt and resume handlers are
// called by hand like plain functions, so event processing matters only where the deactivation
// timer is involved. Windows and docks live on the stack, which makes their declaration order
// matter.
class WindowBase : public ::testing::Test {
 protected:
  void SetUp() override { TestApp(); }
};

// The methods CWindow adds to QMainWindow, as its meta-object lists them.
QStringList OwnMethods(const QMetaObject& meta, QMetaMethod::MethodType type, QMetaMethod::Access access) {
  QStringList out;
  // Method indices in a Qt meta-object run on from the base class, inherited methods first, so
  // starting at QMainWindow's count skips what comes from it and its bases. The result keeps the
  // order of the meta-object, which lets the caller compare order as well as content.
  for (int i = QMainWindow::staticMetaObject.methodCount(); i < meta.methodCount(); ++i) {
    const QMetaMethod m = meta.method(i);
    // methodSignature() gives normalized text: a parameter declared const QString& reads QString,
    // while a non-const reference keeps its sign, as in Export(QString,QString&).
    if (m.methodType() == type && m.access() == access) out << QString::fromLatin1(m.methodSignature());
  }
  return out;
}

}  // namespace

// String-based connections and QMetaObject::invokeMethod find methods by these texts at run time,
// so a changed parameter type could otherwise break them without a compile error.
TEST_F(WindowBase, MetaObjectListsTheSignalsAndSlotsInOrder) {
  const QStringList signalList = {"ActionTriggered(QAction*)",
                                  "ActionPerformed(QAction*)",
                                  "ActivationChanged(bool)",
                                  "BacktraceSelected(I64)",
                                  "BacktraceSelectionChanged(I64)",
                                  "ContentChanged()",
                                  "DisplayFormatChanged(int)",
                                  "FuncSelected(ELF_SYM_HANDLE)",
                                  "FocusChanged(bool)",
                                  "FlagChanged(WINDOW_FLAGS,bool)",
                                  "FloatingStateChanged(bool)",
                                  "InstSelected(U64)",
                                  "SrcLocSelected(CSrcLoc,int)",
                                  "SrcLocSelected(CSrcLoc)",
                                  "SymbolSelected(U64)",
                                  "StatusTextChanged()",
                                  "SizeChanged(int,int)",
                                  "StateChanged(bool)",
                                  "TimeReferencesChanged()",
                                  "TimeSelected(I64)",
                                  "VisibilityChanged(bool)",
                                  "FileExported(QString)"};
  const QStringList publicSlots = {"GetDock()",
                                   "ApplyEditFocus()",
                                   "BackupState()",
                                   "Clear()",
                                   "ClearStateBackup()",
                                   "CancelOperation()",
                                   "CollapseAll()",
                                   "Export(QString,QString&)",
                                   "ExportDialog()",
                                   "ExpandAll()",
                                   "Init()",
                                   "PerformAction(int,QVariant,QVariant,QVariant,QVariant)",
                                   "PerformAction(int,QVariant,QVariant,QVariant)",
                                   "PerformAction(int,QVariant,QVariant)",
                                   "PerformAction(int,QVariant)",
                                   "PerformAction(int)",
                                   "Repaint()",
                                   "RestoreState(VIEW_STATE_ELEM_FLAGS)",
                                   "RestoreState()",
                                   "SelectAll()",
                                   "SetRefreshRate(int)",
                                   "SetDisplayFormat(int)",
                                   "SetFont(int,QFont&)",
                                   "SetColor(int,QColor&)",
                                   "SetPreference(int,I64)",
                                   "SetWindowTitle(QString)",
                                   "ShowContextMenu(QPoint)",
                                   "SetSrcLanguage(ELF_SRC_LANG)",
                                   "SetEnabled(bool)",
                                   "SetActive(bool)",
                                   "ScrollToTop()",
                                   "ScrollToBottom()",
                                   "ScrollToLeft()",
                                   "ScrollToRight()",
                                   "ScrollBy(int,int)",
                                   "SetName(QString)",
                                   "SetFlag(WINDOW_FLAGS,bool)",
                                   "TestFlag(WINDOW_FLAGS)",
                                   "UnselectAll()",
                                   "Update(U64,U8)",
                                   "OnPopupClosed(int)",
                                   "GetRefreshRate()",
                                   "GetDisplayFormat()",
                                   "GetAliasNames()",
                                   "GetName()",
                                   "GetDisplayName()",
                                   "GetWindowTitle()",
                                   "GetClearAllPostfix()",
                                   "GetSelectedText()",
                                   "GetWordUnderCursor()",
                                   "GetEmptyWindowText(DEBUG_STATES)",
                                   "GetEmptyWindowButtonText(DEBUG_STATES)",
                                   "GetContextMenuPos(QContextMenuEvent*)",
                                   "GetStatusText()",
                                   "GetFlags()",
                                   "HasFocus()",
                                   "IsMatched(QString)",
                                   "IsContentsModifiable()",
                                   "IsEnabled()",
                                   "IsEmpty()",
                                   "IsOpen()",
                                   "IsVisible()",
                                   "IsObscured()",
                                   "IsFloating()",
                                   "IsActive()",
                                   "IsUpdating()",
                                   "IsEscapeKeyOpActive()",
                                   "IsBackgrMemAccRequired()",
                                   "ConfigureUser(CUserFile)",
                                   "GetUserSettings()",
                                   "GetUserSetting(QString)",
                                   "GetUserSettingName(int)",
                                   "GetUserSettingValueStr(int)",
                                   "GetUserSettingValue(int,bool)",
                                   "GetUserConfigLineNo(CUserFile)",
                                   "GetUserConfigStr(CUserFile)",
                                   "IsUserSettingSaveDisabled(int)",
                                   "ParseUserSettingValueStr(int,QString)",
                                   "ResetUserConfig()",
                                   "SetUserSetting(QString,QString)"};
  const QStringList protectedSlots = {"OnCallFrameEvaluated(int,U32,U64*,U8*)",
                                      "OnCallStackUnwinded()",
                                      "OnSysVarChanged(int,I64)",
                                      "OnPluginLoaded(QString,PLUGIN_TYPES)",
                                      "OnPluginUnloaded(QString,PLUGIN_TYPES)",
                                      "OnPluginReconfigured(QString,PLUGIN_TYPES)",
                                      "OnDebugSnapshotLoaded()",
                                      "OnProgramFileOpened(QString)",
                                      "OnProgramFileAboutToDownload(QString)",
                                      "OnProgramFileDownloaded(QString)",
                                      "OnProjectFileOpened(QString)",
                                      "OnProjectFileClosed(QString)",
                                      "OnProjectFileAboutToOpen(QString)",
                                      "OnTimeReferencesChanged()",
                                      "OnInstCacheUpdated()",
                                      "OnRunToSymbolDone(U64)",
                                      "OnStartupComplete(U64)",
                                      "OnPaint(QWidget*)",
                                      "OnFocusChanged(bool)",
                                      "OnFocusChanged(QWidget*,QWidget*)",
                                      "OnDragEnter(QDragEnterEvent*)",
                                      "OnDragLeave(QDragLeaveEvent*)",
                                      "OnDragMove(QDragMoveEvent*)",
                                      "OnDragDrop(QDropEvent*)",
                                      "OnDisplayFormatChanged(int)",
                                      "OnSizeChanged(int,int)",
                                      "OnFlagChanged(WINDOW_FLAGS,bool)",
                                      "OnStateChanged(bool)",
                                      "OnStatusChanged()",
                                      "OnGestureEvent(QGestureEvent*)",
                                      "OnPinchGestureEvent(QPinchGesture*)",
                                      "OnFloatingStateChanged(bool)",
                                      "OnVisibilityChanged(bool)",
                                      "OnActivationChanged(bool)",
                                      "OnContextMenuRequested(QPoint)",
                                      "OnGuiInitComplete()",
                                      "OnEmptyWindowButtonClicked()",
                                      "OnContentChanged()",
                                      "OnActionAddTriggered()",
                                      "OnActionClearTriggered()",
                                      "OnActionTriggered()",
                                      "OnActionPerformed()",
                                      "OnActionSetDispFormTriggered()",
                                      "OnActionShowToolbarTriggered()",
                                      "OnActionExportTriggered()",
                                      "OnDeactivateTimerTimeout()",
                                      "OnWindowOpened(CWindow*)",
                                      "OnWindowClosed(CWindow*)",
                                      "OnBacktraceSelected(I64)",
                                      "OnBacktraceSelectionChanged(I64)",
                                      "OnTimeSelected(I64)",
                                      "OnSrcLocSelected(CSrcLoc,int)",
                                      "OnSrcLocSelected(CSrcLoc)",
                                      "OnFuncSelected(ELF_SYM_HANDLE)",
                                      "OnSymbolSelected(U64)",
                                      "OnInstSelected(U64)"};
  // The sizes guard the literals above: with a comma lost, two adjacent strings would merge into
  // one and the list would be one entry short. ASSERT stops here, before a long list mismatch
  // hides that cause.
  ASSERT_EQ(signalList.size(), 22);
  ASSERT_EQ(publicSlots.size(), 80);
  ASSERT_EQ(protectedSlots.size(), 56);

  const QMetaObject& meta = CWindow::staticMetaObject;
  EXPECT_EQ(OwnMethods(meta, QMetaMethod::Signal, QMetaMethod::Public), signalList);
  EXPECT_EQ(OwnMethods(meta, QMetaMethod::Slot, QMetaMethod::Public), publicSlots);
  EXPECT_EQ(OwnMethods(meta, QMetaMethod::Slot, QMetaMethod::Protected), protectedSlots);
  // Signals first, then the public and the protected slots, nothing else of its own.
  EXPECT_EQ(meta.methodCount() - QMainWindow::staticMetaObject.methodCount(), 22 + 80 + 56);

  CWindow window(nullptr, QStringLiteral("Meta"));
  EXPECT_EQ(window.qt_metacast("CWindow"), static_cast<void*>(&window));
  // CDeviceEventListener is a base class beside QMainWindow, so its part of the object may lie at
  // another address than the window. The expected value is therefore cast to the base first and to
  // void* afterwards; a caller who casts the returned void* back to the listener type needs
  // exactly that adjusted address.
  EXPECT_EQ(window.qt_metacast("CDeviceEventListener"),
            static_cast<void*>(static_cast<CDeviceEventListener*>(&window)));
}

TEST_F(WindowBase, NewWindowDefaultsAndItsForm) {
  // Declared before the window, so it is destroyed after it. A Qt parent deletes the children it
  // still has, which must never happen to a window on the stack.
  CDockWindow dock(nullptr);
  CWindow window(&dock, QStringLiteral("Watched Data 1"));
  // 0x4C is 0x40 | 0x8 | 0x4. The bits 0x1, 0x20 and 0x800 start cleared, so a test that needs one
  // of them sets it first.
  EXPECT_EQ(window.GetFlags(), 0x4Cu);
  EXPECT_EQ(window.GetDisplayFormat(), 0);
  EXPECT_TRUE(window.IsEnabled());
  EXPECT_FALSE(window.IsActive());
  EXPECT_FALSE(window.HasFocus());
  EXPECT_EQ(window.GetUpdatePolicy(), 0);
  EXPECT_EQ(window.GetDock(), &dock);
  EXPECT_EQ(window.windowType(), Qt::SubWindow);
  EXPECT_TRUE(window.acceptDrops());
  EXPECT_EQ(window.focusPolicy(), Qt::StrongFocus);
  // The window is never shown here, so isVisible() would be false for each child. isVisibleTo()
  // asks whether the frame would appear once the window is shown, which proves that the frame
  // itself is hidden.
  EXPECT_FALSE(window.GetForm()->buttonFrame->isVisibleTo(&window));

  // Display formats in one exclusive group, Default checked; only Toolbar among the window's own actions.
  QStringList group;
  for (QAction* a : window.GetDisplayFormatGroup()->actions()) group << a->objectName();
  EXPECT_EQ(group, QStringList({"actionWinSetDisplayFormatAuto", "actionWinSetDisplayFormatBinary",
                                "actionWinSetDisplayFormatChar", "actionWinSetDisplayFormatDec",
                                "actionWinSetDisplayFormatHex"}));
  EXPECT_TRUE(window.GetDisplayFormatGroup()->isExclusive());
  EXPECT_TRUE(window.GetForm()->actionWinSetDisplayFormatAuto->isChecked());
  // The format and Clear actions exist in the form but are not attached to the base window. Qt
  // fires an action's shortcut only through a widget that holds the action, so whoever wants them
  // has to add them to the window.
  ASSERT_EQ(window.actions().size(), 1);
  EXPECT_EQ(window.actions().first(), window.GetForm()->actionWinShowToolbar);
  EXPECT_EQ(window.GetForm()->actionWinSetDisplayFormatChar->toolTip(),
            QStringLiteral("Show Values in Charachter Representation"));
  EXPECT_EQ(window.GetForm()->actionWinClear->shortcut(), QKeySequence(QStringLiteral("Alt+Del")));
  // With this context the shortcut fires only while the focus is in the widget holding the action
  // or in one of its children, so several open windows can share Alt+Del without becoming
  // ambiguous.
  EXPECT_EQ(window.GetForm()->actionWinClear->shortcutContext(), Qt::WidgetWithChildrenShortcut);

  const struct {
    DEBUG_STATES State;
    const char* Text;
  } texts[] = {{DEBUG_STATE_RUNNING, "Program running"},
               {DEBUG_STATE_HALTED, "No data"},
               {DEBUG_STATE_NOT_CONNECTED, "No target connection"},
               {DEBUG_STATES(0), "No data"}};
  for (const auto& t : texts) EXPECT_EQ(window.GetEmptyWindowText(t.State), QLatin1String(t.Text));

  QString error;
  EXPECT_FALSE(window.Export(QStringLiteral("/tmp/x.csv"), error));
  EXPECT_EQ(error, QStringLiteral("Export not supported for this window"));
  EXPECT_EQ(window.PerformAction(1), -1);

  EXPECT_EQ(CMainWindow::GetInstance()->GetName(), QStringLiteral("MainWindow"));
  EXPECT_EQ(CMainWindow::GetInstance()->windowType(), Qt::Window);
  EXPECT_EQ(CMainWindow::GetInstance()->GetDock(), nullptr);
}

TEST_F(WindowBase, NamesMatchThroughTheAliasTableWithCaseMattering) {
  CDockWindow dock(nullptr);
  CWindow window(&dock, QString());
  // A window number belongs to the match. For the name Memory 1 the alias Memory Content takes the
  // number without a space, giving Memory Content1, and Memory1 matches likewise, but Memory2 does
  // not. Plain Memory has no number, so the bare alias Memory Content matches.
  const struct {
    const char* Name;
    const char* Input;
    bool Matched;
  } cases[] = {
      {"Break & Tracepoints", "Breakpoints", true},
      {"Break & Tracepoints", "Breakpoints/Tracepoints", true},
      {"Break & Tracepoints", "Break & Tracepoints", true},
      {"Break & Tracepoints", "breakpoints", false},
      {"Memory 1", "Memory 1", true},
      {"Memory 1", "memory 1", false},
      {"Memory 1", "Memory Content1", true},
      {"Memory 1", "Memory1", true},
      {"Memory 1", "Memory2", false},
      {"Memory", "Memory Content", true},
      {"Tasks", "Threads", true},
      {"Console", "Registers", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Name) + " / " + c.Input);
    window.SetName(QLatin1String(c.Name));
    EXPECT_EQ(window.GetName(), QLatin1String(c.Name));
    // QMainWindow::saveState() and restoreState() tell docks apart by objectName, so a dock left
    // with an old name would not find its saved place.
    EXPECT_EQ(dock.objectName(), QLatin1String(c.Name)) << "the dock carries the name too";
    EXPECT_EQ(window.IsMatched(QLatin1String(c.Input)), c.Matched);
  }

  // The order within a list counts, as QStringList compares element by element. A name without
  // aliases gives an empty list, not a list holding the name itself. The lower-case memory 2 gives
  // an empty list as well, so this lookup minds case just as the match does.
  const struct {
    const char* Name;
    QStringList Aliases;
  } aliases[] = {
      {"Memory 2", {"Memory Content2", "Memory2"}},
      {"Break & Tracepoints",
       {"Data Breakpoints", "Breakpoints", "Breakpoints on Data", "Tracepoints", "Breakpoints/Tracepoints"}},
      {"Console", {}},
      {"memory 2", {}},
  };
  for (const auto& a : aliases) {
    window.SetName(QLatin1String(a.Name));
    EXPECT_EQ(window.GetAliasNames(), a.Aliases) << a.Name;
  }
}

// FlagChanged reports calls, not changes. A listener may be told a value that was already set and
// must not toggle anything on the signal.
TEST_F(WindowBase, SetFlagAnnouncesEveryCallAndTheToolbarFlagChecksItsAction) {
  CWindow window(nullptr, QStringLiteral("Flags"));
  QSignalSpy spy(&window, &CWindow::FlagChanged);
  window.SetFlag(0x800, true);
  window.SetFlag(0x800, true);
  ASSERT_EQ(spy.count(), 2);
  // The signal carries the bits passed to SetFlag, 0x800, not the resulting set, which is 0x4C |
  // 0x800 = 0x84C.
  EXPECT_EQ(spy[1][0].value<WINDOW_FLAGS>(), 0x800u);
  EXPECT_TRUE(spy[1][1].toBool());
  EXPECT_EQ(window.GetFlags(), 0x84Cu);
  EXPECT_TRUE(window.GetForm()->actionWinShowToolbar->isChecked());

  window.SetFlag(0x4 | 0x8, false);
  EXPECT_EQ(window.GetFlags(), 0x840u);
  // 0x840 & 0x41 is 0x40, not zero, so the answer is true although 0x1 is cleared; 0x840 & 0x3 is
  // zero.
  EXPECT_TRUE(window.TestFlag(0x40 | 0x1)) << "any of the bits";
  EXPECT_FALSE(window.TestFlag(0x1 | 0x2));
  window.SetFlag(0x800, false);
  EXPECT_FALSE(window.GetForm()->actionWinShowToolbar->isChecked());
  EXPECT_EQ(spy.count(), 4);
}

// With three bars the checked ones stay at 50 whatever is called. With one or two, a bar answers
// to its own direction only, which the values of one round trace step by step.
TEST_F(WindowBase, ScrollingActsOnOneOrTwoScrollBarsOnly) {
  for (int bars = 1; bars <= 3; ++bars) {
    SCOPED_TRACE(bars);
    CWindow window(nullptr, QStringLiteral("Scroll"));
    auto* central = new QWidget(&window);
    auto* layout = new QVBoxLayout(central);
    QList<QScrollBar*> list;
    for (int i = 0; i < bars; ++i) {
      // The second bar is horizontal; the others are vertical, one of them nested deeper.
      auto* holder = new QWidget(central);
      // The third bar is a grandchild of the central widget. The round with three bars expects no
      // scrolling, so a search that looked at direct children only would miss it, see two bars and
      // fail the test.
      auto* bar = new QScrollBar(i == 1 ? Qt::Horizontal : Qt::Vertical, i == 2 ? holder : central);
      layout->addWidget(i == 2 ? holder : static_cast<QWidget*>(bar));
      // A fixed range makes the ends known, 0 for top and left and 100 for bottom; the start at 50
      // leaves room both ways, so a movement in the wrong direction shows.
      bar->setRange(0, 100);
      bar->setValue(50);
      list << bar;
    }
    window.setCentralWidget(central);

    window.ScrollToTop();
    EXPECT_EQ(list[0]->value(), bars <= 2 ? 0 : 50);
    window.ScrollToBottom();
    EXPECT_EQ(list[0]->value(), bars <= 2 ? 100 : 50);
    window.ScrollToLeft();
    if (bars >= 2) {
      EXPECT_EQ(list[1]->value(), bars == 2 ? 0 : 50);
    }
    // The first argument moves horizontally, the second vertically, both relative to the present
    // value: 0 + 30 = 30 and 100 - 30 = 70. The 70 also proves that ScrollToLeft left the vertical
    // bar at 100.
    window.ScrollBy(30, -30);
    if (bars >= 2) {
      EXPECT_EQ(list[1]->value(), bars == 2 ? 30 : 50);
    }
    EXPECT_EQ(list[0]->value(), bars <= 2 ? 70 : 50);
  }
}

// A halt makes the window active at once, a resume only starts a single-shot timer of 500 ms, and
// the window turns inactive when that timer runs out. A run shorter than that leaves the look
// unchanged.
TEST_F(WindowBase, ActivationFollowsHaltsAndGoesAfterAnIdleResume) {
  CRecordingWindow window(nullptr, QStringLiteral("Active"));
  window.SetUpdatePolicy(2);
  window.SetFlag(0x1, true);
  QSignalSpy spy(&window, &CWindow::ActivationChanged);
  QTimer* deactivate = nullptr;
  // The timer is looked up by its properties among the window's children. If the delay in the
  // window changes, nothing matches, the pointer stays null and the ASSERT stops the test before
  // it is used; the number here has to change along with it.
  for (QTimer* t : window.findChildren<QTimer*>())
    if (t->isSingleShot() && t->interval() == 500) deactivate = t;
  ASSERT_NE(deactivate, nullptr);

  window.OnDeviceHaltDone(~0ull, HR_HALT);
  ASSERT_EQ(spy.count(), 1);
  EXPECT_TRUE(spy[0][0].toBool());

  // A resume and a halt within 500 ms: the halt stops the pending deactivation.
  window.OnDeviceResumeDone(GO_USER);
  EXPECT_TRUE(deactivate->isActive());
  window.OnDeviceHaltDone(~0ull, HR_HALT);
  EXPECT_FALSE(deactivate->isActive());
  // Twenty rounds of at most 2 ms are about 40 ms, far too short for the timer to run out. They
  // deliver what may be queued; that no deactivation follows later is shown by the stopped timer
  // above.
  ProcessEvents();
  EXPECT_EQ(spy.count(), 1) << "no flicker into the inactive look";
  EXPECT_TRUE(window.IsActive());

  // Left running: one false once the timer runs out.
  window.OnDeviceResumeDone(GO_USER);
  // wait() runs an event loop, which the timer needs in order to fire, and returns once the signal
  // comes. The 5000 ms are only the limit, ten times the delay.
  ASSERT_TRUE(spy.wait(5000));
  ASSERT_EQ(spy.count(), 2);
  EXPECT_FALSE(spy[1][0].toBool());
  EXPECT_FALSE(window.IsActive());
  ProcessEvents();
  EXPECT_EQ(spy.count(), 2);

  // Without the flag a halt leaves the state as it is.
  window.SetFlag(0x1, false);
  window.OnDeviceHaltDone(~0ull, HR_HALT);
  // The update policy is still 2 here, so the cleared flag alone keeps the halt from activating
  // the window.
  EXPECT_FALSE(window.IsActive());
}
