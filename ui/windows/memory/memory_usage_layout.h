// The geometry of the memory usage window, kept apart from the widget so that it can be measured without
// painting: the folded address axis with its fixed-height gaps, the lanes (one per non-empty region list of
// the memory map), the view and its transforms, the lane items of the visible range, hit tests and labels.
// All state is one record; the window owns one. GUI thread only.
#pragma once

#include <QFontMetrics>
#include <QHash>
#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QTransform>
#include <memory>
#include <vector>

#include "core/memory_map.h"
#include "debuginfo/elf.h"

// One box of a lane: a single top-level region, or a run of tiny ones drawn as one. The regions are copies
// of the memory map's records as they were when the items were built.
struct MEMUSAGE_ITEM {
  MEMMAP_REGION First = {};
  MEMMAP_REGION Last = {};
  I32 SizeClass = 0;  // 0 label fits, 1 scaled label, 2 tiny
  bool Valid = false;
};

class CMemoryUsageLayout {
 public:
  static constexpr int kBand = 14;  // pixels above and below the drawing area
  static constexpr int kMaxLabelWidth = 300;
  static constexpr int kSliderMax = 2147483647;

  // s for a zoom slider value, and the slider value for s (0 for s below 0.01, clamped to the range).
  static double ScaleForSlider(int z);
  static int SliderForScale(double s);

  // Font: line height, digit width and metrics for the text widths (none: widths measure 0).
  void SetFont(const QFont& font);
  // Step 1 of an update: when the memory map's layout end or region count changed, re-measures (lanes,
  // widths, gaps). True when it did.
  bool Remeasure(int canvasWidth);
  void MeasureLaneTexts();
  void LayoutLanes(int canvasWidth);
  void BuildGapList();
  // The view for a canvas of that size, the slider value z (or s = 1 without slider) and the scroll values.
  void UpdateView(QSize canvas, bool haveSlider, int z, int hValue, int vValue);
  void UpdateTransforms();
  void BuildLaneItems(U32 list, int canvasHeight);
  void BuildAllLaneItems(int canvasHeight);

  // The scale that shows the whole scene in a drawing area of that height.
  double FitScale(int height) const;
  double GapHeight() const;
  double ToAxis(U64 offset) const;
  U64 FromAxis(double y) const;
  // The same with the fraction of a byte kept.
  double FromAxisExact(double y) const;

  int LaneOf(U32 list) const;  // -1 when the list has no lane
  int LaneLeft(int lane) const;
  int LaneWidth(int lane) const;
  U32 LaneTypeAt(double x) const;
  U32 LeftmostList() const;  // 4 without lanes

  QRectF RegionRect(const MEMMAP_REGION* r) const;
  QRectF RegionViewRect(const MEMMAP_REGION* r, bool clip) const;
  QRectF ItemRect(const MEMUSAGE_ITEM& item, bool clip) const;
  QRectF ClipToView(QRectF model) const;

  int HitTest(QPointF p, MEMMAP_REGION* out, bool lower) const;
  int TopLevelRegionAt(QPointF p, U32 list, MEMMAP_REGION* out) const;
  int FindItem(U32 list, U64 offset, U64 size, MEMUSAGE_ITEM* out) const;
  static bool NextTopLevelRegion(const MEMMAP_REGION& r, MEMMAP_REGION* out);
  static bool PrevTopLevelRegion(const MEMMAP_REGION& r, MEMMAP_REGION* out);
  static bool FirstTopLevelRegion(U32 list, MEMMAP_REGION* out);
  static bool LastTopLevelRegion(U32 list, MEMMAP_REGION* out);
  static bool EnclosingTopLevel(U32 list, U32 index, MEMMAP_REGION* out);
  int SizeClass(const MEMMAP_REGION& r) const;

  QString RegionLabel(const MEMMAP_REGION* r);
  void VisibleAddressRange(const MEMMAP_REGION& r, U64* low, U64* high) const;
  QString Title();
  QString FormatAddress(U64 value, bool group) const;
  int TextWidth(const QString& text) const;

  // Cached bounds and the lanes.
  MEMMAP_BOUNDS Bounds = {};
  U64 LayoutEnd = 0;
  bool Measured = false;
  U32 LaneCount = 0;
  U32 LaneLists[3] = {};
  I32 NaturalWidths[3] = {};
  I32 LaneWidths[3] = {};
  std::vector<U64> Gaps;
  // Font.
  U32 LineHeight = 0;
  U32 DigitWidth = 0;
  std::unique_ptr<QFontMetrics> Metrics;
  QFont Font;
  I32 AddressLabelWidth = 0;
  U32 AddressSize = 4;  // bytes
  bool HexGroup = false;
  // View.
  QRect DrawArea;
  QRectF Scene;
  double XScale = 1.0;
  double YScale = 1.0;
  QRectF View;
  QTransform Forward;
  QTransform Inverse;
  std::vector<MEMUSAGE_ITEM> Items[3];
  QHash<U32, ELF_SYM_HANDLE> LabelCache;
};
