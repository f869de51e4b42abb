/*
 * Changes the font size of one role from a small panel with a slider, buttons and Ctrl+wheel.
 * These inputs meet in SetSize, which limits the value, moves the slider silently and emits
 * FontSizeChanged; applying the size is left to the receivers of that signal. The event filter
 * drives the rest: it takes over the wheel while the panel is visible, prepares the panel when
 * shown, and closes it on Escape or deactivation. SetupAsPanel must run before use, as it sets the
 * range, makes the connections and loads the position, which the destructor writes back.
 */
#include "ui/widgets/font_size_widget.h"

#include <QApplication>
#include <QFontInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QWheelEvent>
#include <algorithm>
#include <cstdlib>

#include "commands/command_execution.h"
#include "foundation/app_data.h"
#include "foundation/text_utils.h"
#include "ui/widgets/font_box.h"

namespace {

QToolButton* MakeButton(QWidget* parent, const char* name, const char* icon, const char* tip = nullptr) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QLatin1String(name));
  button->setAutoRaise(true);
  button->setIcon(Util_GetIcon(QLatin1String(icon)));
  if (tip) {
    button->setToolTip(QLatin1String(tip));
    button->setStatusTip(QLatin1String(tip));
  }
  return button;
}

QHBoxLayout* MakeRow(QWidget* parent, const char* name, int spacing) {
  auto* layout = new QHBoxLayout(parent);
  layout->setObjectName(QLatin1String(name));
  layout->setSpacing(spacing);
  return layout;
}

// pointSize() is -1 for a font whose size was set in pixels; QFontInfo then supplies the point
// size of the font actually used.
int PointSizeOf(const QFont& font) {
  return font.pointSize() > 0 ? font.pointSize() : QFontInfo(font).pointSize();
}

}  // namespace

CFontSizeWidget::CFontSizeWidget(QWidget* parent) : CDockablePopup(parent) { SetupUi(); }

// Saving works here because the base destructors run afterwards: the object name, parent and
// geometry can still be read.
CFontSizeWidget::~CFontSizeWidget() { SaveSettingsToRegistry(); }

void CFontSizeWidget::SetupUi() {
  setObjectName(QStringLiteral("FontSizeWidget"));
  resize(250, 50);
  setWindowTitle(QStringLiteral("Find Function"));
  horizontalLayout_3 = MakeRow(this, "horizontalLayout_3", 0);
  horizontalLayout_3->setContentsMargins(0, 0, 0, 0);
  frame = new QFrame(this);
  frame->setObjectName(QStringLiteral("frame"));
  frame->setFrameShape(QFrame::Box);
  frame->setFrameShadow(QFrame::Plain);
  horizontalLayout_3->addWidget(frame);

  horizontalLayout = MakeRow(frame, "horizontalLayout", 3);
  const QMargins margins = horizontalLayout->contentsMargins();
  horizontalLayout->setContentsMargins(6, margins.top(), 6, margins.bottom());
  buttonScaleDown = MakeButton(frame, "buttonScaleDown", "font-minus.png");
  horizontalLayout->addWidget(buttonScaleDown);
  slider = new QSlider(Qt::Horizontal, frame);
  slider->setObjectName(QStringLiteral("slider"));
  // A click beside the handle then moves by one point instead of the slider's default page of ten.
  slider->setPageStep(1);
  horizontalLayout->addWidget(slider);
  buttonScaleUp = MakeButton(frame, "buttonScaleUp", "font-plus.png");
  horizontalLayout->addWidget(buttonScaleUp);
  line = new QFrame(frame);
  line->setObjectName(QStringLiteral("line"));
  line->setFrameShape(QFrame::VLine);
  line->setFrameShadow(QFrame::Sunken);
  horizontalLayout->addWidget(line);

  frameButtons = new QWidget(frame);
  frameButtons->setObjectName(QStringLiteral("frameButtons"));
  horizontalLayout_2 = MakeRow(frameButtons, "horizontalLayout_2", 0);
  horizontalLayout_2->setContentsMargins(0, 0, 0, 0);
  buttonSave = MakeButton(frameButtons, "buttonSave", "disk-black.png", "Save persistently");
  horizontalLayout_2->addWidget(buttonSave);
  buttonReset = MakeButton(frameButtons, "buttonReset", "font-reset.png", "Revert to default font size");
  horizontalLayout_2->addWidget(buttonReset);
  horizontalLayout->addWidget(frameButtons);
}

