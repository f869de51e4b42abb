// Motorola S-record and Intel HEX files: the record parsers and the line reader.
#include <cstring>

#include "foundation/data_file.h"
#include "foundation/data_file_internal.h"
#include "foundation/file_types.h"
#include "foundation/log.h"
#include "foundation/messages.h"
#include "foundation/path.h"

namespace {

using namespace DataFileDetail;

// The longest valid record has 521 characters; a longer line is reported as soon as this much of it is
// seen, so that a file without line ends is not gathered whole.
constexpr qsizetype kMaxRecordChars = 1024;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool AllHex(const char* p, U32 n) {
  for (U32 i = 0; i < n; ++i)
    if (HexValue(p[i]) < 0) return false;
  return true;
}

// Value of n hex digits already checked by AllHex.
U64 HexNumber(const char* p, U32 n) {
  U64 v = 0;
  for (U32 i = 0; i < n; ++i) v = (v << 4) | static_cast<U64>(HexValue(p[i]));
  return v;
}

QByteArray HexBytes(const char* p, U32 n) {
  QByteArray bytes;
  bytes.reserve(n / 2);
  for (U32 i = 0; i + 1 < n; i += 2) bytes.append(static_cast<char>(HexNumber(p + i, 2)));
  return bytes;
}

U8 ByteSum(const char* p, U32 n) {
  U32 sum = 0;
  for (U32 i = 0; i + 1 < n; i += 2) sum += static_cast<U32>(HexNumber(p + i, 2));
  return static_cast<U8>(sum & 0xFF);
}

CDataRecord Failed(bool* ok) {
  if (ok) *ok = false;
  char text[256];
  Log_Error(QString::fromUtf8(Msg_Format(25, text, sizeof(text))));
  return CDataRecord();
}

bool IsSpaceByte(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return u == ' ' || u == '\t' || u == '\n' || u == '\v' || u == '\f' || u == '\r' || u == 0x85 || u == 0xA0;
}

qsizetype LineEnd(const QByteArray& buf, qsizetype from) {
  const char* p = buf.constData();
  for (qsizetype i = from; i < buf.size(); ++i)
    if (p[i] == '\r' || p[i] == '\n') return i;
  return -1;
}

}  // namespace

CDataRecord ParseMotFileRecord(const char* Line, U32 Length, bool* Ok) {
  const U32 n = Length;
  if (!Line || n < 10 || Line[0] != 'S') return Failed(Ok);
  // Every character after the type must be a hex digit: skipping a stray one would shift the pairs.
  const bool valid = AllHex(Line + 2, n - 2) && n % 2 == 0 && n == 2 * HexNumber(Line + 2, 2) + 4 &&
                     HexNumber(Line + n - 2, 2) == static_cast<U8>(~ByteSum(Line + 2, n - 4));
  if (!valid) {
    Log_Warning(QStringLiteral("ParseMotFileRecord: invalid record"));
    return Failed(Ok);
  }
  U32 addrDigits = 0;
  const char t = Line[1];
  switch (t) {
    case '0':
    case '1':
    case '5':
    case '9':
      addrDigits = 4;
      break;
    case '2':
    case '8':
      addrDigits = 6;
      break;
    case '3':
    case '7':
      addrDigits = 8;
      break;
    default:  // S4, S6 and a type that is no digit
      Log_Warning(QStringLiteral("ParseMotFileRecord: unsupported record type"));
      return Failed(Ok);
  }
  // The count must cover the address and the checksum.
  if (4 + addrDigits + 2 > n) {
    Log_Warning(QStringLiteral("ParseMotFileRecord: invalid record"));
    return Failed(Ok);
  }
  CDataRecord r;
  r.Type = t - '0';
  r.PhysAddr = r.VirtAddr = HexNumber(Line + 4, addrDigits);
  r.Data = HexBytes(Line + 4 + addrDigits, n - 2 - (4 + addrDigits));
  r.FileSize = r.MemSize = static_cast<U64>(r.Data.size());
  if (Ok) *Ok = true;
  return r;
}

