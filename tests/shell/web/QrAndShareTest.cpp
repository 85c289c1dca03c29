#include <gtest/gtest.h>

#include <fstream>

#include "platform/core/Paths.h"
#include "platform/core/RunLoop.h"
#include "platform/media/ImageCodec.h"
#include "platform/media/ImagePickerDevice.h"
#include "platform/media/QrCode.h"
#include "platform/sys/MessagingService.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/ScreenRegistry.h"
#include "platform/ui/Window.h"
#include "shell/EngineWeiXin.h"
#include "shell/LumoViewController.h"
#include "shell/VKQRView.h"
#include "shell/web/SHWEBReadPDFViewController.h"
#include "support/AppTest.h"
#include "support/MainLoopWait.h"

namespace lumo::testing {
namespace {

using platform::media::Bitmap;
using platform::media::Rgba;

// Keeps texts and errors in order of arrival, so a test can check how often something was reported
// as well as what. The view is given a plain pointer to it; the tests declare the delegate before
// the view so that it is destroyed after it.
struct RecordingQrDelegate : VKQRDelegate {
  std::vector<std::string> contents, errors;
  int images = 0;
  void VKQRViewDidGetContent(const std::string& t) override { contents.push_back(t); }
  void VKQRViewDidGetImage(const Bitmap&) override { ++images; }
  void VKQRViewError(const std::string& t) override { errors.push_back(t); }
};

// A picture whose PNG does not shrink: every pixel different.
Bitmap noise(int w, int h) {
  Bitmap b = *Bitmap::filled(w, h, Rgba{});
  // A fixed seed gives the same bytes on each run, so sizes after encoding do not vary between
  // runs.
  uint32_t x = 12345;
  for (auto& byte : b.rgba) {
    x = x * 1103515245 + 12345;
    // Takes bits 16 to 23 of the state, because the lowest bits of such a generator repeat after
    // very few steps and would let the PNG compress. The unsigned multiplication may wrap.
    byte = static_cast<uint8_t>(x >> 16);
  }
  // Bytes 3, 7, 11 and so on are alpha. They are overwritten with 255 so the noise is in the
  // colours only and the picture is opaque.
  for (size_t i = 3; i < b.rgba.size(); i += 4) b.rgba[i] = 255;
  return b;
}

// Adds nothing to AppTest; the name of its own groups these tests into one suite.
class QrAndShareTest : public AppTest {};

TEST_F(QrAndShareTest, QrPicturesReadBackAndCarryTheirCentrePicture) {
  RecordingQrDelegate d;
  VKQRView view(platform::Rect(0, 0, 320, 480));
  view.setDelegate(&d);
  auto qr = view.getQRImage(std::string("https://lumo.test/download 下载"));
  ASSERT_TRUE(qr);
  EXPECT_EQ(d.images, 1);
  // Reading a picture gives the text twice: as the return value and, checked next, through the
  // delegate. The non-ASCII part must survive the round trip as well.
  EXPECT_EQ(view.getQRResult(*qr), "https://lumo.test/download 下载");
  EXPECT_EQ(d.contents, std::vector<std::string>{"https://lumo.test/download 下载"});

  auto red = *Bitmap::filled(100, 100, Rgba{255, 0, 0, 255});
  auto withCentre = view.getQRImage(std::string("centre"), red);
  ASSERT_TRUE(withCentre);
  // The 100 x 100 picture covers pixels 350 to 449 both ways, which centres it in a code 800 wide:
  // (800 - 100) / 2 = 350. The four checks take the first and last covered pixel and the neighbour
  // just outside each.
  EXPECT_EQ(withCentre->pixel(350, 350), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(withCentre->pixel(449, 449), (Rgba{255, 0, 0, 255}));
  EXPECT_NE(withCentre->pixel(349, 349), (Rgba{255, 0, 0, 255}));
  EXPECT_NE(withCentre->pixel(450, 450), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(platform::media::QrCode::decode(*withCentre), "centre");  // level H survives the centre

  for (auto text : {std::optional<std::string>(), std::optional<std::string>("")}) {
    // Counted anew in each pass, so a missing text and an empty one must each add exactly one
    // error.
    size_t errors = d.errors.size();
    EXPECT_FALSE(view.getQRImage(text));
    EXPECT_EQ(d.errors.size(), errors + 1);
  }
  // A plain white picture holds no code. The failure text is then the return value and also goes
  // to the delegate as an error.
  EXPECT_EQ(view.getQRResult(*Bitmap::filled(300, 300, Rgba{255, 255, 255, 255})), "数据获取失败");
  EXPECT_EQ(d.errors.back(), "数据获取失败");
}

TEST_F(QrAndShareTest, ScanningReportsOnceAndTheScanLineIsReplaced) {
  RecordingQrDelegate d;
  auto view = std::make_shared<VKQRView>(platform::Rect(0, 0, 320, 480));
  view->setDelegate(&d);
  EXPECT_EQ(view->rectH(), 200);
  // The 200 square is centred in 320 x 480: (320 - 200) / 2 = 60 and (480 - 200) / 2 = 140. The
  // line is inset by 5 on each side, giving x 65, y 145 and width 190, and it travels down to 140
  // + 200 - 5 = 335.
  EXPECT_EQ(view->frameView()->frame(), platform::Rect(60, 140, 200, 200));
  EXPECT_EQ(view->scanLine()->frame(), platform::Rect(65, 145, 190, 1));
  EXPECT_EQ(view->scanLineFromY(), 145);
  EXPECT_EQ(view->scanLineToY(), 335);
  // Finds scan lines by their height of 1. An old line left among the subviews when a new one is
  // made would give 2.
  auto lines = [&] {
    size_t n = 0;
    for (auto& s : view->subviews()) n += s->frame().height() == 1;
    return n;
  };
  // A layout pass makes no new line; drawing does (entering a window, setNeedsDisplay), and the
  // new line replaces the last.
  auto first = view->scanLine();
  view->setNeedsLayout();
  view->layoutIfNeeded();
  EXPECT_EQ(view->scanLine(), first);
  auto window = std::make_shared<platform::Window>(platform::Rect(0, 0, 320, 480));
  window->addSubview(view);
  auto drawn = view->scanLine();
  EXPECT_NE(drawn, first);
  view->setNeedsDisplay();
  EXPECT_NE(view->scanLine(), drawn);
  EXPECT_EQ(view->scanLine()->frame(), platform::Rect(65, 145, 190, 1));
  EXPECT_EQ(lines(), 1u);

  EXPECT_TRUE(view->isScaning());
  const uint64_t capture = view->capture();
  view->startScan();  // already running: the same capture goes on
  EXPECT_EQ(view->capture(), capture);
  // The first result ends the scan, so the second, arriving with no start in between, is dropped.
  view->captureResult(std::string("first"));
  view->captureResult(std::string("second"));
  EXPECT_EQ(d.contents, std::vector<std::string>{"first"});
  EXPECT_FALSE(view->isScaning());
  view->stopScan();  // already stopped: a later start still runs the camera again
  view->startScan();
  EXPECT_TRUE(view->isScaning());
  EXPECT_FALSE(view->scanLine()->isHidden());
  // A scan that ends without a text is reported as an error, not as empty content.
  view->captureResult(std::nullopt);
  EXPECT_EQ(d.errors, std::vector<std::string>{"获取失败"});
}

// A picture file in the test's home.
std::string pictureFile(const std::string& name, const Bitmap& picture) {
  std::string path = platform::Paths::home() + "/" + name;
  auto png = *platform::media::encodePng(picture);
  // The stream is a temporary: it is flushed and closed at the end of this statement, so the file
  // is complete before its path is returned. Binary mode keeps the PNG bytes from being
  // translated.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  return path;
}

// The camera stand-in feeds the QR view's live capture: the decoder reads what it sees, one
// report per scan, none while stopped or after the view is gone.
TEST_F(QrAndShareTest, TheCameraPreviewReadsWhatItIsShownOncePerScan) {
  using platform::media::ImagePickerDevice;
  RecordingQrDelegate d;
  auto qr = *platform::media::QrCode::encode("https://lumo.test/pay?id=7", 400);
  const std::string code = pictureFile("code.png", qr);
  const std::string blank = pictureFile("blank.png", *Bitmap::filled(200, 200, Rgba{255, 255, 255, 255}));
  std::string error;
  EXPECT_FALSE(ImagePickerDevice::showToCamera(code, &error));
  EXPECT_EQ(error, "no camera preview is open");
  {
    // The inner block sets the view's lifetime, so its end destroys the view while the delegate
    // lives on to be checked.
    VKQRView view(platform::Rect(0, 0, 320, 480));
    view.setDelegate(&d);
    // Creating the view is enough to open the capture; no startScan comes first.
    EXPECT_TRUE(ImagePickerDevice::isCapturing());
    EXPECT_EQ(view.preview()->frame(), platform::Rect(0, 0, 320, 480));

    ASSERT_TRUE(ImagePickerDevice::showToCamera(code));
    ASSERT_TRUE(ImagePickerDevice::showToCamera(code));  // still before the camera
    platform::Clock::runUntilIdle();  // each decoded on a worker, then seen on the main loop
    EXPECT_EQ(d.contents, std::vector<std::string>{"https://lumo.test/pay?id=7"});
    EXPECT_FALSE(view.isScaning());
    ASSERT_TRUE(view.lastCameraPicture());
    EXPECT_EQ(view.lastCameraPicture()->width, 400);
    EXPECT_FALSE(ImagePickerDevice::showToCamera(code, &error)) << "the capture stops with its result";

    view.startScan();
    ImagePickerDevice::setCameraAvailable(false);
    EXPECT_FALSE(ImagePickerDevice::showToCamera(code, &error));
    EXPECT_EQ(error, "the camera is off (camera on)");
    // Switching the camera off did not end the scan: the blank picture below is accepted without
    // another startScan.
    ImagePickerDevice::setCameraAvailable(true);
    EXPECT_FALSE(ImagePickerDevice::showToCamera(platform::Paths::home() + "/none.png", &error));
    // Accepted, unlike the missing file, since it is a readable picture. That it holds no code
    // shows only after decoding, as an error through the delegate.
    ASSERT_TRUE(ImagePickerDevice::showToCamera(blank));
    platform::Clock::runUntilIdle();
    EXPECT_EQ(d.errors, std::vector<std::string>{"获取失败"});

    view.startScan();
    // The loop is not run before the block ends, so this picture is still pending when the view is
    // destroyed. The count of 1 below proves that it reaches nobody.
    ASSERT_TRUE(ImagePickerDevice::showToCamera(code));  // seen after the view is gone
  }
  platform::Clock::runUntilIdle();
  EXPECT_EQ(d.contents.size(), 1u);
  EXPECT_FALSE(ImagePickerDevice::isCapturing());
}

TEST_F(QrAndShareTest, AWebPageMessageCarriesAThumbnailWithinTheLimit) {
  auto& service = platform::MessagingService::shared();
  EngineWeiXin::registerApp();
  auto big = noise(640, 480);
  EngineWeiXin::sendLinkTitle("Lumo", "下载", big, "https://lumo.test/dl", 1);
  auto sent = service.sentRequests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].message.kind, "webpage");
  EXPECT_EQ(sent[0].message.url, "https://lumo.test/dl");
  EXPECT_EQ(sent[0].scene, 1);
  // A reference into the copy held by sent, so it must not be used once sent is assigned again
  // below.
  auto& thumb = sent[0].message.thumbnail;
  EXPECT_LE(thumb.size(), EngineWeiXin::kThumbnailLimit);
  EXPECT_EQ(platform::media::sniffFormat(thumb), platform::media::ImageFormat::Jpeg);
  auto decoded = platform::media::decodeImage(thumb);
  ASSERT_TRUE(decoded);
  // 640 x 480 is halved to fit within 320 x 240.
  EXPECT_EQ(decoded->width, 320);
  EXPECT_EQ(decoded->height, 240);

  // Small enough already: kept as it is; one byte over the limit starts shrinking.
  auto png = *platform::media::encodePng(noise(20, 10));
  // The limit is inclusive: data of exactly that many bytes comes back unchanged, still PNG.
  EXPECT_EQ(EngineBase::fitImage(png, static_cast<double>(png.size())), png);
  auto shrunk = EngineBase::fitImage(png, static_cast<double>(png.size() - 1));
  ASSERT_TRUE(shrunk);
  EXPECT_EQ(platform::media::sniffFormat(*shrunk), platform::media::ImageFormat::Jpeg);
  // 100 bytes exceed the limit of 10, so the data has to be decoded first; that fails and nothing
  // is returned.
  EXPECT_FALSE(EngineBase::fitImage(platform::Bytes(100, 7), 10));  // not a picture
  // A picture within 320 x 240 keeps its size; it is only re-encoded as JPEG.
  auto kept = EngineBase::fitImage(*platform::media::encodePng(noise(200, 100)), 1000);
  ASSERT_TRUE(kept);
  EXPECT_EQ(platform::media::sniffFormat(*kept), platform::media::ImageFormat::Jpeg);
  auto keptPicture = platform::media::decodeImage(*kept);
  ASSERT_TRUE(keptPicture);
  EXPECT_EQ(keptPicture->width, 200);
  EXPECT_EQ(keptPicture->height, 100);

  // A shared picture has no title or description and its data is PNG.
  EngineWeiXin::sendImage(noise(200, 100), 0);
  sent = service.sentRequests();
  // Requests are kept in the order sent, so the picture is at index 1.
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_FALSE(sent[1].isText);
  EXPECT_EQ(sent[1].message.kind, "picture");
  EXPECT_EQ(sent[1].message.title, "");
  EXPECT_EQ(platform::media::sniffFormat(sent[1].message.data), platform::media::ImageFormat::Png);
  EXPECT_EQ(platform::media::sniffFormat(sent[1].message.thumbnail), platform::media::ImageFormat::Jpeg);

  service.setAppInstalled(false);
  EngineWeiXin::sendLinkTitle("Lumo", "下载", big, "https://lumo.test/dl", 0);
  // Without the app nothing is sent: the count stays at 2 and the user gets an alert instead.
  EXPECT_EQ(service.sentRequests().size(), 2u);
  EXPECT_EQ(alertMessages().back(), "提示/您当前的微信版本太低，请升级后重试！");
}

}  // namespace
}  // namespace lumo::testing

