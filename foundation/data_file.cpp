// The file worker: dispatch by file type, the binary reader, merging and the LOAD_SEGMENT hand-over.
#include "foundation/data_file.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <limits>

#include "foundation/data_file_internal.h"
#include "foundation/file.h"
#include "foundation/file_types.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/path.h"
#include "foundation/text_utils.h"

namespace {

// Both tables are borrowed, not copied, so whoever installs one must keep it alive while a read
// may still use it. They are atomic because a reader may run on another thread than the installer.
// Users load the pointer once into a local and test that copy, so a removal between the test and
// the call cannot turn it null.
std::atomic<const DATA_FILE_PROGRESS*> g_progress{nullptr};
std::atomic<const DATA_FILE_ELF_READER*> g_elfReader{nullptr};

}  // namespace

void DataFile_SetProgressSink(const DATA_FILE_PROGRESS* Sink) { g_progress.store(Sink); }
const DATA_FILE_PROGRESS* DataFile_GetProgressSink() { return g_progress.load(); }

void DataFile_SetElfReader(const DATA_FILE_ELF_READER* Reader) { g_elfReader.store(Reader); }
const DATA_FILE_ELF_READER* DataFile_GetElfReader() { return g_elfReader.load(); }

namespace DataFileDetail {

I32 ProgressValue(qint64 bytes) {
  // Clamps to the I32 range of the progress entries: 3,000,000,000 bytes are reported as
  // 2,147,483,647. The total and the running values pass through the same clamp, so a value never
  // exceeds the maximum set at the start.
  if (bytes < 0) return 0;
  return bytes > std::numeric_limits<I32>::max() ? std::numeric_limits<I32>::max() : static_cast<I32>(bytes);
}

void ProgressStart(qint64 total) {
  const DATA_FILE_PROGRESS* p = g_progress.load();
  if (!p) return;
  if (p->SetProgressMessage) {
    char text[256];
    p->SetProgressMessage(QString::fromUtf8(Msg_FormatTitle(189, text, sizeof(text))));
  }
  if (p->StartProgress) p->StartProgress(0, ProgressValue(total), true);
}

void ProgressValueAt(qint64 bytes) {
  const DATA_FILE_PROGRESS* p = g_progress.load();
  if (p && p->SetProgressValue) p->SetProgressValue(ProgressValue(bytes));
}

void ProgressEnd(qint64 total) {
  const DATA_FILE_PROGRESS* p = g_progress.load();
  if (!p) return;
  if (p->SetProgressValue) p->SetProgressValue(ProgressValue(total));
  if (p->EndProgress) p->EndProgress();
}

bool CPieceReader::Open(const QString& path) {
  if (ZFile::IsVirtualFile(path)) {
    m_virtual = true;
    // A virtual file is fetched whole here, and Read then only cuts pieces out of this copy;
    // m_file stays unopened, which is why Close skips it.
    m_virtualData = ZFile::ReadData(path);
    m_size = m_virtualData.size();
    return true;
  }
  ZFile::AssignName(path, &m_file);
  if (!ZFile::Open(QIODevice::ReadOnly, &m_file)) return false;
  m_size = m_file.size();
  return true;
}

// The read loops take a piece shorter than kPieceSize, an empty one included, as the last.
QByteArray CPieceReader::Read(qint64 offset) {
  if (m_virtual) return offset < m_virtualData.size() ? m_virtualData.mid(offset, kPieceSize) : QByteArray();
  if (!m_file.seek(offset)) return QByteArray();
  QByteArray piece(kPieceSize, Qt::Uninitialized);
  const qint64 got = m_file.read(piece.data(), kPieceSize);
  // A negative count from a failed read becomes an empty piece; otherwise the unfilled tail of the
  // buffer is cut off.
  piece.resize(got > 0 ? got : 0);
  return piece;
}

void CPieceReader::Close() {
  if (!m_virtual) ZFile::Close(&m_file);
}

}  // namespace DataFileDetail