void CFontSizeWidget::SetupAsPanel() {
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  setWindowModality(Qt::NonModal);
  // Set before the slider is connected: pulling its value into the new range emits valueChanged,
  // which would otherwise announce a size nobody chose.
  slider->setRange(MIN_POINT_SIZE, MAX_POINT_SIZE);
  // The buttons act on pressed, so the change comes as the mouse goes down, not on release. Unique
  // connections keep a repeated setup from doubling each step.
  connect(buttonSave, &QToolButton::pressed, this, &CFontSizeWidget::OnButtonSavePressed,
          Qt::UniqueConnection);
  connect(buttonReset, &QToolButton::pressed, this, &CFontSizeWidget::OnButtonResetPressed,
          Qt::UniqueConnection);
  connect(buttonScaleUp, &QToolButton::pressed, this, &CFontSizeWidget::OnButtonScaleUpPressed,
          Qt::UniqueConnection);
  connect(buttonScaleDown, &QToolButton::pressed, this, &CFontSizeWidget::OnButtonScaleDownPressed,
          Qt::UniqueConnection);
  connect(slider, &QSlider::valueChanged, this, &CFontSizeWidget::OnSliderValueChanged, Qt::UniqueConnection);
  LoadSettingsFromRegistry();
}

void CFontSizeWidget::SetSize(int points) {
  // At the ends of the range the slider stays put: what is announced is what the slider shows.
  const int clamped = std::clamp(points, slider->minimum(), slider->maximum());
  {
    // Without the blocker, setValue would emit valueChanged and re-enter this method through
    // OnSliderValueChanged, announcing one step twice.
    const QSignalBlocker quiet(slider);
    slider->setValue(clamped);
  }
  // Emitted even if the slider did not move: scaling up at the maximum announces the maximum
  // again.
  emit FontSizeChanged(clamped);
}

void CFontSizeWidget::OnButtonScaleUpPressed() { SetSize(slider->value() + 1); }

void CFontSizeWidget::OnButtonScaleDownPressed() { SetSize(slider->value() - 1); }

// The slider already holds this value, so SetSize just passes it on as the announcement.
void CFontSizeWidget::OnSliderValueChanged(int value) { SetSize(value); }

// Sends the font currently in force for the role, not the slider's number, so a size change must
// have been applied by a receiver of FontSizeChanged before it can be saved.
void CFontSizeWidget::OnButtonSavePressed() {
  // The third argument keeps the font as the saved font as well.
  CmdTable_ExecuteCommand(CFontBox::EDIT_FONT_COMMAND, QString::fromLatin1(FONT_ROLES[m_fontRole].Key),
                          Util_QuoteString(Util_GetFontDescription(m_fontRole).simplified()), 1);
  close();
}

void CFontSizeWidget::OnButtonResetPressed() {
  Util_SetFont(m_fontRole, Util_GetCurrentFont(m_fontRole, true), false);
  // The size is read after the font has been put back, so slider and announcement match the
  // restored font.
  SetSize(PointSizeOf(Util_GetCurrentFont(m_fontRole)));
}

// The object name is part of the group; SetupUi has to set it before anything is loaded or saved.
QStringList CFontSizeWidget::SettingsGroups() const { return {QStringLiteral("AppData"), objectName()}; }