CDataRecord ParseHexFileRecord(const char* Line, U32 Length, U32* ExtAddr, bool* Ok) {
  const U32 n = Length;
  U32 localExt = 0;
  U32& ext = ExtAddr ? *ExtAddr : localExt;
  if (!Line || n < 11 || Line[0] != ':' || Line[7] != '0') return Failed(Ok);
  const bool valid = AllHex(Line + 1, n - 1) && n % 2 == 1 && n == 2 * HexNumber(Line + 1, 2) + 11 &&
                     HexNumber(Line + n - 2, 2) == static_cast<U8>(0 - ByteSum(Line + 1, n - 3));
  if (!valid) {
    Log_Warning(QStringLiteral("ParseHexFileRecord: invalid record"));
    return Failed(Ok);
  }
  // A type letter (A to F) is refused, not read as data.
  const char t = Line[8];
  if (t < '0' || t > '5') {
    Log_Warning(QStringLiteral("ParseHexFileRecord: unsupported record type"));
    return Failed(Ok);
  }
  const bool addressZero = std::memcmp(Line + 3, "0000", 4) == 0;
  CDataRecord r;
  r.Type = t - '0';
  switch (r.Type) {
    case 0:
      r.PhysAddr = r.VirtAddr = static_cast<U32>(HexNumber(Line + 3, 4) + ext);
      r.Data = HexBytes(Line + 9, n - 11);
      break;
    case 1:
      if (n != 11) return Failed(Ok);
      break;
    case 2:
      if (n != 15 || !addressZero) return Failed(Ok);
      ext = static_cast<U32>(HexNumber(Line + 9, 4) << 4);
      r.Data = HexBytes(Line + 9, 4);
      break;
    case 3:
    case 5:
      if (n != 19 || !addressZero) return Failed(Ok);
      r.Data = HexBytes(Line + 9, 8);
      break;
    case 4:
      if (n != 15 || !addressZero) return Failed(Ok);
      ext = static_cast<U32>(HexNumber(Line + 9, 4) << 16);
      break;
  }
  if (Ok) *Ok = true;
  return r;
}

namespace ZFile {

DATA_SEGMENT_LIST CFileWorker::ReadTextRecords(const QString& Path, I32* ErrorRecord) {
  I32 localError = -1;
  I32& errorRecord = ErrorRecord ? *ErrorRecord : localError;
  errorRecord = -1;
  DATA_SEGMENT_LIST segments;
  if (!Util_FileExists(Path)) return segments;
  const bool isMot = Util_IsMotFile(Path);
  CPieceReader reader;
  if (!reader.Open(Path)) return segments;
  const qint64 total = reader.Size();
  ProgressStart(total);

  I32 records = 0;
  U32 ext = 0;
  bool sawEnd = false;
  auto handle = [&](const char* line, qsizetype length, qint64 end) {
    bool ok = false;
    const U32 n = static_cast<U32>(length);
    const CDataRecord r = isMot ? ParseMotFileRecord(line, n, &ok) : ParseHexFileRecord(line, n, &ext, &ok);
    const bool keep = isMot ? (r.Type >= 1 && r.Type <= 3) : r.Type == 0;
    if (ok && keep && !r.Data.isEmpty()) segments.append(new CDataSegment(r));
    if (ok && (isMot ? r.Type >= 7 : r.Type == 1)) sawEnd = true;
    if (!ok && errorRecord == -1) errorRecord = records;
    ++records;
    ProgressValueAt(end);
  };

  // A line cut by the end of a piece is carried over and read whole with the next piece; the last line
  // of the file is read whether or not a line end follows it.
  QByteArray carry;
  qint64 consumed = 0;
  bool skippingLine = false;
  for (;;) {
    const QByteArray piece = reader.Read(consumed);
    const bool lastPiece = piece.size() < kPieceSize;
    const QByteArray buf = carry + piece;
    const qint64 bufStart = consumed - carry.size();
    consumed += piece.size();
    carry.clear();
    const char* p = buf.constData();
    qsizetype pos = 0;
    for (;;) {
      if (skippingLine) {
        const qsizetype eol = LineEnd(buf, pos);
        if (eol < 0) break;
        pos = eol;
        skippingLine = false;
      }
      while (pos < buf.size() && IsSpaceByte(p[pos])) ++pos;
      if (pos >= buf.size()) break;
      const qsizetype eol = LineEnd(buf, pos);
      if (eol < 0) {
        const qsizetype rest = buf.size() - pos;
        if (lastPiece) {
          handle(p + pos, rest > kMaxRecordChars ? kMaxRecordChars + 1 : rest, bufStart + buf.size());
        } else if (rest > kMaxRecordChars) {
          handle(p + pos, kMaxRecordChars + 1, bufStart + buf.size());
          skippingLine = true;
        } else {
          carry = buf.mid(pos);
        }
        break;
      }
      handle(p + pos, eol - pos > kMaxRecordChars ? kMaxRecordChars + 1 : eol - pos, bufStart + eol);
      pos = eol;
    }
    if (lastPiece) break;
  }

  // A file without its end record was cut short: the record that should follow the last one is missing.
  if (!sawEnd && errorRecord == -1) errorRecord = records;
  if (segments.size() > 1) MergeSegments(segments);
  for (CDataSegment* s : segments) s->FileSize = s->MemSize = static_cast<U64>(s->Data.size());
  ProgressEnd(total);
  reader.Close();
  // Nothing of a file with a corrupt record is loaded.
  if (errorRecord != -1) FreeSegments(segments);
  return segments;
}

}  // namespace ZFile
