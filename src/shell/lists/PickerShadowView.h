#pragma once
// The shade that builds its picker (list or date) by type.
#include "shell/lists/BaseCoverView.h"
#include "shell/lists/PickerDelegate.h"

namespace lumo {

// A shade that builds its picker by type: 0 list, 1 date, 2 date and time.
class PickerShadowView : public BaseCoverView {
 public:
  using BaseCoverView::BaseCoverView;

  // A screen's shade, made the first time over the whole of `over` with `delegate` and kept in
  // `shade` for the later openings.
  static PickerShadowView& coverOnce(std::shared_ptr<PickerShadowView>& shade, platform::View& over,
                                     PickerDelegate* delegate);

  PickerDelegate* delegate() const { return delegate_.get(); }
  void setDelegate(PickerDelegate* d) { delegate_.reset(d); }
  int pickerType() const { return pickerType_; }
  void setPickerType(int type);

  void touchesBegan() override;

 private:
  platform::WeakRef<PickerDelegate> delegate_;
  int pickerType_ = 0;
};

}  // namespace lumo
