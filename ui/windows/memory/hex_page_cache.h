// The hex editor's page cache: the bytes of the one page the editor shows, with a status per byte, how a
// read merges into it (which lines it repaints, which bytes it marks as changed), how it follows scrolling,
// and the copy of one line's bytes for painting. Each editor holds its own cache. GUI thread only.
#pragma once

#include <QMap>
#include <QSet>
#include <vector>

#include "foundation/types.h"

// What a merge needs of the editor's geometry.
struct HEX_PAGE_GEOMETRY {
  U32 BytesPerLine = 0;
  I32 VisibleLines = 0;
  U64 MaxAddr = ~0ull;
  // Bytes per line times visible lines; 0 while the editor is hidden.
  U64 BytesPerPage() const { return VisibleLines > 0 ? U64(BytesPerLine) * U64(VisibleLines) : 0; }
};

class CHexPageCache {
 public:
  enum APPLY_RESULT {
    APPLY_IGNORED,      // nothing to apply
    APPLY_DROPPED,      // the bytes belong to a page no longer shown
    APPLY_DONE,         // merged
    APPLY_INVALIDATED,  // no page is shown: the cache was reset and the editor forgets its marks
  };

  U64 GetViewStart() const { return m_viewStart; }
  void SetViewStart(U64 address) { m_viewStart = address; }
  U64 GetSize() const { return m_data.size(); }
  const std::vector<U8>& GetData() const { return m_data; }
  const std::vector<U8>& GetStatus() const { return m_status; }

  // Every byte 0 and not read; view start and size stay.
  void Reset();
  // A new size, every byte 0 and not read.
  void Resize(U64 size);
  // Moves the window by n bytes keeping the bytes that stay visible; the freed bytes are not read.
  void Shift(I32 n);
  // One line's count bytes from the cache into data and status (count bytes each; bytes the cache does
  // not hold are 0 and not read): 0 when all of them came from the cache, else -1.
  int CopyOut(U64 address, U64 count, U64 maxAddr, U8* data, U8* status) const;
  // Merges n bytes read at a. Adds the lines whose shown bytes change to dirtyLines and gives every valid
  // byte that changed value age 1 in changeMarks.
  APPLY_RESULT Apply(const HEX_PAGE_GEOMETRY& geometry, U64 a, U64 n, const U8* data, const U8* status,
                     QSet<I32>& dirtyLines, QMap<U64, U8>& changeMarks);
  // The scroll bar's position (0 to 100) for the view start.
  static int ScrollBarPosition(U64 viewStart, U64 maxAddr, U64 bytesPerPage, U32 bytesPerLine);

 private:
  U64 m_viewStart = 0;
  std::vector<U8> m_data;
  std::vector<U8> m_status;
};
