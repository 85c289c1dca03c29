// Small views and picture utilities: the button layouts, colours from hexadecimal texts,
// pictures by screen scale, grey conversion, scaling, tinting and JPEG fitting, the animated
// picture view, the download bar's sizes, the image view's picture from an address, the label
// colours and the edition configuration.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "platform/core/Device.h"
#include "platform/core/Paths.h"
#include "platform/media/ImageCodec.h"
#include "platform/web/WebView.h"
#include "shell/ImageUtils.h"
#include "shell/JXLabel.h"
#include "shell/OEM.h"
#include "shell/SvGifView.h"
#include "shell/TransCell.h"
#include "shell/TransDetailCell.h"
#include "shell/UIDownloadBar.h"
#include "shell/UIImageViewAsy.h"
#include "shell/VKButton.h"
#include "shell/ZSLabel.h"
#include "support/AppTest.h"
#include "support/MainLoopWait.h"

namespace lumo {
namespace {

using namespace lumo::platform;
using media::Bitmap;

// Writes raw bytes into a file and replaces what was there. Binary mode keeps newline bytes in
// picture data from being translated. The stream is a temporary, so the file is flushed and closed
// before the function returns and the code under test can read it at once.
void writeBytes(const std::string& dir, const std::string& name, const media::Bytes& bytes) {
  std::ofstream(Paths::join(dir, name), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Encodes a one-colour picture of w by h pixels. Both optional results are dereferenced unchecked,
// so call it only with sizes that can be filled and encoded. Callers that care only about the size
// pass {} as the colour.
media::Bytes pngOf(int w, int h, media::Rgba colour) {
  return *media::encodePng(*Bitmap::filled(w, h, colour));
}

TEST(VKButtonTest, PictureAndTitleRectanglesFollowTheLayoutType) {
  // One button set-up with the two rectangles it must give. Rows that leave out pictureInsets get
  // zero insets.
  struct Case {
    const char* name;
    int layout;
    Rect bounds;
    bool title, picture;
    Rect imageRect, titleRect;
    EdgeInsets pictureInsets{};
  };
  // The order is top, left, bottom, right. Applied to the 60 x 64 picture area this gives x 4, y
  // 2, width 60 - 8 = 52 and height 64 - 4 = 60.
  const EdgeInsets in{2, 4, 2, 4};
  // In the 60 x 80 button of layout 0 the picture takes the upper 64 points and the title the 32
  // points from y 48, so the two overlap by 16. Without a title the picture gets the whole
  // content, and without a picture the title does, while the rectangle of the absent part keeps
  // its usual value. Layout 1 places them side by side only in the wide button; in the tall one
  // both get the full content.
  const Case cases[] = {
      {"above", 0, Rect(0, 0, 60, 80), true, true, Rect(0, 0, 60, 64), Rect(0, 48, 60, 32)},
      {"left, wide", 1, Rect(0, 0, 200, 40), true, true, Rect(0, 0, 20, 40), Rect(20, 0, 180, 40)},
      {"left, tall", 1, Rect(0, 0, 40, 60), true, true, Rect(0, 0, 40, 60), Rect(0, 0, 40, 60)},
      {"no title", 0, Rect(0, 0, 60, 80), false, true, Rect(0, 0, 60, 80), Rect(0, 48, 60, 32)},
      {"no picture", 0, Rect(0, 0, 60, 80), true, false, Rect(0, 0, 60, 64), Rect(0, 0, 60, 80)},
      {"other layout", 2, Rect(0, 0, 60, 80), true, true, Rect(0, 0, 60, 80), Rect(0, 0, 60, 80)},
      // Only the picture takes the picture insets.
      {"above, inset", 0, Rect(0, 0, 60, 80), true, true, Rect(4, 2, 52, 60), Rect(0, 48, 60, 32), in},
      {"left, inset", 1, Rect(0, 0, 200, 40), true, true, Rect(4, 2, 12, 36), Rect(20, 0, 180, 40), in},
      // The title's y (above) and x (left) count from the button's origin, not the content's.
      {"above, moved", 0, Rect(10, 10, 60, 80), true, true, Rect(10, 10, 60, 64), Rect(10, 48, 60, 32)},
      {"left, moved", 1, Rect(10, 10, 200, 40), true, true, Rect(10, 10, 20, 40), Rect(20, 10, 180, 40)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    VKButton b(c.bounds);
    b.setLayoutType(c.layout);
    b.setImageEdgeInsets(c.pictureInsets);
    // The rectangles depend on whether a title and a picture are present, so each is set only when
    // the row asks for it and before the rectangles are read.
    if (c.title) b.setTitle(std::string("转账"));
    if (c.picture) b.setImage(Image::named("app_icon"));
    EXPECT_EQ(b.imageRectForContentRect(c.bounds), c.imageRect);
    EXPECT_EQ(b.titleRectForContentRect(c.bounds), c.titleRect);
  }
}

// The same press is made twice, first with the flag at its default and then switched on. The first
// press is ended before the flag changes, so the second starts from a button at rest. The second
// one is cancelled instead of ended, which must restore the size too.
TEST(VKButtonTest, PressShrinksOnlyWithTheScaleFlag) {
  VKButton b(Rect(0, 0, 60, 80));
  b.touchesBegan();
  EXPECT_TRUE(b.transform().isIdentity());
  b.touchesEnded();
  b.setScaleEnable(true);
  b.touchesBegan();
  EXPECT_EQ(b.transform(), Transform::scale(0.9, 0.9));
  b.touchesCancelled();
  EXPECT_TRUE(b.transform().isIdentity());
}

TEST(ColorTest, HexTextsGiveColoursOrNothing) {
  struct Case {
    const char* text;
    std::optional<Color> colour;
  };
  // An 0x prefix in either case is optional. Six digits give an opaque colour and eight add the
  // alpha as the last pair, so 80 becomes 128/255. The rejected rows have four, three or seven
  // digits, a leading # or a letter that is no hexadecimal digit; none of them falls back to a
  // default colour.
  const Case cases[] = {
      {"ff0000", Color::rgb(1, 0, 0, 1)},
      {" 0x00FF0080\n", Color::rgb(0, 1, 0, 128.0 / 255)},
      {"0X6F7278", Color::rgb255(0x6f, 0x72, 0x78)},
      {"\u3000ff0000\u00A0", Color::rgb(1, 0, 0, 1)},  // full-width and no-break spaces trimmed
      {"0x1234", std::nullopt},
      {"FFF", std::nullopt},
      {"#ff0000", std::nullopt},
      {"ff00000", std::nullopt},
      {"gg0000", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(UtilsUI::colorWithHexString(c.text), c.colour) << c.text;
}

TEST(LabelColoursTest, LabelsAndCellsUseTheFixedPalette) {
  EXPECT_EQ(JXLabel().textColor(), Color::rgb255(0xdd, 0xcc, 0xff));
  EXPECT_EQ(JXLabel().backgroundColor(), Color::clear());
  EXPECT_EQ(ZSLabel(Rect(0, 0, 1, 1)).textColor(), Color::rgb255(0x83, 0x3b, 0x17));
  // The list cell and the detail cell share two colours in opposite places: the description and
  // the value use the darker one, the date, the result and the name the lighter one. A palette
  // change has to touch both cells.
  TransCell cell;
  EXPECT_EQ(cell.descLabel().textColor(), Color::rgb255(0x3e, 0x2c, 0x5c));
  EXPECT_EQ(cell.dateLabel().textColor(), Color::rgb255(0x84, 0x79, 0x9a));
  EXPECT_EQ(cell.resultLabel().textColor(), Color::rgb255(0x84, 0x79, 0x9a));
  TransDetailCell detail;
  EXPECT_EQ(detail.nameLabel().textColor(), Color::rgb255(0x84, 0x79, 0x9a));
  EXPECT_EQ(detail.valueLabel().textColor(), Color::rgb255(0x3e, 0x2c, 0x5c));
}

// Base of the fixtures below that need the shell deployment's package and edition values. The
// parent's set-up runs first, and a derived fixture that overrides SetUp must call this one.
class ShellFrameTest : public testing::AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    useShellDeployment();
  }
};

class PictureTest : public ShellFrameTest {
 protected:
  // Copies the current device values and changes only the screen scale, so the other values stay
  // as the fixture set them. Call it before the code that reads the scale.
  void useScale(double scale) {
    DeviceValues v = Device::values();
    v.screenScale = scale;
    Device::override(v);
  }
};

TEST_F(PictureTest, ScaleSearchTakesTheNearestPictureThePackageHas) {
  // The files are written to the directory usePackage returns, so the search sees just the set of
  // scales each name is given here.
  std::string pkg = usePackage();
  writeBytes(pkg, "a.png", pngOf(10, 10, {}));
  writeBytes(pkg, "a@3x.png", pngOf(30, 30, {}));
  writeBytes(pkg, "b@2x.png", pngOf(20, 20, {}));
  writeBytes(pkg, "b@3x.png", pngOf(30, 30, {}));
  writeBytes(pkg, "d@2x.png", {1, 2, 3});  // holds no picture: the search goes on
  writeBytes(pkg, "d.png", pngOf(10, 10, {}));
  // JPEG data under a .png name: the picture must be recognised by its content and not by its
  // extension.
  writeBytes(pkg, "e@2x.png", *media::encodeJpeg(*Bitmap::filled(20, 20, {1, 2, 3, 255}), 1.0));
  struct Case {
    double scale;
    const char* name;
    double found;  // 0: none
  };
  // At scale 2 "a" has no @2x file and takes @3x before the plain one, so a larger picture is
  // preferred to a smaller one. At scale 1 "b" has no plain file and takes @2x, the nearer of the
  // two larger ones. "d" passes over its unreadable @2x file and ends at the plain one.
  const Case cases[] = {{2, "a", 3}, {1, "b", 2}, {1, "a", 1}, {3, "b", 3},
                        {2, "c", 0}, {2, "d", 1}, {2, "e", 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(c.scale));
    useScale(c.scale);
    auto img = UIImageSize::imageName(c.name);
    if (c.found == 0) {
      EXPECT_FALSE(img);
      continue;
    }
    ASSERT_TRUE(img);
    EXPECT_EQ(img->scale(), c.found);
    // The pixel sizes were chosen so that each file measures 10 x 10 points at its own scale, for
    // example 30 pixels / 3. A picture loaded with the wrong scale would fail here.
    EXPECT_EQ(img->size(), (Size{10, 10}));
  }
}

// Full red must become 76, about 0.3 of 255, where a plain average of the channels would give 85.
// The second pixel is fully transparent, so only its alpha is checked.
TEST_F(PictureTest, GreyKeepsTransparencyAndWeighsTheChannels) {
  Bitmap bmp = *Bitmap::filled(2, 1, {255, 0, 0, 255});
  bmp.setPixel(1, 0, {0, 0, 255, 0});
  auto grey = UIImageGrayscale::convertToGrayscale(bmp);
  ASSERT_TRUE(grey);
  EXPECT_EQ(grey->pixel(0, 0), (media::Rgba{76, 76, 76, 255}));
  EXPECT_EQ(grey->pixel(1, 0).a, 0);
  // Half a point wide (one pixel at scale 2): a bitmap of no size, so no picture.
  Bitmap half = *Bitmap::filled(1, 1, {255, 0, 0, 255});
  half.scale = 2;
  EXPECT_FALSE(UIImageGrayscale::convertToGrayscale(half));
}

// A 4:3 picture goes into a square, which shows that the proportions are not kept and that no edge
// is left free. A null picture gives no thumbnail.
TEST_F(PictureTest, ThumbnailStretchesToExactlyTheSize) {
  Bitmap bmp = *Bitmap::filled(640, 480, {1, 2, 3, 255});
  auto thumb = UIImageSize::thumbImage(&bmp, Size{100, 100});
  ASSERT_TRUE(thumb);
  EXPECT_EQ(thumb->width, 100);
  EXPECT_EQ(thumb->height, 100);
  EXPECT_FALSE(UIImageSize::thumbImage(nullptr, Size{100, 100}));
}

TEST_F(PictureTest, TintFillsTheShapeAtTheDeviceScale) {
  useScale(2);
  Bitmap bmp = *Bitmap::filled(2, 2, {10, 20, 30, 255});
  // One transparent pixel in an otherwise opaque picture shows that the tint follows the alpha of
  // the source and does not fill the whole rectangle.
  bmp.setPixel(0, 0, {0, 0, 0, 0});
  auto tinted = UIImageSize::imageWithTintColor(bmp, Color::rgb(1, 0, 0));
  ASSERT_TRUE(tinted);
  // The 2 pixel wide source is drawn at device scale 2 and becomes 4 pixels wide. Pixel (3, 3)
  // therefore comes from the opaque source pixel (1, 1), whose own colour is lost, and (0, 0) from
  // the transparent one.
  EXPECT_EQ(tinted->width, 4);
  EXPECT_EQ(tinted->pixel(3, 3), (media::Rgba{255, 0, 0, 255}));
  EXPECT_EQ(tinted->pixel(0, 0).a, 0);
}

TEST_F(PictureTest, FittingEndsEvenWhenTheLimitCannotBeMet) {
  Bitmap bmp = *Bitmap::filled(800, 600, {200, 100, 50, 255});
  // Overwrites every other pixel of every third row with changing colours, because a flat picture
  // would compress so well that the limit below might be met without any work. The casts wrap at
  // 256, so the pattern repeats.
  for (int y = 0; y < 600; y += 3)
    for (int x = 0; x < 800; x += 2)
      bmp.setPixel(x, y, {static_cast<uint8_t>(x), static_cast<uint8_t>(y), 9, 255});
  // This limit is far above what the picture needs, so the result serves as the measure for the
  // fitted one.
  auto big = UIImageSize::fitImageMaxData(bmp, 1e9);
  ASSERT_TRUE(big);
  auto fitted = UIImageSize::fitImageMaxData(bmp, 20000);
  ASSERT_TRUE(fitted);
  EXPECT_LT(fitted->size(), big->size());
  EXPECT_LE(fitted->size(), 20000u);
  auto decoded = media::decodeJpeg(*fitted);
  ASSERT_TRUE(decoded);
  // The width fell from 800 to 320, so the limit is met by reducing the picture and not by JPEG
  // quality alone.
  EXPECT_EQ(decoded->width, 320);
  EXPECT_TRUE(UIImageSize::fitImageMaxData(bmp, 10));  // impossible: still an answer
}

// Goes through three states of the user's file: absent, valid and unreadable. The file is
// rewritten between calls, so the answer has to come from the present file and not from an earlier
// call.
TEST_F(PictureTest, UserPictureFallsBackToThePackagePicture) {
  EXPECT_EQ(UtilsUI::getUserPic()->name(), "user_pic.png");
  writeBytes(Paths::documents(), "userImage.png", pngOf(4, 4, {}));
  EXPECT_EQ(UtilsUI::getUserPic()->name(), "userImage.png");
  writeBytes(Paths::documents(), "userImage.png", {1, 2, 3});
  EXPECT_EQ(UtilsUI::getUserPic()->name(), "user_pic.png");
}

// A text with anything but a plain number in it is refused before the host view is touched. The
// accepted call adds one web view of zero size to the host, which shows nothing on screen, and
// leaves a tel: event in the recorder. The number is the hotline of the shell deployment's edition
// list, so this test depends on the fixture's set-up.
TEST_F(PictureTest, CallsOnlyPlainNumbers) {
  View host(Rect(0, 0, 100, 100));
  EXPECT_FALSE(UtilsUI::sendCall("123;rm", host));
  EXPECT_TRUE(host.subviews().empty());
  UtilsUI::callHotLine(host);
  // Must be an assertion that stops the test, since the next lines read the first subview.
  ASSERT_EQ(host.subviews().size(), 1u);
  EXPECT_EQ(host.subviews()[0]->frame(), Rect(0, 0, 0, 0));
  EXPECT_TRUE(dynamic_cast<web::WebView*>(host.subviews()[0].get()));
  EXPECT_EQ(EventRecorder::ofKind("openURL").back().subject, "tel:400-800-1234");
}

TEST_F(PictureTest, BackButtonItemShortensLongTitles) {
  struct Case {
    std::optional<std::string> title;
    const char* shown;
  };
  // No title gives the standard back text. Four characters are kept whole; five are cut to the
  // first three plus dots. In the last row a cut after three units would fall inside the second
  // emoji, so that emoji is kept whole.
  for (const auto& c : {Case{std::nullopt, "返回"}, Case{std::string("设置中心"), "设置中心"},
                        Case{std::string("我的银行卡"), "我的银..."},
                        Case{std::string("😀😀😀"), "😀😀..."}}) {  // 6 UTF-16 units; no pair split
    auto item = UtilsUI::backButtonWithName(c.title, [] {});
    // The pointer is borrowed from the item's custom view, so the item has to live as long as the
    // button is used.
    auto* button = dynamic_cast<Button*>(item->customView().get());
    ASSERT_TRUE(button);
    EXPECT_EQ(button->currentTitle(), c.shown);
    EXPECT_EQ(button->frame().height(), 29);
  }
}

// A 2 x 1 GIF with three frames shown 0.1, 0.2 and 0.3 s.
media::Bytes threeFrameGif() {
  media::Bytes gif = {'G', 'I', 'F', '8', '9', 'a', 2, 0, 1, 0, 0x80, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0};
  // GIF delays count hundredths of a second, so 10, 20 and 30 add up to 0.6 s. The frames differ
  // in nothing but this delay, which leaves the timing as the only thing that can tell them apart.
  for (uint8_t delay : {10, 20, 30}) {
    const uint8_t frame[] = {0x21, 0xF9, 4, 0, delay, 0, 0, 0, 0x2C, 0,    0, 0,
                             0,    2,    0, 1, 0,     0, 2, 2, 0x04, 0x0A, 0};
    gif.insert(gif.end(), std::begin(frame), std::end(frame));
  }
  gif.push_back(0x3B);
  return gif;
}

TEST_F(PictureTest, GifViewKnowsItsFramesTimesAndSize) {
  writeBytes(Paths::tmp(), "three.gif", threeFrameGif());
  SvGifView view(Point{100, 100}, Paths::join(Paths::tmp(), "three.gif"));
  ASSERT_EQ(view.frames().size(), 3u);
  EXPECT_NEAR(view.totalTime(), 0.6, 1e-9);
  // The 2 x 1 picture is laid out at 0.6 of its pixel size, and the view is centred on the given
  // point instead of having its corner there.
  EXPECT_EQ(view.frame().size, (Size{1.2, 0.6}));
  EXPECT_EQ(view.center(), (Point{100, 100}));
  view.startGif();
  // This reference points into the view's animations, which stopGif empties, so it must not be
  // read after that call.
  const auto& anim = view.animations().at("gifAnimation");
  // The key times are the starts of the frames as parts of the whole: 0, 0.1 / 0.6 and (0.1 + 0.2)
  // / 0.6. The last delay appears only in the total duration.
  ASSERT_EQ(anim.keyTimes.size(), 3u);
  EXPECT_NEAR(anim.keyTimes[0], 0, 1e-9);
  EXPECT_NEAR(anim.keyTimes[1], 1.0 / 6, 1e-9);
  EXPECT_NEAR(anim.keyTimes[2], 0.5, 1e-9);
  EXPECT_NEAR(anim.duration, 0.6, 1e-9);
  EXPECT_TRUE(view.hasContents());
  view.stopGif();
  EXPECT_TRUE(view.animations().empty());
  EXPECT_FALSE(view.hasContents());

  // A file with only the first three letters of the signature gives a view without frames and
  // without size, not a failure.
  writeBytes(Paths::tmp(), "bad.gif", {'G', 'I', 'F'});
  SvGifView bad(Point{0, 0}, Paths::join(Paths::tmp(), "bad.gif"));
  EXPECT_TRUE(bad.frames().empty());
  EXPECT_EQ(bad.frame().size, (Size{0, 0}));
}

TEST(DownloadBarTest, ExpectedSizeAndResumeRange) {
  struct Case {
    std::map<std::string, std::string> headers;
    int64_t expected;
  };
  // The total after the slash of content-range wins over content-length, which for a resumed
  // transfer counts only the piece: 1000 and not 500. With neither header, or with a total that is
  // no number, the size is unknown and reported as -1.
  const Case cases[] = {
      {{{"content-range", "bytes 0-499/1000"}, {"content-length", "500"}}, 1000},
      {{{"content-length", "2048"}}, 2048},
      {{}, -1},
      {{{"content-range", "bytes */x"}}, -1},
  };
  for (const auto& c : cases) EXPECT_EQ(UIDownloadBar::expectedSizeFromHeaders(c.headers), c.expected);
  // With 500 bytes held, numbered 0 to 499, the next one needed is number 500. The open end asks
  // for all the rest.
  EXPECT_EQ(UIDownloadBar::rangeHeader(500), "bytes=500-");
}

// A failed connection gets the bar's own domain, code and fixed text, and the message of the
// network layer is dropped. The other kinds keep their message under NSURLErrorDomain, with a code
// that depends on the kind.
TEST(DownloadBarTest, OnlyANoConnectionFailureIsTheBarsOwnError) {
  using K = platform::net::HttpErrorKind;
  struct Case {
    platform::net::HttpError error;
    const char* domain;
    int code;
    const char* description;
  } cases[] = {
      {{K::ConnectionFailed, "refused"}, "UIDownloadBar Error", 1, "NSURLConnection Failed"},
      {{K::TimedOut, "timed out after 5 s"}, "NSURLErrorDomain", -1001, "timed out after 5 s"},
      {{K::TlsFailed, "bad certificate"}, "NSURLErrorDomain", -1200, "bad certificate"},
      {{K::ReplyLost, "reset"}, "NSURLErrorDomain", -1005, "reset"},
  };
  for (const auto& c : cases) {
    auto f = UIDownloadBar::failureFor(c.error);
    EXPECT_EQ(f.domain, c.domain);
    EXPECT_EQ(f.code, c.code);
    EXPECT_EQ(f.description, c.description);
  }
}

// The tests of this fixture share one HTTP client, so each installs its own in-process server
// before it starts a transfer.
class DownloadBarRun : public ShellFrameTest {};

// A whole download through the in-process network: what the delegate hears and the data kept.
TEST_F(DownloadBarRun, ReportsItsDataAndItsEnd) {
  struct Recorder : UIDownloadBarDelegate {
    std::vector<std::string> finished;
    int updates = 0;
    void downloadBarUpdated(UIDownloadBar&) override { ++updates; }
    void downloadBar_didFinishWithData_suggestedFilename(UIDownloadBar&, const std::string& data,
                                                         const std::string& name) override {
      // Name and data are joined into one text so that a single comparison checks both, and the
      // list shows how often the end was reported.
      finished.push_back(name + ":" + data);
    }
  };
  // The suggested name is the last part of the path: a slash inside the query must not count, and
  // a slash at the end of the path is passed over, which gives "files". Without a known length the
  // percentage stays at 0, although the transfer still ends and delivers its body.
  struct Case {
    const char* name;
    std::map<std::string, std::string> headers;
    double percent;
    const char* url = "http://dl.lumo.test/files/app.zip?v=2";
    const char* suggested = "app.zip";
  } cases[] = {
      {"sized", {{"content-length", "4"}}, 100},
      {"identity encoding counts as finished and keeps its body", {{"transfer-encoding", "Identity"}}, 0},
      {"a slash in the query", {{"content-length", "4"}}, 100, "http://dl.lumo.test/files/app.zip?from=a/b"},
      {"a path ending in a slash", {{"content-length", "4"}}, 100, "http://dl.lumo.test/files/", "files"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    net::HttpClient::shared().useInProcessServer(
        [&](const net::HttpRequest&, net::HttpClient::Answer answer) {
          answer(net::HttpResponse{200, c.headers, "abcd", ""});
        });
    Recorder r;
    // Creating the bar starts the transfer; no further call is needed. The recorder is declared
    // first so that it outlives the bar that reports to it.
    UIDownloadBar bar(c.url, Rect(0, 0, 200, 10), 30, &r);
    // The reports arrive through the main loop, so it has to run before anything can be checked.
    ASSERT_TRUE(testing::runMainLoopUntil([&] { return !r.finished.empty(); }));
    EXPECT_EQ(r.finished, std::vector<std::string>{std::string(c.suggested) + ":abcd"});
    // The body comes in one piece, hence one update.
    EXPECT_EQ(r.updates, 1);
    EXPECT_EQ(bar.percentComplete(), c.percent);
  }
}

// Stopped, the next data is dropped; continued, the rest is asked for from the bytes held and
// appended to them.
TEST_F(DownloadBarRun, StopsAndContinuesFromWhatItHolds) {
  struct Recorder : UIDownloadBarDelegate {
    std::vector<std::string> finished;
    void downloadBar_didFinishWithData_suggestedFilename(UIDownloadBar&, const std::string& data,
                                                         const std::string&) override {
      finished.push_back(data);
    }
  } r;
  // Collects the Range header of each request, with an empty text for a request that has none.
  std::vector<std::string> ranges;
  net::HttpClient::shared().useInProcessServer(
      [&](const net::HttpRequest& request, net::HttpClient::Answer answer) {
        std::string range;
        for (const auto& [name, value] : request.headers)
          if (name == "Range") range = value;
        ranges.push_back(range);
        // The first request gets bytes 0 to 3 of 8 and a request with a range gets the other four,
        // so joining them wrongly would show in the text.
        if (range.empty())
          answer(net::HttpResponse{200, {{"content-range", "bytes 0-3/8"}}, "abcd", ""});
        else
          answer(net::HttpResponse{206, {{"content-range", "bytes 4-7/8"}}, "efgh", ""});
      });
  UIDownloadBar bar("http://dl.lumo.test/app.zip", Rect(0, 0, 200, 10), 30, &r);
  ASSERT_TRUE(testing::runMainLoopUntil([&] { return !r.finished.empty(); }));
  // The transfer has ended, but 4 of the 8 bytes named by the server are held, which gives 50 and
  // not 100.
  EXPECT_EQ(bar.percentComplete(), 50);

  // The first stop and continue send a second request from byte 4. The second stop comes before
  // the main loop runs, so the answer to that request finds the bar stopped.
  bar.forceStop();
  bar.forceContinue();
  bar.forceStop();  // the piece that arrives now is dropped
  // A dropped piece makes no report to the delegate, so the wait watches the client's open
  // requests instead.
  ASSERT_TRUE(testing::runMainLoopUntil([&] { return net::HttpClient::shared().inFlight() == 0; }));
  EXPECT_EQ(bar.receivedData(), "abcd");
  EXPECT_EQ(r.finished.size(), 1u);

  bar.forceContinue();
  ASSERT_TRUE(testing::runMainLoopUntil([&] { return r.finished.size() == 2; }));
  // The last two ranges are equal because the dropped piece added nothing to the four bytes held.
  EXPECT_EQ(ranges, (std::vector<std::string>{"", "bytes=4-", "bytes=4-"}));
  EXPECT_EQ(r.finished.back(), "abcdefgh");
  EXPECT_EQ(bar.percentComplete(), 100);
}

// Stopped and continued before the stopped transfer brought anything: only the new transfer's
// bytes are kept, once.
TEST_F(DownloadBarRun, ContinuedBeforeTheStoppedPieceArrivesKeepsOneCopy) {
  struct Recorder : UIDownloadBarDelegate {
    std::vector<std::string> finished;
    void downloadBar_didFinishWithData_suggestedFilename(UIDownloadBar&, const std::string& data,
                                                         const std::string&) override {
      finished.push_back(data);
    }
  } r;
  // This server ignores the range and sends all eight bytes to every request, so a bar that also
  // kept the stopped transfer's answer would hold sixteen.
  net::HttpClient::shared().useInProcessServer([&](const net::HttpRequest&, net::HttpClient::Answer answer) {
    answer(net::HttpResponse{200, {{"content-length", "8"}}, "abcdefgh", ""});
  });
  UIDownloadBar bar("http://dl.lumo.test/app.zip", Rect(0, 0, 200, 10), 30, &r);
  bar.forceStop();
  bar.forceContinue();
  // Nothing has been received yet, so the continued request asks from byte 0.
  EXPECT_EQ(bar.downloadRequest().headers.back(), (std::pair<std::string, std::string>{"Range", "bytes=0-"}));
  ASSERT_TRUE(testing::runMainLoopUntil([&] { return net::HttpClient::shared().inFlight() == 0; }));
  EXPECT_EQ(r.finished, std::vector<std::string>{"abcdefgh"});
  EXPECT_EQ(bar.receivedData(), "abcdefgh");
  EXPECT_EQ(bar.percentComplete(), 100);
}

// The image view's picture from an address is read afresh at every call: a picture that changed
// on the server shows changed, and data that is no picture leaves the view without one.
TEST_F(DownloadBarRun, ImageViewShowsWhatTheAddressHoldsNow) {
  // The server captures this text by reference, so each round of the loop changes what the same
  // address returns.
  std::string body;
  net::HttpClient::shared().useInProcessServer([&](const net::HttpRequest&, net::HttpClient::Answer answer) {
    answer(net::HttpResponse{200, {}, body, ""});
  });
  auto asText = [](const media::Bytes& b) { return std::string(b.begin(), b.end()); };
  const struct {
    const char* name;
    std::string body;
    std::optional<Size> size;
  } cases[] = {
      {"a picture", asText(pngOf(2, 2, {1, 2, 3, 255})), Size{2, 2}},
      {"the same address, changed", asText(pngOf(3, 1, {1, 2, 3, 255})), Size{3, 1}},
      {"no picture", "<html>gone</html>", std::nullopt},
  };
  auto view = std::make_shared<ImageView>();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    body = c.body;
    // The wait below ends when the view has no picture or one that carries its data. This plain
    // white picture carries none, so the result of an earlier round cannot end the wait too soon.
    view->setImage(Image::withColor(Color::white()));
    UIImageViewAsy::setImageWithURLString(view, "http://img.lumo.test/head.png");
    ASSERT_TRUE(testing::runMainLoopUntil([&] { return !view->image() || view->image()->data(); }));
    if (c.size) {
      ASSERT_TRUE(view->image());
      EXPECT_EQ(view->image()->size(), *c.size);
    } else {
      EXPECT_FALSE(view->image());
    }
  }
}

class EditionTest : public ShellFrameTest {};

TEST_F(EditionTest, ValuesComeFromThePackageListAndNothingHasADefault) {
  EXPECT_EQ(OEM::valueFor("englishName"), "lumo");
  EXPECT_EQ(OEM::valueFor("hotline"), "400-800-1234");
  EXPECT_EQ(OEM::valueFor("no such key"), std::nullopt);
  // Counts the entries of the shell deployment's edition list, so adding or removing a key there
  // means changing this number.
  EXPECT_EQ(OEM::alldata().size(), 8u);

  // The list as the package holds it: absent, or with a value that is not a text.
  const std::string pkg = usePackage();
  const auto plist = [](const char* body) {
    return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>") + body +
           "</dict></plist>";
  };
  // The data field tells whether a dictionary was read at all, which separates a missing list from
  // a list whose hotline has the wrong type. A number is not turned into text: the integer row
  // gives no hotline although the key exists.
  struct Case {
    const char* name;
    std::optional<std::string> file;
    std::optional<std::string> hotline;
    bool data;
  } cases[] = {
      {"missing file", std::nullopt, std::nullopt, false},
      {"number", plist("<key>hotline</key><integer>4008001234</integer>"), std::nullopt, true},
      {"text", plist("<key>hotline</key><string>95500</string>"), "95500", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the file of the row before. The result is ignored because there may be none.
    std::remove(Paths::join(pkg, "OEM.plist").c_str());
    if (c.file) writeFile(pkg, "OEM.plist", *c.file);
    // A newly made OEM reads the list from the package, and its data is handed to the shared
    // instance that the static calls answer from. Without this the shared instance could still
    // answer with the values of the row before.
    OEM::shareInstance().setData(OEM().data());
    EXPECT_EQ(OEM::valueFor("hotline"), c.hotline);
    EXPECT_EQ(OEM::alldata().isDict(), c.data);
  }
}

// The names are compared exactly: the upper-case row gets neither rule. The two rules are
// independent, since the wallet edition has its own user agent but does not hide the purpose.
TEST_F(EditionTest, EditionRulesFollowTheEditionName) {
  struct Case {
    const char* name;
    bool hidesPayPurpose;
    bool ownUserAgent;
  } cases[] = {{"lumo", false, false},        {"lumopos", true, false},    {"lumoshop", true, false},
               {"lumomerchant", true, false}, {"lumowallet", false, true}, {"LUMOPOS", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OEM::shareInstance().setData(Value::dict({{"englishName", Value(c.name)}}));
    EXPECT_EQ(OEM::editionHidesPayPurpose(), c.hidesPayPurpose);
    EXPECT_EQ(OEM::editionWebUserAgent().has_value(), c.ownUserAgent);
  }
  // A key of its own no longer decides it.
  OEM::shareInstance().setData(Value::dict({{"englishName", Value("lumo")}, {"hidePayPurpose", Value("1")}}));
  EXPECT_FALSE(OEM::editionHidesPayPurpose());
}

// Unlike the missing file row above, nothing is set on the shared instance here, so the static
// calls themselves must find the list gone. The data is then null and not an empty dictionary.
TEST_F(EditionTest, MissingListAnswersNothing) {
  std::string pkg = usePackage();
  std::remove(Paths::join(pkg, "OEM.plist").c_str());
  EXPECT_EQ(OEM::valueFor("englishName"), std::nullopt);
  EXPECT_TRUE(OEM::alldata().isNull());
}

}  // namespace
}  // namespace lumo
