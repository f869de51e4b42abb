/*
 * Places the memory map's regions on a canvas: each non-empty list gets a lane, lanes stand side
 * by side, and addresses grow upwards. A position goes from the map's DisplayPos through ToAxis,
 * which adds the gap heights, and Forward to a pixel; Inverse and FromAxis lead back. SetFont
 * comes first, since Remeasure sizes the lanes from its metrics; UpdateView then sets scale and
 * transforms, on which BuildAllLaneItems relies when it merges tiny regions into items. A region's
 * own Lane is its nesting level, 0 for the top, not its column.
 */
#include "ui/windows/memory/memory_usage_layout.h"

#include <QFont>
#include <algorithm>
#include <cmath>

#include "debuginfo/elfw.h"
#include "debuginfo/symbol_lookup.h"
#include "foundation/conversions.h"

namespace {

// The DWARF tag of a function entry; RegionLabel filters symbols by it.
constexpr I32 kTagSubprogram = 46;

bool Fetch(U32 list, I64 index, MEMMAP_REGION* out) {
  if (index < 0) return false;
  return MemMap_GetRegion(list, static_cast<U32>(index), out) == 0;
}

// Index of the last region of a list whose display position is not above the offset; for list 4 the
// lists 2, 1 and 0 in turn. The list actually searched goes to *found.
int FindByOffset(U32 list, U64 offset, U32* found) {
  if (list == REGION_TYPE_ALL) {
    for (U32 t : {2u, 1u, 0u}) {
      const int i = MemMap_FindRegion(t, 2, offset);
      if (i >= 0) {
        *found = t;
        return i;
      }
    }
    return -1;
  }
  *found = list;
  return MemMap_FindRegion(list, 2, offset);
}

}  // namespace

// The scale is in axis units per pixel and grows exponentially, so equal slider steps multiply it
// by the same factor: from 0.01 at 0 to 0.01 * e^15, about 32690, at kSliderMax.
double CMemoryUsageLayout::ScaleForSlider(int z) {
  return 0.01 * std::exp(15.0 * static_cast<double>(z) / static_cast<double>(kSliderMax));
}

int CMemoryUsageLayout::SliderForScale(double s) {
  // ln(100 s) is minus infinity at s = 0 (a size-0 request), and its integer conversion undefined: scales
  // at or below the slider's smallest give its minimum.
  if (!(s > 0.01)) return 0;
  const double v = std::log(100.0 * s) * static_cast<double>(kSliderMax) / 15.0;
  if (!(v < static_cast<double>(kSliderMax))) return kSliderMax;
  return static_cast<int>(v);
}

void CMemoryUsageLayout::SetFont(const QFont& font) {
  Font = font;
  Font.setStyleStrategy(QFont::PreferAntialias);
  Metrics = std::make_unique<QFontMetrics>(Font);
  LineHeight = static_cast<U32>(std::max(0, Metrics->height()));
  DigitWidth = static_cast<U32>(std::max(0, Metrics->horizontalAdvance(QStringLiteral("0"))));
}

int CMemoryUsageLayout::TextWidth(const QString& text) const {
  if (!Metrics) return 0;
  int w = 0;
  for (const QString& line : text.split(QLatin1Char('\n'))) w = std::max(w, Metrics->horizontalAdvance(line));
  return w;
}

QString CMemoryUsageLayout::FormatAddress(U64 value, bool group) const {
  return Util_FormatHex(value, static_cast<int>(2 * AddressSize), false, group, true);
}

