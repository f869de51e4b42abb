/*
 * Builds the widget tree of a text area with an input line below it and hands back the parts the
 * window goes on working with. Each widget is created under a Qt parent, so the window owns the
 * whole tree and the returned pointers are borrowed. The store is only handed to the viewer, once
 * the layout is complete; CConsoleWindow, for one, deletes its own.
 */
#include "ui/windows/console/console_form.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>
#include <limits>

#include "ui/framework/window.h"
#include "ui/theme/theme.h"
#include "ui/widgets/line_store.h"
#include "ui/widgets/text_viewer.h"

CONSOLE_FORM_PARTS Console_BuildViewerAndInputLine(CWindow* window, CTextViewerStore* store,
                                                   const char* layoutName, const char* labelName) {
  CONSOLE_FORM_PARTS parts{};
  auto* central = new QWidget(window);
  central->setObjectName(QStringLiteral("centralwidget"));
  auto* vertical = new QVBoxLayout(central);
  vertical->setObjectName(QStringLiteral("verticalLayout"));
  vertical->setSpacing(0);
  vertical->setContentsMargins(0, 0, 0, 0);
  parts.viewer = new CTextViewer(central);
  parts.viewer->setObjectName(QStringLiteral("textViewer"));
  // Expanding in both directions gives the viewer the space that the input line does not need.
  parts.viewer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  vertical->addWidget(parts.viewer);

  parts.frameLineEdit = new QFrame(central);
  parts.frameLineEdit->setObjectName(QStringLiteral("frameLineEdit"));
  parts.frameLineEdit->setAutoFillBackground(true);
  parts.frameLineEdit->setFrameShape(QFrame::StyledPanel);
  parts.frameLineEdit->setFrameShadow(QFrame::Sunken);
  // The Base role fills the frame with the text field colour; with the line edit's own frame off,
  // arrow and input look like one field.
  parts.frameLineEdit->setBackgroundRole(QPalette::Base);
  auto* horizontal = new QHBoxLayout(parts.frameLineEdit);
  horizontal->setObjectName(QLatin1String(layoutName));
  horizontal->setSpacing(0);
  horizontal->setContentsMargins(0, 0, 0, 0);
  parts.label = new QLabel(parts.frameLineEdit);
  parts.label->setObjectName(QLatin1String(labelName));
  parts.label->setMinimumWidth(12);
  parts.label->setAutoFillBackground(true);
  parts.label->setPixmap(Util_GetPixmap(QStringLiteral("control-000-small.png")));
  parts.label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  horizontal->addWidget(parts.label);
  parts.lineEdit = new QLineEdit(parts.frameLineEdit);
  parts.lineEdit->setObjectName(QStringLiteral("lineEdit"));
  parts.lineEdit->setFrame(false);
  // Long command lines and inputs (paths, data) are sent whole, not cut at the line edit's default length.
  parts.lineEdit->setMaxLength(std::numeric_limits<int>::max());
  horizontal->addWidget(parts.lineEdit);
  vertical->addWidget(parts.frameLineEdit);
  window->setCentralWidget(central);

  // Giving the focus to the window puts the caret in the input line, so the user can type at once.
  window->setFocusProxy(parts.lineEdit);
  parts.viewer->SetStore(store);
  parts.viewer->SetFont(Util_GetFont(FONT_APP_MONO));
  parts.viewer->SetLeftOffset(2);
  return parts;
}
