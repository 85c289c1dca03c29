/*
 * Shows a packaged text file on a read-only page and leaves it when the right bar button is
 * tapped. loadView makes the views and viewDidLoad fills the bar and the text, so the file name,
 * title and button caption count only if set before then. Tapping the button just pops the page;
 * no result is handed back.
 */
#include "account/ReadProtocolViewController.h"

#include <fstream>
#include <iterator>

#include "foundation/services/Utilities.h"
#include "platform/core/Bundle.h"
#include "platform/ui/NavigationController.h"
#include "shell/OEM.h"
#include "shell/VKBarButtonItem.h"

namespace lumo {

using platform::Value;

void ReadProtocolViewController::loadView() {
  auto root = std::make_shared<platform::View>(platform::Rect(0, 0, 320, 568));
  scrollview_ = std::make_shared<platform::ScrollView>(root->bounds());
  scrollview_->setOutletName("scrollview");
  scrollview_->setAutoresizingMask(platform::FlexibleWidth | platform::FlexibleHeight);
  // The text view ends at 10 + 540 = 550, inside this content height of 568.
  scrollview_->setContentSize(root->bounds().size);
  textview_ = std::make_shared<platform::TextView>(platform::Rect(10, 10, 300, 540));
  textview_->setOutletName("textview");
  textview_->setEditable(false);
  scrollview_->addSubview(textview_);
  root->addSubview(scrollview_);
  setView(root);
}

std::string ReadProtocolViewController::applySubstitutions(std::string text, const Value& values) {
  return StringAdditions::cvStringByApplyingSubstitutions(text, values);
}

void ReadProtocolViewController::viewDidLoad() {
  platform::ViewController::viewDidLoad();
  setTitle(titleStr_.empty() ? "协议" : titleStr_);
  navigationItem().setHidesBackButton(true);
  navigationItem().setRightBarButtonItem(
      std::make_shared<VKBarButtonItem>(rightTitle_.empty() ? "同意" : rightTitle_,
                                        platform::BarButtonItemStyle::Done, [this](platform::BarButtonItem&) {
                                          if (auto* nav = navigationController())
                                            nav->popViewControllerAnimated(true);
                                        }));
  textview_->setTextColor(platform::Color::black());
  const std::string path =
      platform::Bundle::pathForResource(fileName_.empty() ? "protocol" : fileName_, "txt");
  // A file that cannot be opened yields an empty string, and the page then shows no text. Binary
  // mode keeps the line ends as stored.
  std::ifstream in(path, std::ios::binary);
  std::string text(std::istreambuf_iterator<char>(in), {});
  textview_->setText(applySubstitutions(std::move(text), OEM::alldata()));
}

}  // namespace lumo