// Returns false and keeps everything when layout end and region count are as before; clearing
// Measured forces a new pass. Lanes must be assigned before their texts are measured, and the
// widths follow from the texts.
bool CMemoryUsageLayout::Remeasure(int canvasWidth) {
  const MEMMAP_BOUNDS b = MemMap_GetBounds();
  const U64 end = b.LayoutEnd;
  if (Measured && end == LayoutEnd && b.Count == Bounds.Count) return false;
  Measured = true;
  Bounds = b;
  LayoutEnd = end;
  // Empty lists take no lane, so lane and list numbers can differ: with lists 0 and 2 filled, lane
  // 1 shows list 2.
  LaneCount = 0;
  for (U32 t = 0; t < 3; ++t)
    if (MemMap_GetRegionCount(t) > 0) LaneLists[LaneCount++] = t;
  MeasureLaneTexts();
  LayoutLanes(canvasWidth);
  BuildGapList();
  return true;
}

void CMemoryUsageLayout::MeasureLaneTexts() {
  AddressLabelWidth = TextWidth(FormatAddress(~0ull, HexGroup));
  const int minimum = TextWidth(QStringLiteral("999 Regions"));
  for (U32 lane = 0; lane < 3; ++lane) {
    NaturalWidths[lane] = 0;
    if (lane >= LaneCount) continue;
    const U32 list = LaneLists[lane];
    const U32 n = MemMap_GetRegionCount(list);
    // Large lists are sampled to limit the measuring: 2500 regions give step 2 and 1250 labels. A
    // label between samples can be wider than its lane.
    const U32 step = std::max<U32>(1, n / 1000);
    MEMMAP_REGION r;
    for (U32 i = 0; i < n; i += step) {
      if (MemMap_GetRegion(list, i, &r) != 0) continue;
      int w = TextWidth(RegionLabel(&r));
      if (lane == 0) w = std::max(w, AddressLabelWidth + 1);
      if (lane + 1 < LaneCount) w = std::min(w, kMaxLabelWidth);
      // A nested region gets a fraction of the lane, so its label asks for a multiple: 40 pixels
      // with a minimum of 70 at level 1 become 140.
      w = std::max(w, minimum) * (r.Lane + 1);
      NaturalWidths[lane] = std::max(NaturalWidths[lane], w);
    }
  }
}

void CMemoryUsageLayout::LayoutLanes(int canvasWidth) {
  for (U32 lane = 0; lane < 3; ++lane) {
    if (lane >= LaneCount) {
      LaneWidths[lane] = 0;
      continue;
    }
    const int deepest = MemMap_GetMaxLane(LaneLists[lane]);
    // Starts again from the natural width, so a last lane stretched earlier can shrink with the
    // canvas.
    LaneWidths[lane] =
        static_cast<I32>(NaturalWidths[lane] + 2.0 * (deepest + 1) * static_cast<double>(DigitWidth));
  }
  if (LaneCount == 0) return;
  const int last = static_cast<int>(LaneCount) - 1;
  // The last lane is stretched to the right edge, never narrowed. Forward brings in the horizontal
  // scroll: with the lane at pixel 300 of 800 and digits 8 wide, the room is 496.
  const double x = Forward.map(QPointF(LaneLeft(last), 0)).x();
  const double room = canvasWidth - x - DigitWidth / 2.0;
  if (LaneWidths[last] <= room) LaneWidths[last] = static_cast<I32>(room);
}

// Collects the display positions at which a gap is drawn. GapBefore counts just where no earlier
// top-level region of the three lists covers the start: after a region from 0 to 0x1000, one at
// 0x800 opens no gap.
void CMemoryUsageLayout::BuildGapList() {
  Gaps.clear();
  Gaps.reserve(4);
  std::vector<MEMMAP_REGION> all;
  MEMMAP_REGION r;
  for (U32 t = 0; t < 3; ++t)
    for (U32 i = 0, n = MemMap_GetRegionCount(t); i < n; ++i)
      if (MemMap_GetRegion(t, i, &r) == 0 && r.Lane == 0) all.push_back(r);
  std::stable_sort(all.begin(), all.end(), [](const MEMMAP_REGION& a, const MEMMAP_REGION& b) {
    return a.Start != b.Start ? a.Start < b.Start : a.Size > b.Size;
  });
  U64 covered = 0;
  for (const MEMMAP_REGION& g : all) {
    if (g.GapBefore && g.Start > covered) Gaps.push_back(g.DisplayPos);
    // Saturates: the end of a region at the top of the address space would otherwise wrap to 0 and
    // seem to cover nothing.
    const U64 end = g.Size > ~0ull - g.Start ? ~0ull : g.Start + g.Size;
    covered = std::max(covered, end);
  }
  // Two lists may begin their run after the same gap: one gap.
  Gaps.erase(std::unique(Gaps.begin(), Gaps.end()), Gaps.end());
}

