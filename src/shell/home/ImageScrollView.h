#pragma once
// The paging picture strip of the banners: one touchable picture per page, loaded from a web
// address or a package picture name, with the package picture named like the address's last
// path component as placeholder.
#include <memory>
#include <string>

#include "platform/core/Value.h"
#include "platform/ui/Image.h"
#include "platform/ui/ScrollView.h"
#include "shell/home/ImageTouchView.h"

namespace lumo {

class ImageScrollView : public platform::ScrollView {
 public:
  ImageScrollView();
  explicit ImageScrollView(platform::Rect frame);

  ImageTouchViewDelegate* delegate_() const { return touchDelegate_.get(); }
  void setDelegate_(ImageTouchViewDelegate* d) { touchDelegate_.reset(d); }
  platform::EdgeInsets imageEdgeInsets() const { return insets_; }
  void setImageEdgeInsets(platform::EdgeInsets e) { insets_ = e; }

  // Replaces the pictures: a list of addresses (texts), or of ad records whose picture address is
  // "IMAGE_URL".
  void setImageUrls(const platform::Value& list);

  // The picture address of element `index` of a list.
  static std::string addressAt(const platform::Value& list, size_t index);
  // The package picture shown until the picture of `address` arrives: the one named like the
  // address's last path component; null for a name that is not a plain file name (a separator,
  // "..", anything but letters, digits and ".", "_", "-", "@", "+").
  static platform::ImageRef placeholderFor(const std::string& address);

 private:
  void setUp();
  platform::WeakRef<ImageTouchViewDelegate> touchDelegate_;
  platform::EdgeInsets insets_;
};

}  // namespace lumo
