#pragma once
// The phone's picture sources as a stand-in: the photo library (always there) and the front and
// rear cameras (there unless switched off). A picture picker on screen waits for the person's
// answer: a picture file they choose (`photo FILE` in the terminal, or a test), or a cancel.
// One picker waits at a time; answers arrive on the main loop. A live camera capture (a scanner's
// preview) sees the pictures put before the camera (`scan FILE`); the newest open capture gets
// them, on the main loop; with none open, the code a picture holds is read. A picture is decoded on a worker,
// never on the main loop (a picture that takes long to decode holds neither the screen nor the command's
// prompt): the picker or the capture takes it when it is ready. Counted as background work
// (platform/core/BackgroundWork.h), as the screens' pictures from a server are. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/media/Bitmap.h"
#include "platform/media/ImageCodec.h"

namespace lumo::platform::media {

// The values of the platform's source types.
enum class PickerSourceType { PhotoLibrary = 0, Camera = 1, SavedPhotosAlbum = 2 };
enum class CameraDevice { Rear, Front };

// What the picker hands back (the platform's information dictionary). The picture is decoded at
// the size the screens need (kPickerFit) and held once: the original and the edited picture are
// the same (no crop here), so no copy of it is made.
struct PickedImage {
  std::string mediaType = "public.image";
  std::shared_ptr<const Bitmap> picture;
  std::string file;  // where the person took it from

  const Bitmap& originalImage() const { return *picture; }
  const Bitmap& editedImage() const { return *picture; }  // after the picker's editing
};

// The size a picked picture is decoded to cover at least, where the format allows a reduced
// scale (a larger JPEG at 1/2 .. 1/8, as phones do): the largest any screen makes of a picked
// picture is the identity photos' 1000 pixels a side.
inline constexpr Fit kPickerFit{1000, 1000};

class ImagePickerDevice {
 public:
  using Answer = std::function<void(std::optional<PickedImage>)>;  // nullopt: cancelled
  // A picture chosen that could not be decoded (the picker waits on): its file and the reason.
  using Refused = std::function<void(const std::string& file, const std::string& reason)>;

  static bool isSourceTypeAvailable(PickerSourceType source);
  static bool isCameraDeviceAvailable(CameraDevice camera);
  static void setCameraAvailable(bool available);

  // A picker shown on screen asks for the person's answer (a new ask replaces one still waiting,
  // which is then cancelled).
  static void waitForChoice(PickerSourceType source, Answer answer, Refused refused = nullptr);
  static bool isWaiting();
  static std::optional<PickerSourceType> waitingSource();
  // The person's side. choose() looks at the picture file and has it read and decoded on a worker (PNG, JPEG
  // or GIF); false with the reason when no picker waits, the source is not available or the file cannot be
  // read or is of no picture format. The answer comes on the main loop once the picture is decoded; one that
  // cannot be (a damaged picture, one refused for its decoding cost) goes to the picker's `refused`, its
  // reason in the log, and the picker waits on. A newer choice or a cancel before the picture is ready
  // replaces it.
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
  // The person's side: the picture file held before the camera (decoded on a worker, seen once
  // ready by the capture newest now). False with the reason when no capture is open, the camera is
  // off or the file cannot be read or is of no picture format; a picture that cannot be decoded is
  // not seen, its reason in the log.
  static bool showToCamera(const std::string& file, std::string* error = nullptr);
  // A picture file held before the scanner with no preview open: the code it holds is read on a
  // worker (the picture decoded at kPickerFit, as the picker's) and handed to `read` on the main
  // loop: `picture` false when it cannot be decoded (its reason in the log), else the code's text
  // or nullopt for none. False with the reason when the file cannot be read or is of no picture
  // format (looked at before returning).
  using CodeRead = std::function<void(bool picture, std::optional<std::string> code)>;
  static bool readCode(const std::string& file, CodeRead read, std::string* error = nullptr);
};

}  // namespace lumo::platform::media