double CMemoryUsageLayout::FitScale(int height) const {
  if (height <= 0) return 1.0;
  // A gap keeps its 25 pixels at every scale: the scene's height at the current scale would fit it only at
  // that scale. Solved for s: s H = end + n max(2, 25 s).
  const double end = static_cast<double>(LayoutEnd), n = static_cast<double>(Gaps.size()), h = height;
  // With end 4000, two gaps and height 400, small is 10.01 and a gap is taller than 2 units, so
  // the result is 4000 / (400 - 50), about 11.43. If the gaps alone fill the height, the largest
  // scale is returned.
  const double small = (end + 2 * n) / h;
  if (25 * small < 2) return small;
  if (h <= 25 * n) return ScaleForSlider(kSliderMax);
  return std::max(small, end / (h - 25 * n));
}

double CMemoryUsageLayout::GapHeight() const { return std::max(2.0, 25.0 * YScale); }

// Adds one gap height for each gap at or below the offset, so a region that starts at a gap is
// drawn above it: with a gap at 256 and height 25, offset 255 stays 255 and 256 becomes 281.
double CMemoryUsageLayout::ToAxis(U64 offset) const {
  const auto n = std::upper_bound(Gaps.begin(), Gaps.end(), offset) - Gaps.begin();
  return static_cast<double>(offset) + GapHeight() * static_cast<double>(n);
}

U64 CMemoryUsageLayout::FromAxis(double y) const {
  const double v = FromAxisExact(y);
  if (!(v > 0)) return 0;
  // The constant rounds to 2^64 as a double; converting such a value to U64 is undefined.
  if (v >= 18446744073709551615.0) return ~0ull;
  return static_cast<U64>(v);
}

// Undoes ToAxis by walking the gaps in axis units. A point inside a gap falls to the gap's own
// offset: with a gap of 25 at 256, y 270 gives 256 and y 300 gives 275.
double CMemoryUsageLayout::FromAxisExact(double y) const {
  const double gap = GapHeight();
  double base = 0, removed = 0;
  for (size_t i = 0; i < Gaps.size(); ++i) {
    const double segment = static_cast<double>(i == 0 ? Gaps[0] : Gaps[i] - Gaps[i - 1]);
    const double gapStart = base + segment;
    if (gapStart > y) break;
    if (y <= gapStart + gap) {
      removed += y - gapStart;
      break;
    }
    removed += gap;
    base = gapStart + gap;
  }
  const double v = y - removed;
  return v > 0 ? v : 0;
}

void CMemoryUsageLayout::UpdateView(QSize canvas, bool haveSlider, int z, int hValue, int vValue) {
  const int w = canvas.width(), h = canvas.height();
  if (w != DrawArea.width()) {
    DrawArea = QRect(0, kBand, w, h - 2 * kBand);
    LayoutLanes(w);
  }
  DrawArea = QRect(0, kBand, w, h - 2 * kBand);
  XScale = 1.0;
  YScale = haveSlider ? ScaleForSlider(z) : 1.0;
  double sceneWidth = DigitWidth / 2.0;
  if (LaneCount > 0)
    sceneWidth += LaneLeft(static_cast<int>(LaneCount) - 1) + LaneWidth(LaneCount - 1);
  else
    sceneWidth = DigitWidth;
  Scene = QRectF(0, 0, sceneWidth, ToAxis(LayoutEnd));
  View = QRectF(hValue * XScale, vValue, DrawArea.width() * XScale, DrawArea.height() * YScale);
  UpdateTransforms();
}

