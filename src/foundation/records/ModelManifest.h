#pragma once
// A packaged web app's manifest (www/apps/<app>/Manifest.xml): the app's folder, its start page
// and the descriptive fields around them.
#include <memory>
#include <optional>
#include <string>

namespace lumo {

class ModelManifest {
 public:
  // The manifest at `path`; null when the file is missing, empty or not a well-formed document.
  static std::shared_ptr<ModelManifest> manifestWithXmlFile(const std::string& path);

  // "apps/<folder>/www/<entry>", relative to the package's "www" folder; a manifest without
  // "entry" names no page: nullopt.
  std::optional<std::string> fullEntryPath() const;

  std::string uid;
  std::string folder;
  std::string name;
  std::string descriptor = "0";
  std::string version;
  std::optional<std::string> usesSdk;
  std::optional<std::string> usesFeature;
  std::string appType;
  std::optional<std::string> requisite;
  std::optional<std::string> supportsScreens;
  std::optional<std::string> icon;
  std::optional<std::string> entry;
  std::string root;  // the folder that holds the manifest file
};

}  // namespace lumo
