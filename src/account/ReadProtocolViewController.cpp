#include "account/ReadProtocolViewController.h"

#include <fstream>
#include <iterator>

#include "platform/core/Bundle.h"
#include "platform/ui/NavigationController.h"
#include "shell/OEM.h"
#include "shell/VKBarButtonItem.h"

namespace lumo {

using platform::Value;

void ReadProtocolViewController::loadView() {
  auto root = std::make_shared<platform::View>(platform::Rect(0, 0, 320, 568));
  textview_ = std::make_shared<platform::TextView>(platform::Rect(10, 10, 300, 540));
  textview_->setOutletName("textview");
  textview_->setEditable(false);
  root->addSubview(textview_);
  setView(root);
}

std::string ReadProtocolViewController::applySubstitutions(std::string text, const Value& values) {
  if (!values.isDict()) return text;
  for (const auto& [key, value] : values.asDict()) {
    if (!value.isString()) continue;
    const std::string placeholder = "${" + key + "}";
    for (size_t at = text.find(placeholder); at != std::string::npos;
         at = text.find(placeholder, at + value.asString().size()))
      text.replace(at, placeholder.size(), value.asString());
  }
  return text;
}

void ReadProtocolViewController::viewDidLoad() {
  platform::ViewController::viewDidLoad();
  setTitle(titleStr.empty() ? "协议" : titleStr);
  navigationItem().setHidesBackButton(true);
  navigationItem().setRightBarButtonItem(std::make_shared<VKBarButtonItem>(
      rightTitle.empty() ? "同意" : rightTitle, platform::BarButtonItemStyle::Done, [this](platform::BarButtonItem&) {
        if (auto* nav = navigationController()) nav->popViewControllerAnimated(true);
      }));
  textview_->setTextColor(platform::Color::black());
  const std::string path = platform::Bundle::pathForResource(fileName.empty() ? "protocol" : fileName, "txt");
  std::ifstream in(path, std::ios::binary);
  std::string text(std::istreambuf_iterator<char>(in), {});
  textview_->setText(applySubstitutions(std::move(text), OEM::alldata()));
}

}  // namespace lumo
