#include "wiring/AppWiring.h"

#include <algorithm>
#include <memory>

#include "account/AccountScreens.h"
#include "account/LoginViewController.h"
#include "account/ReadProtocolViewController.h"
#include "account/VKPickContactsInfo.h"
#include "account/VKVersionCheck.h"
#include "foundation/protocol/RequestLocation.h"
#include "foundation/protocol/UiHooks.h"
#include "foundation/records/ModelMessage.h"
#include "foundation/records/ModelUserInfo.h"
#include "foundation/services/AudioSessionHeadsetRoute.h"
#include "foundation/services/VKLocation.h"
#include "mall/GoodsScreens.h"
#include "mall/gift/GiftScreens.h"
#include "payment/PaymentScreens.h"
#include "platform/ui/ScreenRegistry.h"
#include "readers/adapter/ReaderAdapters.h"
#include "readers/ovrin/adapter/AudioOvrin.h"
#include "readers/ovrin/adapter/BTDFB.h"
#include "readers/r70/adapter/BTR70.h"
#include "readers/rivar/adapter/AudioRIVAR.h"
#include "readers/rivar/adapter/AudioRIVARIC.h"
#include "readers/rivar/adapter/BTRIVAR.h"
#include "readers/rivar/facade/IntegratedAPI_Configuration.h"
#include "readers/ruiyu/adapter/AudioRuiYu.h"
#include "readers/zf200/adapter/BTZF.h"
#include "services/ServicesScreens.h"
#include "shell/LumoAppDelegate.h"
#include "shell/OpenURL.h"
#include "shell/ShellUiHooks.h"
#include "shell/StandInScreens.h"
#include "shell/home/GuideViewController.h"
#include "shell/home/Model6ViewController.h"
#include "shell/web/VKWebViewController.h"
#include "travel/hotel/HotelScreens.h"
#include "travel/hotel/RoomDetailViewController.h"
#include "travel/train/TrainOrderViewController.h"
#include "travel/train/TrainScreens.h"
#include "travel/train/TrainViewController.h"
#include "withdrawal/WithdrawalScreens.h"

namespace lumo {

void AppWiring::install(Options options) {
  registerShellScreens();
  registerWebScreens();
  if (options.featureScreens) {
    // The home screen is the first one shown; the features' screens are registered when one of
    // them is first asked for, after the first screen is drawn.
    registerHomeScreens();
    platform::ScreenRegistry::registerLater([] {
      registerAccountScreens();
      registerPaymentScreens();
      registerTravelScreens();
      registerMallScreens();
      registerHotelScreens();
      registerWithdrawalScreens();
      registerServicesScreens();
      registerGiftScreens();
    });
    // The booking form's contact comes from the address book; one picker at a time.
    RoomDetailViewController::setContactPicker([](RoomDetailViewController::ContactCallback done) {
      static std::shared_ptr<VKPickContactsInfo> picker;
      picker = std::make_shared<VKPickContactsInfo>();
      picker->pickContactsPhone(std::move(done));
    });
    TrainOrderViewController::setContactPicker([](TrainOrderViewController::ContactCallback done) {
      static std::shared_ptr<VKPickContactsInfo> picker;
      picker = std::make_shared<VKPickContactsInfo>();
      picker->pickContactsPhone(std::move(done));
    });
    TrainViewController::setAgreementScreen(
        [](const std::string& file, const std::string& title, const std::string& rightTitle) {
          auto screen = std::make_shared<ReadProtocolViewController>();
          screen->setFileName(file);
          screen->setTitleStr(title);
          screen->setRightTitle(rightTitle);
          return screen;
        });
    LumoAppDelegate::setGuideFactory(
        [](int pages, std::function<void()> onEnd) -> platform::ViewControllerRef {
          // At least one page: a guide without a last page could never be ended, and a negative
          // count would turn into billions of pages.
          return std::make_shared<GuideViewController>(static_cast<unsigned>(std::max(pages, 1)),
                                                       std::move(onEnd));
        });
    // A successful login refreshes the user's notices and messages in the message store.
    LoginViewController::setMessageRefresh(
        [](bool messages) { ModelMessage::newMessage(messages, nullptr); });
  }

  // The reader adapters serving each reader type code.
  AudioRIVAR::registerAdapter();
  AudioRuiYu::registerAdapter();
  AudioOvrin::registerAdapter();
  BTR70::registerAdapter();
  BTZF::registerAdapter();
  BTDFB::registerAdapter();
  ReaderAdapters::registerShared<AudioRIVARIC>();
  ReaderAdapters::registerShared<BTRIVAR>();
  ReaderAdapters::registerShared<BTM188>();
  // The integrated reader controller answers its version registry from the start, before any
  // facade exists.
  rivar::IntegratedAPI_Configuration::installIntoController();

  VKVersionCheck::setUrlOpener(&AppWiring::openURL);
  // Requests carry the location service's texts once it runs, the texts before a fix until then.
  RequestLocation::setSource(&VKLocation::requestTexts);

  UiHooks::setLoginScreenEffect(&ModelUserInfo::ClearUserInfoDic);
  if (options.screenEffects) {
    UiHooks::install(std::make_shared<ShellUiHooks>());
    HeadsetAudioRoute::install(std::make_shared<AudioSessionHeadsetRoute>());
  } else {
    UiHooks::install(nullptr);
  }
}

bool AppWiring::openURL(const std::string& url) { return lumo::openURL(url); }

}  // namespace lumo
