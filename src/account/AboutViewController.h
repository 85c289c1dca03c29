#pragma once
// "版本信息": the client version, the company and a QR code of the download address (the agent's,
// else the edition's).
#include <memory>
#include <optional>
#include <string>

#include "platform/media/Bitmap.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/Label.h"
#include "shell/LumoViewController.h"

namespace lumo {

class AboutViewController : public LumoViewController {
 public:
  explicit AboutViewController(std::string nibName = "AboutViewController") : LumoViewController(std::move(nibName)) {}
  void loadView() override;
  void viewDidLoad() override;

  platform::Label* versionLabel() const { return versionLabel_.get(); }
  platform::Label* companyLabel() const { return companyLabel_.get(); }
  platform::ImageView* qrImageView() const { return qrImageView_.get(); }
  // The QR picture shown; none when no download address is known.
  const std::optional<platform::media::Bitmap>& qrPicture() const { return qrPicture_; }

 private:
  std::shared_ptr<platform::Label> versionLabel_, companyLabel_;
  std::shared_ptr<platform::ImageView> qrImageView_;
  std::optional<platform::media::Bitmap> qrPicture_;
};

}  // namespace lumo
