#pragma once
// What the RuiYu reply fuzz targets share: a listener that checks what it is given, and the
// swiper controller set up once with it, on the virtual clock (nothing runs on its own), its
// "poseey.ini" in a home of its own.
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/core/Clock.h"
#include "platform/core/Paths.h"
#include "platform/core/RunLoop.h"
#include "readers/ruiyu/SwiperCtrl.h"

namespace lumo::ruiyu::fuzzing {

struct QuietListener : SwiperListener {
  void onPlugged() override {}
  void onUnplugged() override {}
  void onDetectedComplete(int, const std::string&, const std::string&) override {}
  void onGetTrackInfoComplete(int status, const std::string&, const std::string& record) override {
    // A record is only ever made of a whole reply: 2 x (N + 3) characters.
    if (status == 0 && (record.size() < 86 || record.size() % 2 != 0)) __builtin_trap();
  }
  void onStatusChange(int) override {}
  void onEncryptPinComplete(int, const std::string&, const std::string&) override {}
  void onInitialComplete(int) override {}
  void onGetPanComplete(int status, const std::string& pan) override {
    if (pan.size() > 20) __builtin_trap();
  }
  void onTimeout() override {}
};

// `home` names the target's own home folder (under the temporary folder, with the process id).
inline SwiperCtrl& swiper(const char* home) {
  static SwiperCtrl* s = [home] {
    platform::RunLoop::setMainThread();
    platform::Clock::useVirtual(platform::WallTime{});
    platform::Paths::setHome(
        (std::filesystem::temp_directory_path() / (std::string(home) + "-" + std::to_string(::getpid())))
            .string());
    auto* made = new SwiperCtrl();
    static QuietListener listener;
    made->setSwiperCtrlListener(&listener);
    return made;
  }();
  return *s;
}

}  // namespace lumo::ruiyu::fuzzing
