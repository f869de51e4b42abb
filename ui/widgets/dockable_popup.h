// The base of the small frameless panels shown over the source view's editor area (document switcher,
// font-size panel, quick find): placed over a reference widget, dragged from any point that is not an input
// control, and snapped into the reference widget's top-right corner when dragged close to it. Every panel
// filters every event of the application while it exists. GUI thread only.
#pragma once

#include <QPoint>
#include <QPointer>
#include <QWidget>

class CDockablePopup : public QWidget {
 public:
  // Distance, in pixels, below which a dragged panel snaps into the top-right corner.
  static constexpr int SNAP_DISTANCE = 14;

  explicit CDockablePopup(QWidget* parent = nullptr);
  ~CDockablePopup() override;

  // The placement reference of a panel without parent widget; not owned.
  void SetAnchorWidget(QWidget* anchor) { m_anchor = anchor; }
  // The parent widget when there is one, else the anchor widget (possibly null).
  QWidget* GetReferenceWidget() const;
  // Places the panel at a global point, snapped into the reference widget's top-right corner when close.
  void MoveTo(const QPoint& global);
  // The point, in the reference widget's coordinates, that centres the panel on it.
  QPoint CenterInReference() const;

  bool eventFilter(QObject* watched, QEvent* event) override;

 protected:
  // Moves the panel's top-left corner to a global point, without snapping.
  void PlaceAt(const QPoint& global);
  // The panel's top-left corner in global coordinates.
  QPoint GlobalTopLeft() const;

 private:
  QPointer<QWidget> m_anchor;
  QPoint m_pressPosition;
  QPoint m_geometryAtPress;
  bool m_pressInside = false;
  bool m_pressOnControl = false;
};
