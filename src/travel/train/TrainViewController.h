#pragma once
// "火车票": the train search screen. Stations from the station picker or the pair history, the
// travel date (today to 18 days ahead), the train type and the departure window; the search opens
// the results list with the first page. TrainSearchViewController differs in its right button
// ("我的订单" instead of help) and in its default insurance cost.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/ui/Button.h"
#include "platform/ui/PickerView.h"
#include "platform/ui/TextField.h"
#include "shell/lists/JXTextField.h"
#include "shell/LumoViewController.h"
#include "travel/train/TrainCityHistoryViewController.h"
#include "travel/train/TrainOutTimeViewController.h"
#include "travel/train/TrainSearchInfo.h"
#include "travel/train/TrainSearchReply.h"
#include "travel/train/TrainStationListViewController.h"
#include "travel/train/TrainTypeViewController.h"

namespace lumo {

class TrainViewController : public LumoViewController,
                            public SearchCityResutReturnDelegte,
                            public TrainTypeViewDlegate,
                            public TrainOutTimeViewDlegate,
                            public TrainCityHistoryDelegate,
                            public platform::TextFieldDelegate {
 public:
  // The picture of the panels behind the fields, and the date panel's slide.
  static constexpr const char* kPanelPicture = "v2_label_bg.png";
  static constexpr double kDatePanelSlideSeconds = 0.5;

  TrainViewController();
  void viewDidLoad() override;
  // Drops the date panel, the fields, the search record and the choices.
  void viewDidUnload() override;

  // Actions.
  void selectOutCity();
  void selectArrCity();
  void exchangeCity();
  void selectOutDate();
  void confirmDate();
  void selectTrainType();
  void selectOutTime();
  void goCityHistory();
  void showOrderList();
  void readAgreement();
  void searchTrain();

  // Callbacks.
  void searchCityResultReturn(const std::string& stationName) override;
  void didSelectedTyainType(const std::vector<std::string>& labelAndCode) override;
  void didSelectedTyainOutTime(const std::vector<std::string>& labelAndWindow) override;
  void didSelectedCity(const platform::Value& entry) override;
  void requestFinished(const PyRequestRef& request) override;
  void handleGetTrainNumberInfo(const platform::Value::Array& trains, const std::string& cost);
  // A touched field runs its action instead of taking typing.
  bool textFieldShouldBeginEditing(platform::TextField& field) override;

  // Makes the agreement screen showing the package text `file` under `title` with the right button
  // `rightTitle`: a ReadProtocolViewController the wiring root installs, since the travel screens
  // do not link the account layer it lives in (without it "须知" does nothing).
  static void setAgreementScreen(
      std::function<platform::ViewControllerRef(const std::string& file, const std::string& title,
                                                const std::string& rightTitle)>
          make);

  std::string outCity() const;
  std::string arrCity() const;
  const std::string& trainType() const { return trainType_; }
  const std::optional<std::string>& outTime() const { return outTime_; }
  platform::WallTime outDate() const { return outDate_; }
  const std::shared_ptr<TrainSearchInfo>& trainSearchInfo() const { return trainSearchInfo_; }
  // Which station the open station picker fills: "0" departure, "1" arrival.
  const std::string& selectIndex() const { return selectIndex_; }
  // The five fields, the search button and the date panel with its picker.
  const std::shared_ptr<JXTextField>& outcityValue() const { return outcityValue_; }
  const std::shared_ptr<JXTextField>& arrcityValue() const { return arrcityValue_; }
  const std::shared_ptr<JXTextField>& outdateValue() const { return outdateValue_; }
  const std::shared_ptr<JXTextField>& typeValue() const { return typeValue_; }
  const std::shared_ptr<JXTextField>& outtimeValue() const { return outtimeValue_; }
  const std::shared_ptr<platform::Button>& nextBtn() const { return nextBtn_; }
  const std::shared_ptr<platform::View>& dateView() const { return dateView_; }
  const std::shared_ptr<platform::DatePicker>& datePicker() const { return datePicker_; }

 protected:
  // The insurance cost when no offer of 10 comes back.
  virtual std::string defaultInsureCost() const { return "5"; }
  virtual void addRightButton();
  // The date picker's own background (none: the picker's own look).
  virtual std::optional<platform::Color> datePickerBackground() const { return platform::Color::white(); }

 private:
  // The date panel's top edge, slid in or out (a 640 x 1136 screen or a smaller one).
  static double datePanelY(bool shown);
  void buildDatePanel();
  void showSelectView(bool show);
  void openStationPicker(const char* index);
  void showDate();
  void addTrainCityToHistory();
  std::shared_ptr<JXTextField> field(double y, const char* outlet, void (TrainViewController::*action)());

  std::shared_ptr<JXTextField> outcityValue_, arrcityValue_, outdateValue_, typeValue_, outtimeValue_;
  // The action each field runs when touched (by the field's tag).
  std::vector<void (TrainViewController::*)()> fieldActions_;
  std::shared_ptr<platform::Button> nextBtn_;
  std::shared_ptr<platform::View> dateView_;
  std::shared_ptr<platform::DatePicker> datePicker_;
  platform::WallTime outDate_{};
  std::string trainType_ = "G|D";
  std::optional<std::string> outTime_;
  std::shared_ptr<TrainSearchInfo> trainSearchInfo_;
  std::string selectIndex_ = "0";
};

class TrainSearchViewController : public TrainViewController {
 protected:
  std::string defaultInsureCost() const override { return ""; }
  void addRightButton() override;
  std::optional<platform::Color> datePickerBackground() const override { return std::nullopt; }
};

}  // namespace lumo
