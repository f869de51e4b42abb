// The hex editor: a page of target memory as lines of an address, hexadecimal items and characters. It
// reaches the target, the settings store and the log only through its host table; every record of an
// editor (cursor, page cache, selection, form) is its own. Only the address size and the highest address are
// shared by all editors. GUI thread only.
#pragma once

#include <QMainWindow>
#include <QMap>
#include <QRect>
#include <QRgb>
#include <QSet>
#include <QStringList>
#include <QVariantList>
#include <functional>

#include "ui/windows/memory/hex_editor_text.h"
#include "ui/windows/memory/hex_page_cache.h"

class CHexEditor;
class QAction;
class QComboBox;
class QPainter;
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

// The host's services, in slot order; an empty entry is a service the host does not offer.
struct CHexEditorHostApi {
  std::function<int(const HEX_MEM_REQUEST&, U8* data, U8* status)> ReadMem;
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

class CHexEditor : public QMainWindow {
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
  // The selection from anchor to end (inclusive); a length of 0 is none.
  void SetSelection(U64 anchor, U64 end);
  void ClearSelection();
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
  // Starts the periodic refresh at the choice of the refresh box (index of "100 ms" .. "off").
  void SetRefreshChoice(int index);
  void UpdateTitle();
  void LogInfo(const QString& text);
  void LogWarning(const QString& text);

  // ---- form ----
  QPlainTextEdit* GetTextEditor() const { return m_textEditor; }
  QScrollBar* GetScrollBar() const { return m_scrollBar; }
  QToolBar* GetToolBar() const { return m_toolBar; }
  QComboBox* GetAddressBox() const { return m_addressBox; }
  QAction* FindFormAction(const QString& name) const;

 private:
  void BuildForm();
  HEX_MEM_REQUEST MakeRequest(U64 address, U64 length) const;
  void UpdateScrollBar();
  bool eventFilter(QObject* watched, QEvent* event) override;
  void OnPaint(QWidget* widget);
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
  U64 m_paintedBands = 0;
  std::vector<COLOR_MARK> m_colorMarks;
  std::vector<U8> m_lineData, m_lineStatus;
  QByteArray m_lineText;
  bool m_bigEndian = false;
  I32 m_lineHeight = 1;
  I32 m_charWidth = 1;
  bool m_wholePixelAdvance = false;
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
