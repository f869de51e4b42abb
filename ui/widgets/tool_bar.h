// The main window's tool bar: besides being a QToolBar it describes its place in the tool-bar area as four
// integers (title hash, floating code, column or x, row or y) and takes them back from a line of the
// project's user file. Closing a floating tool bar goes through the command table. GUI thread only.
#pragma once

#include <QList>
#include <QString>
#include <QToolBar>

#include "foundation/types.h"

class CToolBar : public QToolBar {
  Q_OBJECT
 public:
  enum : int {
    KEY_OPEN_TOOLBAR = 0,
    KEY_FLOATING = 1,
    KEY_X = 2,
    KEY_Y = 3,
  };
  enum : I32 {
    FLOATING_CODE = 22,  // floats
    DOCKED_CODE = 4,     // docked in the top tool-bar area
  };
  static constexpr int TOOLBAR_CLOSE_COMMAND = 126;  // Toolbar.Close

  explicit CToolBar(QWidget* parent = nullptr);

  // Every CToolBar below the main window.
  static QList<CToolBar*> GetAll();
  // The distinct y positions of the visible docked tool bars, ascending.
  static QList<int> GetRowYs();
  static int GetRowIndex(int y);  // -1 when no row lies at y
  // The distinct x positions of the visible docked tool bars at y (all of them for y = -1), ascending.
  static QList<int> GetRowXs(int y);
  // The live value of a key: 1 floating code, 2 x, 3 y; 0 for other keys.
  static int GetStateValue(CToolBar* toolBar, int key);

  static bool ParseStateItem(const QString& item, int* key, int* value);
  static int ParseStateValue(int key, const QString& text);
  // True when the line names this tool bar; its values are then taken.
  bool ApplyStateLine(const QString& line);
  // The user-file line of the tool bar as it stands now: OpenToolbar="Title", Floating=0|1, x=.., y=..
  QString GetStateLine();

  // The values most recently taken from a user-file line, by key.
  I32 GetStoredValue(int key) const;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  I32 m_TitleHash = 0;
  I32 m_FloatingCode = 0;
  I32 m_X = 0;
  I32 m_Y = 0;
};

// While one exists, GetAll() answers from a single search of the main window: for reading the rows of tool
// bars that are neither added nor removed meanwhile (each row query would otherwise search every widget of
// the window again). GUI thread only.
class CToolBarListCache {
 public:
  CToolBarListCache();
  ~CToolBarListCache();
  CToolBarListCache(const CToolBarListCache&) = delete;
  CToolBarListCache& operator=(const CToolBarListCache&) = delete;
};

bool Util_WidgetHasNoActions(const QWidget* widget);
