#include "platform/media/ImagePickerDevice.h"

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>

#include "platform/core/BackgroundWork.h"
#include "platform/core/Dispatch.h"
#include "platform/core/Log.h"
#include "platform/core/Paths.h"
#include "platform/core/RunLoop.h"
#include "platform/core/Singletons.h"
#include "platform/core/UserDefaults.h"
#include "platform/media/ImageCodec.h"
#include "platform/media/QrCode.h"

namespace lumo::platform::media {

namespace {

constexpr const char* kTag = "ImagePicker";
constexpr const char* kNoPicture = "not a picture that can be read (PNG, JPEG or GIF)";

struct State {
  bool camera = true;
  std::optional<PickerSourceType> source;
  ImagePickerDevice::Answer answer;
  ImagePickerDevice::Refused refused;
  uint64_t choice = 0;                                    // the choice being decoded for the picker (0: none)
  std::map<uint64_t, ImagePickerDevice::Frame> captures;  // by id: the newest is the last
};

State& state() {
  static State* s = [] {
    auto* p = new State;
    Singletons::registerReset("media.ImagePicker", [p] { *p = State{}; });
    return p;
  }();
  return *s;
}

void fail(std::string* error, const char* reason) {
  if (error) *error = reason;
}

// Hands the answer over on the main loop, after the person's command has finished.
void deliver(std::optional<PickedImage> picked) {
  auto& s = state();
  auto answer = std::move(s.answer);
  s.answer = nullptr;
  s.refused = nullptr;
  s.choice = 0;
  s.source.reset();
  if (answer)
    RunLoop::main().post([answer = std::move(answer), picked = std::move(picked)] { answer(picked); });
}

// Numbers the pictures handed to a worker, over resets too: a picture decoded for a choice or a
// capture that is gone is handed to nobody.
std::atomic<uint64_t> gNextChoice{1};

// Whether the picture file the person holds up can be taken: the camera on where it needs it, the
// file there and of a picture format by its first bytes (the rest is read with the decode, off the
// command); false with the reason.
bool canTake(const std::string& file, bool needsCamera, std::string* error) {
  if (needsCamera && !state().camera) {
    fail(error, "the camera is off (camera on)");
    return false;
  }
  auto head = readFileBytes(file, 16);
  if (!head || sniffFormat(*head) == ImageFormat::Unknown) {
    fail(error, kNoPicture);
    return false;
  }
  return true;
}

// Reads and decodes the picture on a worker at the size the screens need, then hands it (null when
// it cannot be read or decoded, the codec's reason in the log) to `then` on the main loop.
void decodeThen(const std::string& file, std::function<void(std::shared_ptr<const Bitmap>)> then) {
  BackgroundWork::begin();
  GlobalQueue::async([file, then = std::move(then)]() mutable {
    std::shared_ptr<const Bitmap> picture;
    if (auto data = readPictureFile(file)) {
      if (auto bitmap = decodeImage(*data, scaleFromFileName(file), kPickerFit))
        picture = std::make_shared<const Bitmap>(std::move(*bitmap));
    }  // the file's bytes go before the picture is handed on
    if (!picture) LOG_WARN(kTag, "{}: {}", file, kNoPicture);
    RunLoop::main().post([then = std::move(then), picture = std::move(picture)] { then(picture); });
    BackgroundWork::end();
  });
}

}  // namespace

bool ImagePickerDevice::isSourceTypeAvailable(PickerSourceType source) {
  return source != PickerSourceType::Camera || state().camera;
}

bool ImagePickerDevice::isCameraDeviceAvailable(CameraDevice) {
  return state().camera;
}

void ImagePickerDevice::setCameraAvailable(bool available) {
  state().camera = available;
}

void ImagePickerDevice::waitForChoice(PickerSourceType source, Answer answer, Refused refused) {
  if (state().answer) deliver(std::nullopt);
  state().source = source;
  state().answer = std::move(answer);
  state().refused = std::move(refused);
}

bool ImagePickerDevice::isWaiting() {
  return static_cast<bool>(state().answer);
}

std::optional<PickerSourceType> ImagePickerDevice::waitingSource() {
  return state().source;
}

bool ImagePickerDevice::choose(const std::string& file, std::string* error) {
  auto& s = state();
  if (!s.answer) {
    fail(error, "no picture picker is open");
    return false;
  }
  if (!canTake(file, *s.source == PickerSourceType::Camera, error)) return false;
  const uint64_t choice = gNextChoice++;
  s.choice = choice;
  decodeThen(file, [choice, file](std::shared_ptr<const Bitmap> picture) {
    auto& now = state();
    if (now.choice != choice || !now.answer) return;  // replaced, cancelled or answered meanwhile
    if (!picture) {
      now.choice = 0;
      if (auto refused = now.refused) refused(file, kNoPicture);
      return;
    }
    PickedImage picked;
    picked.picture = std::move(picture);
    picked.file = file;
    deliver(std::move(picked));
  });
  return true;
}

uint64_t ImagePickerDevice::startCapture(CameraDevice, Frame onFrame) {
  auto& s = state();
  const uint64_t id = gNextChoice++;
  s.captures.emplace(id, std::move(onFrame));
  return id;
}

void ImagePickerDevice::stopCapture(uint64_t id) {
  state().captures.erase(id);
}

bool ImagePickerDevice::isCapturing() {
  return !state().captures.empty();
}

bool ImagePickerDevice::showToCamera(const std::string& file, std::string* error) {
  auto& s = state();
  if (s.captures.empty()) {
    fail(error, "no camera preview is open");
    return false;
  }
  if (!canTake(file, true, error)) return false;
  const uint64_t id = s.captures.rbegin()->first;
  decodeThen(file, [id](std::shared_ptr<const Bitmap> picture) {
    auto& now = state();
    auto it = now.captures.find(id);
    if (!picture || it == now.captures.end()) return;
    auto onFrame = it->second;  // the capture may stop while it looks
    onFrame(*picture);
  });
  return true;
}

bool ImagePickerDevice::readCode(const std::string& file, CodeRead read, std::string* error) {
  if (!canTake(file, false, error)) return false;
  BackgroundWork::begin();
  GlobalQueue::async([file, read = std::move(read)]() mutable {
    bool picture = false;
    std::optional<std::string> code;
    if (auto data = readPictureFile(file)) {
      if (auto bitmap = decodeImage(*data, scaleFromFileName(file), kPickerFit)) {
        picture = true;
        code = QrCode::decode(*bitmap);
      }
    }
    if (!picture) LOG_WARN(kTag, "{}: {}", file, kNoPicture);
    RunLoop::main().post([read = std::move(read), picture, code = std::move(code)] { read(picture, code); });
    BackgroundWork::end();
  });
  return true;
}

bool ImagePickerDevice::cancel(std::string* error) {
  if (!state().answer) {
    fail(error, "no picture picker is open");
    return false;
  }
  deliver(std::nullopt);  // a picture still decoding for it is handed to nobody
  return true;
}

std::string ImagePickerDevice::savedPhotosAlbumFolder() {
  return Paths::join(Paths::join(Paths::home(), "Media"), "DCIM");
}

std::optional<std::string> ImagePickerDevice::writeToSavedPhotosAlbum(const Bytes& png, std::string* error) {
  auto fail = [error](const std::string& why) -> std::optional<std::string> {
    if (error) *error = why;
    return std::nullopt;
  };
  if (!decodePng(png)) return fail("not a PNG picture");
  const std::string folder = savedPhotosAlbumFolder();
  if (!Paths::ensureDir(folder)) return fail("cannot create " + folder);
  for (int n = 1; n < 100000; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "IMG_%04d.png", n);
    const std::string path = Paths::join(folder, name);
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) continue;
    if (!writeFileAtomically(path, std::string_view(reinterpret_cast<const char*>(png.data()), png.size())))
      return fail("cannot write " + path);
    return path;
  }
  return fail("the album is full");
}

}  // namespace lumo::platform::media
