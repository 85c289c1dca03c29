#pragma once
// The paging picture strip of the banners: one touchable picture per page, loaded from a web
// address or a package picture name, with the package picture named like the address's last
// path component as placeholder.
#include <memory>
#include <string>

#include "platform/core/Value.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/Weak.h"

namespace lumo {

class ImageTouchView;

class ImageTouchViewDelegate : public platform::Weakable {
 public:
  // imageTouchView:clickImageIndex:
  virtual void imageTouchView_clickImageIndex(ImageTouchView& view, int index) = 0;
};

// One picture of the strip; a touch reports its tag (the picture's index) to the delegate.
class ImageTouchView : public platform::ImageView {
 public:
  ImageTouchView();
  explicit ImageTouchView(platform::Rect frame);

  ImageTouchViewDelegate* delegate() const { return delegate_.get(); }
  void setDelegate(ImageTouchViewDelegate* d) { delegate_.reset(d); }

  void touchesBegan() override;
  void touchesEnded() override {}
  bool respondsToTap() const override { return true; }

 private:
  platform::WeakRef<ImageTouchViewDelegate> delegate_;
};

class ImageScrollView : public platform::ScrollView {
 public:
  ImageScrollView();
  explicit ImageScrollView(platform::Rect frame);

  ImageTouchViewDelegate* delegate_() const { return touchDelegate_.get(); }
  void setDelegate_(ImageTouchViewDelegate* d) { touchDelegate_.reset(d); }
  platform::EdgeInsets imageEdgeInsets() const { return insets_; }
  void setImageEdgeInsets(platform::EdgeInsets e) { insets_ = e; }

  // Replaces the pictures: a list of addresses (texts), or of ad records whose picture address is
  // "IMAGE_URL" (decided by the list's last element).
  void setImageUrls(const platform::Value& list);

  // The picture address of element `index` of a list.
  static std::string addressAt(const platform::Value& list, size_t index);

 private:
  void setUp();
  platform::WeakRef<ImageTouchViewDelegate> touchDelegate_;
  platform::EdgeInsets insets_;
};

}  // namespace lumo