// Relative to the reference widget, so the position keeps its meaning when the main window moves:
// with the reference at (100, 50), a panel at (300, 80) yields (200, 30). Without a reference it
// stays global.
QPoint CFontSizeWidget::PositionInReference() const {
  const QWidget* reference = GetReferenceWidget();
  return reference ? reference->mapFromGlobal(GlobalTopLeft()) : GlobalTopLeft();
}

void CFontSizeWidget::LoadSettingsFromRegistry() {
  m_rememberedPosition =
      AppData_GetValue(SettingsGroups(), QStringLiteral("Position"), QPoint(0, 0)).toPoint();
  // QPoint(0, 0) counts as null, so a stored origin is treated like no stored position. For a 250
  // x 50 panel over an 800 x 600 reference the centre is 399 - 125 = 274 across and 299 - 25 = 274
  // down.
  if (m_rememberedPosition.isNull() && GetReferenceWidget()) m_rememberedPosition = CenterInReference();
}

void CFontSizeWidget::SaveSettingsToRegistry() {
  // A panel never shown in this run has no position of its own: the one remembered from before stays.
  const QPoint position = m_placed ? PositionInReference() : m_rememberedPosition;
  AppData_SetValue(SettingsGroups(), QStringLiteral("Position"), position);
}

void CFontSizeWidget::OnWheel(const QWheelEvent* event) {
  const QPoint delta = event->angleDelta();
  // A mostly sideways movement, as touchpads send it, is not taken for a size change.
  const bool vertical = delta.y() != 0 && std::abs(delta.y()) >= std::abs(delta.x());
  if (!vertical || !(QApplication::keyboardModifiers() & Qt::ControlModifier)) return;
  // Fine-grained wheels send parts of a notch: collect them, starting afresh when the direction turns.
  if ((m_wheelTravel < 0) != (delta.y() < 0)) m_wheelTravel = 0;
  m_wheelTravel += delta.y();
  // Division truncates toward zero in both directions. Travel of minus one and a half notches
  // gives -1 and leaves minus half a notch for the next event, while three events of a third of a
  // notch add up to one step.
  const int notches = m_wheelTravel / WHEEL_NOTCH;
  if (notches == 0) return;
  m_wheelTravel -= notches * WHEEL_NOTCH;
  SetSize(std::max(slider->value() + notches, MIN_POINT_SIZE));
}

void CFontSizeWidget::OnShown() {
  // Drops a partial notch left from the previous showing, which would make the first step come
  // early.
  m_wheelTravel = 0;
  {
    // Showing tells the slider the size in use; it changes nothing.
    const QSignalBlocker quiet(slider);
    slider->setValue(PointSizeOf(Util_GetCurrentFont(m_fontRole)));
  }
  if (QWidget* reference = GetReferenceWidget()) {
    MoveTo(reference->mapToGlobal(CenterInReference()));
    // From now on saving uses the panel's real position instead of the remembered one.
    m_placed = true;
  }
  // The panel needs to be active to receive Escape, and to get the deactivation that closes it
  // when the user turns elsewhere.
  activateWindow();
  setFocus(Qt::PopupFocusReason);
}

bool CFontSizeWidget::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  // Tested before the watched object, because wheel events are addressed to whichever widget lies
  // under the mouse. A hidden panel lets them through.
  if (type == QEvent::Wheel) {
    if (!isVisible()) return false;
    OnWheel(static_cast<QWheelEvent*>(event));
    // No widget scrolls while the panel is up, whatever the wheel did here.
    event->accept();
    return true;
  }
  if (watched == this) {
    if (type == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape && isVisible()) {
      close();
    } else if (type == QEvent::WindowDeactivate && isVisible()) {
      m_rememberedPosition = PositionInReference();
      close();
    } else if (type == QEvent::Show) {
      // The filter sees the event before the panel handles it, so slider and position are set
      // before its own show handling runs.
      OnShown();
    }
  }
  // The base filter does the dragging and must still receive the mouse events; leaving out this
  // call would pin the panel in place.
  return CDockablePopup::eventFilter(watched, event);
}
