// The bar-code scan screen, the order-number payment and the wallet order screens.
#include <gtest/gtest.h>

#include <fstream>

#include "payment/PaymentScreens.h"
#include "payment/ZbarScanViewController.h"
#include "platform/core/Paths.h"
#include "platform/media/ImageCodec.h"
#include "platform/media/ImagePickerDevice.h"
#include "platform/media/QrCode.h"
#include "platform/ui/UI.h"
#include "support/AppTest.h"

namespace lumo {
namespace {

using namespace lumo::platform;
using media::ImagePickerDevice;

// A QR picture of `text` in the test's home (a white picture for no text).
std::string codePicture(const std::string& name, const std::string& text) {
  auto bitmap = text.empty() ? media::Bitmap::filled(200, 200, media::Rgba{255, 255, 255, 255})
                             : media::QrCode::encode(text, 300);
  auto png = media::encodePng(*bitmap);
  const std::string path = Paths::join(Paths::home(), name);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png->data()), png->size());
  return path;
}

// The screen that opens the scan screen and closes it on a read, as the payment screens do.
class ScanOpener : public LumoViewController, public ZbarViewDelegate {
 public:
  void zbarcodeReaded(const std::string& text) override {
    texts.push_back(text);
    if (closes) navigationController()->popViewControllerAnimated(true);
  }
  std::vector<std::string> texts;
  bool closes = true;
};

class ZbarScanTest : public testing::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    opener = std::make_shared<ScanOpener>();
    window = showInStack(opener);
  }
  std::shared_ptr<ZbarScanViewController> openScan(bool withDelegate = true) {
    auto scan = std::make_shared<ZbarScanViewController>();
    if (withDelegate) scan->setDelegate(opener.get());
    opener->navigationController()->pushViewController(scan, false);
    driver.runUntilIdle();
    return scan;
  }
  void showToCamera(const std::string& file) {
    std::string error;
    ASSERT_TRUE(ImagePickerDevice::showToCamera(file, &error)) << error;
    driver.runUntilIdle();
  }
  std::shared_ptr<ScanOpener> opener;
  std::shared_ptr<Window> window;
};

TEST_F(ZbarScanTest, AReadGoesToTheOpenerOncePerShowing) {
  const std::string code = codePicture("code.png", " 286012345678901234 ");
  auto scan = openScan();
  EXPECT_EQ(scan->title(), ZbarScanViewController::kTitle);
  EXPECT_TRUE(driver.screenContains(ZbarScanViewController::kHint));
  ASSERT_TRUE(ImagePickerDevice::isCapturing());

  // The same picture held before the camera starts one payment: the text as decoded, even while
  // the opener leaves the screen open.
  opener->closes = false;
  ASSERT_TRUE(ImagePickerDevice::showToCamera(code));
  ASSERT_TRUE(ImagePickerDevice::showToCamera(code));
  driver.runUntilIdle();
  EXPECT_EQ(opener->texts, std::vector<std::string>{" 286012345678901234 "});
  EXPECT_FALSE(ImagePickerDevice::showToCamera(code));

  // A new showing reads again.
  opener->closes = true;
  opener->navigationController()->popViewControllerAnimated(false);
  openScan();
  showToCamera(code);
  EXPECT_EQ(opener->texts.size(), 2u);
}

TEST_F(ZbarScanTest, APictureWithoutACodeSaysSoAndScanningGoesOn) {
  auto scan = openScan();
  showToCamera(codePicture("blank.png", ""));
  ASSERT_FALSE(driver.alerts().empty());
  EXPECT_EQ(driver.alerts().back().message, ZbarScanViewController::kUnsupported);
  EXPECT_TRUE(opener->texts.empty());
  ASSERT_TRUE(driver.press("确定"));
  EXPECT_TRUE(scan->reading());
  showToCamera(codePicture("code.png", "P#A1#100"));
  EXPECT_EQ(opener->texts, std::vector<std::string>{"P#A1#100"});
}

TEST_F(ZbarScanTest, LeavingOrNoDelegateHandsNothingOn) {
  openScan();
  ASSERT_TRUE(driver.back());
  driver.runUntilIdle();
  EXPECT_FALSE(ImagePickerDevice::isCapturing());
  EXPECT_TRUE(opener->texts.empty());

  auto scan = openScan(false);
  showToCamera(codePicture("code.png", "A1"));
  EXPECT_TRUE(opener->texts.empty());
  EXPECT_TRUE(driver.alerts().empty());
  EXPECT_EQ(scan->barcode(), "A1");
}

}  // namespace
}  // namespace lumo