void CMemoryUsageLayout::UpdateTransforms() {
  const double sx = XScale == 0 ? 1.0 : 1.0 / XScale;
  const double sy = YScale == 0 ? -1.0 : -1.0 / YScale;
  // The calls apply to a point in reverse order: move by the view, scale with y flipped, then move
  // into the draw area. With top 20, height 100, YScale 2 and View.y 0, y 0 lands on pixel 120 and
  // y 200 on 20.
  QTransform t;
  t.translate(DrawArea.left(), DrawArea.top());
  t.scale(sx, sy);
  t.translate(-View.x(), -(View.y() + View.height()));
  Forward = t;
  if (std::fabs(sx) < 1e-19 || std::fabs(sy) < 1e-19) {
    Inverse = QTransform();
  } else {
    bool ok = false;
    Inverse = t.inverted(&ok);
    if (!ok) Inverse = QTransform();
  }
}

int CMemoryUsageLayout::LaneOf(U32 list) const {
  for (U32 i = 0; i < LaneCount; ++i)
    if (LaneLists[i] == list) return static_cast<int>(i);
  return -1;
}

U32 CMemoryUsageLayout::LeftmostList() const { return LaneCount ? LaneLists[0] : REGION_TYPE_ALL; }

int CMemoryUsageLayout::LaneLeft(int lane) const {
  int x = static_cast<int>(DigitWidth / 2);
  for (int j = 0; j < lane && j < 3; ++j) {
    x += static_cast<int>(j < static_cast<int>(LaneCount) ? LaneWidths[j] : 0);
    x += static_cast<int>(DigitWidth);
  }
  return x;
}

int CMemoryUsageLayout::LaneWidth(int lane) const {
  return lane >= 0 && lane < static_cast<int>(LaneCount) ? LaneWidths[lane] : 0;
}

// Both edges count as inside. Between lanes the result is REGION_TYPE_ALL, which makes
// FindByOffset try the lists 2, 1 and 0.
U32 CMemoryUsageLayout::LaneTypeAt(double x) const {
  for (U32 i = 0; i < LaneCount; ++i) {
    const int left = LaneLeft(static_cast<int>(i));
    if (left <= x && x <= left + LaneWidths[i]) return LaneLists[i];
  }
  return REGION_TYPE_ALL;
}

QRectF CMemoryUsageLayout::RegionRect(const MEMMAP_REGION* r) const {
  if (!r) return QRectF();
  const int lane = LaneOf(r->Type);
  if (lane < 0) return QRectF();
  const int deepest = MemMap_GetMaxLane(r->Type);
  // A top-level region fills the lane; a nested one takes its share from the left: in a lane of
  // 120 with deepest level 2, LaneSpan 0 gives 40.
  const int k = r->Lane == 0 ? deepest : r->LaneSpan;
  const double width = LaneWidth(lane) * (k + 1.0) / (deepest + 1.0);
  return QRectF(LaneLeft(lane), ToAxis(r->DisplayPos), width, static_cast<double>(r->Size));
}

QRectF CMemoryUsageLayout::ClipToView(QRectF m) const {
  const double lo = View.y() - kBand * YScale, hi = View.y() + View.height() + kBand * YScale;
  const double top = std::min(m.y() + m.height(), hi), bottom = std::max(m.y(), lo);
  if (top < bottom) return QRectF(m.x(), bottom, m.width(), 0);
  return QRectF(m.x(), bottom, m.width(), top - bottom);
}

QRectF CMemoryUsageLayout::RegionViewRect(const MEMMAP_REGION* r, bool clip) const {
  QRectF m = RegionRect(r);
  if (m.isNull()) return QRectF();
  if (clip) m = ClipToView(m);
  return Forward.mapRect(m);
}

