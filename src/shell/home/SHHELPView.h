#pragma once
// The inline help box: the help text stored under a key (the help text table the home screen
// downloads) on a stretchable background, as high as its text; or a numbered hint that a service
// needs a registered account, with a "账户注册" button and, for view type 11, a "拨打客服电话"
// button, both reported to a delegate.
#include <memory>
#include <optional>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "platform/ui/View.h"
#include "platform/ui/Weak.h"

namespace lumo {

class registQBdelegte : public platform::Weakable {
 public:
  // The touched button: tag 101 "账户注册", 102 "拨打客服电话".
  virtual void registButtonAction(platform::Button& button) = 0;
};

class SHHELPView : public platform::View {
 public:
  static constexpr int kRegisterTag = 101;
  static constexpr int kCallTag = 102;
  static constexpr const char* kRegisterTitle = "账户注册";
  static constexpr const char* kCallTitle = "拨打客服电话";
  static constexpr const char* kBackground = "v2_label_bg.png";

  // The help box for a key (empty and transparent when the table has no text for it).
  SHHELPView(platform::Rect frame, const std::string& textKey, bool autoHeight);
  // The register hint: title, whether to show the register hint and button, item number, type.
  SHHELPView(platform::Rect frame, const std::string& title, bool showRegister, int index, int type);

  // Moves the box to `pos` and adds it to `container`; a scroll view's content grows by the
  // larger of 0 and (box height - reserved height + 20).
  void showIn(platform::View& container, platform::Point pos, platform::Size origSize);

  const std::string& title() const { return title_; }
  void setTitle(std::string title) { title_ = std::move(title); }
  double helpy() const { return helpy_; }
  void setHelpy(double helpy) { helpy_ = helpy; }
  int viewType() const { return viewType_; }
  void setViewType(int viewType) { viewType_ = viewType; }
  registQBdelegte* delegte() const { return delegate_.get(); }
  void setDelegte(registQBdelegte* d) { delegate_.reset(d); }

  static std::shared_ptr<platform::Label> createLabel(platform::Rect frame, const std::string& text,
                                                      platform::Color textColor, platform::Font font,
                                                      bool shadow);
  void setImgeButton(platform::Rect frame, platform::Button& button, const std::string& normal,
                     const std::string& highlighted, int tag, const std::optional<std::string>& title,
                     platform::Color titleColor, platform::Font font);

 private:
  void addBackground();
  std::string title_;
  double helpy_ = 0;
  int viewType_ = 0;
  platform::WeakRef<registQBdelegte> delegate_;
};

}  // namespace lumo
