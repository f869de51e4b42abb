// The hex editor: a page of target memory as lines of an address, hexadecimal items and characters. It
// reaches the target, the settings store and the log only through its host table; every record of an
// editor (cursor, page cache, selection, form) is its own. Only the address size and the highest address are
// shared by all editors. GUI thread only.
#pragma once

#include <QFont>
#include <QList>
#include <QMainWindow>
#include <QMap>
#include <QPointF>
#include <QRawFont>
#include <QRect>
#include <QRgb>
#include <QSet>
#include <QStringList>
#include <QVariantList>
#include <array>
#include <functional>
#include <vector>

#include "ui/windows/memory/hex_editor_text.h"
#include "ui/windows/memory/hex_page_cache.h"

class CEditOverlay;
class CHexEditor;
class CMemDialog;
class QAction;
class QComboBox;
class QDragEnterEvent;
class QDropEvent;
class QKeyEvent;
class QLabel;
class QMenu;
class QMouseEvent;
class QPainter;
class QRegion;
class QWheelEvent;
class QPlainTextEdit;
class QScrollBar;
class QTimer;
class QToolBar;

// A request to the host's memory functions; the host keeps no pointer to it beyond the call.
struct HEX_MEM_REQUEST {
  U64 Address = 0;
  U64 Length = 0;
  U64 BytesPerLine = 0;
  U8 AccessWidth = 0;         // 0 automatic, else 1, 2, 4 or 8
  U8 AccessWidthChanged = 0;  // 1 only for the read that a new access width starts
  char acZone[64] = {};       // empty: the default zone; longer names are cut to 63 characters
};

constexpr int HEX_WRITE_DECLINED = -2;

// The host's services, in slot order; an empty entry is a service the host does not offer.
struct CHexEditorHostApi {
  std::function<int(const HEX_MEM_REQUEST&, U8* data, U8* status)> ReadMem;
  // 0 when queued; HEX_WRITE_DECLINED when the user chose not to write (the shown bytes are read again);
  // any other negative value for a failure.
  std::function<int(const HEX_MEM_REQUEST&, const U8* data)> WriteMem;
  std::function<int(char* buffer, int size)> GetZones;
  std::function<int(const QString& text, int level)> Log;  // 1 information, 2 warning, 4 error
  std::function<int(U64 address)> ShowDasm;
  std::function<int(U64 address)> ShowSrc;
  std::function<int(U64 address)> HasSrcLine;
  std::function<int(const QString& group, const QStringList& keys, const QVariantList& values)> SaveSettings;
  std::function<int(const QString& group, const QStringList& keys, QVariantList& values)> LoadSettings;
  std::function<int(const QString& text, U64* address, U32* size)> EvalAddress;
  std::function<int(CHexEditor* editor, const HEX_MEM_REQUEST&)> ReadMemAsync;
  std::function<int(const QString& path)> ConfirmOverwrite;
  std::function<QString(const QString& path)> ExpandPath;
  std::function<void()> OnChanged;
};

// One pending write of typed bytes, with the zone and access width it was typed under.
struct HEX_EDIT_RECORD {
  U64 Address = 0;
  QByteArray Bytes;
  QByteArray Status;  // one 0 per byte: the bytes are valid
  QString Zone;
  U8 AccessWidth = 0;
};

class CHexEditor : public QMainWindow {
  Q_OBJECT
 public:
  CHexEditor(QWidget* parent, Qt::WindowFlags flags, const QString& objectName,
             const CHexEditorHostApi& host);
  ~CHexEditor() override;

  // ---- process-wide ----
  static U32 GetAddressSize() { return s_addrSize; }
  static U64 GetMaxAddr() { return s_maxAddr; }

  // ---- geometry ----
  void SetAddressSize(U8 n);
  void SetItemSize(unsigned n);
  void SetAccessWidth(unsigned n);
  U32 GetItemSize() const { return m_itemSize; }
  U32 GetAccessWidth() const { return m_accessWidth; }
  U32 GetBytesPerLine() const;
  I32 GetVisibleLines() const;
  U32 GetBytesPerPage() const;
  // The layout of a line as it stands now.
  HEX_EDITOR_LAYOUT GetLayout() const;
  void SetFont(const QFont& font);
  I32 GetCharWidth() const { return m_charWidth; }
  I32 GetLineHeight() const { return m_lineHeight; }