QRectF CMemoryUsageLayout::ItemRect(const MEMUSAGE_ITEM& item, bool clip) const {
  if (!item.Valid) return QRectF();
  const int lane = LaneOf(item.First.Type);
  if (lane < 0) return QRectF();
  QRectF m(LaneLeft(lane), ToAxis(item.First.DisplayPos), LaneWidth(lane),
           static_cast<double>(item.Last.DisplayPos + item.Last.Size - item.First.DisplayPos));
  if (clip) m = ClipToView(m);
  return Forward.mapRect(m);
}

bool CMemoryUsageLayout::EnclosingTopLevel(U32 list, U32 index, MEMMAP_REGION* out) {
  U32 found = 0;
  if (MemMap_FindLaneRegions(list, index, 0, 1, &found) < 1) return false;
  return MemMap_GetRegion(list, found, out) == 0;
}

int CMemoryUsageLayout::TopLevelRegionAt(QPointF p, U32 list, MEMMAP_REGION* out) const {
  if (p.isNull()) return -1;
  U32 searched = list;
  const int i = FindByOffset(list, FromAxis(p.y()), &searched);
  if (i < 0) return -1;
  return EnclosingTopLevel(searched, static_cast<U32>(i), out) ? 0 : -1;
}

// Gives 0 when the point is inside the region, 1 when it is outside the top-level region reached,
// -1 when none is found. lower moves one unit down, so a point on a boundary belongs to the region
// beneath.
int CMemoryUsageLayout::HitTest(QPointF p, MEMMAP_REGION* out, bool lower) const {
  const U32 list = LaneTypeAt(p.x());
  U64 offset = FromAxis(p.y());
  if (lower && offset > 0) --offset;
  U32 searched = list;
  const int i = FindByOffset(list, offset, &searched);
  if (i < 0) return -1;
  MEMMAP_REGION r;
  if (!Fetch(searched, i, &r)) return -1;
  // The last region that starts at or below the point may be a nested one that does not contain
  // it, so the search steps back through at most ten entries towards the enclosing top-level
  // region.
  for (I64 k = i; k >= 0 && k > i - 10; --k) {
    if (!Fetch(searched, k, &r)) continue;
    const QRectF m = RegionRect(&r);
    // Model y grows upwards: the rectangle spans y to y + height.
    if (p.x() >= m.left() && p.x() <= m.right() && p.y() >= m.top() && p.y() <= m.bottom()) {
      if (out) *out = r;
      return 0;
    }
    if (r.Lane == 0) {
      if (out) *out = r;
      return 1;
    }
  }
  return -1;
}

int CMemoryUsageLayout::FindItem(U32 list, U64 offset, U64 size, MEMUSAGE_ITEM* out) const {
  if (list > 2) return -1;
  for (const MEMUSAGE_ITEM& item : Items[list]) {
    if (!item.Valid) continue;
    if (item.First.DisplayPos < offset + size && item.Last.DisplayPos + item.Last.Size > offset) {
      if (out) *out = item;
      return 0;
    }
  }
  return -1;
}

bool CMemoryUsageLayout::NextTopLevelRegion(const MEMMAP_REGION& r, MEMMAP_REGION* out) {
  const U32 n = MemMap_GetRegionCount(r.Type);
  MEMMAP_REGION s;
  for (U32 i = r.ListIndex + 1; i < n; ++i)
    if (MemMap_GetRegion(r.Type, i, &s) == 0 && s.Lane == 0) {
      *out = s;
      return true;
    }
  return false;
}

bool CMemoryUsageLayout::PrevTopLevelRegion(const MEMMAP_REGION& r, MEMMAP_REGION* out) {
  MEMMAP_REGION s;
  for (I64 i = static_cast<I64>(r.ListIndex) - 1; i >= 0; --i)
    if (MemMap_GetRegion(r.Type, static_cast<U32>(i), &s) == 0 && s.Lane == 0) {
      *out = s;
      return true;
    }
  return false;
}

