// The font-size panel: a frameless panel over the source view's editor area with which the user zooms the
// source text (minus, slider, plus, save, reset). While it is visible Ctrl with the mouse wheel changes the
// size a point per notch and no other widget scrolls. Every change is announced with FontSizeChanged; the
// save button keeps the size through the command Edit.Font, the reset button returns to the saved or
// default size. One per process, owned by the source view. GUI thread only.
#pragma once

#include <QPoint>

#include "ui/theme/theme.h"
#include "ui/widgets/dockable_popup.h"

class QFrame;
class QHBoxLayout;
class QSlider;
class QToolButton;
class QWheelEvent;

class CFontSizeWidget : public CDockablePopup {
  Q_OBJECT

 public:
  static constexpr int MIN_POINT_SIZE = 1;
  static constexpr int MAX_POINT_SIZE = 48;
  // One notch of a classic mouse wheel; finer wheels send parts of it.
  static constexpr int WHEEL_NOTCH = 120;

  explicit CFontSizeWidget(QWidget* parent);
  ~CFontSizeWidget() override;

  // What the creating view sets on the panel it owns: a frameless, non-modal window, the slider's range,
  // the buttons and slider wired to the slots, and the position remembered from the last run.
  void SetupAsPanel();

  int GetFontRole() const { return m_fontRole; }
  QPoint GetRememberedPosition() const { return m_rememberedPosition; }
  QSlider* GetSlider() const { return slider; }
  QToolButton* GetScaleDownButton() const { return buttonScaleDown; }
  QToolButton* GetScaleUpButton() const { return buttonScaleUp; }
  QToolButton* GetSaveButton() const { return buttonSave; }
  QToolButton* GetResetButton() const { return buttonReset; }

  bool eventFilter(QObject* watched, QEvent* event) override;

 signals:
  void FontSizeChanged(int points);

 public slots:
  void OnButtonSavePressed();
  void OnButtonResetPressed();
  void OnButtonScaleUpPressed();
  void OnButtonScaleDownPressed();
  void OnSliderValueChanged(int value);
  void LoadSettingsFromRegistry();
  void SaveSettingsToRegistry();

 private:
  void SetupUi();
  // Puts the slider at the size clamped to its range and announces that size once.
  void SetSize(int points);
  void OnWheel(const QWheelEvent* event);
  void OnShown();
  QStringList SettingsGroups() const;
  // The panel's top-left corner in the reference widget's coordinates (global without one).
  QPoint PositionInReference() const;

  int m_fontRole = FONT_SRC_CODE;
  QPoint m_rememberedPosition{0, 0};
  // Wheel travel not yet worth a whole notch, in eighths of a degree.
  int m_wheelTravel = 0;
  // Whether the panel was shown and placed in this run; until then its position means nothing.
  bool m_placed = false;

  QHBoxLayout* horizontalLayout_3 = nullptr;
  QFrame* frame = nullptr;
  QHBoxLayout* horizontalLayout = nullptr;
  QToolButton* buttonScaleDown = nullptr;
  QSlider* slider = nullptr;
  QToolButton* buttonScaleUp = nullptr;
  QFrame* line = nullptr;
  QWidget* frameButtons = nullptr;
  QHBoxLayout* horizontalLayout_2 = nullptr;
  QToolButton* buttonSave = nullptr;
  QToolButton* buttonReset = nullptr;
};