  // ---- memory ----
  void ReloadPage();
  void ApplyMemoryData(U64 address, U64 length, const U8* data, const U8* status);
  int ReadMemory(U64 address, U64 length, U8* data, U8* status);
  int WriteMemory(U64 address, U64 length, const U8* data);
  void InvalidateCache();
  void MarkAllLinesDirty();
  const CHexPageCache& GetPageCache() const { return m_cache; }
  U64 GetViewStart() const { return m_cache.GetViewStart(); }
  void SetViewStart(U64 address);
  const QMap<U64, U8>& GetChangeMarks() const { return m_changeMarks; }
  const QSet<I32>& GetDirtyLines() const { return m_dirtyLines; }
  void SetByteOrder(bool bigEndian) { m_bigEndian = bigEndian; }

  // ---- painting ----
  struct COLOR_MARK {
    I32 Column = 0;
    I32 Length = 0;
    QRgb Text = 0;
    QRgb Background = 0;
  };
  // Gives [start, start + length) age 1 (up to the highest address).
  void MarkChanged(U64 start, U64 length);
  // One ageing step; the lines with marks of age 1 to 4 are repainted.
  void AgeChangeMarks();
  void SetCursor(U64 address, U8 nibble);
  U64 GetCursorAddress() const { return m_cursor; }
  U8 GetCursorNibble() const { return m_nibble; }
  // Selects length bytes from start; a length of 0 does nothing.
  void SetSelection(U64 start, U64 length);
  void ClearSelection();
  U64 GetSelectionAnchor() const { return m_selAnchor; }
  U64 GetSelectionEnd() const { return m_selEnd; }
  U64 GetSelectionLength() const { return m_selLength; }
  bool IsDragging() const { return m_dragging; }
  // Anchor and/or end to the addresses under these cells (line, column); a null cell is left alone.
  void SetSelectionEnds(const QPoint* anchorCell, const QPoint* endCell);
  void WidenSelectionToItems();
  void ExtendSelectionWithShift();

  // ---- navigation ----
  // Shows memory from an address (not aligned: the first line starts there).
  void GotoAddress(U64 address, bool moveCursor, bool recordHistory);
  // A positive count shows earlier addresses, a negative one later addresses.
  void ScrollLines(I32 count);
  void SetCursorFromPoint(QPoint point);
  void GoToStart();
  void GoToEnd();
  const QList<U64>& GetHistory() const { return m_history; }
  bool IsTextColumn() const { return m_textColumn; }
  bool IsEnabled() const;
  // The item under the cursor as a number; false when it is not readable.
  bool ReadItemValue(U64 address, U32 size, U64* value) const;
  bool ReadCursorItem(U64* value) const;
  void UpdateActions();

  // ---- view commands and host set-up ----
  void SetRefreshRateText(const QString& text);
  void ShowRefreshRateBox(bool show);
  QComboBox* GetRefreshRateBox() const { return m_refreshBox; }
  QTimer* GetAutoUpdateTimer() const { return m_autoUpdateTimer; }
  void SetRunning(bool running) { m_running = running; }
  // Bit 0: periodic refresh is offered in the context menu.
  void SetOptions(U32 options) { m_options = options; }
  // The context menu as OnContextMenuRequested builds it (the caller owns it).
  QMenu* CreateContextMenu();
  // The text the Go To dialog starts with, and the refresh-rate item it preselects for an interval.
  QString GetGotoDialogText() const;
  static int RefreshIndexForInterval(int ms);
  void AddMemZoneMenu(QMenu* menu);
  // The time the context menu last closed, in ms since the epoch (tests set it to drive the chevron).
  void SetMenuClosedTime(qint64 ms) { m_menuClosedMs = ms; }
  // For the tests and the host: the dialogs are asked through these, so that a caller can answer them.
  std::function<QString(const QString& initial)> AskGotoText;
  std::function<QString(const QStringList& items, int current)> AskRefreshRate;
  std::function<void(QMenu* menu, QPoint globalPos)> RunContextMenu;

  // ---- item editing ----
  void StartItemEdit(U64 address, U8 nibble, const QString& typed);
  void HideItemEditor();
  CEditOverlay* GetEditOverlay() const { return m_overlay; }
  const std::vector<HEX_EDIT_RECORD>& GetEditQueue() const { return m_editQueue; }
  // Replaces the records by contiguous blocks; where records overlap the later one wins.
  static void MergeEdits(std::vector<HEX_EDIT_RECORD>& records);
  // Writes what is queued now (the timer's work; also before a zone or width change and at the end).
  void FlushEdits();
  QRect GetItemSelectionRect(I32 line) const;
  QRect GetCharSelectionRect(I32 line) const;
  // The number of line bands painted so far (tests count what a repaint covers).
  U64 GetPaintedBandCount() const { return m_paintedBands; }