namespace ZFile {

using namespace DataFileDetail;

CFileWorker* CFileWorker::Instance() {
  static CFileWorker* worker = new CFileWorker();
  return worker;
}

void CFileWorker::FreeSegments(DATA_SEGMENT_LIST& Segments) {
  qDeleteAll(Segments);
  Segments.clear();
}

// Only PhysAddr moves; VirtAddr keeps the address from the file.
DATA_SEGMENT_LIST CFileWorker::LoadSegments(const QString& Path, U64 Base) {
  if (!Util_FileExists(Path)) return {};
  DATA_SEGMENT_LIST segments = ReadSegments(Path);
  if (Base == ~0ULL) return segments;
  U64 lowest = ~0ULL;
  for (const CDataSegment* s : segments) lowest = std::min(lowest, s->PhysAddr);
  // The shift is unsigned and may wrap, which also moves segments down: with Base 0x1000, segments
  // at 0x8000 and 0x9000 land at 0x1000 and 0x2000.
  if (!segments.isEmpty() && Base != lowest)
    for (CDataSegment* s : segments) s->PhysAddr += Base - lowest;
  return segments;
}

DATA_SEGMENT_LIST CFileWorker::ReadSegments(const QString& Path) {
  if (Util_IsBinFile(Path)) return ReadBinary(Path);
  if (Util_IsElfFile(Path)) return ReadElfSegments(Path);
  if (Util_IsMotFile(Path) || Util_IsHexFile(Path)) {
    I32 errorRecord = -1;
    DATA_SEGMENT_LIST segments = ReadTextRecords(Path, &errorRecord);
    if (errorRecord != -1) {
      FreeSegments(segments);
      char text[1024];
      Log_Error(QString::fromUtf8(Msg_Format(22, text, sizeof(text), Path.isEmpty() ? "" : Util_ToUtf8(Path),
                                             static_cast<int>(errorRecord))));
      return {};
    }
    return segments;
  }
  Log_Error(QStringLiteral("not a supported data file type: ") + Path);
  return {};
}

DATA_SEGMENT_LIST CFileWorker::ReadElfSegments(const QString& Path) {
  const DATA_FILE_ELF_READER* reader = g_elfReader.load();
  return reader && reader->ReadElfSegments ? reader->ReadElfSegments(Path) : DATA_SEGMENT_LIST();
}

DATA_SEGMENT_LIST CFileWorker::ReadBinary(const QString& Path) {
  if (!Util_FileExists(Path)) return {};
  CPieceReader reader;
  if (!reader.Open(Path)) return {};
  const qint64 total = reader.Size();
  ProgressStart(total);
  CDataSegment* segment = nullptr;
  qint64 consumed = 0;
  for (;;) {
    const QByteArray piece = reader.Read(consumed);
    if (!segment) {
      segment = new CDataSegment;
      segment->Data = piece;
    } else {
      segment->Data.append(piece);
    }
    consumed += piece.size();
    ProgressValueAt(consumed);
    // A file of exactly 2,000,000 bytes takes three rounds, the last with an empty piece. The
    // first round has always created the segment, so an empty file gives one segment without data.
    if (piece.size() < kPieceSize) break;
  }
  segment->FileSize = segment->MemSize = static_cast<U64>(segment->Data.size());
  ProgressEnd(total);
  reader.Close();
  return {segment};
}

// With two or more segments, all the old objects are deleted and replaced, so pointers into the
// list become invalid. The new ones have FileSize and MemSize 0; ReadTextRecords sets them
// afterwards.
void CFileWorker::MergeSegments(DATA_SEGMENT_LIST& Segments) {
  if (Segments.size() < 2) return;
  // Stable, so that among segments with one start the later one of the file wins.
  std::stable_sort(Segments.begin(), Segments.end(),
                   [](const CDataSegment* a, const CDataSegment* b) { return a->PhysAddr < b->PhysAddr; });
  // The exclusive end, held at the top of the address space: 16 bytes at 0xFFFFFFFFFFFFFFF8 would
  // otherwise end at 8, below their start, and give the run a negative size.
  auto endOf = [](const CDataSegment* s) {
    const U64 length = static_cast<U64>(s->Data.size());
    return s->PhysAddr > ~0ULL - length ? ~0ULL : s->PhysAddr + length;
  };
  DATA_SEGMENT_LIST merged;
  qsizetype i = 0;
  while (i < Segments.size()) {
    const U64 start = Segments[i]->PhysAddr;
    U64 end = endOf(Segments[i]);
    qsizetype j = i + 1;
    // Equality joins segments that merely touch: 16 bytes at 0x100 and a segment at 0x110 form one
    // run.
    while (j < Segments.size() && Segments[j]->PhysAddr <= end) {
      // The maximum matters when a segment lies inside an earlier one, which must not shorten the
      // run.
      end = std::max<U64>(end, endOf(Segments[j]));
      ++j;
    }
    CDataSegment* run = new CDataSegment;
    run->PhysAddr = run->VirtAddr = start;
    if (j == i + 1) {
      run->Data = Segments[i]->Data;
    } else {
      // A run is never longer than the sum of its members, so its size is bounded by the input.
      run->Data = QByteArray(static_cast<qsizetype>(end - start), '\0');
      // Copied in sorted order, so on an overlap the higher start wins: 16 bytes at 0x100 and 16
      // at 0x108 give 24 bytes, with the second segment's from offset 8 on.
      for (qsizetype k = i; k < j; ++k) {
        const CDataSegment* s = Segments[k];
        const qsizetype offset = static_cast<qsizetype>(s->PhysAddr - start);
        // Shortens the copy only where the end was held at the top; the run is then smaller than
        // its member.
        const qsizetype length = std::min<qsizetype>(s->Data.size(), run->Data.size() - offset);
        std::copy_n(s->Data.constData(), length, run->Data.data() + offset);
      }
    }
    merged.append(run);
    i = j;
  }
  FreeSegments(Segments);
  Segments = merged;
}

I32 CFileWorker::CopySegmentsOut(const DATA_SEGMENT_LIST& Segments, I32 Capacity, LOAD_SEGMENT* Records) {
  if (!Records || Capacity < Segments.size()) return -1;
  for (qsizetype i = 0; i < Segments.size(); ++i) {
    const CDataSegment* s = Segments[i];
    LOAD_SEGMENT& r = Records[i];
    r.PhysAddr = s->PhysAddr;
    r.VirtAddr = s->VirtAddr;
    r.FileSize = s->FileSize;
    r.MemSize = s->MemSize;
    // constData() of an empty array is not null, so the empty case needs its own test to keep the
    // null rule of pData.
    r.pData = s->Data.isEmpty() ? nullptr : reinterpret_cast<const U8*>(s->Data.constData());
  }
  return static_cast<I32>(Segments.size());
}

DATA_SEGMENT_LIST CFileWorker::SegmentsFromRecords(U32 Count, const LOAD_SEGMENT* Records) {
  DATA_SEGMENT_LIST segments;
  if (!Records) return segments;
  for (U32 i = 0; i < Count; ++i) {
    const LOAD_SEGMENT& r = Records[i];
    CDataSegment* s = new CDataSegment;
    s->PhysAddr = r.PhysAddr;
    s->VirtAddr = r.VirtAddr;
    s->FileSize = r.FileSize;
    s->MemSize = r.MemSize;
    // Without bytes Data stays empty, though FileSize and MemSize still carry the record's values.
    if (r.pData && r.FileSize)
      s->Data =
          QByteArray::fromRawData(reinterpret_cast<const char*>(r.pData), static_cast<qsizetype>(r.FileSize));
    segments.append(s);
  }
  return segments;
}

}  // namespace ZFile