namespace lumo::testing {
namespace {

TEST_F(QrAndShareTest, SmallScreensOpenByClassName) {
  auto notReady = platform::ScreenRegistry::create(
      "NotReadyViewController", platform::Value::dict({{"title", platform::Value("新功能")}}), "");
  ASSERT_TRUE(notReady);
  // The title comes from the parameters handed to create.
  EXPECT_EQ(notReady->title(), "新功能");
  auto root = std::make_shared<LumoViewController>();
  auto window = showInStack(root);
  auto example = platform::ScreenRegistry::create("ExampleViewController");
  ASSERT_TRUE(example);
  root->navigationController()->pushViewController(example, false);
  example->view();
  EXPECT_EQ(example->title(), "照片示例");
  ASSERT_TRUE(driver.tap("确定").ok) << driver.screenText();
  // The tap only starts the closing; the loop has to run before the top of the stack is checked.
  driver.runUntilIdle();
  EXPECT_EQ(root->navigationController()->topViewController(), root.get());
  // The partner's picture is repeated over the whole page, whatever its size.
  auto partner = platform::ScreenRegistry::create("WangXinLiCaiViewController");
  ASSERT_TRUE(partner);
  ASSERT_TRUE(partner->view().backgroundPattern());
  EXPECT_EQ(partner->title(), "网信理财");
  EXPECT_EQ(partner->view().backgroundPattern()->name(), "WangXinLiCai.jpg");
}

}  // namespace
}  // namespace lumo::testing

