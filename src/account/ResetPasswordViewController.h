#pragma once
// Password retrieval, second step: the new password twice in secure password fields, its
// strength shown while it is typed, and "RetrievePassword" with everything collected.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "account/SecurityPasswordField.h"
#include "platform/ui/Button.h"
#include "platform/ui/Label.h"
#include "shell/LumoViewController.h"

namespace lumo {

class ResetPasswordViewController : public LumoViewController, public platform::TextFieldDelegate {
 public:
  // Its views and what it holds stay with the screen: the stand-in platform never unloads a loaded
  // view, so there is no view-unload release.
  static constexpr double kStrengthStep = 97;

  explicit ResetPasswordViewController(std::string nibName = "ResetPasswordViewController");

  // Handed over by the retrieval screen.
  std::string phoneNo, cardNo, nameTxt, macTxt;

  void loadView() override;
  void viewDidLoad() override;

  // Shows the strength of the first password field's text.
  void checkPassword(platform::TextField& field);
  // Number of character classes (0 to 4) in the text.
  static int checkStrong(std::string_view text);
  // Class bit of one character: 1 digit, 2 upper-case letter, 4 lower-case letter, 8 other.
  static int charMode(char32_t c);
  // Set bits among the lowest four.
  static int bitTotal(int bits);
  // 0 to 2: the classes less one, kept within that range.
  static int strengthLevel(std::string_view text);

  void confirm();
  void back();
  void requestFinished(const PyRequestRef& request) override;
  void handleRetrievePassword(const platform::Value& reply);

  SecurityPasswordField* psdField1() const { return psdField1_.get(); }
  SecurityPasswordField* psdField2() const { return psdField2_.get(); }
  platform::View* strongCheckBar() const { return strongCheckBar_.get(); }
  platform::Label* strongCheckLabel() const { return strongCheckLabel_.get(); }
  platform::Button* nextBtn() const { return nextBtn_.get(); }
  platform::View* level1View() const { return level1View_.get(); }
  platform::View* level2View() const { return level2View_.get(); }
  platform::View* level3View() const { return level3View_.get(); }
  // The layout's navigation item: the screen's own, which the base screen decorates all the same.
  platform::NavigationItem* navItem() override { return &navigationItem(); }

 private:
  std::shared_ptr<SecurityPasswordField> psdField1_, psdField2_;
  std::shared_ptr<platform::View> strongCheckBar_, level1View_, level2View_, level3View_;
  std::shared_ptr<platform::Label> strongCheckLabel_;
  std::shared_ptr<platform::Button> nextBtn_;
};

}  // namespace lumo