bool CMemoryUsageLayout::FirstTopLevelRegion(U32 list, MEMMAP_REGION* out) {
  return list <= 2 && MemMap_GetRegionCount(list) > 0 && EnclosingTopLevel(list, 0, out);
}

bool CMemoryUsageLayout::LastTopLevelRegion(U32 list, MEMMAP_REGION* out) {
  const U32 n = list <= 2 ? MemMap_GetRegionCount(list) : 0;
  return n > 0 && EnclosingTopLevel(list, n - 1, out);
}

// Classes by height in pixels: 0 holds the whole label, 1 at least a third of it, 2 is tiny and
// may be merged. With lines of 15 the limits are 15 and 5; a second name doubles them.
int CMemoryUsageLayout::SizeClass(const MEMMAP_REGION& r) const {
  const double h = std::fabs(static_cast<double>(r.Size) / (YScale == 0 ? 1.0 : YScale));
  double line = LineHeight;
  if (r.InheritedIndex != 0) line *= 2;
  if (h >= line) return 0;
  if (h >= std::max(1.0, line / 3)) return 1;
  return 2;
}

// Walks upwards from the bottom of the canvas over top-level regions. open is the item being
// built; it is stored when the next region cannot join it, or after the loop.
void CMemoryUsageLayout::BuildLaneItems(U32 list, int canvasHeight) {
  if (list > 2) return;
  std::vector<MEMUSAGE_ITEM>& items = Items[list];
  items.clear();
  const int lane = LaneOf(list);
  if (lane < 0) return;
  const QPointF start = Inverse.map(QPointF(LaneLeft(lane), canvasHeight));
  MEMMAP_REGION r;
  if (TopLevelRegionAt(start, list, &r) != 0) return;
  const U32 n = MemMap_GetRegionCount(list);
  MEMUSAGE_ITEM open;
  MEMMAP_REGION previous = {};
  const double run = 10 * YScale;
  for (;;) {
    const int g = SizeClass(r);
    // Tiny neighbours join while their starts lie less than ten pixels apart and no gap separates
    // them: at YScale 64 the limit is 640, so starts 512 apart merge.
    if (open.Valid && open.SizeClass == 2 && g == 2 && !r.GapBefore &&
        static_cast<double>(r.Start - previous.Start) < run) {
      open.Last = r;
    } else {
      if (open.Valid) items.push_back(open);
      open = {r, r, g, true};
    }
    previous = r;
    if (r.ListIndex + 1 >= n) break;
    // Pixels grow downwards, so this region already reaches above the canvas and later ones would
    // lie out of sight.
    if (RegionViewRect(&r, false).top() <= -kBand) break;
    MEMMAP_REGION next;
    if (!NextTopLevelRegion(r, &next)) break;
    if (open.SizeClass == 2) {
      // Regions on the same pixels as a tiny one are skipped.
      MEMMAP_REGION hit;
      if (HitTest(RegionRect(&r).center(), &hit, false) == 0) {
        bool have = true;
        // A larger region must get its own item, so the jump ends before it. Jumps go forward by
        // list index alone, which lets the loop end.
        if (SizeClass(hit) != 2) have = PrevTopLevelRegion(hit, &hit);
        if (have && hit.ListIndex > r.ListIndex) {
          if (hit.Lane != 0) have = EnclosingTopLevel(list, hit.ListIndex, &hit);
          if (have && hit.ListIndex > r.ListIndex) next = hit;
        }
      }
    }
    r = next;
  }
  if (open.Valid) items.push_back(open);
}

void CMemoryUsageLayout::BuildAllLaneItems(int canvasHeight) {
  for (auto& list : Items) list.clear();
  for (U32 i = 0; i < LaneCount; ++i) BuildLaneItems(LaneLists[i], canvasHeight);
}

