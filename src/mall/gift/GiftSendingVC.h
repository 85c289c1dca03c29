#pragma once
// Sending a money gift packet: the payee's number typed twice (or the own number, or a contact),
// the payee's registered name looked up, the amount, one of twelve pictures (which fixes the bless
// type and proposes a greeting), the greeting, a confirmation, then the order goes to the payment
// flow with the picture and greeting.
#include <memory>
#include <string>

#include "payment/OrderFormViewController.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextView.h"

namespace lumo {

class GiftSendingVC : public PayeeFormViewController, public platform::TextViewDelegate {
  // Its views and what it holds stay with the screen: the stand-in platform never unloads a loaded
  // view, so there is no view-unload release.
 public:
  // The layout the first phone field carries the tag of (the lookup waits for the second field).
  static constexpr int kGiftFirstPhoneTag = 100;

  explicit GiftSendingVC(std::string nibName = {});

  void loadView() override;
  void viewDidLoad() override;

  // The own number in both fields, then its lookup.
  void pickSelf();
  void chooseClicked();
  // A picture of the panel: its bless type, its picture and its proposed greeting.
  void btnClicked(platform::Control& sender);
  // A tap on the form puts the keyboard away.
  void SingleTap();

  // Phone fields: any edit is taken; a changed number drops the name shown for the one before.
  bool textField(platform::TextField& field, platform::TextRange range,
                 const std::string& replacement) override;
  bool textFieldShouldReturn(platform::TextField&) override { return true; }
  void textFieldDidEndEditing(platform::TextField& field) override;
  void requestFinished(const PyRequestRef& request) override;

  void textViewDidChange(platform::TextView& view) override;
  bool textView(platform::TextView& view, platform::TextRange range, const std::string& replacement) override;
  void textViewDidEndEditing(platform::TextView& view) override;
  void scrollViewDidScroll(platform::ScrollView& view) override;
  void scrollViewDidEndDragging(platform::ScrollView& view, bool willDecelerate) override;

  const std::string& blessType() const { return blessType_; }
  bool isHide() const { return isHide_; }
  platform::TextView* txtViewGiftWords() const { return txtViewGiftWords_.get(); }
  platform::ImageView* imageView() const { return imageView_.get(); }
  platform::View* giftsView() const { return giftsView_.get(); }
  platform::Button* btnSendGift() const { return nextBtn_.get(); }
  platform::ScrollView* createPaySv() const { return createPaySv_.get(); }
  platform::TextField* txtFeildMobile1() const { return recvPhoneTxt_.get(); }
  platform::TextField* txtFeildMobile2() const { return recvPhoneTxt2_.get(); }
  platform::Button* btnMobile1() const { return btnMobile1_.get(); }
  platform::Button* btnMobile2() const { return btnMobile2_.get(); }
  platform::Label* labelReceiver() const { return receiveName_.get(); }
  MoneyTextField* txtFieldMoney() const { return moneyTxt_.get(); }
  platform::View* viewBackofTxtView() const { return viewBackofTxtView_.get(); }
  platform::Button* btnChooseGift() const { return btnChooseGift_.get(); }

 protected:
  // Sending measures the repeated number (`txtFeildMobile2`): a short repetition of a good first
  // number is a short number, not a different one.
  const platform::TextField& lengthCheckedField() const override { return *recvPhoneTxt2_; }
  int firstPhoneTag() const override { return kGiftFirstPhoneTag; }
  std::string confirmMessage(const std::string& payee, const std::string& amount) const override;
  void fillOrder(ModelRQOrder& order) override;
  // The name shown goes as the reply arrives: an unreadable reply leaves the label empty.
  void payeeReplyArrived() override;

 private:
  // The form: the scroll view's delegate, the amount's maximum, the fields' margins and clear buttons.
  void initUI();
  void initGiftsView();
  // The package pictures of the view, the greeting's backdrop, the fields and the buttons.
  void initBackImage();
  // The chosen picture, named by its caption.
  void showPicture(int index);
  // The panel's top when out of sight.
  double panelHiddenY();
  // Moves the picture panel's top to `y`, animated.
  void slidePanelTo(double y);
  void clearPayeeNameUnlessFor(const std::string& number);

  std::shared_ptr<platform::ScrollView> createPaySv_;
  std::shared_ptr<platform::TextView> txtViewGiftWords_;
  std::shared_ptr<platform::ImageView> imageView_;
  std::shared_ptr<platform::Button> btnChooseGift_, btnMobile1_, btnMobile2_;
  std::shared_ptr<platform::View> giftsView_, viewBackofTxtView_;
  std::string blessType_;
  bool isHide_ = false;
  // The number whose registered name the payee label shows ("" when it shows none).
  std::string nameShownFor_;
};

}  // namespace lumo