  // ---- settings, address box, title ----
  void LoadSettings();
  void SaveSettings();
  static QString NormalizeHexText(const QString& text);
  void AddAddressBoxItem(const QString& text);
  void SetAddressBoxItems(const QStringList& items);
  QStringList GetAddressBoxItems() const;
  QString GetLastInputText() const { return m_lastInputText; }
  void SetZoneName(const QString& zone);
  QString GetZoneName() const { return m_zone; }
  void UpdateTitle();
  void LogInfo(const QString& text);
  void LogWarning(const QString& text);

  // ---- clipboard and file commands ----
  // The largest range that Fill, Load and Save take in one buffer.
  static constexpr U64 kMaxRangeBytes = 256ull << 20;
  // The selection as the view shows it: hex items line by line, characters one per byte, raw bytes.
  QString GetSelectionHexText();
  QString GetSelectionCharText();
  QByteArray GetSelectionBytes();
  void CopyHex();
  void CopyIntList();
  void PasteClipboard();
  // Fill and Save offer the selection, else the cursor to the page's end, else the page.
  void GetCommandRange(U64* start, U64* length) const;
  // False when nothing was written.
  bool SaveMemoryToFile(U64 address, U64 size, const QString& path);
  bool WriteMemoryFile(U64 address, const QByteArray& bytes, const QString& path);
  bool LoadMemoryFromFile(U64 address, U64 size, const QString& path);
  // Fills length bytes from address with the lowest width bytes of value, lowest first; echoes on success.
  bool FillMemory(U64 address, U64 length, int width, U64 value);
  // Runs the fill, load and save dialog; the tests answer it here. 1 accepted, 0 not.
  std::function<int(CMemDialog* dialog)> RunMemDialog;

  // ---- form ----
  QPlainTextEdit* GetTextEditor() const { return m_textEditor; }
  QScrollBar* GetScrollBar() const { return m_scrollBar; }
  QToolBar* GetToolBar() const { return m_toolBar; }
  QComboBox* GetAddressBox() const { return m_addressBox; }
  QAction* FindFormAction(const QString& name) const;

 public slots:
  void OnMouseButtonPressed(QMouseEvent* event);
  void OnMouseButtonReleased(QMouseEvent* event);
  void OnMouseMoved(QMouseEvent* event);
  void OnMouseWheelScrolled(QWheelEvent* event);
  bool OnKeyPressed(QKeyEvent* event);
  void OnKeyReleased(QKeyEvent* event);
  void OnKeyUpPressed(QKeyEvent* event);
  void OnKeyDownPressed(QKeyEvent* event);
  void OnKeyRightPressed(QKeyEvent* event);
  void OnKeyLeftPressed(QKeyEvent* event);
  void OnKeyPageUpPressed(QKeyEvent* event);
  void OnKeyPageDownPressed(QKeyEvent* event);
  void OnHomeKeyPressed(QKeyEvent* event);
  void OnEndKeyPressed(QKeyEvent* event);
  void OnEscapeKeyPressed(QKeyEvent* event);
  void OnKeyOtherPressed(QKeyEvent* event);
  void OnKeyPageUpReleased();
  void OnKeyPageDownReleased();
  void OnShow();
  void OnAddrBoxEditingFinished();
  void OnSizeChanged(int width, int height);
  void OnScrollbarActionTriggered(int action);
  void OnScrollbarReleased();
  void OnAutoScrollSelectionTimerTimeout();
  void OnResizeTimerTimeout();
  void OnMemZoneMenuActionTriggered(QAction* action);
  void OnDragEnter(QDragEnterEvent* event);
  void OnDragDrop(QDropEvent* event);
  void OnActionDisplayFormatTriggered();
  void OnActionAccessWidthTriggered();
  void OnActionShowDataTriggered();
  void OnActionShowDasmTriggered();
  void OnActionShowSrcTriggered();
  void OnActionGotoTriggered();
  void OnActionGoBackTriggered();
  void OnActionAutoRefreshTriggered();
  void OnComboBoxRefreshRateIndexChanged();
  void OnAutoUpdateTimerTimeout();
  void OnActionShowToolbarTriggered();
  void OnToolbarChevronClicked();
  void OnContextMenuRequested(int reason, QPoint pos);
  void OnItemEditingFinished();
  void OnEditUpdateTimerTimeout();
  void OnActionCopyTriggered();
  void OnActionCopyHexTriggered();
  void OnActionCopyTextTriggered();
  void OnActionCopyBinaryTriggered();
  void OnActionCopyIntListTriggered();
  void OnActionPasteTriggered();
  void OnKeyPastePressed(QKeyEvent* event);
  void OnActionFillTriggered();
  void OnActionLoadTriggered();
  void OnActionSaveTriggered();