// A symbol region prefers the function name from the debug information and falls back to the map's
// name; a second, inherited name goes on its own line.
QString CMemoryUsageLayout::RegionLabel(const MEMMAP_REGION* r) {
  if (!r) return QString();
  const auto nameOf = [&](U32 index) -> QString {
    const char* name = nullptr;
    switch (r->Type) {
      case REGION_TYPE_SEGMENT:
        name = MemMap_GetSegmentName(index);
        break;
      case REGION_TYPE_SECTION:
        name = MemMap_GetSectionName(index);
        break;
      case REGION_TYPE_SYMBOL:
        name = MemMap_GetSymbolName(index);
        break;
      default:
        break;
    }
    return name ? QString::fromUtf8(name) : QString();
  };
  QString name;
  if (r->Type == REGION_TYPE_SYMBOL) {
    auto it = LabelCache.find(r->SourceIndex);
    if (it == LabelCache.end()) {
      const I32 tag = kTagSubprogram;
      const QList<ELF_SYM_HANDLE> functions =
          ELFW_FilterSymbolsByTag(ELFW_FindSymbolsAtAddr(r->Start, true, true, true), 1, &tag);
      // Failed lookups are cached as 0 too, so the search by address is not repeated for them.
      it = LabelCache.insert(r->SourceIndex, functions.isEmpty() ? ELF_SYM_HANDLE(0) : functions.first());
    }
    if (it.value() != 0) name = ELFW_GetSymbolDisplayName(it.value());
  }
  if (name.isEmpty()) name = nameOf(r->SourceIndex);
  if (r->Type != REGION_TYPE_SEGMENT && r->InheritedIndex != 0) {
    const QString second = nameOf(r->InheritedIndex);
    if (!second.isEmpty() && !name.isEmpty()) return name + QLatin1Char('\n') + second;
  }
  return name;
}

// Gives the addresses of the part of r in view. Inside a region one axis unit is one address: if
// the view begins 256 units above the bottom of a region at 0x20000000, low is 0x20000100.
void CMemoryUsageLayout::VisibleAddressRange(const MEMMAP_REGION& r, U64* low, U64* high) const {
  const QRectF p = RegionViewRect(&r, false);
  const bool topCut = p.top() < 0;
  const bool bottomCut = p.bottom() - (DrawArea.top() + DrawArea.height() - 1) - 1 > 0.5;
  const double y = RegionRect(&r).y();
  const auto add = [](U64 base, double delta) { return delta <= 0 ? base : base + static_cast<U64>(delta); };
  if (!topCut && !bottomCut) {
    *low = r.Start;
    *high = r.Start + r.Size - 1;
  } else if (bottomCut && !topCut) {
    *low = add(r.Start, View.y() - y);
    *high = r.Start + r.Size - 1;
  } else if (topCut && !bottomCut) {
    *low = r.Start;
    *high = add(r.Start, View.y() + View.height() - y);
  } else {
    *low = add(r.Start, View.y() - y);
    *high = add(*low, View.height());
  }
}

// Probes the middle of the first lane at the top and bottom edges of the canvas. Result 1 is
// accepted too, so an edge in a gap uses the region below it. Without a hit both ends stay 0 and
// no range is shown.
QString CMemoryUsageLayout::Title() {
  QString title = QStringLiteral("Memory Usage  ");
  if (LaneCount == 0) return title;
  const double x = LaneLeft(0) + LaneWidth(0) / 2.0;
  U64 low = 0, high = 0, ignored = 0;
  MEMMAP_REGION r;
  int hit = HitTest(QPointF(x, View.y() + View.height() + kBand * YScale), &r, true);
  if (hit == 0 || hit == 1) VisibleAddressRange(r, &ignored, &high);
  hit = HitTest(QPointF(x, View.y() - kBand * YScale), &r, false);
  if (hit == 0 || hit == 1) VisibleAddressRange(r, &low, &ignored);
  if (low != high) title += FormatAddress(low, false) + QLatin1Char('-') + FormatAddress(high, false);
  return title;
}
