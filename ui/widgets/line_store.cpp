#include "ui/widgets/line_store.h"

#include "foundation/format.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#ifdef __linux__
#include <sys/mman.h>
#endif

namespace {

// The console's lines. A flood's lines each wrote to fresh heap pages and page-faulted every twenty lines or
// so, which cost more than all else the console does with a line. They are cut instead from blocks of 2 MiB
// that are faulted in at once (as one huge page where the system gives one); a deleted line's slot is the
// next line's, and once no line is left every block but the first goes back to the system. Faulting a block
// in still costs milliseconds of clearing pages: once a flood needs a second block, a helper thread readies
// the next one while the lines fill the current one, so that the GUI thread neither pays nor waits for it.
class CConsoleLinePool {
 public:
  explicit CConsoleLinePool(std::size_t size) : m_slot((size + 15) & ~std::size_t(15)) {}

  void* Take() {
    if (m_free) {
      SLOT* s = m_free;
      m_free = s->Next;
      ++m_lines;
      return s;
    }
    if (m_end - m_next < static_cast<std::ptrdiff_t>(m_slot)) NewBlock();
    void* p = m_next;
    m_next += m_slot;
    ++m_lines;
    return p;
  }

  void Give(void* p) {
    auto* s = static_cast<SLOT*>(p);
    s->Next = m_free;
    m_free = s;
    if (--m_lines == 0) KeepFirstBlockOnly();
  }

 private:
  static constexpr std::size_t kBlock = std::size_t(2) << 20;
  struct SLOT {
    SLOT* Next;
  };

  static char* MakeBlock() {
#ifdef __linux__
    // Twice the size, for a 2 MiB boundary inside: a huge page starts on one.
    void* raw = mmap(nullptr, 2 * kBlock, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    char* const start = static_cast<char*>(raw);
    char* const block =
        reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(start) + kBlock - 1) & ~(kBlock - 1));
    if (block > start) munmap(start, static_cast<std::size_t>(block - start));
    munmap(block + kBlock, static_cast<std::size_t>(start + 2 * kBlock - (block + kBlock)));
    // Errors are no harm here: the pages then fault in on first use.
    madvise(block, kBlock, MADV_HUGEPAGE);
#ifdef MADV_POPULATE_WRITE
    madvise(block, kBlock, MADV_POPULATE_WRITE);
#endif
    return block;
#else
    return static_cast<char*>(::operator new(kBlock));
#endif
  }

  static void FreeBlock(char* block) {
#ifdef __linux__
    munmap(block, kBlock);
#else
    ::operator delete(block);
#endif
  }

  void NewBlock() {
    char* block = TakeSpare();
    if (!block) block = MakeBlock();
    if (!block) throw std::bad_alloc();
    m_blocks.push_back(block);
    m_next = block;
    m_end = block + kBlock;
    if (m_blocks.size() >= 2) AskForSpare();
  }

  void KeepFirstBlockOnly() {
    DropSpare();
    for (std::size_t i = 1; i < m_blocks.size(); ++i) FreeBlock(m_blocks[i]);
    m_blocks.resize(1);
    m_free = nullptr;
    m_next = m_blocks[0];
    m_end = m_next + kBlock;
  }

#ifdef __linux__
  // The helper's block, when it has one ready.
  char* TakeSpare() {
    std::lock_guard<std::mutex> lock(m_mutex);
    return std::exchange(m_spare, nullptr);
  }

  void AskForSpare() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      if (m_spare || m_making) return;
      m_wanted = true;
    }
    // The pool is never destroyed, so the helper may outlive every console.
    if (!m_helperStarted) {
      m_helperStarted = true;
      std::thread([this] { Helper(); }).detach();
    }
    m_wake.notify_one();
  }

  // No line is left: no block is kept beyond the first. A block being made is waited for (a few
  // milliseconds, once per flood), so that the blocks are back with the system when the next lines come.
  void DropSpare() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_wanted = false;
    m_made.wait(lock, [this] { return !m_making; });
    if (m_spare) FreeBlock(std::exchange(m_spare, nullptr));
  }

  void Helper() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
      m_wake.wait(lock, [this] { return m_wanted; });
      m_wanted = false;
      m_making = true;
      lock.unlock();
      char* block = MakeBlock();
      lock.lock();
      m_making = false;
      m_spare = block;
      m_made.notify_all();
    }
  }

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::condition_variable m_made;
  char* m_spare = nullptr;
  bool m_wanted = false;
  bool m_making = false;
  bool m_helperStarted = false;
#else
  char* TakeSpare() { return nullptr; }
  void AskForSpare() {}
  void DropSpare() {}
#endif

  const std::size_t m_slot;
  SLOT* m_free = nullptr;
  char* m_next = nullptr;
  char* m_end = nullptr;
  std::vector<char*> m_blocks;
  I64 m_lines = 0;
};

// Never destroyed: a console deleted late in the process's exit still gives its lines back.
CConsoleLinePool& ConsoleLinePool() {
  static CConsoleLinePool* const pool = new CConsoleLinePool(sizeof(CFormattedTextLineConsole));
  return *pool;
}

}  // namespace

CFormattedTextLine::CFormattedTextLine(const QString& text, const QList<TextFormat_t>& formats)
    : m_Text(text), m_Formats(formats) {}

