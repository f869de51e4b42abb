// The command console: a read-only, coloured text view of every user-visible log line and command echo,
// each line with its message class and a time stamp, above a one-line command input with a history. Text
// arrives through PostText from any thread; the command half (parsing, echo, help and error lines) is
// CCommandConsole, whose lines this window shows. Everything but PostText runs on the GUI thread.
#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <utility>

#include "ui/framework/window.h"

class CTextViewer;
class CTextViewerStore;
class QFrame;
class QKeyEvent;
class QLabel;
class QLineEdit;

// Message classes of console lines; a class of 0 to 40 is also the theme colour role it is drawn in.
enum : int {
  CONSOLE_MSG_STANDARD = -1,
  CONSOLE_MSG_INFO = 12,
  CONSOLE_MSG_WARNING = 13,
  CONSOLE_MSG_ERROR = 14,
  CONSOLE_MSG_SCRIPT = 15,
  CONSOLE_MSG_QUORIX = 16,
};

// The name of a class in the CSV export: "Info" to "Quorix" for 12 to 16, "Standard" for any other.
QString Console_GetClassName(int msgClass);
// The line as shown: printable characters kept (any script), control characters other than tab dropped.
QString Console_KeepPrintable(const QString& text);

class CConsoleWindow : public CWindow {
  Q_OBJECT

 public:
  // A clock reads the nanoseconds elapsed since the console started.
  using CLOCK = std::function<qint64()>;

  static constexpr int kMaxHistory = 11;

  using CWindow::Update;

  explicit CConsoleWindow(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
  ~CConsoleWindow() override;

  // The one window of the class; created on the first call, with the parent given then.
  static CConsoleWindow* GetInstance(QWidget* parent = nullptr);
  // Whether the window exists; asks nothing into being.
  static bool Exists();
  // Callable from any thread: the text's lines are added on the GUI thread, in the order of each thread's
  // posts, and the view scrolls to the bottom. Lost when no console exists.
  static void PostText(const QString& text, int msgClass);

  // The time source of the time stamps; null goes back to the console's own monotonic clock.
  void SetClock(CLOCK clock);
  // Replaces the window's text by lines kept earlier (a debug snapshot's): they were logged when they were
  // printed, so the console log file does not get them again. GUI thread.
  void RestoreText(const QStringList& lines, int msgClass);

  CTextViewer* GetViewer() const { return m_viewer; }
  CTextViewerStore* GetStore() const { return m_store; }
  QLineEdit* GetInputLine() const { return m_lineEdit; }
  QAction* GetHelpAction() const { return m_actionHelp; }
  QAction* GetShowTimestampsAction() const { return m_actionShowTimestamps; }
  // Newest first.
  QStringList GetCommandHistory() const { return m_history; }
  int GetHistoryCursor() const { return m_historyPos; }

  bool eventFilter(QObject* watched, QEvent* event) override;
  void UpdateActions() override;
  bool IsEmpty() override;

 public slots:
  bool IsEscapeKeyOpActive() override;
  void Update();
  void Clear() override;
  void CancelOperation() override;
  void SetFont(int role, QFont& font) override;
  void SetColor(int role, QColor& color) override;
  void SelectAll() override;
  void ScrollToBottomLeft();
  void UnselectAll() override;
  QPoint GetContextMenuPos(QContextMenuEvent* event) override;
  QString GetText();
  QString GetClearAllPostfix() override;
  QString GetSelectedText() override;
  void SetLogFile(QString path);
  int ExecuteCommand(QString text);
  void AddCommandListener(CWindow* window);
  void RemoveCommandListener(CWindow* window);
  void PrintCommandHelp();
  void PrintCommandDisabled(QString text);
  bool Export(QString path, QString& error) override;
  bool OnInputFieldKeyPressed(QKeyEvent* event);
  void OnCommandEntered(QString text);
  void OnVisibilityChanged(bool visible) override;
  void OnContextMenuRequested(QPoint pos) override;
  void OnActionHelpTriggered();
  void OnActionShowTimestampsTriggered();
  void OnActionTriggered(QAction* action);
  void OnActionPerformed(QAction* action);
  void AddTextInternal(QString text, int msgClass, bool toLogFile = true);

 protected slots:
  void OnSysVarChanged(int id, I64 value) override;

 private:
  using CWindow::OnActionPerformed;
  using CWindow::OnActionTriggered;

  void SetupForm();
  void ShowTimestamps(bool show);
  void LoadHistory();
  void SaveHistory() const;
  // Adds what other threads posted, a slice at a time so that the event loop keeps turning.
  void AddPostedText();

  CTextViewerStore* m_store = nullptr;
  CTextViewer* m_viewer = nullptr;
  QFrame* m_frameLineEdit = nullptr;
  QLabel* m_labelArrow = nullptr;
  QLineEdit* m_lineEdit = nullptr;
  QAction* m_actionHelp = nullptr;
  QAction* m_actionShowTimestamps = nullptr;

  QStringList m_history;
  int m_historyPos = -1;

  // Lines other threads posted, taken over by the GUI thread and added from m_postedNext on.
  QList<std::pair<QString, int>> m_posted;
  qsizetype m_postedNext = 0;

  QElapsedTimer m_timer;
  CLOCK m_clock;
};
