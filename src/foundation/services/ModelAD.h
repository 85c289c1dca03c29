#pragma once
// The home-screen banner pictures from the content server, cached in the user defaults under
// "ADList". Each entry keeps the server's keys except "versionstatus", "id" and "appUser", and
// gains "IMAGE_URL", the address of the picture itself.
#include <functional>
#include <optional>
#include <string>

#include "platform/core/Value.h"

namespace lumo {

class ModelAD {
 public:
  using ListCallback = std::function<void(const platform::Value& list)>;

  static constexpr const char* kADListKey = "ADList";
  static constexpr const char* kPictureListPath = "/newsManagePlatform/RQShowHomePic2App";
  static constexpr const char* kPicturePath = "/newsManagePlatform/showHomePic";

  // Calls back at once with the cached list (when not empty), then asks for a fresh one and
  // calls back again with it after a successful reply (when not empty).
  static void newAdsArray(ListCallback callback);
  // Calls back with the cached list when it has at least one entry.
  static void oldADsArray(const ListCallback& callback);
  static void setADList(const platform::Value& list);
  static platform::Value getADList();  // an empty array when none is stored

  // One server picture object as it is cached (nullopt for an entry that is no dictionary).
  static std::optional<platform::Value> convertPicture(const platform::Value& picture);
  // The address of a picture by its id.
  static std::string pictureUrl(const std::string& id);

  // Downloads an entry's picture into Library/Caches/ADPictures/<name> and answers its path, or
  // nullopt: the name must be a safe file name, the address http or https, and the data a
  // picture. `name` is the entry's picture name (for example the server's id).
  static void fetchPicture(const std::string& name, const std::string& url,
                           std::function<void(const std::optional<std::string>& path)> done);
  static std::optional<std::string> cachedPicturePath(const std::string& name);
};

}  // namespace lumo
