#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Clock.h"
#include "platform/core/Paths.h"
#include "platform/media/ImageCodec.h"
#include "platform/media/ImagePickerDevice.h"
#include "platform/media/QrCode.h"
#include "support/LumoTest.h"

using namespace lumo::platform;
using namespace lumo::platform::media;

namespace {

class ImagePickerDeviceTest : public lumo::testing::LumoTest {
 protected:
  // A file of `bytes` in the test's home.
  static std::string file(const std::string& name, const Bytes& bytes) {
    const std::string path = Paths::home() + "/" + name;
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  void waitForChoice() {
    ImagePickerDevice::waitForChoice(
        PickerSourceType::PhotoLibrary,
        [this](std::optional<PickedImage> picked) { answers.push_back(std::move(picked)); },
        [this](const std::string& file, const std::string& reason) {
          refusals.push_back(file + ": " + reason);
        });
  }
  std::vector<std::optional<PickedImage>> answers;
  std::vector<std::string> refusals;
};

}  // namespace

// The picture chosen is decoded on a worker: the command that chose it is over before the picker
// has it, and the picker takes it on the main loop, at the size the screens need, held once.
TEST_F(ImagePickerDeviceTest, APictureIsDecodedOffTheCommandAndHeldOnce) {
  const std::string wide = file("wide.png", *encodePng(*Bitmap::filled(2400, 2200, {10, 20, 30, 255})));
  waitForChoice();
  std::string error;
  ASSERT_TRUE(ImagePickerDevice::choose(wide, &error)) << error;
  EXPECT_TRUE(answers.empty());
  EXPECT_TRUE(ImagePickerDevice::isWaiting());
  Clock::runUntilIdle();
  ASSERT_EQ(answers.size(), 1u);
  ASSERT_TRUE(answers[0]);
  const PickedImage& picked = *answers[0];
  EXPECT_EQ(picked.file, wide);
  EXPECT_EQ(picked.originalImage().width, 1200);  // covers kPickerFit at 1/2
  EXPECT_EQ(picked.originalImage().height, 1100);
  EXPECT_EQ(picked.originalImage().pixel(7, 7), (Rgba{10, 20, 30, 255}));
  EXPECT_EQ(&picked.originalImage(), &picked.editedImage());
  EXPECT_FALSE(ImagePickerDevice::isWaiting());
  EXPECT_TRUE(refusals.empty());
}

// What cannot be read is told: a file of no picture format at once, a damaged picture once its
// decode fails (the picker waits on for another). A newer choice or a cancel made while a picture
// decodes replaces it.
TEST_F(ImagePickerDeviceTest, APictureThatCannotBeReadIsToldAndTheLastChoiceCounts) {
  const std::string good = file("good.png", *encodePng(*Bitmap::filled(40, 30, {1, 2, 3, 255})));
  Bytes cut = *encodePng(*Bitmap::filled(400, 300, {1, 2, 3, 255}));
  cut.resize(60);  // its header, then the data ends
  const std::string damaged = file("damaged.png", cut);
  const std::string text = file("notes.png", Bytes{'h', 'e', 'l', 'l', 'o'});
  waitForChoice();
  std::string error;
  EXPECT_FALSE(ImagePickerDevice::choose(text, &error));
  EXPECT_EQ(error, "not a picture that can be read (PNG, JPEG or GIF)");
  EXPECT_FALSE(ImagePickerDevice::choose(Paths::home() + "/missing.png", &error));

  ASSERT_TRUE(ImagePickerDevice::choose(damaged, &error)) << error;
  Clock::runUntilIdle();
  EXPECT_TRUE(answers.empty());
  EXPECT_EQ(refusals,
            std::vector<std::string>{damaged + ": not a picture that can be read (PNG, JPEG or GIF)"});
  ASSERT_TRUE(ImagePickerDevice::isWaiting());

  // Two choices in a row: the picker takes the last.
  ASSERT_TRUE(ImagePickerDevice::choose(damaged));
  ASSERT_TRUE(ImagePickerDevice::choose(good));
  Clock::runUntilIdle();
  ASSERT_EQ(answers.size(), 1u);
  ASSERT_TRUE(answers[0]);
  EXPECT_EQ(answers[0]->file, good);
  EXPECT_EQ(refusals.size(), 1u);

  // A cancel while the picture decodes: the picker is answered with the cancel alone.
  answers.clear();
  waitForChoice();
  ASSERT_TRUE(ImagePickerDevice::choose(good));
  ASSERT_TRUE(ImagePickerDevice::cancel());
  Clock::runUntilIdle();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_FALSE(answers[0]);
}

// With no preview open the scanner reads the code a picture holds off the command too: nothing is
// handed over before the command is over, then the code (or none) on the main loop; a damaged
// picture is told as one; a file of no picture format is refused at once.
TEST_F(ImagePickerDeviceTest, TheScannerReadsAPicturesCodeOffTheCommand) {
  Bytes cut = *encodePng(*Bitmap::filled(400, 300, {1, 2, 3, 255}));
  cut.resize(60);
  const struct {
    const char* name;
    Bytes bytes;
    bool picture;
    std::optional<std::string> code;
  } cases[] = {
      {"code.png", *encodePng(*QrCode::encode("lumo 扫码", 300)), true, "lumo 扫码"},
      {"blank.png", *encodePng(*Bitmap::filled(100, 100, {255, 255, 255, 255})), true, std::nullopt},
      {"cut.png", cut, false, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::pair<bool, std::optional<std::string>>> read;
    std::string error;
    ASSERT_TRUE(ImagePickerDevice::readCode(
        file(c.name, c.bytes),
        [&](bool picture, std::optional<std::string> code) { read.emplace_back(picture, code); }, &error))
        << error;
    EXPECT_TRUE(read.empty());
    Clock::runUntilIdle();
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0].first, c.picture);
    EXPECT_EQ(read[0].second, c.code);
  }
  std::string error;
  EXPECT_FALSE(ImagePickerDevice::readCode(
      file("notes.png", Bytes{'h', 'i'}), [](bool, std::optional<std::string>) {}, &error));
  EXPECT_EQ(error, "not a picture that can be read (PNG, JPEG or GIF)");
}
