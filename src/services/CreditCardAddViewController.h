#pragma once
// "新增信用卡": a credit card typed (twice) or read with the card reader, its holder and its
// repayment day (1 to 28, picked on a sliding sheet). Saving opens the repayment form with a card
// made on the spot; the server learns of the card only with the repayment order.
#include <memory>
#include <vector>

#include "payment/LongNumberField.h"
#include "platform/ui/Bars.h"
#include "platform/ui/Button.h"
#include "platform/ui/PickerView.h"
#include "platform/ui/TextField.h"
#include "services/JXSelectView.h"
#include "shell/LumoViewController.h"
#include "withdrawal/CardNumberRead.h"

namespace lumo {

class CreditCardAddViewController : public LumoViewController,
                                    public platform::PickerViewDataSource,
                                    public platform::PickerViewDelegate,
                                    public platform::TextFieldDelegate {
 public:
  CreditCardAddViewController();

  void loadView() override;
  void viewDidLoad() override;
  void viewDidDisappear(bool animated) override;

  void saveBtnClick();
  void swipGetCardNo();
  // The selector's button: opens the day picker.
  void dropdown();
  void showDatePicker();
  void confirmDate();
  void cancelSelectDate();
  // Slides `panel` in at the bottom of the form (fading in) or out below it (fading out) over 0.5 s.
  void showSelectView(platform::View& panel, bool shouldShow);
  // The holder's name hands the focus on to the card number; the number fields answer their own
  // return key.
  bool textFieldShouldReturn(platform::TextField& field) override;

  int numberOfComponentsInPickerView(platform::PickerView&) override { return 1; }
  int pickerView(platform::PickerView&, int) override { return 28; }
  std::optional<std::string> pickerView_titleForRow_forComponent(platform::PickerView&, int row,
                                                                 int) override {
    return std::to_string(row + 1);
  }

  int huankuanDate() const { return huankuanDate_; }
  platform::TextField* cardName() const { return cardName_.get(); }
  LongNumberField* cardNumber() const { return cardNumber_.get(); }
  LongNumberField* cardNumber2() const { return cardNumber2_.get(); }
  platform::TextField* dayText() const;
  JXSelectView* selectview1() const { return selectview1_.get(); }
  platform::PickerView* datePicker() const { return datePicker_.get(); }
  platform::View* dateView() const { return dateView_.get(); }
  platform::Button* saveBtn() const { return saveBtn_.get(); }
  platform::View* section1View() const { return section1View_.get(); }
  // Layout only: the backgrounds of the holder and the two number fields.
  const std::vector<std::shared_ptr<platform::View>>& textFiledsBgs() const { return textFiledsBgs_; }

 private:
  // Fields, sheet and picker are kept with the screen: the stand-in platform never unloads a loaded
  // view (no view-unload release).
  int huankuanDate_ = 0;  // the repayment day minus one
  CardNumberRead read_;
  std::shared_ptr<platform::TextField> cardName_;
  std::shared_ptr<JXSelectView> selectview1_;
  std::shared_ptr<LongNumberField> cardNumber_, cardNumber2_;
  std::shared_ptr<platform::Button> saveBtn_, readerBtn_;
  std::shared_ptr<platform::View> dateView_, section1View_;
  std::shared_ptr<platform::Toolbar> dateBar_;
  std::shared_ptr<platform::PickerView> datePicker_;
  std::vector<std::shared_ptr<platform::View>> textFiledsBgs_;
};

}  // namespace lumo
