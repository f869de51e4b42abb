// The lines the find results window shows: its viewer holds the current tab's lines.
#pragma once

#include "ui/widgets/line_store.h"
#include "ui/widgets/text_viewer.h"
#include "ui/windows/source/find_results_window.h"

inline int ShownLineCount(const CFindResultsWindow* results) {
  const CTextViewerStore* store = results->GetViewer()->GetStore();
  return store ? store->GetLineCount() : 0;
}