namespace lumo::testing {
namespace {

// The agreement screen shows the package document's text under its own bar; "同意" closes it.
TEST_F(QrAndShareTest, TheAgreementScreenShowsTheDocumentsText) {
  auto root = std::make_shared<LumoViewController>();
  auto window = showInStack(root);
  auto screen = platform::ScreenRegistry::create("SHWEBReadPDFViewController");
  ASSERT_TRUE(screen);
  root->navigationController()->pushViewController(screen, false);
  // The cast to a reference throws if the registry built some other class, which fails the test
  // here.
  auto& pdf = dynamic_cast<SHWEBReadPDFViewController&>(*screen);
  screen->view();
  EXPECT_EQ(pdf.bar()->frame(), platform::Rect(0, 0, 320, 44));
  // The document loads asynchronously, so its text is read only once loading has ended. If that
  // does not happen, the test stops here.
  ASSERT_TRUE(runMainLoopUntil([&] { return !pdf.webView()->isLoading(); }));
  std::string shown = pdf.webView()->displayText();
  for (const char* line : {"注册协议", "1. 本应用为用户提供刷卡收款、账户支付、转账和便民缴费等服务。",
                           "1. 点击“同意”即表示您已阅读并同意本协议的全部内容。"})
    EXPECT_NE(shown.find(line), std::string::npos) << line << "\n" << shown;
  ASSERT_TRUE(driver.tap("同意").ok) << driver.screenText();
  driver.runUntilIdle();
  EXPECT_EQ(root->navigationController()->topViewController(), root.get());
}

}  // namespace
}  // namespace lumo::testing