CFormattedTextLine::CFormattedTextLine(QString&& text, QList<TextFormat_t>&& formats)
    : m_Text(std::move(text)), m_Formats(std::move(formats)) {}

CFormattedTextLine::CFormattedTextLine(QString&& text, const QColor& color, WholeLine_t)
    : m_Text(std::move(text)), m_WholeColor(color), m_Whole(true) {}

CFormattedTextLine::~CFormattedTextLine() {
  if (!m_Whole) m_Formats.~QList();
}

void CFormattedTextLine::GetText(QString* text, QList<TextFormat_t>* formats) const {
  if (text) *text = m_Text;
  if (!formats) return;
  if (m_Whole)
    *formats = {{0, I32(m_Text.size()), m_WholeColor}};
  else
    *formats = m_Formats;
}

QVariant CFormattedTextLine::GetAttribute(I32 key) const {
  return m_Attributes ? m_Attributes->value(key) : QVariant();
}

void CFormattedTextLine::SetAttribute(I32 key, const QVariant& value) {
  if (!m_Attributes) m_Attributes = std::make_unique<QMap<I32, QVariant>>();
  m_Attributes->insert(key, value);
}

CFormattedTextLineConsole::CFormattedTextLineConsole(QString&& text, const QColor& color, I64 stampUs,
                                                     I32 msgKind)
    : CFormattedTextLine(std::move(text), color, WholeLine),
      m_HasStamp(true),
      m_MsgKind(msgKind),
      m_StampUs(stampUs) {}

void* CFormattedTextLineConsole::operator new(std::size_t size) {
  // A class made from this one has a size of its own and comes from the heap.
  if (size != sizeof(CFormattedTextLineConsole)) return ::operator new(size);
  return ConsoleLinePool().Take();
}

void CFormattedTextLineConsole::operator delete(void* line, std::size_t size) noexcept {
  if (!line) return;
  if (size != sizeof(CFormattedTextLineConsole)) {
    ::operator delete(line);
    return;
  }
  ConsoleLinePool().Give(line);
}

QVariant CFormattedTextLineConsole::GetAttribute(I32 key) const {
  if (m_HasStamp && key == ATTR_CONSOLE_TIME) return QVariant::fromValue<qint64>(m_StampUs);
  if (m_HasStamp && key == ATTR_PREFIX)
    return QString::fromLatin1(Util_FormatTime(static_cast<U64>(m_StampUs), false, false, true));
  return CFormattedTextLine::GetAttribute(key);
}

void CFormattedTextLineConsole::SetAttribute(I32 key, const QVariant& value) {
  if (m_HasStamp && (key == ATTR_CONSOLE_TIME || key == ATTR_PREFIX)) {
    // The other key keeps what the stamp gave it.
    m_HasStamp = false;
    CFormattedTextLine::SetAttribute(ATTR_CONSOLE_TIME, QVariant::fromValue<qint64>(m_StampUs));
    CFormattedTextLine::SetAttribute(
        ATTR_PREFIX, QString::fromLatin1(Util_FormatTime(static_cast<U64>(m_StampUs), false, false, true)));
  }
  CFormattedTextLine::SetAttribute(key, value);
}

CFinding::CFinding(const QString& text, const QList<TextFormat_t>& formats, I32 matchLength, U32 fileNo,
                   U32 line, U32 column)
    : CFormattedTextLine(text, formats),
      m_MatchLength(matchLength),
      m_FileNo(fileNo),
      m_Line(line),
      m_Column(column) {}

QVariant CFinding::GetAttribute(I32 key) const {
  return key == ATTR_PREFIX ? m_Prefix : CFormattedTextLine::GetAttribute(key);
}

void CFinding::SetAttribute(I32 key, const QVariant& value) {
  if (key == ATTR_PREFIX)
    m_Prefix = value;
  else
    CFormattedTextLine::SetAttribute(key, value);
}

CTextViewerStore::CTextViewerStore() = default;

CTextViewerStore::~CTextViewerStore() { Clear(); }

void CTextViewerStore::GetLine(I32 index, QString* text,
                               QList<CFormattedTextLine::TextFormat_t>* formats) const {
  if (index < 0 || index >= m_Lines.size()) return;
  const CFormattedTextLine* line = m_Lines[index];
  line->GetText(text, formats);
  if (m_PrefixFlag != 1) return;
  const QString prefix = line->GetAttribute(CFormattedTextLine::ATTR_PREFIX).toString() + QLatin1Char(' ');
  if (formats) {
    for (CFormattedTextLine::TextFormat_t& f : *formats) f.start += I32(prefix.size());
  }
  if (text) text->prepend(prefix);
}

QString CTextViewerStore::GetAllText() const {
  QString all;
  QString text;
  for (const CFormattedTextLine* line : m_Lines) {
    line->GetText(&text, nullptr);
    all += text;
    all += QLatin1Char('\n');
  }
  return all;
}

void CTextViewerStore::Clear() {
  qDeleteAll(m_Lines);
  m_Lines.clear();
}

void CTextViewerStore::Append(CFormattedTextLine* line) {
  if (line) m_Lines.append(line);
}

CFormattedTextLine* CTextViewerStore::GetLineObject(I32 index) const {
  return index >= 0 && index < m_Lines.size() ? m_Lines[index] : nullptr;
}

CFormattedTextLine* CTextViewerStore::TakeLast() { return m_Lines.isEmpty() ? nullptr : m_Lines.takeLast(); }
