#pragma once
// The message form of the card helper: fixed texts and what the user types, joined into one text
// message for the record's recipient. Each input keeps to its part's "limit".
#include <memory>

#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextField.h"
#include "services/CardHelperViewController.h"

namespace lumo {

class SendMessageViewController : public MessageSendViewController, public platform::TextFieldDelegate {
 public:
  SendMessageViewController();

  void loadView() override;
  void viewDidLoad() override;
  void viewDidUnload() override;
  void setData(platform::Value data) { data_ = std::move(data); }
  const platform::Value& data() const { return data_; }

  void send();
  // The body as sent: the fixed texts and the non-empty inputs, in order, without separators.
  std::string messageBody() const;
  static void setTextField(platform::TextField& field, int keyboardType);
  bool textField(platform::TextField& field, platform::TextRange range,
                 const std::string& replacement) override;

  platform::Label* part1Label() const { return part1Label_.get(); }
  platform::TextField* part2Field() const { return part2Field_.get(); }
  platform::ImageView* part2BgView() const { return part2BgView_.get(); }
  platform::Label* part3LeftLabel() const { return part3LeftLabel_.get(); }
  platform::Label* part3RightLabel() const { return part3RightLabel_.get(); }
  platform::TextField* part4Field() const { return part4Field_.get(); }
  platform::ImageView* part4BgView() const { return part4BgView_.get(); }
  int part2FieldLimit() const { return part2FieldLimit_; }
  int part4FieldLimit() const { return part4FieldLimit_; }

 private:
  void setUpInput(platform::TextField& field, const platform::Value& part, int& limit);

  platform::Value data_;
  std::shared_ptr<platform::Label> part1Label_;
  std::shared_ptr<platform::TextField> part2Field_;
  std::shared_ptr<platform::ImageView> part2BgView_;
  std::shared_ptr<platform::Label> part3LeftLabel_;
  std::shared_ptr<platform::Label> part3RightLabel_;
  std::shared_ptr<platform::TextField> part4Field_;
  std::shared_ptr<platform::ImageView> part4BgView_;
  int part2FieldLimit_ = 0;
  int part4FieldLimit_ = 0;
};

}  // namespace lumo
