// What the source view does with its two panels, for the tests and the X session: an editor area with text;
// the document switcher created with the editor area as parent, fed with opened and activated paths and
// answered by Open; the font-size panel created on the first Ctrl + wheel turn over the editor area, shown
// on every such turn while hidden, and its announced sizes applied to the source font without keeping them.
#pragma once

#include <QApplication>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStringList>
#include <QWheelEvent>

#include "ui/theme/theme.h"
#include "ui/widgets/doc_tab_widget.h"
#include "ui/widgets/font_size_widget.h"

class StandInSourceView : public QObject {
 public:
  StandInSourceView() {
    QStringList lines;
    for (int i = 0; i < 500; ++i)
      lines << QStringLiteral("  value_%1 = read_register(0x%2);").arg(i).arg(i * 4, 4, 16);
    editor.setPlainText(lines.join(QLatin1Char('\n')));
    editor.setFont(Util_GetCurrentFont(FONT_SRC_CODE));
    editor.resize(700, 500);
    editor.move(30, 30);
    editor.viewport()->installEventFilter(this);
    switcher = new CDocTabWidget(&editor);
    switcher->SetupAsPanel();
    QObject::connect(switcher, &CDocTabWidget::DocumentSelected, this, [this](const QString& p) { Open(p); });
  }
  ~StandInSourceView() override { editor.viewport()->removeEventFilter(this); }

  // The view's document signals, as it sends them when a document opens and becomes the active one.
  void OpenDocument(const QString& path) {
    switcher->OnDocumentOpened(path);
    switcher->OnActiveDocumentChanged(path);
  }
  // The next-document action (Ctrl+Tab).
  void ShowNextDocument() {
    switcher->GetListWidget()->setCurrentRow(switcher->GetNextDocumentRow());
    switcher->show();
  }
  void Open(const QString& path) { opened << path; }
  void OnFontSizeChanged(int points) {
    applied << points;
    QFont font = Util_GetCurrentFont(FONT_SRC_CODE);
    font.setPointSize(points);
    Util_SetFont(FONT_SRC_CODE, font, false);
    editor.setFont(font);
  }
  int ScrollValue() const { return editor.verticalScrollBar()->value(); }

  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::Wheel || !(QApplication::keyboardModifiers() & Qt::ControlModifier))
      return false;
    if (!panel) {
      panel = new CFontSizeWidget(&editor);
      panel->SetupAsPanel();
      QObject::connect(panel, &CFontSizeWidget::FontSizeChanged, this,
                       [this](int p) { OnFontSizeChanged(p); });
    }
    if (panel->isHidden()) panel->show();
    return true;
  }

  QPlainTextEdit editor;
  CDocTabWidget* switcher = nullptr;  // owned by the editor
  CFontSizeWidget* panel = nullptr;   // owned by the editor
  QStringList opened;
  QList<int> applied;
};
