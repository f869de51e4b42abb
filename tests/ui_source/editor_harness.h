// A small stand-in for the source window: it owns a source editor with its two scroll bars, connected as
// the window connects them, resolves the theme's colours and gives the editor a fixed-pitch font (DejaVu
// Sans Mono) through the theme's font roles, so that pixel positions of columns are the same on every
// machine.
#pragma once

#include <QFont>
#include <QGridLayout>
#include <QScrollBar>
#include <QWidget>

#include "ui/theme/theme.h"
#include "ui/windows/source/source_editor.h"

inline QFont EditorTestFont(int pointSize = 10) {
  QFont font(QStringLiteral("DejaVu Sans Mono"), pointSize);
  font.setStyleHint(QFont::Monospace);
  return font;
}

class CEditorHarness : public QWidget {
 public:
  explicit CEditorHarness(QSize size = QSize(600, 400)) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);
    Editor = new CSourceEditor(this);
    VBar = new QScrollBar(Qt::Vertical, this);
    HBar = new QScrollBar(Qt::Horizontal, this);
    grid->addWidget(Editor, 0, 0);
    grid->addWidget(VBar, 0, 1);
    grid->addWidget(HBar, 1, 0);
    Editor->SetScrollBars(VBar, HBar);
    QObject::connect(VBar, &QScrollBar::valueChanged, Editor, &CSourceEditor::OnVScrollBarValueChanged);
    QObject::connect(HBar, &QScrollBar::valueChanged, Editor, &CSourceEditor::OnHScrollBarValueChanged);
    // The colour roles resolved against the palette, as the main window resolves them at start.
    for (int role = 0; role < COLOR_ROLE_COUNT; ++role) Util_ResetThemeColor(role);
    const QFont font = EditorTestFont();
    Util_SetFont(FONT_SRC_CODE, font, false);
    Util_SetFont(FONT_LINE_NUMBERS, font, false);
    Editor->OnFontChanged(Util_GetFont(FONT_SRC_CODE));
    resize(size);
  }
  QWidget* Canvas() const { return Editor->GetCanvas(); }

  CSourceEditor* Editor;
  QScrollBar* VBar;
  QScrollBar* HBar;
};
