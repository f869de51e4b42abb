/*
 * Holds the bytes and read statuses of one window of memory in two vectors of equal size, where
 * the index of a byte is its address minus m_viewStart. Apply merges a finished read into the
 * window, Shift slides it and CopyOut hands out a piece of it. Ranges are kept as first and last
 * address, both inclusive and cut at the highest address, so a range that touches the top of
 * memory does not wrap.
 */
#include "ui/windows/memory/hex_page_cache.h"

#include <algorithm>
#include <cstring>

#include "ui/windows/memory/hex_editor_text.h"

namespace {

// The last address of [start, start + count - 1], limited to the highest address.
U64 LastAddr(U64 start, U64 count, U64 maxAddr) {
  // count must not be 0: count - 1 would wrap and the answer would be maxAddr.
  if (start > maxAddr || maxAddr - start < count - 1) return maxAddr;
  return start + count - 1;
}

}  // namespace

void CHexPageCache::Reset() {
  std::fill(m_data.begin(), m_data.end(), U8(0));
  std::fill(m_status.begin(), m_status.end(), U8(HEX_BYTE_NO_DATA));
}

void CHexPageCache::Resize(U64 size) {
  m_data.assign(size, 0);
  m_status.assign(size, HEX_BYTE_NO_DATA);
}

void CHexPageCache::Shift(I32 n) {
  const U64 size = m_data.size();
  if (n == 0 || size == 0) return;
  // Widened before the sign change, because the lowest I32 has no positive counterpart.
  U64 by = n < 0 ? U64(-I64(n)) : U64(n);
  by = std::min(by, size);
  // Scrolling back stops at address 0.
  if (n < 0) by = std::min(by, m_viewStart);
  if (by == 0) return;
  const size_t kept = size - by;
  if (n > 0) {
    m_viewStart += by;
    // The ranges overlap, hence memmove. View start and both vectors must move together, or bytes
    // would show under wrong addresses.
    std::memmove(m_data.data(), m_data.data() + by, kept);
    std::memmove(m_status.data(), m_status.data() + by, kept);
    std::fill(m_data.begin() + kept, m_data.end(), U8(0));
    std::fill(m_status.begin() + kept, m_status.end(), U8(HEX_BYTE_NO_DATA));
  } else {
    m_viewStart -= by;
    std::memmove(m_data.data() + by, m_data.data(), kept);
    std::memmove(m_status.data() + by, m_status.data(), kept);
    std::fill(m_data.begin(), m_data.begin() + by, U8(0));
    std::fill(m_status.begin(), m_status.begin() + by, U8(HEX_BYTE_NO_DATA));
  }
}

int CHexPageCache::CopyOut(U64 address, U64 count, U64 maxAddr, U8* data, U8* status) const {
  if (count >= 0xFFFFFFFFull || count == 0) return -1;
  // Filled first, so a partial hit leaves the rest as not read: 16 bytes asked for where the
  // window holds only the first 8 give 8 real bytes, 8 empty ones and -1.
  std::memset(data, 0, count);
  std::memset(status, HEX_BYTE_NO_DATA, count);
  const U64 size = m_data.size();
  if (size == 0 || address > maxAddr || m_viewStart > maxAddr) return -1;
  const U64 last = LastAddr(address, count, maxAddr);
  const U64 cachedLast = LastAddr(m_viewStart, size, maxAddr);
  const U64 from = std::max(address, m_viewStart), to = std::min(last, cachedLast);
  if (from > to) return -1;
  const U64 n = to - from + 1;
  std::memcpy(data + (from - address), m_data.data() + (from - m_viewStart), n);
  std::memcpy(status + (from - address), m_status.data() + (from - m_viewStart), n);
  return n == count ? 0 : -1;
}

CHexPageCache::APPLY_RESULT CHexPageCache::Apply(const HEX_PAGE_GEOMETRY& g, U64 a, U64 n, const U8* data,
                                                 const U8* status, QSet<I32>& dirtyLines,
                                                 QMap<U64, U8>& changeMarks) {
  if (n == 0 || n - 1 > 0x7FFFFFFEull || !data || !status) return APPLY_IGNORED;
  const U64 page = g.BytesPerPage();
  const U64 m = g.MaxAddr;
  const U64 readLast = LastAddr(a, n, m);
  APPLY_RESULT result = APPLY_DONE;
  if (page == 0) {
    // The vectors keep their size, so the merge below still runs, but without lines to repaint or
    // change marks.
    Reset();
    result = APPLY_INVALIDATED;
  } else if (page == m_data.size()) {
    const U64 cachedLast = LastAddr(m_viewStart, m_data.size(), m);
    if (a > cachedLast || readLast < m_viewStart) return APPLY_DROPPED;
  } else {
    Resize(page);
  }
  const U64 size = m_data.size();
  if (size == 0 || a > m) return result;
  const U64 cachedLast = LastAddr(m_viewStart, size, m);
  const U64 from = std::max(a, m_viewStart), to = std::min(readLast, cachedLast);
  if (from > to) return result;
  // Lines whose bytes change on screen: a byte not read or unreadable so far, or another value.
  const U32 l = g.BytesPerLine;
  // Must run before the merge loop, which overwrites the old bytes compared here.
  for (I32 i = 0; l > 0 && i < g.VisibleLines; ++i) {
    const U64 lineStart = m_viewStart + U64(i) * l;
    // The second test catches a line start that wrapped past 2^64.
    if (lineStart > m || lineStart < m_viewStart) break;
    const U64 lineFrom = std::max(lineStart, from), lineTo = std::min(LastAddr(lineStart, l, m), to);
    for (U64 x = lineFrom; lineFrom <= lineTo && x <= lineTo; ++x) {
      const U64 c = x - m_viewStart;
      if (m_status[c] == HEX_BYTE_NO_DATA || m_status[c] == HEX_BYTE_UNREADABLE || m_data[c] != data[x - a]) {
        dirtyLines.insert(i);
        break;
      }
      // Leaving before ++x matters when lineTo is the highest 64-bit address, where x would wrap
      // to 0 and the loop would go on.
      if (x == lineTo) break;
    }
  }
  for (U64 x = from;; ++x) {
    const U64 c = x - m_viewStart, r = x - a;
    // Both sides must be valid, so a first read marks nothing as changed.
    if (status[r] == HEX_BYTE_VALID && m_status[c] == HEX_BYTE_VALID && data[r] != m_data[c])
      changeMarks.insert(x, 1);
    m_data[c] = data[r];
    m_status[c] = status[r];
    if (x == to) break;
  }
  return result;
}

int CHexPageCache::ScrollBarPosition(U64 viewStart, U64 maxAddr, U64 bytesPerPage, U32 bytesPerLine) {
  // The start address that puts maxAddr in the last line counts as 100. With a 32-bit maxAddr, a
  // view start of 0x80000000 gives 50.
  const U64 lastStart = maxAddr - (bytesPerPage - bytesPerLine);
  if (lastStart == 0) return 0;
  const float quotient = static_cast<float>(viewStart) / static_cast<float>(lastStart);
  return static_cast<int>(quotient * 100.0f);
}
