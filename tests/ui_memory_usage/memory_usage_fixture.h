// Shared set-up of the memory usage tests: memory maps built region by region, and a shown window of a
// fixed size and font over them.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QFont>
#include <QScrollBar>
#include <QSlider>
#include <QWidget>
#include <memory>

#include "core/memory_map.h"
#include "debuginfo/elfw.h"
#include "foundation/wait.h"
#include "ui/framework/dock_window.h"
#include "ui/theme/theme.h"
#include "ui/windows/memory/memory_usage_window.h"

namespace memusage_test {

inline MEMMAP_REGION Region(U32 type, U64 start, U64 size) {
  MEMMAP_REGION r = {};
  r.Start = r.DisplayPos = start;
  r.Size = size;
  r.Type = static_cast<U8>(type);
  return r;
}

// Adds regions to a list without renumbering; Finish sorts the lists and renumbers.
inline void Add(U32 type, U64 start, U64 size, const char* name = nullptr) {
  const MEMMAP_REGION r = Region(type, start, size);
  ASSERT_EQ(MemMap_AddRegion(&r, name), 0);
}

inline void Finish() {
  for (U32 t = 0; t < 3; ++t) MemMap_SortByStart(t);
  MemMap_Renumber();
}

inline QFont TestFont() { return QFont(QStringLiteral("DejaVu Sans"), 9); }

inline void WaitFor(const std::function<bool()>& done, int ms = 120000) {
  Wait_Until([&] { return done() ? 1 : 0; }, ms, true);
}

inline QString Fixture(const char* name) {
  return QStringLiteral(CORVANE_SOURCE_DIR "/tests/ui_memory_usage/fixtures/") + QLatin1String(name);
}

// A window of about 600 x 400 pixels with the test font in a floating dock, as the main window holds it; the
// memory map is empty (the constructor empties it).
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dock = std::make_unique<CDockWindow>(nullptr);
    dock->setObjectName(QStringLiteral("Memory Usage"));
    window = new CMemoryUsageWindow(dock.get());
    dock->setWidget(window);
    dock->setFloating(true);
    QFont font = TestFont();
    Util_SetFont(FONT_APP, font, false);
    window->SetFont(FONT_APP, font);
    dock->resize(600, 420);
    dock->show();
    WaitFor([this] { return window->isVisible(); });
    ASSERT_TRUE(window->isVisible());
  }
  void TearDown() override {
    dock.reset();
    if (ELFW_FileLoaded) ELFW_Close();
  }
  // Shows the map as Show All does, once the canvas that an empty map hides is laid out.
  void FitAll() {
    window->Update();
    WaitFor([this] { return window->GetCanvas()->isVisible() && window->GetCanvas()->height() > 300; });
    ASSERT_GT(window->GetCanvas()->height(), 300);
    window->Update();
    window->ScaleToFitAllRegions();
    Settle();
    window->ScaleToFitAllRegions();
  }
  // Lets the layout follow scroll bars shown or hidden by the last step.
  void Settle() {
    WaitFor([] { return false; }, 50);
  }
  CMemoryUsageLayout& L() { return window->Layout(); }
  QWidget* Canvas() { return window->GetCanvas(); }
  QScrollBar* VBar() { return window->Form().verticalScrollBar; }
  QScrollBar* HBar() { return window->Form().horizontalScrollBar; }
  // The pixel rectangle of a region of a list by index.
  QRectF PixelRect(U32 list, U32 index) {
    MEMMAP_REGION r;
    EXPECT_EQ(MemMap_GetRegion(list, index, &r), 0);
    return L().Forward.mapRect(L().RegionRect(&r));
  }
  std::unique_ptr<CDockWindow> dock;
  CMemoryUsageWindow* window = nullptr;
};

}  // namespace memusage_test
