#include "platform/media/ImagePickerDevice.h"

#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <mutex>

#include "platform/core/Paths.h"
#include "platform/core/RunLoop.h"
#include "platform/core/Singletons.h"
#include "platform/core/UserDefaults.h"
#include "platform/media/ImageCodec.h"

namespace lumo::platform::media {

namespace {

struct State {
  bool camera = true;
  std::optional<PickerSourceType> source;
  ImagePickerDevice::Answer answer;
  std::map<uint64_t, ImagePickerDevice::Frame> captures;  // by id: the newest is the last
  uint64_t nextCapture = 1;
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
  s.source.reset();
  if (answer)
    RunLoop::main().post([answer = std::move(answer), picked = std::move(picked)] { answer(picked); });
}

// The picture file the person holds up, read; nullopt with the reason when it needs the camera
// and the camera is off, or when it is no picture.
std::optional<Bitmap> readPicture(const std::string& file, bool needsCamera, std::string* error) {
  if (needsCamera && !state().camera) {
    fail(error, "the camera is off (camera on)");
    return std::nullopt;
  }
  auto bitmap = decodeImageFile(file, kPickerFit);
  if (!bitmap) fail(error, "not a picture that can be read (PNG, JPEG or GIF)");
  return bitmap;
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

void ImagePickerDevice::waitForChoice(PickerSourceType source, Answer answer) {
  if (state().answer) deliver(std::nullopt);
  state().source = source;
  state().answer = std::move(answer);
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
  auto bitmap = readPicture(file, *s.source == PickerSourceType::Camera, error);
  if (!bitmap) return false;
  PickedImage picked;
  picked.originalImage = *bitmap;
  picked.editedImage = std::move(*bitmap);
  picked.file = file;
  deliver(std::move(picked));
  return true;
}

uint64_t ImagePickerDevice::startCapture(CameraDevice, Frame onFrame) {
  auto& s = state();
  uint64_t id = s.nextCapture++;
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
  auto bitmap = readPicture(file, true, error);
  if (!bitmap) return false;
  uint64_t id = s.captures.rbegin()->first;
  RunLoop::main().post([id, picture = std::move(*bitmap)] {
    auto& now = state();
    auto it = now.captures.find(id);
    if (it == now.captures.end()) return;
    auto onFrame = it->second;  // the capture may stop while it looks
    onFrame(picture);
  });
  return true;
}

bool ImagePickerDevice::cancel(std::string* error) {
  if (!state().answer) {
    fail(error, "no picture picker is open");
    return false;
  }
  deliver(std::nullopt);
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
