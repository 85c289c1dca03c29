#pragma once
// An agreement text file of the package ("protocol.txt" unless named), with every "${key}" of the
// edition configuration filled in; its right button ("同意" unless named) is the only way back.
#include <memory>
#include <string>

#include "platform/core/Value.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextView.h"
#include "platform/ui/ViewController.h"

namespace lumo {

class ReadProtocolViewController : public platform::ViewController {
 public:
  // Made with its layout "ReadProtocolViewController".
  ReadProtocolViewController() : platform::ViewController("ReadProtocolViewController") {}
  explicit ReadProtocolViewController(std::string nibName) : platform::ViewController(std::move(nibName)) {}
  // Set before the screen is shown; an empty one keeps the default.
  void setFileName(std::string name) { fileName_ = std::move(name); }
  void setTitleStr(std::string title) { titleStr_ = std::move(title); }
  void setRightTitle(std::string title) { rightTitle_ = std::move(title); }
  const std::string& fileName() const { return fileName_; }
  const std::string& titleStr() const { return titleStr_; }
  const std::string& rightTitle() const { return rightTitle_; }
  void loadView() override;
  void viewDidLoad() override;
  // Every "${key}" of the configuration replaced by its value; other placeholders stay.
  static std::string applySubstitutions(std::string text, const platform::Value& values);
  platform::ScrollView* scrollview() const { return scrollview_.get(); }
  platform::TextView* textview() const { return textview_.get(); }

 private:
  std::shared_ptr<platform::ScrollView> scrollview_;  // holds the text view
  std::shared_ptr<platform::TextView> textview_;
  std::string fileName_, titleStr_, rightTitle_;
};

}  // namespace lumo
