#pragma once
// The phone's picture sources as a stand-in: the photo library (always there) and the front and
// rear cameras (there unless switched off). A picture picker on screen waits for the person's
// answer: a picture file they choose (`photo FILE` in the terminal, or a test), or a cancel.
// One picker waits at a time; answers arrive on the main loop. A live camera capture (a scanner's
// preview) sees the pictures put before the camera (`scan FILE`); the newest open capture gets
// them, on the main loop. Main thread only.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/media/Bitmap.h"
#include "platform/media/ImageCodec.h"

namespace lumo::platform::media {

// The values of the platform's source types.
enum class PickerSourceType { PhotoLibrary = 0, Camera = 1, SavedPhotosAlbum = 2 };
enum class CameraDevice { Rear, Front };

// What the picker hands back (the platform's information dictionary).
struct PickedImage {
  std::string mediaType = "public.image";
  Bitmap originalImage;
  Bitmap editedImage;  // the picture after the picker's editing (whole picture: no crop here)
  std::string file;    // where the person took it from
};

// The size a picked picture is decoded to cover at least, where the format allows a reduced
// scale (a larger JPEG at 1/2 .. 1/8, as phones do): the largest any screen makes of a picked
// picture is the identity photos' 1000 pixels a side.
inline constexpr Fit kPickerFit{1000, 1000};

class ImagePickerDevice {
 public:
  using Answer = std::function<void(std::optional<PickedImage>)>;  // nullopt: cancelled

  static bool isSourceTypeAvailable(PickerSourceType source);
  static bool isCameraDeviceAvailable(CameraDevice camera);
  static void setCameraAvailable(bool available);

  // A picker shown on screen asks for the person's answer (a new ask replaces one still waiting,
  // which is then cancelled).
  static void waitForChoice(PickerSourceType source, Answer answer);
  static bool isWaiting();
  static std::optional<PickerSourceType> waitingSource();
  // The person's side. choose() reads and decodes the picture file (PNG, JPEG or GIF); false with
  // the reason when no picker waits, the source is not available or the file is no picture.
  static bool choose(const std::string& file, std::string* error = nullptr);
  static bool cancel(std::string* error = nullptr);

  // The saved-photos album: a folder of the application home ("Media/DCIM"), pictures named
  // IMG_0001.png, IMG_0002.png ... Writes a PNG there and returns its path; nullopt with the
  // reason when the bytes are no PNG or the file cannot be written.
  static std::string savedPhotosAlbumFolder();
  static std::optional<std::string> writeToSavedPhotosAlbum(const Bytes& png, std::string* error = nullptr);
  // Live capture. startCapture opens one (the id to stop it with); frames reach `onFrame` until
  // it is stopped. A frame posted before the stop is dropped.
  using Frame = std::function<void(const Bitmap&)>;
  static uint64_t startCapture(CameraDevice camera, Frame onFrame);
  static void stopCapture(uint64_t id);
  static bool isCapturing();
  // The person's side: the picture file held before the camera. False with the reason when no
  // capture is open, the camera is off or the file is no picture.
  static bool showToCamera(const std::string& file, std::string* error = nullptr);
};

}  // namespace lumo::platform::media
