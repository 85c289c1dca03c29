#include "platform/media/ImagePickerDevice.h"

#include <sys/stat.h>

#include <cstdio>
#include <mutex>

#include "platform/core/Paths.h"
#include "platform/core/RunLoop.h"
#include "platform/core/UserDefaults.h"
#include "platform/core/Singletons.h"
#include "platform/media/ImageCodec.h"

namespace lumo::platform::media {

namespace {

struct State {
  bool camera = true;
  std::optional<PickerSourceType> source;
  ImagePickerDevice::Answer answer;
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
  if (answer) RunLoop::main().post([answer = std::move(answer), picked = std::move(picked)] { answer(picked); });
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
  if (!isSourceTypeAvailable(*s.source)) {
    fail(error, "the camera is off (camera on)");
    return false;
  }
  auto bitmap = decodeImageFile(file);
  if (!bitmap) {
    fail(error, "not a picture that can be read (PNG, JPEG or GIF)");
    return false;
  }
  PickedImage picked;
  picked.originalImage = *bitmap;
  picked.editedImage = std::move(*bitmap);
  picked.file = file;
  deliver(std::move(picked));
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