 private:
  void BuildForm();
  void BuildToolBar();
  // Evaluates an address text as the address box does; false when it does not evaluate.
  bool EvalAddressText(const QString& text, U64* address, U32* size) const;
  void GoToText(const QString& text);
  // The single string of a command's arguments attached to an action: 1 with it, 0 without data, -1 else.
  static int ActionArgument(QAction* action, QString* text);
  void QueueEdit(U64 address, const QByteArray& bytes);
  // The selection's lines, each as the text the formatter gives it, trimmed to the selected bytes.
  QStringList SelectionLines(bool chars);
  void PutOnClipboard(const QString& mime, const QByteArray& data, const QString& format);
  U64 CommandStartAddress() const;
  int ExecMemDialog(CMemDialog* dialog);
  I32 FullLines() const;
  HEX_MEM_REQUEST MakeRequest(U64 address, U64 length) const;
  int WriteRequest(const HEX_MEM_REQUEST& request, const U8* data);
  void UpdateScrollBar();
  bool eventFilter(QObject* watched, QEvent* event) override;
  void OnPaint(QWidget* widget, const QRegion& region);
  // The bands of the lines waiting for their paint, and the repaint of only those.
  QRegion DirtyBands() const;
  void UpdateDirtyLines();
  // After the view start moved from oldStart: the pixels of the lines still shown move with them and only
  // the lines that need it wait for their paint.
  void MoveLinePixels(U64 oldStart, I32 oldCursorLine);
  void PaintLine(QPainter& p, I32 line, const HEX_EDITOR_LAYOUT& layout, bool enabled, bool focused);
  QRect CellRect(I32 line, I32 firstColumn, I32 lastColumn) const;
  void CollectColorMarks(const HEX_EDITOR_LAYOUT& layout, U64 lineStart, U32 n, bool hasData);

  static U32 s_addrSize;
  static U64 s_maxAddr;

  CHexEditorHostApi m_host;
  CHexPageCache m_cache;
  QMap<U64, U8> m_changeMarks;
  QSet<I32> m_dirtyLines;
  QString m_lastInputText = QStringLiteral("0");
  QString m_zone;
  U64 m_cursor = 0;
  U8 m_nibble = 0;
  U64 m_selAnchor = 0, m_selEnd = 0, m_selLength = 0;
  U64 m_selFirstLineStart = 0, m_selLastLineEnd = 0;
  bool m_dragging = false;
  QPoint m_pressPoint;
  bool m_textColumn = false;
  int m_lastKey = 0;
  QList<U64> m_history;
  bool m_running = false;
  U32 m_options = 0;
  qint64 m_menuClosedMs = 0;
  std::vector<HEX_EDIT_RECORD> m_editQueue;
  CEditOverlay* m_overlay = nullptr;
  QLabel* m_refreshLabel = nullptr;
  QAction* m_refreshLabelAction = nullptr;
  QAction* m_refreshBoxAction = nullptr;
  U64 m_paintedBands = 0;
  // Lines were moved by pixels since the last paint: what the paint covers beyond the lines waiting for it
  // is what the move could not bring (the toolkit exposes it), and is painted too.
  bool m_pixelsMoved = false;
  std::vector<COLOR_MARK> m_colorMarks;
  std::vector<U8> m_lineData, m_lineStatus;
  QByteArray m_lineText;
  // The painter font's glyph of each Latin-1 character (0: the font has none), so that a line's text is
  // drawn as glyphs on its cells without a text layout per run.
  QFont m_glyphFont;
  QRawFont m_rawFont;
  std::array<quint32, 256> m_glyphOf{};
  qreal m_glyphAscent = 0;
  std::vector<quint32> m_runGlyphs;
  std::vector<QPointF> m_runPositions;
  bool m_bigEndian = false;
  I32 m_lineHeight = 1;
  I32 m_charWidth = 1;
  U8 m_itemSize = 1;
  U8 m_accessWidth = 0;
  U8 m_accessWidthChanged = 0;
  bool m_addressBoxReady = true;

  QPlainTextEdit* m_textEditor = nullptr;
  QScrollBar* m_scrollBar = nullptr;
  QToolBar* m_toolBar = nullptr;
  QComboBox* m_addressBox = nullptr;
  QComboBox* m_refreshBox = nullptr;
  QTimer* m_autoUpdateTimer = nullptr;
  QTimer* m_editUpdateTimer = nullptr;
  QTimer* m_autoScrollTimer = nullptr;
  QTimer* m_resizeTimer = nullptr;
};
