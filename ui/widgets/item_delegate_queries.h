// What the item delegate asks of the model behind a cell and of the view it paints in, beyond item data.
// The window framework's table model and tree view answer; any other model limits no member list and any
// other view marks no row.
#pragma once

class CMemberLimitModel {
 public:
  // Whether the model cuts member lists at the member-display limit.
  virtual bool HasMemberDisplayLimit() = 0;

 protected:
  ~CMemberLimitModel() = default;
};

class CDropMarkerView {
 public:
  // The top-level row above which the delegate draws the drop marker; -1 for none.
  virtual int GetDropMarkerRow() const = 0;

 protected:
  ~CDropMarkerView() = default;
};
