#include "account/AboutViewController.h"

#include "foundation/services/ModelAgent.h"
#include "platform/core/Bundle.h"
#include "platform/media/ImageCodec.h"
#include "shell/OEM.h"
#include "shell/VKQRView.h"

namespace lumo {

using platform::Rect;
using platform::Value;

namespace {

// The agent's value when it has one (even an empty text), else the edition's.
std::optional<std::string> agentOr(const Value& agent, const char* key, const char* editionKey) {
  if (const Value* v = agent.find(key); v && !v->isNull())
    return v->isString() ? v->asString() : std::string();
  return OEM::valueFor(editionKey);
}

}  // namespace

void AboutViewController::loadView() {
  auto root = std::make_shared<platform::View>(Rect(0, 0, 320, 568));
  qrImageView_ = std::make_shared<platform::ImageView>(Rect(60, 20, 200, 200));
  qrImageView_->setOutletName("qrImageView");
  versionLabel_ = std::make_shared<platform::Label>(Rect(20, 240, 280, 24));
  versionLabel_->setOutletName("versionLabel");
  versionLabel_->setTextAlignment(platform::TextAlignment::Center);
  companyLabel_ = std::make_shared<platform::Label>(Rect(20, 270, 280, 24));
  companyLabel_->setOutletName("companyLabel");
  companyLabel_->setTextAlignment(platform::TextAlignment::Center);
  root->addSubview(qrImageView_);
  root->addSubview(versionLabel_);
  root->addSubview(companyLabel_);
  setView(root);
}

void AboutViewController::viewDidLoad() {
  LumoViewController::viewDidLoad();
  setTitle("版本信息");
  initBackTitle(std::string("back"));
  setFor7();
  versionLabel_->setText(platform::Bundle::infoValue("CFBundleVersion").asString());
  const Value agent = ModelAgent::getAgentInfo();
  companyLabel_->setText(agentOr(agent, "fullName", "company").value_or(""));
  // The agent cache keeps no null values (the user defaults cannot hold them): a null address
  // arrives here as absent and falls back to the edition's like one.
  const auto address = agentOr(agent, "dwnAddr", "download_url");
  if (address && !address->empty()) {
    // The QR view makes the picture; its camera is not wanted here.
    auto maker = std::make_shared<VKQRView>();
    maker->stopScan();
    qrPicture_ = maker->getQRImage(*address);
    auto png = qrPicture_ ? platform::media::encodePng(*qrPicture_) : std::nullopt;
    if (png) {
      const platform::Size side = qrImageView_->frame().size;
      qrImageView_->setImage(
          std::make_shared<platform::Image>("", std::make_shared<const std::vector<uint8_t>>(std::move(*png)),
                                            side, side.width > 0 ? qrPicture_->width / side.width : 1));
      // The terminal shows a picture by its label alone: the label tells what the code holds.
      qrImageView_->setAccessibilityLabel("二维码: " + *address);
    }
  }
}

}  // namespace lumo
